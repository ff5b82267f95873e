// halvorn-cli's own command line: help and version on standard output with status 0,
// a usage error on standard error with status 2, as the desktop application does.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halvorn_version.h"

extern char** environ;

namespace halvorn::testing {
namespace {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Runs halvorn-cli with empty standard input. Its output is small, so reading one
// pipe to its end before the other cannot block it.
Outcome runCli(std::vector<std::string> args) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    args.insert(args.begin(), HALVORN_CLI_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, HALVORN_CLI_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) throw std::runtime_error("could not start halvorn-cli");
    Outcome run;
    run.out = readAll(out[0]);
    run.err = readAll(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(CliCommandLine, HelpVersionAndUsageErrors) {
    const std::string version = std::string("halvorn-cli ") + projectVersion + "\n";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string outStart;  // the start of standard output
        std::string errStart;  // the start of standard error
    } cases[] = {
        {{"--help"}, 0, "Usage: halvorn-cli [options]\n", ""},
        {{"-h"}, 0, "Usage: halvorn-cli [options]\n", ""},
        {{"--manual-clock", "--help"}, 0, "Usage: halvorn-cli [options]\n", ""},
        {{"--version"}, 0, version, ""},
        {{"-v"}, 0, version, ""},
        {{"--bogus"},
         2,
         "",
         "halvorn-cli: Unknown option 'bogus'.\nUsage: halvorn-cli [options]\n"},
        {{"-x"}, 2, "", "halvorn-cli: Unknown option 'x'.\nUsage: halvorn-cli [options]\n"},
        {{"--manual-clock", "stray"},
         2,
         "",
         "halvorn-cli: Unexpected argument 'stray'.\nUsage: halvorn-cli [options]\n"},
        {{"--"}, 2, "", "halvorn-cli: Unexpected argument '--'.\nUsage: halvorn-cli [options]\n"},
        // A session: no request, so no answer and status 0.
        {{"--manual-clock"}, 0, "", ""},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + ' ';
        SCOPED_TRACE(shown);
        const Outcome run = runCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // An empty expected start means the stream stays empty.
        EXPECT_EQ(c.outStart.empty() ? run.out : run.out.substr(0, c.outStart.size()), c.outStart);
        EXPECT_EQ(c.errStart.empty() ? run.err : run.err.substr(0, c.errStart.size()), c.errStart);
    }
    // The usage names every option.
    const std::string help = runCli({"--help"}).out;
    for (const char* option : {"--help", "--version", "--manual-clock"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace halvorn::testing
