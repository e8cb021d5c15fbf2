/*
 * Keeps a process-wide table of emulated Java classes and dispatches calls to the C++ functions
 * stored in them. JavaObject and JavaClass both get their definition through
 * JavaRuntime::FindClass, pick a function by name and run it without holding the runtime's lock;
 * Convert then turns the result into a C++ type. A definition in the table is not edited in place
 * but replaced, so a holder of the old one can go on using it. Letting go of a reference adds a
 * line to the release log, which shares the table's mutex.
 */
#include "engine/android/JavaBridge.h"

#include <mutex>

#include "engine/android/PlatformClasses.h"
#include "engine/core/ProcessState.h"

namespace engine::android {
namespace {

// The mutex guards all the other fields. It is not recursive, so no function may call back into
// JavaRuntime while holding it.
struct RuntimeState {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const JavaClassDefinition>, std::less<>> classes;
    std::vector<std::string> released;
    bool platformInstalled = false;
};

RuntimeState& State() {
    static RuntimeState state;
    // Back to the platform's classes only, nothing released.
    static const bool registered = (RegisterProcessReset([] { JavaRuntime::Reset(); }), true);
    (void)registered;
    return state;
}

// The platform's classes exist from the runtime's first use on.
void EnsurePlatformClasses() {
    // The flag is set before installing because InstallPlatformClasses calls DefineClass, which
    // comes back here; the second entry then returns at once instead of recursing forever. The
    // lock ends with the block because DefineClass takes the same mutex.
    auto& state = State();
    {
        std::lock_guard lock(state.mutex);
        if (state.platformInstalled) return;
        state.platformInstalled = true;
    }
    InstallPlatformClasses();
}

// Removes one member from a copy of the class, so that references already handed out
// keep the definition they were made with.
template <class Members>
bool EraseMember(Members JavaClassDefinition::*members, JavaClassDefinition& copy, std::string_view name) {
    auto& map = copy.*members;
    // The maps' std::less<> comparator lets find take a string_view without building a string.
    // Erasing goes through the iterator, as erasing by such a key needs C++23.
    auto it = map.find(name);
    if (it == map.end()) return false;
    map.erase(it);
    return true;
}

const char* ParamName(JavaParam param) {
    switch (param) {
        case JavaParam::Boolean: return "boolean";
        case JavaParam::Int: return "int";
        case JavaParam::Long: return "long";
        case JavaParam::Double: return "double";
        case JavaParam::String: return "java.lang.String";
        case JavaParam::Object: return "java.lang.Object";
    }
    return "?";
}

// The match is by exact alternative with no widening, so an int does not fit a Long parameter.
// Null fits String and Object only.
bool Fits(const JavaValue& value, JavaParam param) {
    switch (param) {
        case JavaParam::Boolean: return std::holds_alternative<bool>(value);
        case JavaParam::Int: return std::holds_alternative<std::int32_t>(value);
        case JavaParam::Long: return std::holds_alternative<std::int64_t>(value);
        case JavaParam::Double: return std::holds_alternative<double>(value);
        case JavaParam::String: return std::holds_alternative<std::string>(value) || std::holds_alternative<std::nullptr_t>(value);
        case JavaParam::Object: return true;  // primitives are boxed
    }
    return false;
}

}  // namespace

std::string JavaTypeName(const JavaValue& value) {
    struct Namer {
        std::string operator()(std::nullptr_t) const { return "null"; }
        std::string operator()(bool) const { return "boolean"; }
        std::string operator()(std::int32_t) const { return "int"; }
        std::string operator()(std::int64_t) const { return "long"; }
        std::string operator()(double) const { return "double"; }
        std::string operator()(const std::string&) const { return "java.lang.String"; }
        // An empty object pointer is named like a plain null, since both stand for a Java null.
        std::string operator()(const std::shared_ptr<JavaInstance>& object) const {
            return object ? object->className : "null";
        }
    };
    return std::visit(Namer{}, value);
}

void ExpectArgs(std::string_view className, std::string_view method, const JavaArgs& args,
                const std::vector<JavaParam>& params) {
    // The sizes are compared first, which keeps params[i] in range in the loop. The texts are
    // built only for a mismatch: addFlags called with a text reports "addFlags(java.lang.String);
    // the method takes (int)".
    bool fits = args.size() == params.size();
    for (std::size_t i = 0; fits && i < args.size(); ++i) fits = Fits(args[i], params[i]);
    if (fits) return;
    std::string expected, given;
    for (auto param : params) expected += (expected.empty() ? "" : ", ") + std::string(ParamName(param));
    for (const auto& arg : args) given += (given.empty() ? "" : ", ") + JavaTypeName(arg);
    throw JavaException("java.lang.NoSuchMethodError: " + std::string(className) + "." + std::string(method) + "(" +
                        given + "); the method takes (" + expected + ")");
}

void JavaRuntime::DefineClass(JavaClassDefinition definition) {
    EnsurePlatformClasses();
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // The name is copied out first because the next statement moves the definition, and the order
    // in which its two arguments are evaluated is not fixed.
    auto name = definition.name;
    state.classes.insert_or_assign(std::move(name), std::make_shared<const JavaClassDefinition>(std::move(definition)));
}

void JavaRuntime::RemoveClass(std::string_view className) {
    // The platform's classes must be in place before one is removed; otherwise the first later use
    // would install them and bring the removed class back.
    EnsurePlatformClasses();
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (auto it = state.classes.find(className); it != state.classes.end()) state.classes.erase(it);
}

void JavaRuntime::RemoveMethod(std::string_view className, std::string_view method) {
    EnsurePlatformClasses();
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto it = state.classes.find(className);
    if (it == state.classes.end()) return;
    // The stored definition is const and may be shared, so a changed copy takes its place. A
    // JavaClass made earlier still finds the method, while a JavaObject looks its class up on each
    // call and sees the removal.
    auto copy = *it->second;
    // The search stops at the first hit: when a static and an instance method share the name, only
    // the static one goes.
    const bool removed = EraseMember(&JavaClassDefinition::staticMethods, copy, method) ||
                         EraseMember(&JavaClassDefinition::methods, copy, method);
    if (removed) it->second = std::make_shared<const JavaClassDefinition>(std::move(copy));
}

void JavaRuntime::Reset() {
    auto& state = State();
    {
        std::lock_guard lock(state.mutex);
        state.classes.clear();
        state.released.clear();
        // Set to true, not false, because the classes are installed right below. With false, the
        // first DefineClass in there would start a second installation through
        // EnsurePlatformClasses.
        state.platformInstalled = true;
    }
    InstallPlatformClasses();
}

std::shared_ptr<const JavaClassDefinition> JavaRuntime::FindClass(std::string_view className) {
    EnsurePlatformClasses();
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto it = state.classes.find(className);
    if (it == state.classes.end()) throw JavaException("java.lang.ClassNotFoundException: " + std::string(className));
    // The caller shares ownership, so the definition outlives a later removal or replacement of
    // the class.
    return it->second;
}

std::size_t JavaRuntime::releaseCount() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.released.size();
}

std::vector<std::string> JavaRuntime::releasedReferences() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.released;
}

void JavaRuntime::RecordRelease(std::string description) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.released.push_back(std::move(description));
}

JavaObject::JavaObject(std::string_view className, JavaArgs args) {
    const auto definition = JavaRuntime::FindClass(className);
    if (!definition->constructor) {
        throw JavaException("java.lang.NoSuchMethodError: no public constructor of " + std::string(className));
    }
    // If the constructor function throws, this object never comes to exist, its destructor does
    // not run and no release is recorded.
    instance_ = std::make_shared<JavaInstance>(definition->constructor(args));
    // CallValue finds methods through this name, so it is set to the registered one whatever the
    // constructor function filled in.
    instance_->className = definition->name;
}

JavaObject::JavaObject(std::shared_ptr<JavaInstance> instance) : instance_(std::move(instance)) {}

JavaObject& JavaObject::operator=(JavaObject&& other) noexcept {
    // The old reference is released before the new one is taken over. Without the self check,
    // assigning an object to itself would dispose of the reference it should keep.
    if (this != &other) {
        Dispose();
        instance_ = std::move(other.instance_);
    }
    return *this;
}

const std::string& JavaObject::className() const {
    static const std::string none = "null";
    return instance_ ? instance_->className : none;
}

JavaValue JavaObject::CallValue(std::string_view method, const JavaArgs& args) {
    if (!instance_) throw JavaException("java.lang.NullPointerException: " + std::string(method) + " called on null");
    // The local pointer keeps the definition, and with it the function being run, alive even if
    // the call redefines or removes the class.
    const auto definition = JavaRuntime::FindClass(instance_->className);
    auto it = definition->methods.find(method);
    if (it == definition->methods.end()) {
        throw JavaException("java.lang.NoSuchMethodError: no method with name='" + std::string(method) + "' in class " +
                            instance_->className);
    }
    return it->second(*instance_, args);
}

void JavaObject::Dispose() {
    // The pointer is cleared before recording, so a second Dispose, or the destructor after it,
    // records nothing. The log counts references, not objects: two JavaObjects on one instance
    // leave two entries.
    if (auto instance = std::exchange(instance_, nullptr)) JavaRuntime::RecordRelease(instance->className);
}

// The definition is fixed here for the life of the reference, unlike in JavaObject, which looks it
// up anew for each call.
JavaClass::JavaClass(std::string_view className) : name_(className), definition_(JavaRuntime::FindClass(className)) {}

JavaValue JavaClass::CallStaticValue(std::string_view method, const JavaArgs& args) {
    if (!definition_) throw JavaException("java.lang.IllegalStateException: class reference " + name_ + " was released");
    auto it = definition_->staticMethods.find(method);
    if (it == definition_->staticMethods.end()) {
        throw JavaException("java.lang.NoSuchMethodError: no static method with name='" + std::string(method) +
                            "' in class " + name_);
    }
    return it->second(args);
}

JavaValue JavaClass::GetStaticValue(std::string_view field) {
    if (!definition_) throw JavaException("java.lang.IllegalStateException: class reference " + name_ + " was released");
    auto it = definition_->staticFields.find(field);
    if (it == definition_->staticFields.end()) {
        throw JavaException("java.lang.NoSuchFieldError: no static field with name='" + std::string(field) +
                            "' in class " + name_);
    }
    // A static field is a function, so its value is worked out at each read.
    return it->second();
}

void JavaClass::Dispose() {
    // The name stays after the release, because the errors for later calls quote it.
    if (std::exchange(definition_, nullptr)) JavaRuntime::RecordRelease("class " + name_);
}

template <>
JavaObject JavaObject::Convert<JavaObject>(JavaValue value) {
    // A Java null becomes an empty JavaObject, which tests false and throws only once a method is
    // called on it.
    if (std::holds_alternative<std::nullptr_t>(value)) return JavaObject();
    if (auto* object = std::get_if<std::shared_ptr<JavaInstance>>(&value)) return JavaObject(*object);
    throw JavaException("java.lang.ClassCastException: " + JavaTypeName(value) + " is not an object");
}

template <>
std::string JavaObject::Convert<std::string>(JavaValue value) {
    // Null is refused here, although a String parameter accepts it: a caller that expects null
    // must ask for a JavaValue.
    if (auto* text = std::get_if<std::string>(&value)) return std::move(*text);
    throw JavaException("java.lang.ClassCastException: " + JavaTypeName(value) + " is not a java.lang.String");
}

template <>
bool JavaObject::Convert<bool>(JavaValue value) {
    if (auto* flag = std::get_if<bool>(&value)) return *flag;
    throw JavaException("java.lang.ClassCastException: " + JavaTypeName(value) + " is not a boolean");
}

template <>
std::int32_t JavaObject::Convert<std::int32_t>(JavaValue value) {
    // Only an exact int is taken; a long is refused even when its value would fit.
    if (auto* number = std::get_if<std::int32_t>(&value)) return *number;
    throw JavaException("java.lang.ClassCastException: " + JavaTypeName(value) + " is not an int");
}

}  // namespace engine::android
