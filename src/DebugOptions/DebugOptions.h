#pragma once

#include "engine/sdk/DebugConsole.h"

// The game's own entries in the debug console's options panel.
class DebugOptions {
public:
    // Shows or hides the first child of the active object "Inspector".
    bool EnableInspector() const { return _enableInspector; }
    void EnableInspector(bool value);

    // The game's speed: the time scale. The console keeps it within 1 to 5.
    int SpeedUp() const { return _speedUp; }
    void SpeedUp(int value);

    void AndroidPluginTest() {}

    // The shader property id of "_AOBlend".
    static const int Blend;

    // The members and annotations the console shows.
    static void Describe(DebugOptions& options, engine::DebugOptionsBuilder& builder);

private:
    bool _enableInspector = false;
    int _speedUp = 1;
};
