/*
 * Gives a scene object's view of the hierarchy and moves objects within it. The links live in
 * GameObject: a raw pointer up to the parent and owning pointers down to the children, while
 * top-level objects are owned by the scene. Moving an object is therefore a transfer of ownership
 * between those lists.
 */
#include "engine/scene/Transform.h"

#include <stdexcept>

#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"

namespace engine {

Transform* Transform::parent() const {
    GameObject* parent = gameObject().parent_;
    return parent ? &parent->transform() : nullptr;
}

void Transform::SetParent(Transform* parent) {
    GameObject& self = gameObject();
    GameObject* newParent = parent ? &parent->gameObject() : nullptr;
    // Setting the same parent again changes nothing, so the object keeps its place among its
    // siblings.
    if (newParent == self.parent_) return;
    // Walks from the new parent to the top before anything is detached. Moving A under C in A/B/C
    // visits C, B and then A, and throws with the tree untouched; an object as its own parent
    // fails at the first step.
    for (GameObject* up = newParent; up; up = up->parent_) {
        if (up == &self) {
            throw std::invalid_argument("Transform::SetParent: '" + self.name() +
                                        "' cannot move under its own descendant '" + newParent->name() + "'");
        }
    }
    Scene& scene = Scene::Get();
    // Must run while parent_ still names the old parent, which holds the owning pointer.
    std::unique_ptr<GameObject> owned = self.parent_ ? self.parent_->DetachChild(self) : scene.TakeRoot(self);
    self.parent_ = newParent;
    if (newParent) {
        newParent->children_.push_back(std::move(owned));
    } else {
        scene.AddRoot(std::move(owned));
    }
}

std::size_t Transform::childCount() const { return gameObject().children_.size(); }

Transform& Transform::GetChild(std::size_t index) const {
    const auto& children = gameObject().children_;
    if (index >= children.size()) {
        throw std::out_of_range("Transform::GetChild: '" + name() + "' has " + std::to_string(children.size()) +
                                " children, no child " + std::to_string(index));
    }
    return children[index]->transform();
}

// Takes one name per turn: "A/B" gives step "A" and leaves "B". An empty path returns this
// transform. There is no backtracking: when the first child "A" has no "B", the result is null
// even if a second "A" has one.
Transform* Transform::Find(std::string_view path) const {
    const GameObject* node = &gameObject();
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view step = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        const GameObject* next = nullptr;
        for (const auto& child : node->children_) {
            if (child->name() == step) {
                next = child.get();
                break;
            }
        }
        if (!next) return nullptr;
        node = next;
    }
    return &node->transform();
}

}  // namespace engine
