/*
 * Builds a Java class out of closures that check the arguments, record the call and, for
 * postException alone, append a report to a file. The recorded calls live in one process-wide
 * list, which calls() and methodNames() read back. That list and the file writes share a single
 * non-recursive mutex, so the helpers take it one after another, not nested.
 */
#include "engine/sdk/CrashReportService.h"

#include <fcntl.h>

#include <mutex>
#include <span>

#include <nlohmann/json.hpp>

#include "engine/app/Application.h"
#include "engine/core/FileIo.h"
#include "engine/core/ProcessState.h"

namespace engine {
namespace {

using android::JavaArgs;
using android::JavaParam;
using android::JavaValue;

std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
}

// The caller must hold Mutex(), because the list is handed out by reference. The first use also
// registers a process reset that empties it, and the static flag keeps that registration to one.
std::vector<CrashReportService::Call>& Calls() {
    static std::vector<CrashReportService::Call> calls;
    static const bool registered = (RegisterProcessReset([] {
                                        std::lock_guard lock(Mutex());
                                        calls.clear();
                                    }),
                                    true);
    (void)registered;
    return calls;
}

void Record(std::string method, const JavaArgs& args) {
    std::lock_guard lock(Mutex());
    Calls().push_back({std::move(method), args, std::this_thread::get_id()});
}

// A value that holds no string, such as a Java null, gives an empty text, so the report keeps all
// its keys.
std::string TextOr(const JavaValue& value) {
    const auto* text = std::get_if<std::string>(&value);
    return text ? *text : std::string();
}

void WriteReport(const JavaArgs& args) {
    const auto file = CrashReportService::ReportFile();
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    // The plain get relies on the argument check in Method, which runs before this function. The
    // fifth argument of postException is recorded but not written here.
    const nlohmann::json line = {{"category", std::get<std::int32_t>(args[0])},
                                 {"name", TextOr(args[1])},
                                 {"reason", TextOr(args[2])},
                                 {"stackTrace", TextOr(args[3])}};
    // Held across the append so that reports posted from several threads do not mix within a line.
    std::lock_guard lock(Mutex());
    // The replace handler puts U+FFFD for invalid UTF-8, where the default handler would throw and
    // lose the report. With indent -1 the object stays on one line.
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    AppendFileBytes(file, text);
}

// A static method that checks its parameters, records the call and may act on it.
android::JavaClassDefinition::StaticMethod Method(std::string name, std::initializer_list<JavaParam> params,
                                                  void (*act)(const JavaArgs&) = nullptr) {
    // The parameters are copied into a vector because the array behind an initializer_list is gone
    // by the time the closure is called.
    return [name, params = std::vector<JavaParam>(params), act](const JavaArgs& args) -> JavaValue {
        android::ExpectArgs(CrashReportService::ClassName, name, args, params);
        // Recorded before acting, so the call stays in the list even if act throws. Record has
        // released the mutex by then, which WriteReport needs to take it again.
        Record(name, args);
        if (act) act(args);
        return nullptr;
    };
}

}  // namespace

void CrashReportService::Install() {
    {
        std::lock_guard lock(Mutex());
        Calls().clear();
    }
    android::JavaClassDefinition crashReport{.name = std::string(ClassName)};
    auto add = [&](const char* name, std::initializer_list<JavaParam> params, void (*act)(const JavaArgs&) = nullptr) {
        crashReport.staticMethods[name] = Method(name, params, act);
    };
    add("initCrashReport", {JavaParam::Object, JavaParam::String, JavaParam::Boolean});
    add("setAppVersion", {JavaParam::Object, JavaParam::String});
    add("setAppChannel", {JavaParam::Object, JavaParam::String});
    add("setAppPackage", {JavaParam::Object, JavaParam::String});
    add("setCollectPrivacyInfo", {JavaParam::Object, JavaParam::Boolean});
    add("setUserId", {JavaParam::String});
    add("postException", {JavaParam::Int, JavaParam::String, JavaParam::String, JavaParam::String, JavaParam::Object},
        WriteReport);
    android::JavaRuntime::DefineClass(std::move(crashReport));
}

std::vector<CrashReportService::Call> CrashReportService::calls() {
    std::lock_guard lock(Mutex());
    // The copy is made while the lock is still held, so callers get a snapshot that later calls do
    // not change.
    return Calls();
}

std::vector<std::string> CrashReportService::methodNames() {
    std::vector<std::string> names;
    for (const auto& call : calls()) names.push_back(call.method);
    return names;
}

std::filesystem::path CrashReportService::ReportFile() { return Application::persistentDataPath() / ReportFileName; }

}  // namespace engine
