/*
 * Checks how a command line becomes the player's settings. A helper turns a list of words into an
 * argc/argv pair and hands it to ParsePlayerOptions with fixed defaults; what comes back is either
 * a filled PlayerOptions or an int exit code, and which of the two it is belongs to what the tests
 * check. They share nothing but the constant defaults, so their order does not matter.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/PlayerOptions.h"

using namespace ostrin::player;

namespace {

const PlayerDefaults kDefaults{"demo/device-profile.json", "demo/resources", "build/player-data"};

// Takes the words by value so that it can put the program name in front: argv[0] is no option, and
// Parse({}) still gives an argc of 1.
std::variant<PlayerOptions, int> Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "ostrin-player");
    // The pointers refer to the strings inside args, so args must not grow or change between this
    // loop and the parser call.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    return ParsePlayerOptions(int(argv.size()), argv.data(), kDefaults);
}

TEST(PlayerOptionsTest, WithoutOptionsEverythingIsTheDemosAndEveryPromptAsks) {
    const auto parsed = Parse({});
    ASSERT_TRUE(std::holds_alternative<PlayerOptions>(parsed));
    const auto& options = std::get<PlayerOptions>(parsed);
    EXPECT_EQ(options.profile, kDefaults.profile);
    EXPECT_EQ(options.resources, kDefaults.resources);
    EXPECT_EQ(options.data, kDefaults.data);
    // These stay empty rather than taking a default, so a caller can tell an option that was not
    // given.
    EXPECT_FALSE(options.cdnRoot);
    EXPECT_FALSE(options.caFile);
    EXPECT_FALSE(options.network);
    for (Answer answer : {options.mobileData, options.notice, options.privacy, options.storeUpdate})
        EXPECT_EQ(answer, Answer::Ask);
    EXPECT_EQ(options.waitSeconds, 300);
    EXPECT_EQ(options.screen, ScreenMode::Auto);
}

TEST(PlayerOptionsTest, EachOptionSetsItsField) {
    const auto parsed = Parse({"--profile", "p.json", "--resources", "res", "--data", "d", "--cdn-root",
                               "http://127.0.0.1:8080/cdn", "--ca-file", "ca.pem", "--network", "mobile",
                               "--mobile-data", "decline", "--notice", "confirm", "--privacy", "refuse",
                               "--store-update", "cancel", "--wait", "2.5", "--screen", "lines"});
    ASSERT_TRUE(std::holds_alternative<PlayerOptions>(parsed));
    const auto& options = std::get<PlayerOptions>(parsed);
    EXPECT_EQ(options.profile, "p.json");
    EXPECT_EQ(options.resources, "res");
    EXPECT_EQ(options.data, "d");
    // An empty optional is unequal to any plain value, so these comparisons also prove that the
    // option was stored.
    EXPECT_EQ(options.cdnRoot, "http://127.0.0.1:8080/cdn");
    EXPECT_EQ(options.caFile, "ca.pem");
    EXPECT_EQ(options.network, engine::NetworkReachability::ReachableViaCarrierDataNetwork);
    EXPECT_EQ(options.mobileData, Answer::No);
    EXPECT_EQ(options.notice, Answer::Yes);
    EXPECT_EQ(options.privacy, Answer::No);
    EXPECT_EQ(options.storeUpdate, Answer::No);
    EXPECT_EQ(options.waitSeconds, 2.5);
    EXPECT_EQ(options.screen, ScreenMode::Lines);
}

TEST(PlayerOptionsTest, AnswersAndNetworksReadAsTheirEnumerations) {
    struct Case {
        std::vector<std::string> args;
        // A member pointer lets one loop check a different field for each row.
        Answer PlayerOptions::*field;
        Answer expected;
    };
    const Case cases[] = {
        {{"--mobile-data", "accept"}, &PlayerOptions::mobileData, Answer::Yes},
        {{"--mobile-data", "ask"}, &PlayerOptions::mobileData, Answer::Ask},
        {{"--notice", "cancel"}, &PlayerOptions::notice, Answer::No},
        {{"--privacy", "agree"}, &PlayerOptions::privacy, Answer::Yes},
        {{"--store-update", "ask"}, &PlayerOptions::storeUpdate, Answer::Ask},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const auto parsed = Parse(c.args);
        ASSERT_TRUE(std::holds_alternative<PlayerOptions>(parsed));
        EXPECT_EQ(std::get<PlayerOptions>(parsed).*c.field, c.expected);
    }
    const std::pair<const char*, engine::NetworkReachability> networks[] = {
        {"wifi", engine::NetworkReachability::ReachableViaLocalAreaNetwork},
        {"none", engine::NetworkReachability::NotReachable},
    };
    for (const auto& [name, reachability] : networks) {
        SCOPED_TRACE(name);
        // std::get throws if an exit code came back, so a refused network name fails the test
        // without an ASSERT before it.
        EXPECT_EQ(std::get<PlayerOptions>(Parse({"--network", name})).network, reachability);
    }
}

// An int in place of options is the exit code: 0 for help, 2 for an unknown option, a word outside
// the option's own list, a wait that is zero or no number, an ftp root, an option without its
// value, or a stray word.
TEST(PlayerOptionsTest, UsageErrorsAnswerTwoAndHelpZero) {
    struct Case {
        std::vector<std::string> args;
        int exit;
    };
    const Case cases[] = {
        {{"--help"}, 0},
        {{"--bogus"}, 2},
        {{"--network", "lte"}, 2},
        {{"--mobile-data", "yes"}, 2},
        {{"--notice", "agree"}, 2},  // each prompt takes only its own words
        {{"--store-update", "confirm"}, 2},
        {{"--screen", "fancy"}, 2},
        {{"--wait", "0"}, 2},
        {{"--wait", "soon"}, 2},
        {{"--cdn-root", "ftp://127.0.0.1/cdn"}, 2},
        {{"--data"}, 2},
        {{"extra"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto parsed = Parse(c.args);
        // Asserted first because std::get<int> would throw if the arguments had been accepted.
        ASSERT_TRUE(std::holds_alternative<int>(parsed));
        EXPECT_EQ(std::get<int>(parsed), c.exit);
    }
}

}  // namespace
