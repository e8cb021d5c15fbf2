/*
 * Runs a shell command to its end, collecting what it prints, and reports its exit status.
 */
#include "support/CommandRun.h"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

namespace ostrin::test {

CommandRun RunCommand(const std::string& command) {
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    // Reading until fread gives 0 drains the pipe, so pclose then has only the exit to wait for.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace ostrin::test
