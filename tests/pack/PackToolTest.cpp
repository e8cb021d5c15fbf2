/*
 * Runs the built ostrin-pack and ostrin-aotmeta programs from a table of command lines and
 * compares exit code and the start of the output. The cases run in order against one temp folder,
 * so what the first publishes decides what the next ones report.
 */
#include <gtest/gtest.h>


#include "engine/core/FileIo.h"
#include "support/CommandRun.h"
#include "support/EngineTest.h"

namespace fs = std::filesystem;

namespace {

// The tools as a user runs them: every error is one line "<tool>: <path or option>:
// <reason>" with exit code 2 for the command line and 1 for the work.
TEST(PackToolTest, ErrorsNameTheToolAndWhatIsAtFault) {
    ostrin::test::TempDir temp;
    fs::create_directories(temp / "assets/Assets");
    // The name in the description, Assets/a.bytes, starts below the folder given as --assets,
    // hence the two nested folders.
    engine::WriteFileBytes(temp / "assets/Assets/a.bytes", "a");
    engine::WriteFileBytes(temp / "pack.json", R"({"bundles": [{"name": "a", "files": ["Assets/a.bytes"]}]})");
    // Valid JSON with a wrong type: a number as name is reported as a missing name, not as a
    // syntax error.
    engine::WriteFileBytes(temp / "bad.json", "{\"bundles\": [\n  {\"name\": 1}]}");
    const std::string pack = std::string(OSTRIN_BINARY_DIR) + "/apps/pack/ostrin-pack";
    const std::string aotmeta = std::string(OSTRIN_BINARY_DIR) + "/apps/aotmeta/ostrin-aotmeta";
    const std::string job = " --assets " + (temp / "assets").string() + " --out " + (temp / "cdn").string();
    const std::string described = job + " --description " + (temp / "pack.json").string();
    // Everything a successful run needs except --res-code, which the cases append.
    const std::string good = described + " --code-version 1.0.0";
    struct Case {
        std::string command;
        int exitCode;
        std::string output;  // the start of what it prints
    };
    const Case cases[] = {
        {pack + good + " --res-code 2", 0, "packed 1.0.0.2: 1 bundles written, 0 reused, 1 assets, "},
        {pack + good + " --res-code 2", 0, "unchanged: 1.0.0.2 is published with this content"},
        {pack + good + " --res-code 1", 1, "ostrin-pack: " + (temp / "cdn").string() + "/client//Android/Release/VersionInfo.json: publishes 1.0.0.2; 1.0.0.1 would go backwards"},
        {pack + good + " --res-code -1", 1, "ostrin-pack: --res-code: the resource code must not be negative"},
        {pack + good + " --res-code x", 2, "ostrin-pack: --res-code: \"x\" is not a valid value"},
        {pack + described + " --code-version 1.0", 1, "ostrin-pack: --code-version: must be m.r.d"},
        {pack + good + " --unknown", 2, "ostrin-pack: --unknown: unknown option (see --help)"},
        {pack + " --unknown", 2, "ostrin-pack: --unknown: unknown option (see --help)"},
        {pack + job + " --code-version 1.0.0", 2, "ostrin-pack: --description: is required"},
        {pack + job + " --code-version 1.0.0 --description " + (temp / "bad.json").string(), 1,
         "ostrin-pack: " + (temp / "bad.json").string() + ": bundle 0 has no name"},
        {aotmeta + " --library System --payload " + (temp / "pack.json").string() + " --out " + (temp / "no/x.bytes").string(), 1,
         "ostrin-aotmeta: " + (temp / "no/x.bytes").string() + ": cannot open"},
        {aotmeta + " --library 'a b' --payload " + (temp / "pack.json").string() + " --out x", 1, "ostrin-aotmeta: --library: "},
        {aotmeta + " --bogus", 2, "ostrin-aotmeta: --bogus: unknown option (see --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto run = ostrin::test::RunCommand(c.command);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        // Expected texts are prefixes: the success line, for one, goes on after "1 assets, " with
        // details the table leaves open.
        EXPECT_EQ(run.output.substr(0, c.output.size()), c.output);
    }
}

}  // namespace
