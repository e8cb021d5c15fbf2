#pragma once
// What a code library exports so that the code runtime can load it: one descriptor,
// declared with OSTRIN_CODE_LIBRARY, naming the library and the function that
// registers its types.
#include <cstdint>
#include <functional>
#include <string>
#include <typeindex>

#include "engine/code/TypeRegistry.h"
#include "engine/scene/ComponentRegistry.h"

namespace engine {

// Raised whenever the descriptor's layout or the registrar changes.
inline constexpr std::uint32_t kCodeLibraryAbi = 1;
inline constexpr const char* kCodeLibraryDescriptorSymbol = "ostrin_code_library";

// Handed to a library's registration function while the runtime loads it. What a
// library registers reaches the registries only once its registration function has
// returned and none of its types is known already; otherwise nothing does.
class CodeLibraryRegistrar {
public:
    // Registers T with the type registry under its full name, owned by this library;
    // describe adds its attributes, fields and static methods.
    template <class T>
    void RegisterType(std::string fullName, std::function<void(TypeBuilder<T>&)> describe = {}) {
        AddType(typeid(T), fullName, [fullName, describe](const std::string& library) {
            auto builder = TypeRegistry::Global().Register<T>(fullName, library);
            if (describe) describe(builder);
        });
    }

    // Registers a component type that templates name by componentName, with the
    // setters of its template properties (see ComponentRegistry::Register).
    template <class T>
    void RegisterComponent(std::string componentName, PropertyTable<T> properties = {}) {
        AddComponentType(componentName, [componentName, properties](const std::string&) {
            ComponentRegistry::Register<T>(componentName, properties);
        });
    }

protected:
    ~CodeLibraryRegistrar() = default;
    using Commit = std::function<void(const std::string& library)>;
    virtual void AddType(std::type_index type, const std::string& fullName, Commit commit) = 0;
    virtual void AddComponentType(const std::string& componentName, Commit commit) = 0;
};

struct CodeLibraryDescriptor {
    std::uint32_t abi;
    const char* name;  // see IsValidLibraryName
    void (*registerTypes)(CodeLibraryRegistrar& registrar);
};

}  // namespace engine

// Declares the library's descriptor: OSTRIN_CODE_LIBRARY("Assembly-CSharp", RegisterTypes);
#define OSTRIN_CODE_LIBRARY(NAME, REGISTER_TYPES)                                                      \
    extern "C" const ::engine::CodeLibraryDescriptor ostrin_code_library = {::engine::kCodeLibraryAbi, \
                                                                            NAME, REGISTER_TYPES}
