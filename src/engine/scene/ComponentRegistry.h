#pragma once
#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/scene/GameObject.h"

namespace engine {

// How templates make and set up one component type.
struct ComponentType {
    std::string name;
    // Adds a new component of the type to the object and answers it.
    std::function<Component&(GameObject&)> add;
    // Applies a template's "properties" object to a component that add made. Throws
    // std::invalid_argument (or a JSON error) on a property it does not take. Empty for
    // a type without properties.
    std::function<void(Component&, const nlohmann::json&)> setProperties;
};

// Setters of one component type's template properties, by property name.
template <class T>
using PropertyTable = std::vector<std::pair<std::string, std::function<void(T&, const nlohmann::json&)>>>;

// Component types by name, for templates and scenes. The engine's own types are there
// from the start. A code library loaded at run time registers its types when it loads,
// by calling Register from a function it runs on load; any template instantiated after
// that can name them, because names are looked up when a template is instantiated,
// never when it is parsed. Main thread only.
//
// A library must call the host's own registry: the host executable exports its
// symbols, and the library does not link a copy of the engine (a copy would hold a
// registry and a scene of its own).
//
//     engine::ComponentRegistry::Register<Spinner>("Spinner", {
//         {"speed", [](Spinner& s, const nlohmann::json& v) { s.speed = v.get<float>(); }},
//     });
class ComponentRegistry {
public:
    // Registers a type. A type of the same name is replaced, with a warning in the log
    // (a library loaded again registers its types again).
    static void Register(ComponentType type);

    // Registers T, made by its default constructor, with the setters of its properties.
    // A property a template gives that the table lacks is an error.
    template <class T>
    static void Register(std::string name, PropertyTable<T> properties = {}) {
        ComponentType type;
        type.name = name;
        type.add = [](GameObject& object) -> Component& { return object.AddComponent<T>(); };
        type.setProperties = [name, table = std::move(properties)](Component& component, const nlohmann::json& values) {
            for (const auto& item : values.items()) {
                // Plain names: clang before 16 cannot capture structured bindings in a lambda.
                const std::string& key = item.key();
                const nlohmann::json& value = item.value();
                auto setter = std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == key; });
                if (setter == table.end()) {
                    throw std::invalid_argument("component type '" + name + "' has no property '" + key + "'");
                }
                try {
                    setter->second(static_cast<T&>(component), value);
                } catch (const std::exception& e) {
                    throw std::invalid_argument("property '" + key + "' of '" + name + "': " + e.what());
                }
            }
        };
        Register(std::move(type));
    }

    // Removes a type (a library that unloads takes its types back). False when unknown.
    static bool Unregister(std::string_view name);
    // A copy of the registered type, or none.
    static std::optional<ComponentType> Find(std::string_view name);
    static std::vector<std::string> Names();

    // Adds a set of the engine's own component types (the UI widgets, the camera): a
    // function that registers them. The registry runs every set once, on its first use
    // (or at once when it is in use already). An engine folder above the scene adds its
    // set from a static initialiser and keeps that object in every link (its CMake target
    // names the initialiser's symbol), since the scene cannot call up into it.
    static void AddBuiltinTypes(void (*registerTypes)());
};

}  // namespace engine
