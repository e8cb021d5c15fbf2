#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/scene/MathTypes.h"

namespace engine {

class GameObject;
class Transform;

// A template (prefab) that is malformed or cannot be instantiated; the message names
// the template and the node.
class TemplateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TemplateComponent {
    std::string type;
    nlohmann::json properties;  // an object, or null when the template gives none
};

struct TemplateNode {
    std::string name;
    bool active = true;
    std::optional<Vector3> scale;
    std::vector<TemplateComponent> components;
    std::vector<TemplateNode> children;
};

// A JSON node tree to make scene objects from:
//
//     {"name": "Window", "active": true, "scale": [1, 1, 1],
//      "components": [{"type": "CanvasGroup", "properties": {"alpha": 0.5}}],
//      "children": [{"name": "Title", "components": [{"type": "RichTextLabel"}]}]}
//
// Only "name" is required; a key the format does not know is an error. Component types
// are looked up in the ComponentRegistry when the template is instantiated.
class Template {
public:
    // Throws TemplateError when the text is not a valid template.
    static Template Parse(std::string_view json, std::string source);
    static Template Parse(std::span<const std::uint8_t> bytes, std::string source);
    static Template FromJson(const nlohmann::json& node, std::string source);
    // The built-in resource of that name: none when it is missing, TemplateError when
    // it is malformed.
    static std::optional<Template> Load(const std::string& resourceName);

    // Where the template came from (resource name or the caller's label), for messages.
    const std::string& source() const { return source_; }
    const TemplateNode& root() const { return *root_; }

    // Throws TemplateError when a node names a component type that is not registered.
    void Validate() const;
    // Makes the tree as the last child of parent, or at the top level; the new objects
    // keep the template's names. Components wake once the whole tree has its
    // properties. On an error nothing of the tree stays in the scene.
    GameObject& Instantiate(Transform* parent = nullptr) const;

private:
    Template(std::shared_ptr<const TemplateNode> root, std::string source);

    std::shared_ptr<const TemplateNode> root_;
    std::string source_;
};

}  // namespace engine
