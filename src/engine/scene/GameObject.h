#pragma once
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Object.h"
#include "engine/scene/Ref.h"
#include "engine/scene/Transform.h"

namespace engine {

// A named object of the scene: an own active flag, a place in the hierarchy (its
// Transform) and components. The scene owns every object; a parent owns its children.
class GameObject final : public Object {
public:
    ~GameObject() override;

    // A new, active object at the top level of the scene, or as the last child of parent.
    static GameObject& Create(std::string name, Transform* parent = nullptr);
    // The first object of that name that is active in the hierarchy, searching the
    // top-level objects and their subtrees in order. Null when there is none.
    static GameObject* Find(std::string_view name);

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    bool activeSelf() const { return active_; }
    // Active itself and every ancestor active.
    bool activeInHierarchy() const;
    void SetActive(bool active) { active_ = active; }

    Transform& transform() const { return *transform_; }

    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>, "components derive from engine::Component");
        static_assert(!std::is_same_v<T, Transform>, "every object already has its Transform");
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *component;
        Attach(std::move(component));
        return added;
    }
    // The first component of type T (or derived from it), or null.
    template <class T>
    T* GetComponent() const {
        for (auto& component : components_) {
            if (auto* match = dynamic_cast<T*>(component.get())) return match;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> found;
        for (auto& component : components_) {
            if (auto* match = dynamic_cast<T*>(component.get())) found.push_back(match);
        }
        return found;
    }
    template <class T>
    T& GetOrAddComponent() {
        if (T* existing = GetComponent<T>()) return *existing;
        return AddComponent<T>();
    }
    // Every component in the order they were added; the Transform comes first.
    std::span<const std::unique_ptr<Component>> components() const { return components_; }

    // Whether a scene load leaves this object (and its subtree) in place.
    bool keptAcrossLoads() const { return kept_; }
    // Set while the object is being destroyed: it no longer counts as part of the scene.
    bool destroying() const { return destroying_; }

private:
    friend class Object;
    friend class Transform;
    friend class Scene;
    explicit GameObject(std::string name);

    void Attach(std::unique_ptr<Component> component);
    std::unique_ptr<Component> Detach(Component& component);
    std::unique_ptr<GameObject> DetachChild(GameObject& child);
    void MarkSubtreeDestroyed();

    std::string name_;
    bool active_ = true;
    bool kept_ = false;
    bool destroying_ = false;
    GameObject* parent_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Transform* transform_ = nullptr;
};

template <class T>
T* Component::GetComponent() const {
    return gameObject().GetComponent<T>();
}

template <class T>
T& Component::GetOrAddComponent() const {
    return gameObject().GetOrAddComponent<T>();
}

}  // namespace engine
