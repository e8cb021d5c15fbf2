/*
 * Gives the screen tests a common starting point: a small boot scene over a resource directory,
 * with process-wide state from earlier use cleared. The constructor sets this up through
 * UseResources, which a test may call again with another root. Node and At then find objects by
 * their path below the UI root.
 */
#pragma once
#include <filesystem>
#include <string>

#include "Boot/BootLanguageMgr.h"
#include "Boot/BootLibrary.h"
#include "Boot/Booter.h"
#include "Boot/VersionMgr.h"
#include "boot/BootTestAccess.h"
#include "engine/app/Application.h"
#include "engine/app/Resources.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "engine/ui/Camera.h"
#include "support/EngineTest.h"

namespace screenstest {

inline std::filesystem::path DemoResources() { return std::filesystem::path(OSTRIN_SOURCE_DIR) / "demo" / "resources"; }

// A boot scene ("UIRoot" with its "UICamera", and the boot driver) over the demo's
// built-in resources, the boot texts in the default language, and no window yet.
class ScreensTest : public ostrin::test::EngineTest {
protected:
    ScreensTest() { UseResources(DemoResources()); }
    // VersionMgr is a singleton that outlives the fixture, so the value is cleared for whichever
    // test runs next.
    ~ScreensTest() override { Ostrin::RunTime::Boot::VersionMgr::instance().removeVersion.reset(); }

    void UseResources(const std::filesystem::path& root) {
        // Forgetting comes first, so that nothing cached from the previous root survives into the
        // new scene.
        Forget();
        engine::Resources::SetRoot(root);
        Ostrin::RunTime::Boot::BootLibrary::Register();
        Ostrin::RunTime::Boot::BootLanguageMgr::Instance().Initialization();
        engine::SceneManager::LoadScene("Boot", [] {
            auto& ui = engine::GameObject::Create("UIRoot");
            engine::GameObject::Create("UICamera", &ui.transform()).AddComponent<engine::Camera>();
            engine::GameObject::Create("Booter").AddComponent<ostrin::test::HostBooter>();
        });
    }

    static void Forget() {
        ostrin::test::BootTestAccess::ForgetWindows();
        ostrin::test::BootTestAccess::ForgetSettings();
        ostrin::test::BootTestAccess::ForgetChannelConfig();
        ostrin::test::BootTestAccess::ForgetBIReporter();
        Ostrin::RunTime::Boot::VersionMgr::instance().removeVersion.reset();
        engine::Application::ClearOpenedUrls();
    }

    // Dereferences the Booter instance and its uiRoot, so the boot scene must be loaded.
    static engine::Transform& UiRoot() { return *Ostrin::RunTime::Boot::Booter::instance()->uiRoot; }
    // A node below the UI root, or null.
    static engine::GameObject* Node(const std::string& path) {
        engine::Transform* node = UiRoot().Find(path);
        return node ? &node->gameObject() : nullptr;
    }
    // Returns null both when the path leads nowhere and when the node lacks the component.
    template <class T>
    static T* At(const std::string& path) {
        engine::GameObject* node = Node(path);
        return node ? node->GetComponent<T>() : nullptr;
    }
};

}  // namespace screenstest
