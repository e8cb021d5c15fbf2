#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Task.h"

namespace engine {

// Host emulation of the app store's SDK: the core, its account-login and minors'
// compliance modules, the signed-in account and the in-store update flow. It records
// what it was asked (tests read it) and acts it out. Main thread only.

enum class AppStoreRegion { CN = 0, Global = 1 };

// The core's start options.
struct AppStoreOptions {
    std::string clientId;
    std::string clientToken;
    AppStoreRegion region = AppStoreRegion::Global;
    std::string clientPublicKey;
    int screenOrientation = 0;
    bool enableLog = false;
    std::optional<std::string> preferredLanguage;  // none: the device's language
    std::optional<std::string> gameVersion;        // none: the application's version
};

// The options of one further module.
struct AppStoreModuleOption {
    virtual ~AppStoreModuleOption() = default;
};
struct AppStoreComplianceOption : AppStoreModuleOption {
    bool showSwitchAccount = false;
    bool useAgeRange = false;
};
using AppStoreModuleOptions = std::vector<std::shared_ptr<AppStoreModuleOption>>;

struct AppStoreAccount {
    std::string openId;
};

// Called when the player cancels the update flow.
using AppStoreCancelCallback = std::shared_ptr<const std::function<void()>>;

class AppStore {
public:
    // Starts the core. Throws std::invalid_argument when the client id or token is empty.
    static void Init(const AppStoreOptions& options, const AppStoreModuleOptions& otherOptions);

    // The signed-in account, answered in the next frame: by default the device profile's
    // storeOpenId (no account when it is empty). Fails when the login module has not
    // been started, or when a test made the query fail.
    static Task<std::optional<AppStoreAccount>> GetCurrentAccount();

    // The in-store update flow: shows the store page; the player may cancel it.
    static void UpdateGame(AppStoreCancelCallback onCancel);
    // The player presses cancel in the update flow that is showing.
    static void CancelUpdate();
    // Whether an update flow is showing (started and not cancelled).
    static bool updateShowing();

    // What was started, in order: "core", "login", "compliance", each with its options.
    struct Start {
        std::string module;
        AppStoreOptions options;
        AppStoreModuleOptions otherOptions;
        const void* optionsObject;       // identity of the objects passed
        const void* otherOptionsObject;
    };
    static const std::vector<Start>& starts();
    static const std::vector<AppStoreCancelCallback>& updateFlows();

    // Tests: replace the profile's account, make the account query fail.
    static void SetAccount(std::optional<AppStoreAccount> account);
    static void FailAccountQuery(std::optional<std::string> message);
    static void Reset();

private:
    friend class AppStoreLoginStartTask;
    friend class AppStoreComplianceStartTask;
    static void StartModule(const char* module, const AppStoreOptions& options, const AppStoreModuleOptions& otherOptions);
};

// The start tasks of the two modules; each starts its module once the core runs
// (std::logic_error before that).
class AppStoreLoginStartTask {
public:
    void Init(const AppStoreOptions& options, const AppStoreModuleOptions& otherOptions);
};
class AppStoreComplianceStartTask {
public:
    void Init(const AppStoreOptions& options, const AppStoreModuleOptions& otherOptions);
};

}  // namespace engine
