#pragma once
#include <chrono>
#include <functional>
#include <string>

#include "Boot/BootWindow.h"
#include "Boot/Booter.h"
#include "boot/BootTestAccess.h"
#include "engine/android/JavaBridge.h"
#include "engine/app/Resources.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "engine/sdk/AppStore.h"
#include "engine/sdk/CrashReportService.h"
#include "support/EngineTest.h"
#include "engine/core/FileIo.h"

namespace ostrin::test {

// The boot services on a manual clock: built-in resources in a temp folder (build
// settings, credentials, addresses), fresh single instances and host emulations, and
// the boot window built, its status line recorded.
class BootServicesTest : public EngineTest {
protected:
    BootServicesTest() {
        std::filesystem::create_directories(temp / "res");
        engine::Resources::SetRoot(temp / "res");
        WriteResource("ResourceServiceSettings", R"({"Channel": "dev", "cdnRoot": "http://127.0.0.1:1/cdn"})");
        WriteResource("BuildCredentials", R"({"biToken": "T0ken0123456789abcdefABCDEF01234", "buglyAndroidAppId": "0123456789",
            "storeClientId": "abcdefghijklmnopqr", "storeClientToken": "0123456789012345678901234567890123456789"})");
        WriteResource("BuildAddresses", R"({"channelServerHost": "127.0.0.1", "publicIpHost1": "127.0.0.1:1",
            "publicIpHost2": "127.0.0.1:1", "publicIpHost3": "127.0.0.1:1"})");
        engine::CrashReportService::Install();
        // The boot window, whose status line the services write, under a boot scene's UI root.
        const auto demo = std::filesystem::path(OSTRIN_SOURCE_DIR) / "demo" / "resources";
        std::filesystem::copy_file(demo / "BootWindow.prefab", temp / "res" / "BootWindow.prefab");
        std::filesystem::copy_file(demo / "logo.mp4", temp / "res" / "logo.mp4");
        engine::SceneManager::LoadScene("Boot", [] {
            auto& ui = engine::GameObject::Create("UIRoot");
            engine::GameObject::Create("UICamera", &ui.transform()).AddComponent<engine::Camera>();
            engine::GameObject::Create("Booter").AddComponent<ostrin::test::HostBooter>();
        });
    }
    // Steps frames until done() holds; the clock advances only while onClock() holds (the
    // code under test waits for time), so network round trips cost no game time. The
    // boot window's status line is recorded before and after each frame.
    bool StepClockOnlyWhile(const std::function<bool()>& done, const std::function<bool()>& onClock) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        RecordStatus();
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop->Step(onClock() ? 1.0 / 60 : 0);
            RecordStatus();
        }
        return true;
    }
    // Adds the status line to statusTexts when it changed.
    void RecordStatus() {
        const auto& label = Ostrin::RunTime::Boot::BootWindow::instance()._progressBar.text_status;
        if (!label) return;
        const std::string& text = label->text();
        if (!text.empty() && (statusTexts.empty() || statusTexts.back() != text)) statusTexts.push_back(text);
    }
    void WriteResource(const std::string& name, const std::string& json) {
        engine::WriteFileBytes(temp / "res" / (name + ".json"), json);
    }

    std::vector<std::string> statusTexts;
};

}  // namespace ostrin::test
