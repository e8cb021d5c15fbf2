#pragma once
#include <memory>

#include "engine/ui/Graphic.h"
#include "engine/ui/Texture.h"

namespace engine {

// A UI image that shows a texture, tinted by its colour (the alpha makes it transparent).
class RawImage : public Graphic {
public:
    // Shared: a texture given back to its pool while still shown stays valid.
    std::shared_ptr<Texture> texture;
};

}  // namespace engine
