/*
 * Turns JSON into an immutable node tree and builds scene objects from it. Parsing checks the
 * shape of the data, validation checks that the component types are registered, and instantiation
 * validates again before it creates the root and fills in the tree depth first. Errors found on
 * the way are reported as TemplateError with the source label, and the node path where one is
 * known.
 */
#include "engine/scene/Template.h"

#include <algorithm>

#include "engine/app/Resources.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/MathJson.h"
#include "engine/scene/Scene.h"
#include "engine/text/JsonInput.h"

namespace engine {
namespace {

constexpr std::string_view kNodeKeys[] = {"name", "active", "scale", "components", "children"};
constexpr std::string_view kComponentKeys[] = {"type", "properties"};

// The array is taken by reference so that N is deduced and each key list can keep its own length.
template <std::size_t N>
bool Known(const std::string& key, const std::string_view (&keys)[N]) {
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

[[noreturn]] void Fail(const std::string& source, const std::string& what) {
    throw TemplateError("template '" + source + "': " + what);
}

// Properties stay null when the key is absent, which Build tells apart from an empty object.
TemplateComponent ParseComponent(const nlohmann::json& in, const std::string& where, const std::string& source) {
    if (!in.is_object() || !in.contains("type") || !in["type"].is_string()) {
        Fail(source, where + ": each component needs a \"type\" text, got " + in.dump());
    }
    TemplateComponent component{in["type"].get<std::string>(), nullptr};
    for (const auto& [key, value] : in.items()) {
        // Rejecting unknown keys makes a misspelt "properties" an error rather than a component
        // silently left at its defaults.
        if (!Known(key, kComponentKeys)) Fail(source, where + ", component '" + component.type + "': unknown key '" + key + "'");
    }
    if (in.contains("properties")) {
        if (!in["properties"].is_object()) {
            Fail(source, where + ", component '" + component.type + "': \"properties\" must be an object");
        }
        component.properties = in["properties"];
    }
    return component;
}

TemplateNode ParseNode(const nlohmann::json& in, const std::string& parentPath, const std::string& source) {
    // Names the node by its parent, because its own name has not been read yet and may be the very
    // thing that is missing.
    const std::string place = parentPath.empty() ? "the root node" : "a child of '" + parentPath + "'";
    if (!in.is_object()) Fail(source, place + " is not an object");
    if (!in.contains("name") || !in["name"].is_string()) Fail(source, place + " needs a \"name\" text");

    TemplateNode node;
    node.name = in["name"].get<std::string>();
    // The path grows with the recursion: a child "Title" of the root "Window" is reported as
    // 'Window/Title'.
    const std::string path = parentPath.empty() ? node.name : parentPath + "/" + node.name;
    const std::string where = "node '" + path + "'";
    for (const auto& [key, value] : in.items()) {
        if (!Known(key, kNodeKeys)) Fail(source, where + ": unknown key '" + key + "'");
    }
    // Each optional key is tested with contains first, since operator[] on a const JSON object
    // requires the key to exist. An absent key leaves the node's default.
    if (in.contains("active")) {
        if (!in["active"].is_boolean()) Fail(source, where + ": \"active\" must be true or false");
        node.active = in["active"].get<bool>();
    }
    if (in.contains("scale")) {
        // The conversion throws its own exception types; they are turned into a TemplateError that
        // names the node.
        try {
            node.scale = in["scale"].get<Vector3>();
        } catch (const std::exception& e) {
            Fail(source, where + ": \"scale\": " + e.what());
        }
    }
    // Both lists are checked before either is parsed, so the loops below can rely on arrays.
    for (const char* list : {"components", "children"}) {
        if (in.contains(list) && !in[list].is_array()) Fail(source, where + ": \"" + list + "\" must be an array");
    }
    if (in.contains("components")) {
        for (const auto& component : in["components"]) node.components.push_back(ParseComponent(component, where, source));
    }
    if (in.contains("children")) {
        for (const auto& child : in["children"]) node.children.push_back(ParseNode(child, path, source));
    }
    return node;
}

// Checks type names only. Whether a type accepts the given properties comes out in Build, when
// they are applied.
void ValidateNode(const TemplateNode& node, const std::string& parentPath, const std::string& source) {
    const std::string path = parentPath.empty() ? node.name : parentPath + "/" + node.name;
    for (const auto& component : node.components) {
        if (!ComponentRegistry::Find(component.type)) {
            Fail(source, "node '" + path + "': unknown component type '" + component.type +
                             "' (no component type of that name is registered)");
        }
    }
    for (const auto& child : node.children) ValidateNode(child, path, source);
}

// Sets up the object itself before its children, and gives each component its properties before
// adding the next. An error leaves a partly built tree, which Instantiate removes.
void Build(const TemplateNode& node, GameObject& object, const std::string& path, const std::string& source) {
    object.SetActive(node.active);
    if (node.scale) object.transform().localScale = *node.scale;
    for (const auto& entry : node.components) {
        const auto type = ComponentRegistry::Find(entry.type);
        // Looked up again although Validate has found it, because code run while building may have
        // changed the registry.
        if (!type) Fail(source, "node '" + path + "': component type '" + entry.type + "' is no longer registered");
        Component& component = type->add(object);
        // A type without a property setter is fine as long as the template gives no properties;
        // even an empty object gets past this line and fails below.
        if (entry.properties.is_null()) continue;
        if (!type->setProperties) {
            Fail(source, "node '" + path + "': component type '" + entry.type + "' takes no properties");
        }
        try {
            type->setProperties(component, entry.properties);
        } catch (const std::exception& e) {
            Fail(source, "node '" + path + "': " + e.what());
        }
    }
    for (const auto& child : node.children) {
        // Children are created in template order.
        Build(child, GameObject::Create(child.name, &object.transform()), path + "/" + child.name, source);
    }
}

}  // namespace

Template::Template(std::shared_ptr<const TemplateNode> root, std::string source)
    : root_(std::move(root)), source_(std::move(source)) {}

Template Template::Parse(std::string_view json, std::string source) {
    nlohmann::json document;
    try {
        document = ParseJsonInput(json);
    } catch (const JsonInputError& e) {
        // The source is moved only after parsing has succeeded, so it is still intact for this
        // message.
        Fail(source, e.what());
    }
    return FromJson(document, std::move(source));
}

Template Template::Parse(std::span<const std::uint8_t> bytes, std::string source) {
    // Views the bytes as text without copying them; the view is needed only during the call.
    return Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), std::move(source));
}

Template Template::FromJson(const nlohmann::json& node, std::string source) {
    // ParseNode uses the source for its messages, so the move waits for the next statement. The
    // tree is const and shared, so copies of a Template refer to the same nodes.
    auto root = std::make_shared<const TemplateNode>(ParseNode(node, "", source));
    return Template(std::move(root), std::move(source));
}

std::optional<Template> Template::Load(const std::string& resourceName) {
    auto bytes = Resources::LoadBytes(resourceName);
    if (!bytes) return std::nullopt;
    return Parse(*bytes, resourceName);
}

void Template::Validate() const { ValidateNode(*root_, "", source_); }

GameObject& Template::Instantiate(Transform* parent) const {
    // Done before anything is created, so an unregistered type anywhere in the tree costs no
    // half-built objects.
    Validate();
    Scene::AwakeBatch batch;
    GameObject& root = GameObject::Create(root_->name, parent);
    try {
        Build(*root_, root, root_->name, source_);
    } catch (...) {
        // The batch is still open here, so the components of the failed tree are destroyed before
        // any of them could wake. Their queued handles are null when the batch closes.
        Object::DestroyImmediate(&root);
        throw;
    }
    return root;
}

}  // namespace engine
