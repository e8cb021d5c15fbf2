/*
 * Turns the command line into typed options in two steps. CLI11 first fills plain strings that
 * start at the defaults and checks each restricted value; after a successful parse the strings
 * become paths, optionals and enums. The later conversions rely on those checks and do no error
 * handling of their own.
 */
#include "PlayerOptions.h"

#include <cstdlib>
#include <map>

#include "toolcli/ToolCli.h"

namespace ostrin::player {
namespace {

constexpr const char* kTool = "ostrin-player";

// Shown below the option list by --help. The prompt keys and exit codes are written out by hand,
// so a change to either must be repeated here.
constexpr const char* kFooter = R"(
Prompts left at "ask" show in the screen with their keys: y = confirm, accept or agree,
n = cancel, decline or refuse, c = cancel the store update, q = quit. When standard input
is not a terminal, the same letters are read as lines from it.

Exit codes: 0 the game logic runs; 1 the player failed (unreadable profile, unexpected
error); 2 usage error; 3 the boot ended early (its routine ended without handing over);
4 --wait passed before the game logic ran; 5 the boot was quit from a prompt or by the user.)";

// Several words share one answer because each prompt has its own wording. A word outside the table
// makes at() throw std::out_of_range, so a word newly allowed in an IsMember check needs an entry
// here too.
Answer ToAnswer(const std::string& text) {
    static const std::map<std::string, Answer> answers = {
        {"ask", Answer::Ask},     {"accept", Answer::Yes}, {"confirm", Answer::Yes}, {"agree", Answer::Yes},
        {"decline", Answer::No},  {"cancel", Answer::No},  {"refuse", Answer::No},
    };
    return answers.at(text);
}

}  // namespace

// The three macros must be defined when this is compiled; each initialises a path, in the member
// order of PlayerDefaults.
PlayerDefaults BuildTreeDefaults() {
    return {OSTRIN_PLAYER_DEFAULT_PROFILE, OSTRIN_PLAYER_DEFAULT_RESOURCES, OSTRIN_PLAYER_DEFAULT_DATA};
}

std::variant<PlayerOptions, int> ParsePlayerOptions(int argc, char** argv, const PlayerDefaults& defaults) {
    CLI::App app{"ostrin-player: runs the boot scene in the terminal, from the boot screen to the game logic"};
    app.footer(kFooter);
    app.get_formatter()->column_width(36);

    PlayerOptions options;
    // CLI11 keeps references to these variables, so they must live until parsing ends. They are
    // filled before the options are added because capture_default_str copies the current value
    // into the help text.
    std::string profile = defaults.profile.string(), resources = defaults.resources.string(), data = defaults.data.string();
    std::string cdnRoot, caFile, network;
    std::string mobileData = "ask", notice = "ask", privacy = "ask", storeUpdate = "ask", screen = "auto";
    app.add_option("--profile", profile, "device profile (JSON, the DeviceProfile keys)")->type_name("FILE")->capture_default_str();
    app.add_option("--resources", resources, "built-in resources folder")->type_name("DIR")->capture_default_str();
    app.add_option("--data", data, "persistent data folder (in place of the profile's persistentDataPath)")
        ->type_name("DIR")
        ->capture_default_str();
    app.add_option("--cdn-root", cdnRoot, "CDN root in place of the built-in settings' cdnRoot; default: theirs")
        ->type_name("URL")
        ->check([](const std::string& url) {
            return url.starts_with("http://") || url.starts_with("https://") ? "" : "not an http:// or https:// address";
        });
    app.add_option("--ca-file", caFile, "extra CA certificates (PEM) trusted for HTTPS; default: none")->type_name("FILE");
    app.add_option("--network", network, "network reachability in place of the profile's; default: the profile's")
        ->check(CLI::IsMember({"wifi", "mobile", "none"}));
    app.add_option("--mobile-data", mobileData, "answer to the mobile-data prompt")
        ->capture_default_str()->check(CLI::IsMember({"accept", "decline", "ask"}));
    app.add_option("--notice", notice, "answer to the update notice window")
        ->capture_default_str()->check(CLI::IsMember({"confirm", "cancel", "ask"}));
    app.add_option("--privacy", privacy, "answer to the privacy-policy window, if it shows")
        ->capture_default_str()->check(CLI::IsMember({"agree", "refuse", "ask"}));
    // There is no word for yes here, so storeUpdate ends up as Ask or No.
    app.add_option("--store-update", storeUpdate, "what to do when the app store's update flow starts")
        ->capture_default_str()->check(CLI::IsMember({"cancel", "ask"}));
    // Bound straight to the result, unlike the other options, so its default of 300 comes from
    // PlayerOptions.
    app.add_option("--wait", options.waitSeconds, "longest run, in seconds, without the game logic starting")
        ->type_name("SECONDS")
        ->capture_default_str()->check([](const std::string& text) {
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            // The whole text must be one number above zero: "2.5" passes, "5s" stops at the s, an
            // empty text moves end nowhere, and "nan" fails the comparison with zero.
            return end != text.c_str() && *end == '\0' && seconds > 0 ? "" : "\"" + text + "\" is not a positive number of seconds";
        });
    app.add_option("--screen", screen, "live: redraw in place; lines: one line per change; auto: live on a terminal")
        ->capture_default_str()->check(CLI::IsMember({"auto", "live", "lines"}));
    // Nothing below runs after --help or a usage error, so the strings hold checked values from
    // here on.
    if (auto exit = toolcli::Parse(app, argc, argv, kTool)) return *exit;

    options.profile = profile;
    options.resources = resources;
    options.data = data;
    // An empty string stands for an option that was not given and leaves the optional unset, so
    // the value of the resources, the system or the profile stays in force.
    if (!cdnRoot.empty()) options.cdnRoot = cdnRoot;
    if (!caFile.empty()) options.caFile = caFile;
    if (network == "wifi") options.network = engine::NetworkReachability::ReachableViaLocalAreaNetwork;
    if (network == "mobile") options.network = engine::NetworkReachability::ReachableViaCarrierDataNetwork;
    if (network == "none") options.network = engine::NetworkReachability::NotReachable;
    options.mobileData = ToAnswer(mobileData);
    options.notice = ToAnswer(notice);
    options.privacy = ToAnswer(privacy);
    options.storeUpdate = ToAnswer(storeUpdate);
    // Auto is kept as it is; whether standard output is a terminal is decided when the screen is
    // made.
    options.screen = screen == "live" ? ScreenMode::Live : screen == "lines" ? ScreenMode::Lines : ScreenMode::Auto;
    return options;
}

}  // namespace ostrin::player
