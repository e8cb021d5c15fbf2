#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace engine::android {

// The bridge to the Java runtime of an Android device, as a host emulation: Java classes
// are definitions registered by name (the platform's own classes, and those of the SDKs
// the host emulates), called through local references that are released when the
// caller lets go of them. Usable on any thread.

// The bridge's exception: a missing class, method or field, an argument list that
// matches no method, or an exception thrown by the Java code.
class JavaException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One object of the emulated Java runtime: its class and whatever the class keeps in it.
struct JavaInstance {
    std::string className;
    std::shared_ptr<void> state;
};

// A Java value as the bridge passes it: null, a primitive (boxed where Java expects an
// object), a text or an object.
using JavaValue = std::variant<std::nullptr_t, bool, std::int32_t, std::int64_t, double, std::string,
                               std::shared_ptr<JavaInstance>>;
using JavaArgs = std::vector<JavaValue>;

// "null", "int", "java.lang.String", an object's class name...
std::string JavaTypeName(const JavaValue& value);

// A class as the emulated runtime knows it. Methods are found by name; each checks its
// own arguments (see ExpectArgs) as a Java method signature would.
struct JavaClassDefinition {
    using StaticField = std::function<JavaValue()>;
    using StaticMethod = std::function<JavaValue(const JavaArgs& args)>;
    using Method = std::function<JavaValue(JavaInstance& self, const JavaArgs& args)>;
    using Constructor = std::function<JavaInstance(const JavaArgs& args)>;

    std::string name;
    std::map<std::string, StaticField, std::less<>> staticFields;
    std::map<std::string, StaticMethod, std::less<>> staticMethods;
    std::map<std::string, Method, std::less<>> methods;
    Constructor constructor;  // none: the class cannot be instantiated from outside
};

// The kinds a method's parameters accept. Object parameters also take null.
enum class JavaParam { Boolean, Int, Long, Double, String, Object };
// Throws JavaException (NoSuchMethodError) when the arguments do not fit the parameters.
void ExpectArgs(std::string_view className, std::string_view method, const JavaArgs& args,
                const std::vector<JavaParam>& params);

// The emulated runtime's classes and the bookkeeping of released references.
class JavaRuntime {
public:
    // Adds a class, or replaces the one of that name.
    static void DefineClass(JavaClassDefinition definition);
    // Tests make parts of the runtime missing: a class, or one static or instance method.
    static void RemoveClass(std::string_view className);
    static void RemoveMethod(std::string_view className, std::string_view method);
    // Back to the platform's own classes only; forgets the released references.
    static void Reset();

    // The class of that name; throws JavaException (ClassNotFoundException) when missing.
    static std::shared_ptr<const JavaClassDefinition> FindClass(std::string_view className);

    // What was released so far, in release order ("class android.app.Activity" for a
    // class reference, "android.app.Activity" for an object).
    static std::size_t releaseCount();
    static std::vector<std::string> releasedReferences();

private:
    friend class JavaObject;
    friend class JavaClass;
    static void RecordRelease(std::string description);
};

// A local reference to a Java object. Releasing it (Dispose, or the destructor) is
// recorded by the runtime; references obtained in one operation are released in the
// reverse order when they are locals of that operation.
class JavaObject {
public:
    JavaObject() = default;
    // A new object of the class, made by its constructor.
    JavaObject(std::string_view className, JavaArgs args);
    explicit JavaObject(std::shared_ptr<JavaInstance> instance);
    ~JavaObject() { Dispose(); }
    JavaObject(JavaObject&& other) noexcept : instance_(std::move(other.instance_)) {}
    JavaObject& operator=(JavaObject&& other) noexcept;
    JavaObject(const JavaObject&) = delete;
    JavaObject& operator=(const JavaObject&) = delete;

    explicit operator bool() const { return instance_ != nullptr; }
    const std::shared_ptr<JavaInstance>& instance() const { return instance_; }
    const std::string& className() const;

    // An instance method; throws JavaException when missing or when the arguments fit not.
    template <class R = void, class... Args>
    R Call(std::string_view method, Args&&... args) {
        return Convert<R>(CallValue(method, {ToValue(std::forward<Args>(args))...}));
    }
    JavaValue CallValue(std::string_view method, const JavaArgs& args);

    void Dispose();

    // The bridge's conversions of C++ arguments and results.
    template <class T>
    static JavaValue ToValue(T&& value) {
        using V = std::decay_t<T>;
        if constexpr (std::is_same_v<V, JavaObject>) {
            return value.instance_ ? JavaValue(value.instance_) : JavaValue(nullptr);
        } else if constexpr (std::is_same_v<V, JavaValue>) {
            return value;
        } else if constexpr (std::is_same_v<V, bool> || std::is_same_v<V, std::nullptr_t>) {
            return value;
        } else if constexpr (std::is_same_v<V, std::int32_t> || std::is_same_v<V, std::int64_t> || std::is_same_v<V, double>) {
            return value;
        } else {
            return std::string(std::forward<T>(value));
        }
    }
    template <class R>
    static R Convert(JavaValue value);

private:
    std::shared_ptr<JavaInstance> instance_;
};

// A local reference to a Java class, for its static fields and methods.
class JavaClass {
public:
    // Throws JavaException when the runtime has no such class.
    explicit JavaClass(std::string_view className);
    ~JavaClass() { Dispose(); }
    JavaClass(const JavaClass&) = delete;
    JavaClass& operator=(const JavaClass&) = delete;

    const std::string& name() const { return name_; }

    template <class R = void, class... Args>
    R CallStatic(std::string_view method, Args&&... args) {
        return JavaObject::Convert<R>(CallStaticValue(method, {JavaObject::ToValue(std::forward<Args>(args))...}));
    }
    JavaValue CallStaticValue(std::string_view method, const JavaArgs& args);

    template <class R>
    R GetStatic(std::string_view field) {
        return JavaObject::Convert<R>(GetStaticValue(field));
    }
    JavaValue GetStaticValue(std::string_view field);

    void Dispose();

private:
    std::string name_;
    std::shared_ptr<const JavaClassDefinition> definition_;
};

template <>
inline void JavaObject::Convert<void>(JavaValue) {}
template <>
inline JavaValue JavaObject::Convert<JavaValue>(JavaValue value) {
    return value;
}
template <>
JavaObject JavaObject::Convert<JavaObject>(JavaValue value);
template <>
std::string JavaObject::Convert<std::string>(JavaValue value);
template <>
bool JavaObject::Convert<bool>(JavaValue value);
template <>
std::int32_t JavaObject::Convert<std::int32_t>(JavaValue value);

}  // namespace engine::android
