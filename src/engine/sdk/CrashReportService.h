#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/android/JavaBridge.h"

namespace engine {

// Host emulation of the crash-report SDK's Java class: its static methods check their
// arguments as the SDK's signatures do, record every call with its arguments and the
// calling thread, and write each posted exception as one JSON line to the file
// "crashreports.jsonl" in the persistent data folder. Usable on any thread.
class CrashReportService {
public:
    static constexpr std::string_view ClassName = "com.tencent.bugly.crashreport.CrashReport";
    static constexpr std::string_view ReportFileName = "crashreports.jsonl";

    struct Call {
        std::string method;
        android::JavaArgs args;
        std::thread::id thread;
    };

    // Defines the class in the Java runtime and forgets the recorded calls.
    static void Install();
    static std::vector<Call> calls();
    // The methods called, in order.
    static std::vector<std::string> methodNames();
    static std::filesystem::path ReportFile();
};

}  // namespace engine
