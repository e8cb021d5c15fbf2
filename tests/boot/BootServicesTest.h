#pragma once
#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "Boot/BootStatus.h"
#include "boot/BootTestAccess.h"
#include "engine/android/JavaBridge.h"
#include "engine/app/Resources.h"
#include "engine/sdk/AppStore.h"
#include "engine/sdk/CrashReportService.h"
#include "support/EngineTest.h"

namespace ostrin::test {

// The boot services on a manual clock: built-in resources in a temp folder (build
// settings, credentials, addresses), fresh single instances and host emulations, and
// the status line recorded.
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
        ForgetAll();
        engine::android::JavaRuntime::Reset();
        engine::CrashReportService::Install();
        engine::AppStore::Reset();
        Ostrin::RunTime::Boot::BootStatus::sink = [this](const std::string& text) { statusTexts.push_back(text); };
    }
    ~BootServicesTest() override {
        Ostrin::RunTime::Boot::BootStatus::sink = nullptr;
        ForgetAll();
        engine::AppStore::Reset();
        engine::android::JavaRuntime::Reset();
    }
    static void ForgetAll() {
        BootTestAccess::ForgetCrashBridge();
        BootTestAccess::ForgetBIReporter();
        BootTestAccess::ForgetStoreSdk();
        BootTestAccess::ForgetChannelConfig();
        BootTestAccess::ForgetSettings();
    }
    // Steps frames until done() holds; the clock advances only while onClock() holds (the
    // code under test waits for time), so network round trips cost no game time.
    bool StepClockOnlyWhile(const std::function<bool()>& done, const std::function<bool()>& onClock) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop->Step(onClock() ? 1.0 / 60 : 0);
        }
        return true;
    }
    void WriteResource(const std::string& name, const std::string& json) {
        std::ofstream(temp / "res" / (name + ".json"), std::ios::binary | std::ios::trunc) << json;
    }

    std::vector<std::string> statusTexts;
};

}  // namespace ostrin::test
