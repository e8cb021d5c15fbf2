/*
 * Builds scene objects, links them into the hierarchy and takes them apart. Create gives ownership
 * to the parent's children_ or to the scene's roots, while parent_ is a plain pointer back up.
 * Components added later pass through Attach, which tells the scene about them. Activity is worked
 * out by walking the parents on each call, so SetActive has nothing else to update.
 */
#include "engine/scene/GameObject.h"

#include "engine/scene/Scene.h"

namespace engine {

GameObject::GameObject(std::string name) : name_(std::move(name)) {
    std::unique_ptr<Transform> transform(new Transform);
    transform->gameObject_ = this;
    // The Transform goes into components_ directly, without Attach and its ComponentAdded call, so
    // it is marked as awoken here.
    transform->awoken_ = true;
    transform_ = transform.get();
    components_.push_back(std::move(transform));
}

GameObject::~GameObject() {
    // Handles to anything below test false before the first destructor runs; children
    // go before the object's own components, and components in reverse order.
    MarkSubtreeDestroyed();
    while (!children_.empty()) children_.pop_back();
    while (!components_.empty()) components_.pop_back();
}

void GameObject::MarkSubtreeDestroyed() {
    MarkDestroyed();
    for (auto& component : components_) component->MarkDestroyed();
    for (auto& child : children_) child->MarkSubtreeDestroyed();
}

GameObject& GameObject::Create(std::string name, Transform* parent) {
    Scene& scene = Scene::Get();
    std::unique_ptr<GameObject> object(new GameObject(std::move(name)));
    // Stays valid after the moves below: they hand over the owning pointer, and the object itself
    // does not move.
    GameObject& created = *object;
    if (parent) {
        object->parent_ = &parent->gameObject();
        parent->gameObject().children_.push_back(std::move(object));
    } else {
        scene.AddRoot(std::move(object));
    }
    return created;
}

namespace {

GameObject* FindActive(const GameObject& object, std::string_view name) {
    // An inactive or dying object rules out its whole subtree. Ancestors were tested on the way
    // down, so activeSelf is enough here. The search is depth first: with roots A (child X) and X,
    // the child is found first.
    if (!object.activeSelf() || object.destroying()) return nullptr;
    if (object.name() == name) return const_cast<GameObject*>(&object);
    const Transform& transform = object.transform();
    for (std::size_t i = 0; i < transform.childCount(); ++i) {
        if (GameObject* found = FindActive(transform.GetChild(i).gameObject(), name)) return found;
    }
    return nullptr;
}

}  // namespace

GameObject* GameObject::Find(std::string_view name) {
    for (const auto& root : Scene::Get().roots()) {
        if (GameObject* found = FindActive(*root, name)) return found;
    }
    return nullptr;
}

bool GameObject::activeInHierarchy() const {
    for (const GameObject* object = this; object; object = object->parent_) {
        if (!object->active_) return false;
    }
    return true;
}

void GameObject::Attach(std::unique_ptr<Component> component) {
    Component& added = *component;
    // Must come before ComponentAdded, so that the scene can reach the object through the
    // component.
    added.gameObject_ = this;
    components_.push_back(std::move(component));
    Scene::Get().ComponentAdded(added);
}

// Ownership passes to the caller; dropping the result destroys the component.
std::unique_ptr<Component> GameObject::Detach(Component& component) {
    return detail::TakeOwned(components_, component);
}

std::unique_ptr<GameObject> GameObject::DetachChild(GameObject& child) { return detail::TakeOwned(children_, child); }

}  // namespace engine
