#pragma once

namespace engine {

// The screen's resolution. It starts as the device profile's screen size; setting a
// resolution changes the profile's size, so the next profile starts afresh.
class Screen {
public:
    static int width();
    static int height();
    static bool fullScreen();
    static void SetResolution(int width, int height, bool fullScreen);
};

}  // namespace engine
