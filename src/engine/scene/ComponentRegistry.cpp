/*
 * Keeps component types in a table keyed by name. Register, Unregister, Find and Names reach it
 * through TypesWithEngineTypes, which runs the queued engine sets on first use; those sets come
 * back in through Register. The table and the queue are function-local statics, so static
 * initialisers elsewhere can use them in whatever order they run.
 */
#include "engine/scene/ComponentRegistry.h"

#include <map>
#include <vector>

#include "engine/core/Log.h"

namespace engine {
namespace {

std::map<std::string, ComponentType, std::less<>>& Types() {
    static std::map<std::string, ComponentType, std::less<>> types;
    return types;
}

struct BuiltinTypes {
    std::vector<void (*)()> sets;
    bool registered = false;
};

BuiltinTypes& Builtin() {
    static BuiltinTypes builtin;
    return builtin;
}

// The engine's types register through Register itself, so the table must exist first.
std::map<std::string, ComponentType, std::less<>>& TypesWithEngineTypes() {
    auto& builtin = Builtin();
    if (!builtin.registered) {
        // Set before the sets run: each one that calls Register re-enters this function, which
        // would otherwise start the loop again without end.
        builtin.registered = true;
        for (auto registerTypes : builtin.sets) registerTypes();
    }
    return Types();
}

}  // namespace

void ComponentRegistry::Register(ComponentType type) {
    if (type.name.empty() || !type.add) {
        throw std::invalid_argument("ComponentRegistry::Register: a component type needs a name and a factory");
    }
    auto& types = TypesWithEngineTypes();
    if (types.contains(type.name)) {
        Log::Warning("ComponentRegistry: component type '" + type.name + "' registered again; the new one replaces it");
    }
    // The key is a copy of its own, so the stored type keeps its name.
    std::string name = type.name;
    types.insert_or_assign(std::move(name), std::move(type));
}

bool ComponentRegistry::Unregister(std::string_view name) {
    auto& types = TypesWithEngineTypes();
    auto it = types.find(name);
    if (it == types.end()) return false;
    types.erase(it);
    return true;
}

std::optional<ComponentType> ComponentRegistry::Find(std::string_view name) {
    auto& types = TypesWithEngineTypes();
    auto it = types.find(name);
    if (it == types.end()) return std::nullopt;
    return it->second;
}

void ComponentRegistry::AddBuiltinTypes(void (*registerTypes)()) {
    auto& builtin = Builtin();
    builtin.sets.push_back(registerTypes);
    // The loop over the sets runs only once, so a set added after that has to run here.
    if (builtin.registered) registerTypes();
}

std::vector<std::string> ComponentRegistry::Names() {
    std::vector<std::string> names;
    for (const auto& [name, type] : TypesWithEngineTypes()) names.push_back(name);
    return names;
}

}  // namespace engine
