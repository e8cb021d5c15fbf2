/*
 * Keeps the process-wide state of the emulated device and answers queries from it. LoadProfile
 * only reads a profile from JSON; it takes effect once SetProfile stores it, and until then the
 * defaults of DeviceProfile apply. Reachability starts from the profile but is held apart from it,
 * so it can change while the profile stays as it was. The opened URLs and the game logic listeners
 * live in function statics that a process reset empties.
 */
#include "engine/app/Application.h"

#include <atomic>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/core/FileIo.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/ProcessState.h"

namespace engine {

// On reading, the library maps a text that matches no entry to the first pair, so an unknown
// platform name becomes Android rather than an error. Keep this in mind when reordering the
// entries.
NLOHMANN_JSON_SERIALIZE_ENUM(RuntimePlatform, {
    {RuntimePlatform::Android, "Android"},
    {RuntimePlatform::IPhonePlayer, "IPhonePlayer"},
    {RuntimePlatform::Desktop, "Desktop"},
    {RuntimePlatform::Editor, "Editor"},
})

NLOHMANN_JSON_SERIALIZE_ENUM(NetworkReachability, {
    {NetworkReachability::NotReachable, "NotReachable"},
    {NetworkReachability::ReachableViaCarrierDataNetwork, "ReachableViaCarrierDataNetwork"},
    {NetworkReachability::ReachableViaLocalAreaNetwork, "ReachableViaLocalAreaNetwork"},
})

#define OSTRIN_PROFILE_FIELDS(X)                                                                  \
    X(platform) X(isMobilePlatform) X(screenWidth) X(screenHeight) X(internetReachability)        \
    X(deviceModel) X(deviceUniqueIdentifier) X(deviceName) X(operatingSystem) X(processorType)     \
    X(processorCount) X(graphicsDeviceName) X(graphicsDeviceType) X(systemMemorySize)              \
    X(graphicsMemorySize) X(version) X(identifier) X(isDebugBuild) X(storeOpenId)

void to_json(nlohmann::json& out, const DeviceProfile& p) {
// The field's own name becomes its key, for example out["screenWidth"] = p.screenWidth. Renaming a
// field in the list therefore changes the JSON format too.
#define X(field) out[#field] = p.field;
    OSTRIN_PROFILE_FIELDS(X)
#undef X
    out["persistentDataPath"] = p.persistentDataPath.string();
    out["streamingAssetsPath"] = p.streamingAssetsPath.string();
}

// Missing keys keep their defaults, so a profile names only what differs.
void from_json(const nlohmann::json& in, DeviceProfile& p) {
// A key that is present must hold a convertible value: "screenWidth": "wide" throws a type error,
// which LoadProfile turns into its own message.
#define X(field) \
    if (in.contains(#field)) in.at(#field).get_to(p.field);
    OSTRIN_PROFILE_FIELDS(X)
#undef X
    if (in.contains("persistentDataPath")) p.persistentDataPath = in.at("persistentDataPath").get<std::string>();
    if (in.contains("streamingAssetsPath")) p.streamingAssetsPath = in.at("streamingAssetsPath").get<std::string>();
}
#undef OSTRIN_PROFILE_FIELDS

std::string_view ToString(RuntimePlatform platform) {
    switch (platform) {
        case RuntimePlatform::Android: return "Android";
        case RuntimePlatform::IPhonePlayer: return "IPhonePlayer";
        case RuntimePlatform::Desktop: return "Desktop";
        case RuntimePlatform::Editor: return "Editor";
    }
    // Reached only by a value cast from outside the enumeration, as the switch covers each
    // enumerator.
    return "Desktop";
}

std::string_view ToString(NetworkReachability reachability) {
    switch (reachability) {
        case NetworkReachability::NotReachable: return "NotReachable";
        case NetworkReachability::ReachableViaCarrierDataNetwork: return "ReachableViaCarrierDataNetwork";
        case NetworkReachability::ReachableViaLocalAreaNetwork: return "ReachableViaLocalAreaNetwork";
    }
    return "NotReachable";
}

namespace {
DeviceProfile& activeProfile() {
    static DeviceProfile profile;
    return profile;
}
// Atomic, so it can be read from other threads while a test switches the network.
std::atomic<NetworkReachability> reachability{NetworkReachability::ReachableViaLocalAreaNetwork};
Event<>& gameLogicListeners() {
    static Event<> event;
    // The static initialiser runs once, so the reset hook is registered on first use and not again
    // on later calls. The comma expression just gives the call a value to store.
    static const bool registered = (RegisterProcessReset([] { event.RemoveAllListeners(); }), true);
    (void)registered;
    return event;
}
std::vector<std::string>& opened() {
    static std::vector<std::string> urls;
    static const bool registered = (RegisterProcessReset([] { urls.clear(); }), true);
    (void)registered;
    return urls;
}
}  // namespace

const DeviceProfile& Application::profile() { return activeProfile(); }

// Replaces the contents of the one static profile, so references handed out earlier by profile()
// or version() stay valid but show the new values. It also overwrites a reachability set by hand
// before.
void Application::SetProfile(DeviceProfile profile) {
    reachability = profile.internetReachability;
    activeProfile() = std::move(profile);
}

DeviceProfile Application::LoadProfile(const std::filesystem::path& file) {
    const auto text = TryReadFileText(file);
    if (!text) throw std::runtime_error("device profile not found: " + file.string());
    try {
        return nlohmann::json::parse(*text).get<DeviceProfile>();
    } catch (const nlohmann::json::exception& e) {
        // Covers both malformed JSON and values of the wrong type, so callers get a
        // std::runtime_error naming the file in either case.
        throw std::runtime_error("device profile " + file.string() + " is not valid: " + e.what());
    }
}

NetworkReachability Application::internetReachability() { return reachability.load(); }
void Application::SetInternetReachability(NetworkReachability value) { reachability = value; }

void Application::OpenURL(const std::string& url) {
    opened().push_back(url);
    Log::Info("OpenURL: " + url);
}
const std::vector<std::string>& Application::openedUrls() { return opened(); }
void Application::ClearOpenedUrls() { opened().clear(); }

void Application::Quit(int exitCode) {
    Log::Info("Application.Quit(" + std::to_string(exitCode) + ")");
    // Without a running frame loop there is nothing to end, and the request is only logged.
    if (auto* loop = FrameLoop::TryCurrent()) loop->Quit(exitCode);
}

void Application::ReportGameLogicRunning() {
    Log::Info("Application: the game logic reports that it runs");
    gameLogicListeners().Invoke();
}
Event<>& Application::gameLogicRunning() { return gameLogicListeners(); }

}  // namespace engine
