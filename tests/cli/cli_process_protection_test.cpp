// The running program keeps its secrets to itself: no core dumps, no attaching, keys
// in locked memory that core dumps leave out, and a clear word when memory cannot be
// locked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cli_process.h"

namespace halvorn::testing {
namespace {

using nlohmann::json;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of a "Name:   value kB" line of /proc/<pid>/status, in kB.
long statusKilobytes(pid_t pid, const std::string& name) {
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

// Whether a mapping other than [vvar] is marked "dd" (left out of core dumps).
bool hasUndumpedMapping(pid_t pid) {
    std::istringstream smaps(readFile("/proc/" + std::to_string(pid) + "/smaps"));
    std::string line, mapping;
    while (std::getline(smaps, line)) {
        if (line.rfind("VmFlags:", 0) == 0) {
            if (line.find(" dd") != std::string::npos &&
                mapping.find("[vvar]") == std::string::npos)
                return true;
        } else if (line.find(':') != std::string::npos && line.find('-') < line.find(' ')) {
            mapping = line;  // a mapping's header: "start-end perms offset dev inode path"
        }
    }
    return false;
}

// Runs halvorn-cli as an ordinary user when the test may switch users (as root) and
// that user can reach the program (a checkout under /root is out of its reach), so
// that the ownership of /proc/<pid>/ says something.
std::vector<std::string> asOrdinaryUser() {
    static const std::vector<std::string> launcher = [] {
        const std::vector<std::string> setpriv{"setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups"};
        if (geteuid() != 0) return std::vector<std::string>{};
        std::string probe;
        for (const auto& word : setpriv) probe += word + " ";
        probe += "test -x '" HALVORN_CLI_PATH "'";
        return std::system(probe.c_str()) == 0 ? setpriv : std::vector<std::string>{};
    }();
    return launcher;
}

TEST(CliProcessProtection, RunsUndumpableWithItsKeysInLockedUndumpedMemory) {
    CliProcess cli({}, asOrdinaryUser());
    const json id = cli.request({{"op", "identity"}});
    ASSERT_TRUE(id["ok"]) << id;

    // The kernel gives the entries of an undumpable process to root; a dumpable one
    // owns them itself (and then other processes of its user could read its memory).
    for (const char* entry : {"mem", "status", "maps", "environ"}) {
        struct stat info {};
        ASSERT_EQ(stat(("/proc/" + std::to_string(cli.pid()) + "/" + entry).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u) << entry;
    }
    EXPECT_GT(statusKilobytes(cli.pid(), "VmLck"), 0);
    EXPECT_TRUE(hasUndumpedMapping(cli.pid()));
    // Sealing and opening still work with every secret in the locked heap.
    const json cell = cli.request({{"op", "sealHybridCell"}, {"plaintext", "locked"}});
    EXPECT_EQ(cli.request({{"op", "openHybridCell"}, {"cell", cell["cell"]}})["plaintext"],
              "locked");

    EXPECT_EQ(cli.finish(), 0);
    EXPECT_EQ(cli.errorOutput(), "");
}

TEST(CliProcessProtection, WithoutLockableMemoryItWarnsOnceAndStillWorks) {
    std::vector<std::string> launcher{"prlimit", "--memlock=0"};
    const auto user = asOrdinaryUser();
    launcher.insert(launcher.end(), user.begin(), user.end());
    CliProcess cli({}, launcher);
    const json cell = cli.request({{"op", "sealHybridCell"}, {"plaintext", "unlocked"}});
    ASSERT_TRUE(cell["ok"]) << cell;
    EXPECT_EQ(cli.request({{"op", "openHybridCell"}, {"cell", cell["cell"]}})["plaintext"],
              "unlocked");
    EXPECT_EQ(statusKilobytes(cli.pid(), "VmLck"), 0);
    EXPECT_EQ(cli.finish(), 0);
    EXPECT_EQ(cli.errorOutput(),
              "halvorn-cli: warning: keys are not in locked memory (the locked-memory limit, "
              "RLIMIT_MEMLOCK, is below 256 KiB); they may reach swap\n");
}

}  // namespace
}  // namespace halvorn::testing
