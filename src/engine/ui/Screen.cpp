#include "engine/ui/Screen.h"

#include "engine/app/Application.h"

namespace engine {
namespace {
bool fullScreenMode = true;
}

int Screen::width() { return Application::profile().screenWidth; }
int Screen::height() { return Application::profile().screenHeight; }
bool Screen::fullScreen() { return fullScreenMode; }

void Screen::SetResolution(int width, int height, bool fullScreen) {
    DeviceProfile profile = Application::profile();
    profile.screenWidth = width;
    profile.screenHeight = height;
    // Setting a profile also sets the reachability; keep the one in force.
    profile.internetReachability = Application::internetReachability();
    Application::SetProfile(std::move(profile));
    fullScreenMode = fullScreen;
}

}  // namespace engine
