#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/ui/Texture.h"

namespace engine {

// Colour formats of render textures. Every format is stored here as 8-bit RGBA.
enum class RenderTextureFormat { Default, ARGB32 };

// A texture that a video player (or a camera) draws into: width x height RGBA pixels,
// 4 bytes each, rows top to bottom, transparent black when new. Temporary ones come from
// a pool keyed by size, depth buffer, format and sample count. Main thread only.
class RenderTexture : public Texture {
public:
    struct Descriptor {
        int width = 0;
        int height = 0;
        int depthBuffer = 0;
        RenderTextureFormat format = RenderTextureFormat::Default;
        int antiAliasing = 1;
        bool operator==(const Descriptor&) const = default;
    };

    explicit RenderTexture(const Descriptor& descriptor);

    // A free pooled texture of exactly that kind, or a new one. Sizes below 1 are raised to 1.
    static std::shared_ptr<RenderTexture> GetTemporary(int width, int height, int depthBuffer = 0,
                                                       RenderTextureFormat format = RenderTextureFormat::Default,
                                                       int antiAliasing = 1);
    // Gives a temporary texture back to the pool; the next GetTemporary of its kind takes
    // it again. Null, or a texture already given back, does nothing.
    static void ReleaseTemporary(const std::shared_ptr<RenderTexture>& texture);
    // Textures waiting in the pool.
    static std::size_t pooledCount();

    int width() const override { return descriptor_.width; }
    int height() const override { return descriptor_.height; }
    const Descriptor& descriptor() const { return descriptor_; }
    std::span<const std::uint8_t> pixels() const { return pixels_; }
    std::span<std::uint8_t> pixels() { return pixels_; }

private:
    Descriptor descriptor_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace engine
