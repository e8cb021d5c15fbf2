/*
 * Keeps one object whose options are built once, in the constructor, and then handed unchanged to
 * the three start calls. Instance creates that object on demand, and the update flow shares its
 * one stored cancel callback.
 */
#include "Boot/StoreSdk.h"

#include "Boot/BuildCredentials.h"
#include "engine/app/Application.h"
#include "engine/core/ProcessState.h"

namespace Ostrin::RunTime::Boot {

StoreSdk& StoreSdk::Instance() {
    // A function-local static, so the reset is registered once however often the object is
    // rebuilt. After a reset the next call builds a new object and reads the credentials again.
    static const bool registered = (engine::RegisterProcessReset([] { _instance.reset(); }), true);
    (void)registered;
    // The constructor is private, so std::make_unique could not call it.
    if (!_instance) _instance.reset(new StoreSdk());
    return *_instance;
}

StoreSdk::StoreSdk()
    : options(MakeOptions()),
      otherOptions(MakeOtherOptions()),
      onUpdateCanceled_(std::make_shared<const std::function<void()>>([] { engine::Application::Quit(); })) {}

engine::AppStoreOptions StoreSdk::MakeOptions() {
    engine::AppStoreOptions options;
    options.clientId = BuildCredentials::Get(BuildCredentials::StoreClientId);
    options.clientToken = BuildCredentials::Get(BuildCredentials::StoreClientToken);
    options.region = engine::AppStoreRegion::CN;
    options.clientPublicKey = "";
    options.screenOrientation = 1;
    options.enableLog = true;
    return options;
}

engine::AppStoreModuleOptions StoreSdk::MakeOtherOptions() {
    auto compliance = std::make_shared<engine::AppStoreComplianceOption>();
    compliance->showSwitchAccount = true;
    compliance->useAgeRange = true;
    return {compliance};
}

void StoreSdk::Init() {
    engine::AppStore::Init(options, otherOptions);
    engine::AppStoreLoginStartTask().Init(options, otherOptions);
    engine::AppStoreComplianceStartTask().Init(options, otherOptions);
}

void StoreSdk::UpdateGame() { engine::AppStore::UpdateGame(onUpdateCanceled_); }

}  // namespace Ostrin::RunTime::Boot
