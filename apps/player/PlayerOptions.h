#pragma once
// The command line of ostrin-player: the device, the folders, the addresses it boots
// against, the answers given in advance and the view.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "engine/app/Application.h"

namespace ostrin::player {

// An answer given in advance, or Ask: the prompt waits for a key (or a line on stdin).
enum class Answer { Ask, Yes, No };
enum class ScreenMode { Auto, Live, Lines };

struct PlayerOptions {
    std::filesystem::path profile;
    std::filesystem::path resources;
    std::filesystem::path data;
    std::optional<std::string> cdnRoot;           // none: the resources' own settings
    std::optional<std::filesystem::path> caFile;  // none: the system's certificates only
    std::optional<engine::NetworkReachability> network;  // none: the profile's
    Answer mobileData = Answer::Ask;   // Yes: accept, No: decline
    Answer notice = Answer::Ask;       // Yes: confirm, No: cancel
    Answer privacy = Answer::Ask;      // Yes: agree, No: refuse
    Answer storeUpdate = Answer::Ask;  // No: cancel the store's update flow
    double waitSeconds = 300;
    ScreenMode screen = ScreenMode::Auto;
};

// Where the defaults point: the demo of the source tree and a data folder of the build.
struct PlayerDefaults {
    std::filesystem::path profile;
    std::filesystem::path resources;
    std::filesystem::path data;
};
PlayerDefaults BuildTreeDefaults();

// The options of the command line, or the exit code when the player stops here: 0 after
// --help (printed on stdout), 2 after a usage error (printed on stderr as
// "ostrin-player: <option>: <reason>").
std::variant<PlayerOptions, int> ParsePlayerOptions(int argc, char** argv, const PlayerDefaults& defaults);

}  // namespace ostrin::player
