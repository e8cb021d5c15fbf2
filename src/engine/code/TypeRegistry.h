#pragma once
#include <any>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace engine {

// What the runtime knows of one type of the loaded code: its full name, the library that
// defines it, the attribute types placed on it, its non-public instance fields (set by
// name) and its static methods without arguments (called by name). A type lists what its
// registration names; nothing is taken over from the registration of a base type.
class TypeInfo {
public:
    // Sets a field on an object of this type (the address of the whole object) from a
    // value of the field's own type; any other value throws std::invalid_argument.
    using FieldSetter = std::function<void(void* object, const std::any& value)>;
    using StaticMethod = std::function<void()>;

    TypeInfo(std::string fullName, std::string library, std::type_index type)
        : fullName_(std::move(fullName)), library_(std::move(library)), type_(type) {}

    const std::string& fullName() const { return fullName_; }
    const std::string& library() const { return library_; }
    std::type_index type() const { return type_; }

    template <class Attribute>
    bool HasAttribute() const {
        for (const auto& a : attributes_)
            if (a == typeid(Attribute)) return true;
        return false;
    }
    // None when the type declares no such member (exact, case-sensitive names).
    const FieldSetter* FindField(std::string_view name) const;
    const StaticMethod* FindStaticMethod(std::string_view name) const;

private:
    template <class T>
    friend class TypeBuilder;

    struct Field {
        std::string name;
        FieldSetter set;
    };
    struct Method {
        std::string name;
        StaticMethod call;
    };
    std::string fullName_;
    std::string library_;
    std::type_index type_;
    std::vector<std::type_index> attributes_;
    std::vector<Field> fields_;
    std::vector<Method> staticMethods_;
};

// Describes a type as it is registered. Registration code sits inside the type (or is
// its friend), so that member pointers to non-public fields can be taken.
template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}

    template <class A>
    TypeBuilder& Attribute() {
        info_.attributes_.emplace_back(typeid(A));
        return *this;
    }

    // A field of T or of one of its bases (a protected field that T inherits).
    template <class Value, class Owner>
    TypeBuilder& Field(std::string name, Value Owner::*member) {
        static_assert(std::is_base_of_v<Owner, T>);
        std::string fullName = info_.fullName() + "." + name;
        info_.fields_.push_back({std::move(name), [member, fullName](void* object, const std::any& value) {
                                     const auto* typed = std::any_cast<Value>(&value);
                                     if (!typed)
                                         throw std::invalid_argument("field " + fullName + " takes values of type " +
                                                                     typeid(Value).name() + ", not " +
                                                                     value.type().name());
                                     static_cast<T*>(object)->*member = *typed;
                                 }});
        return *this;
    }

    TypeBuilder& StaticMethod(std::string name, void (*method)()) {
        info_.staticMethods_.push_back({std::move(name), method});
        return *this;
    }

private:
    TypeInfo& info_;
};

// The types of the loaded code libraries, in the order in which they were registered.
// Every library registers its own types when it loads.
class TypeRegistry {
public:
    // The registry of the running process.
    static TypeRegistry& Global();

    // Registers T; a type registered twice throws std::logic_error.
    template <class T>
    TypeBuilder<T> Register(std::string fullName, std::string library) {
        return TypeBuilder<T>(Add(std::move(fullName), std::move(library), typeid(T)));
    }

    const TypeInfo* Find(std::type_index type) const;
    template <class T>
    const TypeInfo* Find() const {
        return Find(typeid(T));
    }
    // The types a library defines, in the order it registered them.
    std::vector<const TypeInfo*> TypesOf(std::string_view library) const;

    // The registered type of an object as it runs (its most derived type when T is
    // polymorphic) and the address of that whole object.
    template <class T>
    const TypeInfo* TypeOf(T& object, void*& address) const {
        if constexpr (std::is_polymorphic_v<T>) {
            address = dynamic_cast<void*>(&object);
        } else {
            address = &object;
        }
        return Find(typeid(object));
    }

private:
    TypeInfo& Add(std::string fullName, std::string library, std::type_index type);

    std::vector<std::unique_ptr<TypeInfo>> types_;
};

}  // namespace engine
