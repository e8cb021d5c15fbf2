#pragma once
#include <memory>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/MathTypes.h"
#include "engine/scene/Ref.h"
#include "engine/ui/Texture.h"

namespace engine {

class Camera;

enum class CameraClearFlags { Skybox, SolidColor, Depth, Nothing };
enum class DepthTextureMode { None, Depth, DepthNormals, MotionVectors };
enum class CameraRenderType { Base, Overlay };

// The render pipeline's data of one camera: a base camera draws its stack of overlay
// cameras after itself.
class CameraPipelineData : public Component {
public:
    CameraRenderType renderType = CameraRenderType::Base;
    std::vector<Ref<Camera>> cameraStack;
    bool renderPostProcessing = false;
};

// A camera: what it draws into, how it clears, and its viewport.
class Camera : public Component {
public:
    std::shared_ptr<Texture> targetTexture;  // null: the screen
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    Color backgroundColor{0.19f, 0.30f, 0.47f, 0.0f};
    bool allowMSAA = true;
    DepthTextureMode depthTextureMode = DepthTextureMode::None;
    Rect rect{0, 0, 1, 1};  // the viewport, as fractions of the target

    // The viewport in pixels of the target (the screen, or the target texture).
    Rect pixelRect() const;
    // The pipeline data on the camera's object, added when missing.
    CameraPipelineData& GetPipelineData() const;
};

// The active render pipeline's settings.
struct RenderPipelineSettings {
    bool supportsCameraOpaqueTexture = false;
    int msaaSampleCount = 1;
    float renderScale = 1;

    static RenderPipelineSettings& Current();
};

}  // namespace engine
