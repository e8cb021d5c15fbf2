/*
 * Starts the Android crash SDK through Java calls and then feeds it exceptions from two hooks.
 * Init reads the channel, makes the SDK calls, installs the hooks and only then sets _initialized,
 * the flag that SetUserId and ReportScriptException test before they touch Java. Both hooks end in
 * ReportScriptException, which posts one exception under the script category. Reset undoes the
 * native side, so a later Init runs the whole start again.
 */
#include "Boot/BuglyCrashReport.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "Boot/BuildCredentials.h"
#include "Plugins/ResourceServiceSettings/ResourceServiceSettings.h"
#include "engine/android/JavaBridge.h"
#include "engine/android/PlatformClasses.h"
#include "engine/app/Application.h"
#include "engine/app/Resources.h"
#include "engine/core/ProcessState.h"

namespace Ostrin::RunTime::Boot {
namespace {

using engine::android::JavaClass;
using engine::android::JavaObject;

// The engine's name for its script exceptions.
const std::string& EngineExceptionName() {
    // Built on first use and kept, so each later report reuses the same string.
    static const std::string name = std::string(engine::Application::engineProductName) + "Exception";
    return name;
}

// The full name of an exception's type ("std::out_of_range", "game::LoadError").
std::string FullTypeName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so the owner must release it with free, not
    // delete. "St12out_of_range" becomes "std::out_of_range"; if demangling fails, the raw name is
    // reported instead.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                          &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

}  // namespace

std::string BuglyCrashReport::BuglyAndroidAppId() { return BuildCredentials::Get(BuildCredentials::BuglyAndroidAppId); }

void BuglyCrashReport::Reset() {
    // An id of 0 means that the hook is not installed, which makes Reset harmless before the first
    // Init and when repeated.
    if (logHook_) engine::Log::RemoveMessageHook(logHook_);
    if (exceptionHook_) engine::UnhandledExceptions::RemoveHandler(exceptionHook_);
    logHook_ = 0;
    exceptionHook_ = 0;
    _initialized = false;
}

void BuglyCrashReport::Init() {
    // The static's initializer runs once per process, so repeated Init calls register Reset a
    // single time. It stands before the _initialized test and so does not depend on how the start
    // ends.
    static const bool registered = (engine::RegisterProcessReset(&BuglyCrashReport::Reset), true);
    (void)registered;
    if (_initialized) return;
    std::string channel;
    // Without the settings record, or with no Channel in it, the SDK is given "" as the channel
    // and the start goes on.
    if (auto settings = engine::Resources::LoadRecord<ResourceServiceSettings>("ResourceServiceSettings")) {
        channel = settings->Channel.value_or("");
    }
    try {
        // Locals: released in the reverse order when the block is left, also by a failure.
        JavaClass player(engine::android::PlayerClassName);
        auto activity = player.GetStatic<JavaObject>("currentActivity");
        auto context = activity.Call<JavaObject>("getApplicationContext");
        JavaClass crashReport(CrashReportClass);
        // The app id is read while the arguments are built, inside the try block, so a missing
        // build setting ends as a logged error and the SDK is not started.
        crashReport.CallStatic("initCrashReport", context, BuglyAndroidAppId(), engine::Application::isDebugBuild());
        crashReport.CallStatic("setAppVersion", context, engine::Application::version());
        crashReport.CallStatic("setAppChannel", context, channel);
        crashReport.CallStatic("setAppPackage", context, engine::Application::identifier());
        crashReport.CallStatic("setCollectPrivacyInfo", context, true);
        // The hooks come after the SDK calls: if one of those throws, no hook is left behind and
        // _initialized stays false, so the next Init tries again.
        logHook_ = engine::Log::AddMessageHook(&OnLogMessageReceived);
        exceptionHook_ = engine::UnhandledExceptions::AddHandler(&OnUnhandledException);
        // Until this is set, ReportScriptException drops whatever the new hooks deliver.
        _initialized = true;
        engine::Log::Info("[Bugly] CrashReport initialized");
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("[Bugly] Init failed: ") + e.what());
    }
}

void BuglyCrashReport::SetUserId(const std::string& userId) {
    if (!_initialized || userId.empty()) return;
    try {
        JavaClass crashReport(CrashReportClass);
        crashReport.CallStatic("setUserId", userId);
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("[Bugly] SetUserId failed: ") + e.what());
    }
}

void BuglyCrashReport::OnLogMessageReceived(const std::string& condition, const std::string& stackTrace,
                                            engine::LogType type) {
    // Other kinds of message stop here, so ordinary log output does not reach the SDK.
    if (type != engine::LogType::Exception) return;
    ReportScriptException(EngineExceptionName(), condition, stackTrace);
}

void BuglyCrashReport::OnUnhandledException(std::exception_ptr error) {
    if (!error) return;
    // An exception_ptr cannot be inspected directly; rethrowing it gives access to the object.
    // typeid on the caught reference yields the type actually thrown, not std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // C++ exceptions carry no stack of their own.
        ReportScriptException(FullTypeName(typeid(e)), e.what(), "");
    } catch (...) {
        // Not an exception object: nothing to report.
    }
}

void BuglyCrashReport::ReportScriptException(const std::string& name, const std::string& reason,
                                             const std::string& stackTrace) {
    if (!_initialized) return;
    try {
        JavaClass crashReport(CrashReportClass);
        crashReport.CallStatic("postException", ScriptExceptionCategory, name, reason, stackTrace, nullptr);
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("[Bugly] ReportScriptException failed: ") + e.what());
    }
}

}  // namespace Ostrin::RunTime::Boot
