#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"

namespace Ostrin::RunTime::Boot {

// The boot driver's UI root, the parent of every boot window. Throws when there is no
// driver or it found no "UIRoot".
engine::Transform& BootUiRoot();
// Makes the built-in template of that name as the last child of parent. Throws when the
// template is missing.
engine::GameObject& InstantiateWindow(const std::string& templateName, engine::Transform& parent);

// Looks up the nodes a window binds, by child path below one of its nodes. A template
// that lacks a node or a component is an error that names both.
inline engine::GameObject& FindNode(const engine::Transform& from, std::string_view path) {
    engine::Transform* node = from.Find(path);
    if (!node) throw std::runtime_error("'" + from.name() + "' has no node '" + std::string(path) + "'");
    return node->gameObject();
}

template <class T>
T& FindNodeComponent(const engine::Transform& from, std::string_view path, std::string_view typeName) {
    engine::GameObject& node = FindNode(from, path);
    T* component = node.GetComponent<T>();
    if (!component) {
        throw std::runtime_error("node '" + std::string(path) + "' under '" + from.name() + "' has no " +
                                 std::string(typeName));
    }
    return *component;
}

}  // namespace Ostrin::RunTime::Boot
