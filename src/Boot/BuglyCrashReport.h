#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "engine/core/Log.h"

namespace ostrin::test {
struct BootTestAccess;
}

namespace Ostrin::RunTime::Boot {

// The bridge to the crash-report SDK on the Android side: starts it once with the
// application's identity and forwards script exceptions to it, those that reach the
// engine's log and those that escape on any thread. Nothing here throws to the caller.
class BuglyCrashReport {
public:
    static constexpr std::string_view CrashReportClass = "com.tencent.bugly.crashreport.CrashReport";
    static constexpr std::int32_t ScriptExceptionCategory = 4;

    // Starts the SDK and installs the two hooks; after a completed start it does nothing.
    static void Init();
    // Sets the crash service's user id; nothing before a completed Init or for "".
    static void SetUserId(const std::string& userId);

private:
    friend struct ostrin::test::BootTestAccess;

    // The engine's log hook (main thread): reports messages of the exception kind.
    static void OnLogMessageReceived(const std::string& condition, const std::string& stackTrace, engine::LogType type);
    // The runtime's unhandled-exception hook, on the raising thread.
    static void OnUnhandledException(std::exception_ptr error);
    static void ReportScriptException(const std::string& name, const std::string& reason, const std::string& stackTrace);

    // The crash service's app id: a build setting, read inside Init's guarded block.
    static std::string BuglyAndroidAppId();
    // As before the first Init: the hooks removed, nothing reported (the process reset).
    static void Reset();

    // Written once on the main thread, read by the hooks on any thread.
    static inline std::atomic<bool> _initialized = false;
    // The hooks, installed once for the life of the process.
    static inline engine::Log::HookId logHook_ = 0;
    static inline engine::UnhandledExceptions::HandlerId exceptionHook_ = 0;
};

}  // namespace Ostrin::RunTime::Boot
