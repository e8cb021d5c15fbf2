#pragma once
#include <string>

namespace ostrin::test {

// A command run through the shell as a user runs it: its exit code (-1 when it did not
// exit) and what it printed on standard output and error, interleaved.
struct CommandRun {
    int exitCode;
    std::string output;
};
CommandRun RunCommand(const std::string& command);

}  // namespace ostrin::test
