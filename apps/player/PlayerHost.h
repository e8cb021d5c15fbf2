#pragma once
// The host side of the player: the device it pretends to be, its folders, the addresses
// it boots against, and the boot scene.
#include "PlayerOptions.h"

namespace ostrin::player {

// Loads the profile (with the data folder and network of the options), sets the built-in
// resources (with the CDN root of the options in their build settings), the extra CA
// certificates and the crash-report service's emulation. Throws std::runtime_error
// saying what failed, and on which file or option.
void PrepareHost(const PlayerOptions& options);

// Registers the boot layer, starts the asset system on the current frame loop and loads
// the boot scene: "UIRoot" with its child "UICamera" carrying a camera, then the boot
// driver's object.
void LoadBootScene();

}  // namespace ostrin::player
