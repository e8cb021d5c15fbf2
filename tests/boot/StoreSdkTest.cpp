/*
 * Checks how the store SDK singleton is built from the build's credentials and what it hands to
 * the app store modules. The tests go from the first Instance() call, which needs the credentials,
 * through Init(), which starts the modules, to UpdateGame() and its cancellation. The assertions
 * read the starts and update flows recorded by AppStore, and their exact counts need those records
 * to be empty when a test begins.
 */
#include "Boot/StoreSdk.h"
#include "boot/BootServicesTest.h"

using namespace Ostrin::RunTime::Boot;
using engine::AppStore;

namespace {

class StoreSdkTest : public ostrin::test::BootServicesTest {};

TEST_F(StoreSdkTest, OptionsAreBuiltOnceFromTheBuildsCredentials) {
    StoreSdk& sdk = StoreSdk::Instance();
    EXPECT_EQ(&StoreSdk::Instance(), &sdk);
    EXPECT_EQ(sdk.options.clientId, "abcdefghijklmnopqr");
    EXPECT_EQ(sdk.options.clientToken, "0123456789012345678901234567890123456789");
    EXPECT_EQ(sdk.options.region, engine::AppStoreRegion::CN);
    EXPECT_EQ(sdk.options.clientPublicKey, "");
    EXPECT_EQ(sdk.options.screenOrientation, 1);
    EXPECT_TRUE(sdk.options.enableLog);
    EXPECT_FALSE(sdk.options.preferredLanguage);
    EXPECT_FALSE(sdk.options.gameVersion);
    ASSERT_EQ(sdk.otherOptions.size(), 1u);
    const auto* compliance = dynamic_cast<const engine::AppStoreComplianceOption*>(sdk.otherOptions[0].get());
    ASSERT_NE(compliance, nullptr);
    EXPECT_TRUE(compliance->showSwitchAccount);
    EXPECT_TRUE(compliance->useAgeRange);
}

TEST_F(StoreSdkTest, MissingCredentialsFailTheFirstUseNamingTheSetting) {
    // Replaces the credentials before the first Instance() call, with the id present and the token
    // absent.
    WriteResource("BuildCredentials", R"({"storeClientId": "abcdefghijklmnopqr"})");
    try {
        StoreSdk::Instance();
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        // The message must name the absent setting but must not reveal the value of the id that
        // was found.
        EXPECT_NE(std::string(e.what()).find("storeClientToken"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("abcdefghijklmnopqr"), std::string::npos) << e.what();
    }
    // A failed first use must leave no instance behind.
    EXPECT_EQ(StoreSdk::instance(), nullptr);
}

TEST_F(StoreSdkTest, InitStartsCoreLoginAndComplianceWithTheSameOptions) {
    StoreSdk& sdk = StoreSdk::Instance();
    sdk.Init();
    const auto& starts = AppStore::starts();
    ASSERT_EQ(starts.size(), 3u);
    const char* order[] = {"core", "login", "compliance"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(starts[i].module, order[i]);
        // Compares addresses, so equal copies of the options would fail.
        EXPECT_EQ(starts[i].optionsObject, &sdk.options);
        EXPECT_EQ(starts[i].otherOptionsObject, &sdk.otherOptions);
    }
    // The login module now answers the account query with the profile's open id.
    auto account = AppStore::GetCurrentAccount();
    ASSERT_TRUE(loop->StepUntil([&] { return account.IsCompleted(); }));
    EXPECT_EQ(account.Result()->openId, "host-open-id");
}

TEST_F(StoreSdkTest, CancellingTheUpdateFlowQuitsTheApplication) {
    StoreSdk& sdk = StoreSdk::Instance();
    sdk.Init();
    sdk.UpdateGame();
    // The second call gives two recorded flows, so that their callback objects can be compared
    // below.
    sdk.UpdateGame();
    ASSERT_EQ(AppStore::updateFlows().size(), 2u);
    EXPECT_EQ(AppStore::updateFlows()[0], AppStore::updateFlows()[1]);  // one callback object
    EXPECT_FALSE(loop->quitRequested());
    EXPECT_TRUE(AppStore::updateShowing());
    AppStore::CancelUpdate();
    EXPECT_FALSE(AppStore::updateShowing());
    EXPECT_TRUE(loop->quitRequested());
    EXPECT_EQ(loop->exitCode(), 0);
}

}  // namespace
