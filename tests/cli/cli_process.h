// Drives a halvorn-cli child process over its standard input and output.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace halvorn::testing {

class CliProcess {
  public:
    // `launcher`, when given, is a command (with its arguments) that runs halvorn-cli,
    // such as setpriv or prlimit; it is looked up on PATH.
    explicit CliProcess(std::vector<std::string> args = {},
                        std::vector<std::string> launcher = {}) {
        int in[2], out[2], err[2];
        // Close-on-exec, so that a second child does not inherit (and hold open) the
        // first child's input; dup2 clears the flag on the child's own copies.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<std::string> argv = launcher;
        argv.push_back(HALVORN_CLI_PATH);
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        if (posix_spawnp(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ) != 0) {
            throw std::runtime_error("could not start halvorn-cli");
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        toChild_ = fdopen(in[1], "w");
        fromChild_ = fdopen(out[0], "r");
        errorsFromChild_ = fdopen(err[0], "r");
    }

    ~CliProcess() {
        closeInput();
        if (fromChild_) fclose(fromChild_);
        if (errorsFromChild_) fclose(errorsFromChild_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }

    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Sends one raw line and returns the answer line.
    std::string rawRequest(const std::string& line) {
        std::fputs((line + "\n").c_str(), toChild_);
        std::fflush(toChild_);
        return readLine();
    }

    nlohmann::json request(const nlohmann::json& req) {
        return nlohmann::json::parse(rawRequest(req.dump()));
    }

    std::string readLine() {
        std::string line;
        int c;
        while ((c = std::fgetc(fromChild_)) != EOF && c != '\n')
            line.push_back(static_cast<char>(c));
        return line;
    }

    pid_t pid() const { return pid_; }

    // Everything the process wrote to its standard error; call after finish().
    std::string errorOutput() {
        std::string text;
        int c;
        while ((c = std::fgetc(errorsFromChild_)) != EOF) text.push_back(static_cast<char>(c));
        return text;
    }

    void closeInput() {
        if (toChild_) {
            std::fclose(toChild_);
            toChild_ = nullptr;
        }
    }

    // Closes the input and returns the exit status.
    int finish() {
        closeInput();
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    FILE* toChild_ = nullptr;
    FILE* fromChild_ = nullptr;
    FILE* errorsFromChild_ = nullptr;
};

}  // namespace halvorn::testing
