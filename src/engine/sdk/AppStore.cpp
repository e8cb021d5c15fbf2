/*
 * Acts out the store's calls on one process-wide state that tests can read and set. The core must
 * be started before a module, and the login module before an account query can succeed. Each start
 * and each update flow is appended to a record that stays until a reset.
 */
#include "engine/sdk/AppStore.h"

#include <algorithm>
#include <stdexcept>

#include "engine/app/Application.h"
#include "engine/core/Log.h"
#include "engine/core/ProcessState.h"
#include "engine/core/Wait.h"

namespace engine {
namespace {

struct StoreState {
    std::vector<AppStore::Start> starts;
    std::vector<AppStoreCancelCallback> updateFlows;
    bool updateShowing = false;
    // Three cases: outer empty uses the profile, outer set with an inner empty means nobody is
    // signed in, and both set gives that account.
    std::optional<std::optional<AppStoreAccount>> account;  // set: replaces the profile's
    std::optional<std::string> queryFailure;
};

StoreState& State() {
    static StoreState state;
    // The static initialiser registers the reset once, on first use. The reset assigns to the same
    // object, so references to the state stay valid, though its contents are replaced.
    static const bool registered = (RegisterProcessReset([] { state = StoreState(); }), true);
    (void)registered;
    return state;
}

bool Started(const char* module) {
    const auto& starts = State().starts;
    return std::any_of(starts.begin(), starts.end(), [&](const AppStore::Start& s) { return s.module == module; });
}

}  // namespace

void AppStore::Init(const AppStoreOptions& options, const AppStoreModuleOptions& otherOptions) {
    // Both checks come before the record is written, so a refused start leaves no trace.
    if (options.clientId.empty()) throw std::invalid_argument("AppStore: the start options have no client id");
    if (options.clientToken.empty()) throw std::invalid_argument("AppStore: the start options have no client token");
    // Stores copies of the options, with the callers' addresses beside them for comparing
    // identity. The addresses may outlive the objects, so they are not for dereferencing.
    State().starts.push_back({"core", options, otherOptions, &options, &otherOptions});
    if (options.enableLog) Log::Info("AppStore: core started");
}

void AppStore::StartModule(const char* module, const AppStoreOptions& options, const AppStoreModuleOptions& otherOptions) {
    if (!Started("core")) throw std::logic_error(std::string("AppStore: the ") + module + " module needs the core started first");
    State().starts.push_back({module, options, otherOptions, &options, &otherOptions});
    if (options.enableLog) Log::Info(std::string("AppStore: ") + module + " module started");
}

void AppStoreLoginStartTask::Init(const AppStoreOptions& options, const AppStoreModuleOptions& otherOptions) {
    AppStore::StartModule("login", options, otherOptions);
}

void AppStoreComplianceStartTask::Init(const AppStoreOptions& options, const AppStoreModuleOptions& otherOptions) {
    AppStore::StartModule("compliance", options, otherOptions);
}

Task<std::optional<AppStoreAccount>> AppStore::GetCurrentAccount() {
    // The wait comes first, so failures also arrive a frame later, and the checks see the state of
    // that moment: a login module started in the meantime counts.
    co_await NextFrame();
    auto& state = State();
    if (!Started("login")) throw std::logic_error("AppStore: the login module has not been started");
    // A forced failure wins over an account set by a test, and that account wins over the profile.
    if (state.queryFailure) throw std::runtime_error(*state.queryFailure);
    if (state.account) co_return *state.account;
    const std::string& openId = Application::profile().storeOpenId;
    if (openId.empty()) co_return std::nullopt;
    co_return AppStoreAccount{openId};
}

void AppStore::UpdateGame(AppStoreCancelCallback onCancel) {
    auto& state = State();
    state.updateFlows.push_back(std::move(onCancel));
    state.updateShowing = true;
    Log::Info("AppStore: the store's update page is showing");
}

void AppStore::CancelUpdate() {
    auto& state = State();
    // Cancelling with nothing showing does nothing, so a second cancel does not call the callback
    // again.
    if (!state.updateShowing || state.updateFlows.empty()) return;
    // Cleared before the callback runs, so a callback that starts a new update flow leaves it
    // showing.
    state.updateShowing = false;
    // Only the latest flow is told. Both a null pointer and an empty function are accepted as no
    // callback.
    if (const auto& callback = state.updateFlows.back(); callback && *callback) (*callback)();
}

bool AppStore::updateShowing() { return State().updateShowing; }

const std::vector<AppStore::Start>& AppStore::starts() { return State().starts; }
const std::vector<AppStoreCancelCallback>& AppStore::updateFlows() { return State().updateFlows; }

// Passing no account sets the outer optional and leaves the inner one empty, which means signed
// out; going back to the profile takes a reset.
void AppStore::SetAccount(std::optional<AppStoreAccount> account) { State().account = std::move(account); }
void AppStore::FailAccountQuery(std::optional<std::string> message) { State().queryFailure = std::move(message); }
void AppStore::Reset() { State() = StoreState(); }

}  // namespace engine
