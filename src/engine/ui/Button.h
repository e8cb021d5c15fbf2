#pragma once
#include "engine/core/Event.h"
#include "engine/scene/Component.h"
#include "engine/ui/PointerEvents.h"

namespace engine {

// Raises onClick when its object (or a child without handlers of its own) is clicked.
class Button : public Component, public IPointerClickHandler {
public:
    Event<> onClick;

    void OnPointerClick(const PointerEventData&) override { onClick.Invoke(); }
};

}  // namespace engine
