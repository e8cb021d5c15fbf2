#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/assets/AssetHandles.h"
#include "engine/core/Task.h"
#include "engine/scene/Component.h"
#include "engine/scene/Ref.h"
#include "engine/scene/Transform.h"
#include "engine/ui/Camera.h"

namespace ostrin::test {
struct BootTestAccess;
}

namespace Ostrin::RunTime::Boot {

// The start-up driver of the boot scene. When created it sets up the UI camera, the
// resolution and the render settings, loads the boot texts and shows the boot window;
// when started it runs the boot routine (opening, platform services, update check,
// code, scene root, logic root) as a routine of its own. It also hosts the routines of
// other services. Its single instance is the last driver the engine created, while
// that driver exists. Main thread only.
class Booter : public engine::Component {
public:
    // The driver, or null before one is created or once it has been destroyed.
    static Booter* instance() { return _instance.get(); }

    // Picks the CDN branch; set from the channel configuration's white-list flag.
    bool isDebugMode = false;
    // "Debug" or "Release".
    std::string modeStr() const { return isDebugMode ? "Debug" : "Release"; }
    // The scene object "UIRoot" of the boot scene: the parent of every boot window. Its
    // child "UICamera" carries the camera that draws the boot screens.
    engine::Ref<engine::Transform> uiRoot;

    // The scene root's built-in template and the name of its instance.
    static constexpr const char* SceneRootResourceName = "SceneRoot";

protected:
    void Awake() override;
    void Start() override;

private:
    friend struct ostrin::test::BootTestAccess;

    void SetupBootUICamera();
    // Lowers the screen resolution to the design size's aspect; never raises it.
    void SetResolution(std::int32_t designWidth, std::int32_t designHeight);
    // The even number nearest to v (ties of v/2 to even), at least 2.
    static std::int32_t RoundToEven(float v);
    void SetRenderPipeline();

    engine::Task<void> Boot();
    void InitPlatformSDKs();
    engine::Task<bool> CheckUpdate();
    bool GetDebugMode();
    engine::Task<void> LoadMetadataForAOTAssemblies();
    engine::Task<void> LoadGameLogicAssembly();
    bool LoadSceneRoot();
    engine::Task<void> LoadGameLogicPrefab();

    static inline engine::Ref<Booter> _instance;
    engine::Ref<engine::Camera> _bootUICamera;
    engine::Ref<engine::CameraPipelineData> _bootUICameraData;
    // The logic root's template stays loaded while the driver lives.
    std::shared_ptr<engine::assets::AssetHandle> logicRootHandle_;
};

}  // namespace Ostrin::RunTime::Boot
