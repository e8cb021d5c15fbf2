#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrin::test {

// A program run as a child process, as a user starts it from a script: standard input a
// pipe the test types into, standard output and error written to files that the test
// reads while it runs. Killed (SIGKILL) and reaped when the object goes while it still runs.
class ChildProcess {
public:
    // Throws std::runtime_error when the program cannot be started.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& outputFile, const std::filesystem::path& errorFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes to the program's standard input.
    void Type(std::string_view text);
    // Waits until a whole line of standard output satisfies the test; false when the
    // process ends or the time passes first.
    bool WaitForLine(const std::function<bool(std::string_view line)>& test, std::chrono::milliseconds timeout);
    // Waits for the end: the exit code, 128 + the signal for a process killed by one, or
    // none when it still runs after the time given.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // SIGKILL, then reaped: the exit status is 128 + 9.
    void Kill();

    std::string output() const;  // standard output so far
    std::string errors() const;  // standard error so far

private:
    // Reaps the process when it has ended.
    bool Ended();

    pid_t pid_ = -1;
    int input_ = -1;  // write end of the standard input pipe
    std::optional<int> exitCode_;
    std::filesystem::path outputFile_, errorFile_;
};

}  // namespace ostrin::test
