#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/Event.h"

namespace engine {

enum class RuntimePlatform { Android, IPhonePlayer, Desktop, Editor };
enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

// The device the host pretends to be. Tests build profiles in code; the player loads one
// from JSON (keys named as the fields below).
struct DeviceProfile {
    RuntimePlatform platform = RuntimePlatform::Desktop;
    bool isMobilePlatform = false;
    int screenWidth = 1920;
    int screenHeight = 1080;
    NetworkReachability internetReachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    std::string deviceModel = "Host";
    std::string deviceUniqueIdentifier = "host-device";
    std::string deviceName = "host";
    std::string operatingSystem = "Linux";
    std::string processorType = "x86_64";
    int processorCount = 8;
    std::string graphicsDeviceName = "Software";
    std::string graphicsDeviceType = "OpenGLES3";
    int systemMemorySize = 8192;      // MiB
    int graphicsMemorySize = 1024;    // MiB
    std::string version = "1.0.0";    // application version
    std::string identifier = "com.ostrin.game";
    bool isDebugBuild = false;
    std::string storeOpenId = "host-open-id";  // the app store's signed-in account; "" for none
    std::filesystem::path persistentDataPath = "persistent";
    std::filesystem::path streamingAssetsPath = "streaming";
};

void to_json(nlohmann::json& out, const DeviceProfile& profile);
void from_json(const nlohmann::json& in, DeviceProfile& profile);
std::string_view ToString(RuntimePlatform platform);
std::string_view ToString(NetworkReachability reachability);

// Application and device information, from the active profile.
class Application {
public:
    static const DeviceProfile& profile();
    static void SetProfile(DeviceProfile profile);
    static DeviceProfile LoadProfile(const std::filesystem::path& file);

    static RuntimePlatform platform() { return profile().platform; }
    static bool isMobilePlatform() { return profile().isMobilePlatform; }
    static const std::string& version() { return profile().version; }
    static const std::string& identifier() { return profile().identifier; }
    static bool isDebugBuild() { return profile().isDebugBuild; }
    static const std::filesystem::path& persistentDataPath() { return profile().persistentDataPath; }
    static const std::filesystem::path& streamingAssetsPath() { return profile().streamingAssetsPath; }

    // Readable at any moment; tests change it to act out a network switch.
    static NetworkReachability internetReachability();
    static void SetInternetReachability(NetworkReachability reachability);

    // Opening a URL is recorded (and logged); tests read what was opened.
    static void OpenURL(const std::string& url);
    static const std::vector<std::string>& openedUrls();
    static void ClearOpenedUrls();

    // Ends the frame loop with the exit code.
    static void Quit(int exitCode = 0);

    // The game logic says that it has taken over (its root component has started); the
    // host program listens (the player ends its boot run there). Main thread only.
    static void ReportGameLogicRunning();
    static Event<>& gameLogicRunning();

    // The host engine's product name (its script exceptions are named after it).
    static constexpr std::string_view engineProductName = "Ostrin";
};

// Device facts as game code reads them.
struct SystemInfo {
    static const std::string& deviceModel() { return Application::profile().deviceModel; }
    static const std::string& deviceUniqueIdentifier() { return Application::profile().deviceUniqueIdentifier; }
    static const std::string& deviceName() { return Application::profile().deviceName; }
    static const std::string& operatingSystem() { return Application::profile().operatingSystem; }
    static const std::string& processorType() { return Application::profile().processorType; }
    static int processorCount() { return Application::profile().processorCount; }
    static const std::string& graphicsDeviceName() { return Application::profile().graphicsDeviceName; }
    static const std::string& graphicsDeviceType() { return Application::profile().graphicsDeviceType; }
    static int systemMemorySize() { return Application::profile().systemMemorySize; }
    static int graphicsMemorySize() { return Application::profile().graphicsMemorySize; }
};

}  // namespace engine
