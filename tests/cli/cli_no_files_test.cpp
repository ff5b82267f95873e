// halvorn-cli writes nothing into the user's folders: a session run with HOME and the
// XDG folders pointing at fresh folders leaves them empty, and one whose folders
// cannot be written to works just the same.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli_process.h"

namespace halvorn::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs a halvorn-cli session against temporary user folders, once with writable and once with
// read-only ones, and expects exit status 0 and no entry left inside them. A guard object
// redirects the environment variables when it is built and restores them when it is destroyed. The
// child takes its environment when it is spawned, so the guard must exist before the CliProcess
// does.
constexpr const char* kFolderVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                            "XDG_DATA_HOME", "XDG_STATE_HOME"};

// Points the variables at folders of its own for its lifetime; the child inherits them.
class FreshUserFolders {
  public:
    explicit FreshUserFolders(fs::perms permissions) {
        std::string pattern = (fs::temp_directory_path() / "halvorn-home-XXXXXX").string();
        // mkdtemp writes the real name over the six X's, so it needs the writable buffer, and only
        // afterwards does pattern hold the folder's path.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        base_ = pattern;
        for (const char* variable : kFolderVariables) {
            const fs::path folder = base_ / variable;
            fs::create_directory(folder);
            fs::permissions(folder, permissions);
            // Copied before setenv, which may invalidate the pointer from getenv. An unset
            // variable is kept as nullopt, so that it is unset again later and not left as an
            // empty string.
            const char* old = getenv(variable);
            saved_.emplace_back(variable, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(variable, folder.c_str(), 1);
        }
    }
    ~FreshUserFolders() {
        for (const auto& [variable, value] : saved_) {
            if (value)
                setenv(variable.c_str(), value->c_str(), 1);
            else
                unsetenv(variable.c_str());
        }
        // Deleting an entry needs write permission on the folder that holds it, so the owner's
        // rights come back before remove_all.
        for (const char* variable : kFolderVariables)
            fs::permissions(base_ / variable, fs::perms::owner_all);
        fs::remove_all(base_);
    }
    FreshUserFolders(const FreshUserFolders&) = delete;
    FreshUserFolders& operator=(const FreshUserFolders&) = delete;

    // Everything inside the folders, one path a line.
    std::string contents() const {
        // Hidden files are listed too; the variables' own folders are not, so an empty string
        // means nothing was created.
        std::string out;
        for (const char* variable : kFolderVariables) {
            for (const auto& entry : fs::recursive_directory_iterator(base_ / variable))
                out += fs::relative(entry.path(), base_).string() + "\n";
        }
        return out;
    }

  private:
    fs::path base_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(CliNoFiles, ASessionLeavesTheUsersFoldersAsItFoundThem) {
    struct Case {
        const char* name;
        fs::perms permissions;
    };
    const Case cases[] = {
        {"fresh, empty folders", fs::perms::owner_all},
        {"read-only folders", fs::perms::owner_read | fs::perms::owner_exec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the process and so destroyed after it: the child has been reaped by the
        // time its folders are removed.
        const FreshUserFolders folders(c.permissions);
        CliProcess cli({"--manual-clock"});
        auto ok = [&cli](const json& request) {
            const json answer = cli.request(request);
            EXPECT_TRUE(answer["ok"]) << request << " -> " << answer;
            return answer;
        };
        auto call = [&ok](const std::string& name, const json& args) {
            return ok({{"op", "call"}, {"name", name}, {"args", args}});
        };
        call("sendMessage", {{"text", "Meet at nine."}, {"chatId", "chat-elena"}});
        ok({{"op", "advance"}, {"seconds", 10.0}});
        const json sealed =
            call("sealEnvelope", {{"plaintext", "kept nowhere"}, {"chatId", "chat-elena"}});
        call("openEnvelope", {{"envelope", sealed["result"]}});
        call("copyWithAutoClear", {{"text", "hvn1copied"}, {"label", "Copied"}});
        call("panicWipeAllData", json::object());
        // finish() waits for the child to exit, so anything written during shutdown would also
        // show up in contents().
        EXPECT_EQ(cli.finish(), 0) << cli.errorOutput();
        EXPECT_EQ(folders.contents(), "");
    }
}

}  // namespace
}  // namespace halvorn::testing
