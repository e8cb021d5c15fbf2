/*
 * Turns a camera's fractional viewport into pixels of its target, and hands out pipeline data and
 * settings that are created on first use.
 */
#include "engine/ui/Camera.h"

#include "engine/scene/GameObject.h"
#include "engine/ui/Screen.h"

namespace engine {

Rect Camera::pixelRect() const {
    // On an 800 by 600 target, a rect of {0.5, 0, 0.5, 1} gives {400, 0, 400, 600}.
    const float width = targetTexture ? float(targetTexture->width()) : float(Screen::width());
    const float height = targetTexture ? float(targetTexture->height()) : float(Screen::height());
    return {rect.x * width, rect.y * height, rect.width * width, rect.height * height};
}

CameraPipelineData& Camera::GetPipelineData() const { return GetOrAddComponent<CameraPipelineData>(); }

RenderPipelineSettings& RenderPipelineSettings::Current() {
    static RenderPipelineSettings settings;
    return settings;
}

}  // namespace engine
