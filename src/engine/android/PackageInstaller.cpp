/*
 * Emulates the Java classes that make up an install request and records the requests instead of
 * installing anything. A File holds a path, FileProvider turns it into a content Uri, an Intent
 * carries that Uri with its type and flags, and StartActivity unpacks the Intent and hands the
 * result to Record. Each object keeps its C++ state behind the untyped pointer of its
 * JavaInstance, with the class name telling which type is there. The list of requests and the
 * appends to the request file share one mutex.
 */
#include "engine/android/PackageInstaller.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "engine/android/PlatformClasses.h"
#include "engine/app/Application.h"
#include "engine/core/FileIo.h"
#include "engine/core/ProcessState.h"

namespace engine::android {
namespace {

struct IntentState {
    std::string action;
    std::shared_ptr<JavaInstance> data;
    std::string type;
    std::int32_t flags = 0;
};
struct FileState {
    std::filesystem::path path;
};
struct UriState {
    std::string text;
    std::string file;  // for a content address: the file it names, and its provider
    std::string authority;
};

template <class State>
State& StateOf(JavaInstance& instance) {
    // The cast is unchecked, so State must be the type that the instance's constructor stored. The
    // methods below meet this because CallValue picks them by the instance's class name.
    return *static_cast<State*>(instance.state.get());
}

template <class State>
State* StateOf(const JavaValue& value, std::string_view className) {
    const auto* object = std::get_if<std::shared_ptr<JavaInstance>>(&value);
    // For values passed in as arguments the class name is compared before the cast. Null, a
    // primitive, a text or an object of another class gives nullptr, and the caller decides which
    // exception that means.
    if (!object || !*object || (*object)->className != className) return nullptr;
    return static_cast<State*>((*object)->state.get());
}

std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
}
// The caller must hold Mutex() for as long as it uses the returned reference.
std::vector<InstallRequest>& Requests() {
    static std::vector<InstallRequest> requests;
    static const bool registered = (RegisterProcessReset([] { PackageInstaller::Forget(); }), true);
    (void)registered;
    return requests;
}

void Record(InstallRequest request) {
    const auto file = PackageInstaller::RequestFile();
    // The error_code overload keeps a failure to create the folder from throwing here.
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    const nlohmann::json line = {{"packageFile", request.packageFile}, {"authority", request.authority},
                                 {"contentUri", request.contentUri},   {"action", request.action},
                                 {"type", request.type},               {"flags", request.flags}};
    // One lock spans both writes, so file and memory list the requests in the same order. The file
    // comes first: if the append throws, the request is not added to the list either.
    std::lock_guard lock(Mutex());
    // An indent of -1 puts the record on one line, and line breaks inside texts are escaped, so
    // one line is one request. The replace handler substitutes invalid UTF-8, which dump would
    // otherwise answer with an exception.
    AppendFileBytes(file, line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n');
    Requests().push_back(std::move(request));
}

// The file's path below the persistent data folder, or none when it lies outside.
std::optional<std::filesystem::path> BelowPersistentData(const std::filesystem::path& file) {
    // Both paths are made absolute and normalised as text, so the file need not exist. With the
    // root /data/app, /data/app/dl/a.apk gives dl/a.apk, while /data/app/../a.apk gives ../a.apk
    // and is refused.
    const auto root = std::filesystem::absolute(Application::persistentDataPath()).lexically_normal();
    const auto relative = std::filesystem::absolute(file).lexically_normal().lexically_relative(root);
    // An empty result means no relative path exists, such as between two Windows drives; "." is
    // the folder itself, which is not a file below it.
    if (relative.empty() || *relative.begin() == ".." || relative == ".") return std::nullopt;
    return relative;
}

JavaValue GetUriForFile(const JavaArgs& args) {
    ExpectArgs(FileProviderClassName, "getUriForFile", args, {JavaParam::Object, JavaParam::String, JavaParam::Object});
    const std::string& authority = std::get<std::string>(args[1]);
    const FileState* file = StateOf<FileState>(args[2], FileClassName);
    if (!file) throw JavaException("java.lang.IllegalArgumentException: getUriForFile needs a java.io.File");
    if (authority != Application::identifier() + ".fileprovider") {
        throw JavaException("java.lang.IllegalArgumentException: Couldn't find meta-data for provider with authority " +
                            authority);
    }
    const auto relative = BelowPersistentData(file->path);
    if (!relative) {
        throw JavaException("java.lang.IllegalArgumentException: Failed to find configured root that contains " +
                            file->path.string());
    }
    auto uri = std::make_shared<UriState>(
        UriState{"content://" + authority + "/persistent/" + relative->generic_string(), file->path.string(), authority});
    return std::make_shared<JavaInstance>(JavaInstance{std::string(UriClassName), std::move(uri)});
}

void DefineIntent() {
    JavaClassDefinition intent{.name = std::string(IntentClassName)};
    intent.staticFields["ACTION_VIEW"] = []() -> JavaValue { return std::string("android.intent.action.VIEW"); };
    intent.staticFields["FLAG_ACTIVITY_NEW_TASK"] = []() -> JavaValue { return FlagActivityNewTask; };
    intent.staticFields["FLAG_GRANT_READ_URI_PERMISSION"] = []() -> JavaValue { return FlagGrantReadUriPermission; };
    intent.constructor = [](const JavaArgs& args) {
        ExpectArgs(IntentClassName, "<init>", args, {JavaParam::String});
        // Only the action is given; data, type and flags start out as null, empty and 0.
        return JavaInstance{std::string(IntentClassName), std::make_shared<IntentState>(IntentState{std::get<std::string>(args[0])})};
    };
    intent.methods["setDataAndType"] = [](JavaInstance& self, const JavaArgs& args) -> JavaValue {
        ExpectArgs(IntentClassName, "setDataAndType", args, {JavaParam::Object, JavaParam::String});
        auto& state = StateOf<IntentState>(self);
        // Null and values that are not objects both leave the intent without data. The object's
        // class is not checked until StartActivity.
        const auto* data = std::get_if<std::shared_ptr<JavaInstance>>(&args[0]);
        state.data = data ? *data : nullptr;
        state.type = std::get<std::string>(args[1]);
        return nullptr;
    };
    intent.methods["addFlags"] = [](JavaInstance& self, const JavaArgs& args) -> JavaValue {
        ExpectArgs(IntentClassName, "addFlags", args, {JavaParam::Int});
        // Flags add up by OR: 0x10000000 and then 0x00000001 give 0x10000001, and adding one again
        // changes nothing.
        StateOf<IntentState>(self).flags |= std::get<std::int32_t>(args[0]);
        return nullptr;
    };
    JavaRuntime::DefineClass(std::move(intent));
}

}  // namespace

std::vector<InstallRequest> PackageInstaller::requests() {
    std::lock_guard lock(Mutex());
    // The list is copied while the lock is held, so the caller's copy is unaffected by later
    // requests.
    return Requests();
}

std::filesystem::path PackageInstaller::RequestFile() { return Application::persistentDataPath() / RequestFileName; }

void PackageInstaller::Forget() {
    std::lock_guard lock(Mutex());
    Requests().clear();
}

void InstallContentClasses() {
    DefineIntent();

    JavaClassDefinition file{.name = std::string(FileClassName)};
    file.constructor = [](const JavaArgs& args) {
        ExpectArgs(FileClassName, "<init>", args, {JavaParam::String});
        return JavaInstance{std::string(FileClassName), std::make_shared<FileState>(FileState{std::get<std::string>(args[0])})};
    };
    JavaRuntime::DefineClass(std::move(file));

    JavaClassDefinition provider{.name = std::string(FileProviderClassName)};
    provider.staticMethods["getUriForFile"] = GetUriForFile;
    JavaRuntime::DefineClass(std::move(provider));

    // There is no constructor, so a JavaObject cannot be made from this class name; GetUriForFile
    // builds the instances itself.
    JavaClassDefinition uri{.name = std::string(UriClassName)};
    uri.methods["toString"] = [](JavaInstance& self, const JavaArgs& args) -> JavaValue {
        ExpectArgs(UriClassName, "toString", args, {});
        return StateOf<UriState>(self).text;
    };
    JavaRuntime::DefineClass(std::move(uri));
}

JavaValue StartActivity(const JavaArgs& args) {
    ExpectArgs(ActivityClassName, "startActivity", args, {JavaParam::Object});
    const IntentState* intent = StateOf<IntentState>(args[0], IntentClassName);
    if (!intent) throw JavaException("java.lang.IllegalArgumentException: startActivity needs an android.content.Intent");
    // The data is wrapped in a JavaValue to use the checked StateOf, which gives nullptr for an
    // object that is no Uri, such as a File passed directly.
    const UriState* data = intent->data ? StateOf<UriState>(JavaValue(intent->data), UriClassName) : nullptr;
    // The type and a provider's address decide whether the intent is accepted. Action and flags
    // are not checked, only recorded, and a refused intent leaves no record.
    if (intent->type != PackageArchiveType || !data || data->authority.empty()) {
        throw JavaException("android.content.ActivityNotFoundException: No Activity found to handle Intent { act=" +
                            intent->action + " typ=" + intent->type + " }");
    }
    Record({data->file, data->authority, data->text, intent->action, intent->type, intent->flags});
    return nullptr;
}

}  // namespace engine::android
