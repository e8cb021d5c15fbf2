#pragma once
#include <algorithm>

#include "engine/scene/Component.h"

namespace engine {

// A progress slider whose value runs from 0 to 1.
class Slider : public Component {
public:
    float value() const { return value_; }
    // Kept within 0 to 1.
    void SetValue(float value) { value_ = std::clamp(value, 0.0f, 1.0f); }

private:
    float value_ = 0;
};

}  // namespace engine
