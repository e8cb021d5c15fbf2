#pragma once
#include <memory>

#include "engine/sdk/AppStore.h"

namespace ostrin::test {
struct BootTestAccess;
}

namespace Ostrin::RunTime::Boot {

// The boot layer's one contact with the app store's SDK: its start options, the start
// of its core, account-login and compliance modules, and the in-store update flow.
// Failures of the SDK reach the caller unchanged. Main thread only.
class StoreSdk {
public:
    // Created on first use; the options are built then, from the build's store client id
    // and token (std::runtime_error when they are missing).
    static StoreSdk& Instance();
    static StoreSdk* instance() { return _instance.get(); }

    // Starts the core, then the login module, then the compliance module.
    void Init();
    // Starts the store's update flow; cancelling it quits the application.
    void UpdateGame();

    const engine::AppStoreOptions options;
    const engine::AppStoreModuleOptions otherOptions;

private:
    friend struct ostrin::test::BootTestAccess;
    StoreSdk();

    static engine::AppStoreOptions MakeOptions();
    static engine::AppStoreModuleOptions MakeOtherOptions();

    // Made once, passed to every update flow.
    const engine::AppStoreCancelCallback onUpdateCanceled_;
    static inline std::unique_ptr<StoreSdk> _instance;
};

}  // namespace Ostrin::RunTime::Boot
