#pragma once
#include <filesystem>
#include <string>

#include "Boot/BootLibrary.h"
#include "Boot/BootWindow.h"
#include "Boot/Booter.h"
#include "Boot/VersionMgr.h"
#include "boot/BootTestAccess.h"
#include "engine/android/JavaBridge.h"
#include "engine/app/Resources.h"
#include "engine/assets/AssetSystem.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "engine/sdk/AppStore.h"
#include "engine/sdk/CrashReportService.h"
#include "engine/ui/Camera.h"
#include "support/EngineTest.h"
#include "loopback/LoopbackServer.h"

namespace boottest {

// The driver's start-up without its boot routine, to run its steps one at a time.
class StartUpOnlyBooter : public Ostrin::RunTime::Boot::Booter {
protected:
    void Start() override {}
};

// A boot scene over a copy of the demo's built-in resources whose build settings name a
// loopback CDN serving the demo package's tree; fresh single instances, host emulations
// and asset system.
class BooterTest : public ostrin::test::EngineTest {
protected:
    BooterTest() {
        std::filesystem::copy(std::filesystem::path(OSTRIN_SOURCE_DIR) / "demo" / "resources", temp / "res",
                              std::filesystem::copy_options::recursive);
        engine::Resources::SetRoot(temp / "res");
        cdn.ServeFolder("/cdn", OSTRIN_DEMO_CDN);
        WriteResource("ResourceServiceSettings.json", R"({"milestoneCode": 1, "releaseCode": 0, "debugCode": 0,
            "Channel": "dev", "openBIReport": true, "cdnRoot": ")" + cdn.Url("/cdn") + R"("})");
        Ostrin::RunTime::Boot::BootLibrary::Register();
        engine::assets::AssetSystem::Initialize();
        Forget();
        engine::android::JavaRuntime::Reset();
        engine::CrashReportService::Install();
        engine::AppStore::Reset();
    }
    ~BooterTest() override {
        Forget();
        engine::AppStore::Reset();
        engine::android::JavaRuntime::Reset();
        engine::assets::AssetSystem::Destroy();
    }
    static void Forget() {
        ostrin::test::BootTestAccess::ForgetServices();
        Ostrin::RunTime::Boot::VersionMgr::instance().removeVersion.reset();
    }

    void WriteResource(const std::string& file, const std::string& text) {
        ostrin::test::WriteTextFile(temp / "res" / file, text);
    }

    // Loads a boot scene: "UIRoot" with its "UICamera" (prepare sets the camera up
    // before the driver sees it), then the driver's object.
    template <class Driver = Ostrin::RunTime::Boot::Booter>
    Driver& LoadBootScene(const std::function<void(engine::Camera&)>& prepare = {}) {
        Driver* driver = nullptr;
        engine::SceneManager::LoadScene("Boot", [&] {
            auto& ui = engine::GameObject::Create("UIRoot");
            auto& camera = engine::GameObject::Create("UICamera", &ui.transform()).AddComponent<engine::Camera>();
            if (prepare) prepare(camera);
            driver = &engine::GameObject::Create("Booter").AddComponent<Driver>();
        });
        return *driver;
    }

    // Steps frames until the task is done; false when it never ends.
    template <class T>
    bool Finish(const engine::Task<T>& task) {
        return loop->StepUntil([&] { return task.IsCompleted(); }, 1.0 / 60, std::chrono::seconds(30));
    }

    ostrin::loopback::LoopbackServer cdn;
};

}  // namespace boottest
