/*
 * Starts a program with posix_spawn, feeds it through a pipe and follows it by polling. Ended is
 * the non-blocking reap that both waits call every 20 ms; Kill is the blocking one. Whichever
 * reaps the child stores exitCode_, and from then on no method signals or waits for that process
 * id again. Output is not streamed: it goes to files that output and errors read back.
 */
#include "e2e/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "engine/core/FileIo.h"

extern char** environ;

namespace ostrin::test {
namespace {

// How often a wait looks at the child: short beside the player's own steps.
constexpr auto kPoll = std::chrono::milliseconds(20);

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& outputFile, const std::filesystem::path& errorFile)
    : outputFile_(outputFile), errorFile_(errorFile) {
    std::vector<std::string> texts{program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of texts, which is complete before the first is taken and
    // outlives the spawn call. The list starts with the program path and ends with the null that
    // exec requires.
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    // O_CLOEXEC keeps both original pipe ends out of the started program; the copy that dup2 makes
    // on standard input does not inherit the flag and stays open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    input_ = pipeEnds[1];
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, pipeEnds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int failed = ::posix_spawn(&pid_, program.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    ::close(pipeEnds[0]);
    // posix_spawn returns the error number instead of setting errno. The destructor does not run
    // when a constructor throws, so the write end is closed here.
    if (failed != 0) {
        ::close(input_);
        pid_ = -1;
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(failed));
    }
}

ChildProcess::~ChildProcess() {
    if (!exitCode_) Kill();
    ::close(input_);
}

void ChildProcess::Type(std::string_view text) {
    // The program may have ended meanwhile: a write to the closed pipe then fails with
    // EPIPE, and its SIGPIPE is taken back instead of ending the test.
    sigset_t brokenPipe, previous;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
    while (!text.empty()) {
        const ssize_t n = ::write(input_, text.data(), text.size());
        if (n <= 0) {
            // A zero timeout takes the pending SIGPIPE without waiting. It must be consumed before
            // the old mask returns, or unblocking would deliver it.
            const timespec now{};
            if (errno == EPIPE) ::sigtimedwait(&brokenPipe, nullptr, &now);
            break;
        }
        // A pipe may accept only part of the text, so the loop goes on with the rest.
        text.remove_prefix(std::size_t(n));
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool ChildProcess::Ended() {
    if (exitCode_) return true;
    int status = 0;
    // With WNOHANG, waitpid answers 0 while the child still runs.
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

bool ChildProcess::WaitForLine(const std::function<bool(std::string_view line)>& test,
                               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each pass reads the whole file again but resumes at this offset. With "a\nbc" the test sees
    // "a" and the offset becomes 2; "bc" waits until its newline is written.
    std::size_t checked = 0;  // bytes of whole lines already tested
    for (;;) {
        // Looked at before the output is read, so the last lines of an ended process count.
        const bool ended = Ended();
        const std::string text = output();
        for (auto end = text.find('\n', checked); end != std::string::npos; end = text.find('\n', checked)) {
            if (test(std::string_view(text).substr(checked, end - checked))) return true;
            checked = end + 1;
        }
        if (ended || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPoll);
    }
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Ended()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(kPoll);
    }
    return exitCode_;
}

void ChildProcess::Kill() {
    // A reaped process id may already belong to another process, so it must not be signalled.
    if (exitCode_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ChildProcess::output() const { return engine::TryReadFileText(outputFile_).value_or(""); }
std::string ChildProcess::errors() const { return engine::TryReadFileText(errorFile_).value_or(""); }

}  // namespace ostrin::test
