/*
 * Keeps RGBA pixel buffers and a pool of free ones for reuse. GetTemporary moves a match out of
 * the pool and ReleaseTemporary puts it back, so the pool holds only textures not handed out.
 */
#include "engine/video/RenderTexture.h"

#include <algorithm>

namespace engine {
namespace {

std::vector<std::shared_ptr<RenderTexture>>& pool() {
    static std::vector<std::shared_ptr<RenderTexture>> free;
    return free;
}

}  // namespace

RenderTexture::RenderTexture(const Descriptor& descriptor)
    : descriptor_(descriptor), pixels_(std::size_t(descriptor.width) * std::size_t(descriptor.height) * 4, 0) {}

std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(int width, int height, int depthBuffer,
                                                           RenderTextureFormat format, int antiAliasing) {
    const Descriptor wanted{std::max(width, 1), std::max(height, 1), depthBuffer, format, antiAliasing};
    auto& free = pool();
    // Every field must match, so Default and ARGB32 are not exchanged for each other. A reused
    // texture still holds its old pixels.
    auto match = std::find_if(free.begin(), free.end(), [&](const auto& t) { return t->descriptor() == wanted; });
    if (match == free.end()) return std::make_shared<RenderTexture>(wanted);
    auto texture = std::move(*match);
    free.erase(match);
    return texture;
}

void RenderTexture::ReleaseTemporary(const std::shared_ptr<RenderTexture>& texture) {
    auto& free = pool();
    // Listing a texture twice would let two callers receive the same one.
    if (!texture || std::find(free.begin(), free.end(), texture) != free.end()) return;
    free.push_back(texture);
}

std::size_t RenderTexture::pooledCount() { return pool().size(); }

}  // namespace engine
