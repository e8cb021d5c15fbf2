#pragma once
#include <cstddef>
#include <string_view>

#include "engine/scene/Component.h"
#include "engine/scene/MathTypes.h"

namespace engine {

// The place of a scene object in the hierarchy: its parent, its children in order, and
// its scale. Every scene object has exactly one, made with it.
class Transform final : public Component {
public:
    Vector3 localScale{1, 1, 1};

    // Null for a top-level object.
    Transform* parent() const;
    // Moves the object (with its subtree) under parent as its last child, or to the top
    // level when parent is null. A parent inside the object's own subtree is refused.
    void SetParent(Transform* parent);

    std::size_t childCount() const;
    Transform& GetChild(std::size_t index) const;
    // The descendant at a child path such as "ProgressBar/Content/Progress", active or
    // not; at each step the first child of that name. Null when there is none.
    Transform* Find(std::string_view path) const;

private:
    friend class GameObject;
    Transform() = default;
};

}  // namespace engine
