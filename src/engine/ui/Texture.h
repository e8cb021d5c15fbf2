#pragma once

namespace engine {

// Something a UI image can show or a camera can draw into. Render textures and
// decoded video frames are textures.
class Texture {
public:
    virtual ~Texture() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
};

}  // namespace engine
