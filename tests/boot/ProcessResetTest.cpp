// One process reset returns every single instance of the boot layer, the engine's
// application state and the host emulations to their start-up state.
#include <gtest/gtest.h>

#include "Boot/BIReporter/BiHttpAuth.h"
#include "Boot/BIReporter/JsonBIReporter.h"
#include "Boot/StoreSdk.h"
#include "boot/BootServicesTest.h"
#include "engine/android/PlatformClasses.h"
#include "engine/core/ProcessState.h"

using namespace Ostrin::RunTime::Boot;
using ostrin::test::BootTestAccess;

namespace {

class ProcessResetTest : public ostrin::test::BootServicesTest {};

// Every kind of state is changed first, then one reset runs, then each is read back. The checks
// mean something only because the state was changed, so new global state needs a line in both
// halves.
TEST_F(ProcessResetTest, LeavesNoSingleInstanceAsATestLeftIt) {
    std::filesystem::copy_file(std::filesystem::path(OSTRIN_SOURCE_DIR) / "demo/resources/GameUpdateTipsWindow.prefab",
                               temp / "res" / "GameUpdateTipsWindow.prefab");
    StoreSdk::Instance().Init();
    JsonBIReporter::Instance();
    BiHttpAuth::SetCredentials("token", {});
    BuglyCrashReport::Init();
    BootWindow::instance();
    GameUpdateTipsWindow::instance();
    PrivacyPolicyWindow::instance();
    // Removed here so that finding the class after the reset shows it was put back, not that it
    // had been there throughout.
    engine::android::JavaRuntime::RemoveClass(engine::android::PlayerClassName);
    engine::Application::OpenURL("https://127.0.0.1/privacy");
    engine::Application::gameLogicRunning().AddListener([] {});
    engine::Resources::Override("Replaced", {1, 2, 3});
    StoreSdk::Instance().UpdateGame();
    // These two guards prove that there is something to clear; without them the empty checks after
    // the reset could pass on lists that were never filled.
    ASSERT_FALSE(engine::AppStore::starts().empty());
    ASSERT_FALSE(engine::CrashReportService::calls().empty());

    // The loop is let go before the process state, so the reset does not run under a live loop of
    // this test.
    loop.reset();
    engine::ResetProcessState();

    EXPECT_EQ(StoreSdk::instance(), nullptr);
    EXPECT_FALSE(BootTestAccess::HasBIReporter());
    // Starts with a text of its own, so an empty result must have been written by GetCredentials.
    std::string token = "left";
    BiHttpAuth::Key key;
    BiHttpAuth::GetCredentials(token, key);
    EXPECT_EQ(token, "");
    EXPECT_FALSE(BootTestAccess::CrashBridgeInitialized());
    EXPECT_FALSE(BootTestAccess::HasBootWindow());
    EXPECT_FALSE(BootTestAccess::HasUpdateTipsWindow());
    EXPECT_FALSE(BootTestAccess::HasPrivacyWindow());
    EXPECT_NE(engine::android::JavaRuntime::FindClass(engine::android::PlayerClassName), nullptr);
    EXPECT_TRUE(engine::AppStore::starts().empty());
    EXPECT_TRUE(engine::CrashReportService::calls().empty());
    EXPECT_TRUE(engine::Application::openedUrls().empty());
    EXPECT_EQ(engine::Resources::root(), "resources");
    EXPECT_FALSE(engine::Resources::LoadBytes("Replaced"));
    EXPECT_EQ(engine::Application::gameLogicRunning().ListenerCount(), 0u);
    EXPECT_FALSE(engine::AppStore::updateShowing());
}

}  // namespace
