
/*
 * Checks how build settings are looked up by name under two resource roots: the demo's shipped
 * resources and a temporary folder that the tests fill themselves. The fixture sets the root
 * first, and the lookups that follow read from it. General settings come from
 * BuildCredentials.json and addresses from BuildAddresses.json, and a setting that is missing or
 * malformed must throw.
 */
#include "Boot/BuildCredentials.h"
#include "engine/app/Resources.h"
#include "support/EngineTest.h"
#include "engine/core/FileIo.h"

using Ostrin::RunTime::Boot::BuildCredentials;

namespace {

class BuildCredentialsTest : public ostrin::test::EngineTest {
protected:
    void Use(const std::filesystem::path& root) { engine::Resources::SetRoot(root); }
};

TEST_F(BuildCredentialsTest, TheDemoShipsEverySettingInItsFormat) {
    Use(std::filesystem::path(OSTRIN_SOURCE_DIR) / "demo" / "resources");
    const std::string lower = "abcdefghijklmnopqrstuvwxyz", digits = "0123456789";
    const std::string alphanumeric = lower + digits + "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    struct Format {
        std::string_view name;
        std::size_t length;
        std::string characters;
    };
    const Format formats[] = {
        {BuildCredentials::BiToken, 32, alphanumeric},
        {BuildCredentials::BuglyAndroidAppId, 10, digits + "abcdef"},
        {BuildCredentials::StoreClientId, 18, lower},
        {BuildCredentials::StoreClientToken, 40, alphanumeric},
    };
    for (const auto& f : formats) {
        const std::string value = BuildCredentials::Get(f.name);
        EXPECT_EQ(value.size(), f.length) << f.name;
        // The search answers npos when the value holds allowed characters alone, so one stray
        // character fails even if the length is right.
        EXPECT_EQ(value.find_first_not_of(f.characters), std::string::npos) << f.name;
    }
}

TEST_F(BuildCredentialsTest, MissingSettingsAreNamedButValuesNeverShown) {
    Use(temp / "res");
    // The folder does not exist yet, so this throws. The same setting is read again once the file
    // is written, which shows that a failed lookup is not remembered.
    EXPECT_THROW(BuildCredentials::Get(BuildCredentials::BiToken), std::runtime_error);
    std::filesystem::create_directories(temp / "res");
    // One setting is a text, one is a number and StoreClientToken is absent, so the loop below
    // meets both a wrong type and a missing key.
    engine::WriteFileBytes(temp / "res" / "BuildCredentials.json", R"({"biToken": "s3cr3tvalue", "storeClientId": 5})");
    EXPECT_EQ(BuildCredentials::Get(BuildCredentials::BiToken), "s3cr3tvalue");
    for (std::string_view name : {BuildCredentials::StoreClientId, BuildCredentials::StoreClientToken}) {
        try {
            BuildCredentials::Get(name);
            ADD_FAILURE() << name;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
            // The readable setting sits in the same file as the failing ones, so an error that
            // quoted the file's content would contain this fragment.
            EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
        }
    }
}

TEST_F(BuildCredentialsTest, AddressSettingsArePlainHostsWithAnOptionalPort) {
    Use(std::filesystem::path(OSTRIN_SOURCE_DIR) / "demo" / "resources");
    for (std::string_view name : {BuildCredentials::ChannelServerHost, BuildCredentials::PublicIpHost1,
                                  BuildCredentials::PublicIpHost2, BuildCredentials::PublicIpHost3}) {
        EXPECT_FALSE(BuildCredentials::GetAddress(name).empty()) << name;
    }
    Use(temp / "res");
    std::filesystem::create_directories(temp / "res");
    // Each value breaks the plain host form in its own way: nothing at all, a path, user
    // information, a query, a space.
    for (const char* value : {"", "host/path", "user@host", "host?x", "a b"}) {
        engine::WriteFileBytes(temp / "res" / "BuildAddresses.json", R"({"channelServerHost": ")" + std::string(value) + "\"}");
        EXPECT_THROW(BuildCredentials::GetAddress(BuildCredentials::ChannelServerHost), std::runtime_error) << value;
    }
    // The port needs no separate setting here: a bracketed IPv6 host with a port comes back
    // unchanged.
    engine::WriteFileBytes(temp / "res" / "BuildAddresses.json", R"({"publicIpHost1": "[::1]:8443"})");
    EXPECT_EQ(BuildCredentials::GetAddress(BuildCredentials::PublicIpHost1), "[::1]:8443");
}

}  // namespace
