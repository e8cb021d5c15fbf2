/*
 * Runs the built dev server binary as a separate process and judges it by exit status and printed
 * text. Cases that end by themselves go through RunTool, which returns both at once. The SIGTERM
 * case forks by hand, because it needs the process id and a live pipe: it reads up to the ready
 * line, sends the signal, drains the pipe and then reaps the child.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/CommandRun.h"
#include "support/EngineTest.h"

namespace {

const std::string kTool = std::string(OSTRIN_BINARY_DIR) + "/apps/devserver/ostrin-devserver";

std::pair<int, std::string> RunTool(const std::string& arguments) {
    const auto run = ostrin::test::RunCommand(kTool + " " + arguments);
    return {run.exitCode, run.output};
}

TEST(DevServerToolTest, HelpListsDefaultsAndBadOptionsAreRefused) {
    const auto [helpCode, help] = RunTool("--help");
    EXPECT_EQ(helpCode, 0);
    for (const char* shown : {"--port INT:INT in [0 - 65535]=9001", "--cdn-port INT:INT in [0 - 65535]=8080",
                              "--host TEXT=127.0.0.1", "--channel-down INT:NONNEGATIVE=0", "--cdn-ignore-ranges"}) {
        EXPECT_NE(help.find(shown), std::string::npos) << shown;
    }
    struct Case {
        const char* arguments;
        int exitCode;
        const char* output;
    };
    // Refusals are compared as whole output, not searched like the help text, so an extra line
    // printed with the message fails the case.
    for (const Case c : {Case{"--nope", 2, "ostrin-devserver: --nope: unknown option (see --help)\n"},
                         Case{"--host 10.0.0.1 --port 0 --cdn-port 0", 1,
                              "ostrin-devserver: --host: only 127.0.0.1 is served, not 10.0.0.1\n"},
                         Case{"--port 70000", 2, "ostrin-devserver: --port: Value 70000 not in range 0 to 65535\n"}}) {
        const auto [code, output] = RunTool(c.arguments);
        EXPECT_EQ(code, c.exitCode) << c.arguments;
        EXPECT_EQ(output, c.output) << c.arguments;
    }
}

// It runs until SIGTERM and then stops cleanly.
TEST(DevServerToolTest, StopsCleanlyOnSigterm) {
    ostrin::test::TempDir temp;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const std::string cert = (temp / "ca.pem").string();
    const pid_t pid = ::fork();
    // If exec fails, the child leaves with 127, which the exit status check at the end reports as
    // a failure.
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::execl(kTool.c_str(), kTool.c_str(), "--port", "0", "--cdn-port", "0", "--cert", cert.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its own write end by now, so fgets sees end of file once the child is
    // gone.
    std::FILE* lines = ::fdopen(out[0], "r");
    std::string printed;
    // A line longer than 1023 characters arrives in pieces; searching the joined text still finds
    // the markers.
    char line[1024];
    while (printed.find("ready; Ctrl-C stops") == std::string::npos && std::fgets(line, sizeof line, lines)) printed += line;
    EXPECT_NE(printed.find("channel server https://127.0.0.1:"), std::string::npos) << printed;
    EXPECT_TRUE(std::filesystem::exists(cert));
    ::kill(pid, SIGTERM);
    while (std::fgets(line, sizeof line, lines)) printed += line;
    std::fclose(lines);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WIFEXITED comes first: a process killed by SIGTERM itself has no exit code and must fail
    // here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
    EXPECT_NE(printed.find("stopping (SIGTERM)"), std::string::npos) << printed;
}

}  // namespace
