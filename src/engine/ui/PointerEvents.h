#pragma once
#include "engine/scene/MathTypes.h"

namespace engine {

class Camera;

// What a pointer click carries to its handlers.
struct PointerEventData {
    Vector2 position;  // screen pixels, origin at the lower left
    // The camera of the canvas that was clicked; null for a canvas drawn over the screen.
    Camera* pressEventCamera = nullptr;
};

// Implemented by components that take pointer clicks on their object.
class IPointerClickHandler {
public:
    virtual void OnPointerClick(const PointerEventData& eventData) = 0;

protected:
    ~IPointerClickHandler() = default;
};

}  // namespace engine
