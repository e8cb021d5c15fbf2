#pragma once
#include "engine/scene/Component.h"
#include "engine/scene/MathTypes.h"

namespace engine {

// A visible UI element of a canvas. One with raycastTarget set can be hit by a pointer.
class Graphic : public Component {
public:
    Color color{1, 1, 1, 1};
    bool raycastTarget = true;
};

}  // namespace engine
