#pragma once
#include <algorithm>

#include "engine/scene/Component.h"

namespace engine {

// An alpha that applies to everything at and below its object.
class CanvasGroup : public Component {
public:
    float alpha() const { return alpha_; }
    // Kept within 0 to 1.
    void SetAlpha(float alpha) { alpha_ = std::clamp(alpha, 0.0f, 1.0f); }

private:
    float alpha_ = 1;
};

}  // namespace engine
