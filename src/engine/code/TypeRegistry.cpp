/*
 * Holds the registered types in registration order and answers lookups by linear search, by type
 * identity for types and by exact name for members. Types are added through Add and not removed.
 */
#include "engine/code/TypeRegistry.h"

#include <algorithm>

namespace engine {

const TypeInfo::FieldSetter* TypeInfo::FindField(std::string_view name) const {
    // Registration does not reject repeated member names, so the first one registered under a name
    // is found.
    auto it = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return f.name == name; });
    return it == fields_.end() ? nullptr : &it->set;
}

const TypeInfo::StaticMethod* TypeInfo::FindStaticMethod(std::string_view name) const {
    auto it = std::find_if(staticMethods_.begin(), staticMethods_.end(), [&](const Method& m) { return m.name == name; });
    return it == staticMethods_.end() ? nullptr : &it->call;
}

TypeRegistry& TypeRegistry::Global() {
    static TypeRegistry registry;
    return registry;
}

TypeInfo& TypeRegistry::Add(std::string fullName, std::string library, std::type_index type) {
    if (const TypeInfo* known = Find(type))
        throw std::logic_error("type " + fullName + " is already registered as " + known->fullName());
    // Each TypeInfo is allocated separately, so the references held by builders and the pointers
    // given out by Find stay valid when the vector grows.
    types_.push_back(std::make_unique<TypeInfo>(std::move(fullName), std::move(library), type));
    return *types_.back();
}

const TypeInfo* TypeRegistry::Find(std::type_index type) const {
    auto it = std::find_if(types_.begin(), types_.end(), [&](const auto& t) { return t->type() == type; });
    return it == types_.end() ? nullptr : it->get();
}

std::vector<const TypeInfo*> TypeRegistry::TypesOf(std::string_view library) const {
    std::vector<const TypeInfo*> found;
    for (const auto& t : types_)
        if (t->library() == library) found.push_back(t.get());
    return found;
}

}  // namespace engine
