#include <gtest/gtest.h>

#include "Boot/ChannelInfo.h"
#include "boot/BootTestAccess.h"

using namespace Ostrin::RunTime::Boot;
using Json = RecordBinding::Json;
using ostrin::test::BootTestAccess;

namespace {

class ChannelConfigTest : public ::testing::Test {
protected:
    void TearDown() override { BootTestAccess::ForgetChannelConfig(); }
    static const ChannelConfig& Receive(const char* text) {
        BootTestAccess::ReceiveChannelConfig(Json::parse(text));
        const ChannelConfig* config = ChannelInfo::instance().CurConfig();
        if (!config) throw std::logic_error("no configuration bound");
        return *config;
    }
};

TEST_F(ChannelConfigTest, BindsEveryFieldOfAFullConfiguration) {
    const auto& config = Receive(R"({
        "White": true, "CDN": "https://cdn.example/", "resFlag": "cn01", "Notice": "n", "UpdateNotice": "u",
        "PrivateAgreement_1": "p1", "PrivateAgreement_2": "p2", "BiServer": "https://bi.example/r",
        "Params": {"OnAppleSignup": false, "AppleSignupVersion": ["1.0.0", null]},
        "List": {"s1": {"Login": "l1"}, "s2": null, "s3": {"Name": "Three", "Login": "l3", "Gate": "g3"}},
        "Extra": {"ignored": [1, 2]}})");
    EXPECT_TRUE(config.White);
    EXPECT_EQ(config.CDN, "https://cdn.example/");
    EXPECT_EQ(config.resFlag, "cn01");
    EXPECT_EQ(config.Notice, "n");
    EXPECT_EQ(config.UpdateNotice, "u");
    EXPECT_EQ(config.PrivateAgreement_1, "p1");
    EXPECT_EQ(config.PrivateAgreement_2, "p2");
    EXPECT_EQ(config.BiServer, "https://bi.example/r");
    ASSERT_TRUE(config.Params);
    EXPECT_FALSE(config.Params->OnAppleSignup);
    EXPECT_EQ(config.Params->AppleSignupVersion,
              (std::vector<std::optional<std::string>>{"1.0.0", std::nullopt}));
    ASSERT_TRUE(config.List);
    ASSERT_EQ(config.List->size(), 3u);
    EXPECT_FALSE(config.List->at("s1")->Name);  // the record keeps the configuration's own Name
    EXPECT_EQ(config.List->at("s1")->Login, "l1");
    EXPECT_FALSE(config.List->at("s2"));
    EXPECT_EQ(config.List->at("s3")->Gate, "g3");
    EXPECT_EQ(ChannelInfo::instance().GetResFlag(), "cn01");
}

TEST_F(ChannelConfigTest, KeysMatchInAnyCaseAndAbsentFieldsKeepTheirDefaults) {
    const auto& config = Receive(R"({"cdn": "a", "RESFLAG": "f", "CDN": "b", "notice": null, "params": {}})");
    EXPECT_EQ(config.CDN, "b");  // the later key wins
    EXPECT_EQ(config.resFlag, "f");
    EXPECT_FALSE(config.White);
    EXPECT_FALSE(config.Notice);
    EXPECT_FALSE(config.BiServer);
    ASSERT_TRUE(config.Params);
    EXPECT_FALSE(config.Params->AppleSignupVersion);
    // Without a List, or with a null one, the record gets an empty one.
    ASSERT_TRUE(config.List);
    EXPECT_TRUE(config.List->empty());
    EXPECT_TRUE(Receive(R"({"List": null})").List->empty());
    EXPECT_EQ(Receive(R"({"resFlag": null})").resFlag, std::nullopt);
    EXPECT_EQ(ChannelInfo::instance().GetResFlag(), "");
}

TEST_F(ChannelConfigTest, ValuesThatDoNotConvertFailAndLeaveNoConfiguration) {
    Receive(R"({"resFlag": "before"})");
    for (const char* bad : {R"({"CDN": {"a": 1}})", R"({"White": null})", R"({"White": "true"})", R"({"resFlag": 5})",
                            R"({"Params": "on"})", R"({"Params": {"AppleSignupVersion": "1.0"}})",
                            R"({"Params": {"AppleSignupVersion": [1]}})", R"({"List": []})", R"({"List": {"s": 1}})",
                            R"({"List": {"s": {"Gate": []}}})", R"([1])"}) {
        EXPECT_THROW(BootTestAccess::ReceiveChannelConfig(Json::parse(bad)), std::invalid_argument) << bad;
        EXPECT_EQ(ChannelInfo::instance().CurConfig(), nullptr) << bad;
    }
    EXPECT_EQ(ChannelInfo::instance().GetResFlag(), "");
}

TEST_F(ChannelConfigTest, NoConfigurationBeforeALoad) {
    EXPECT_EQ(ChannelInfo::instance().CurConfig(), nullptr);
    EXPECT_EQ(ChannelInfo::instance().GetResFlag(), "");
}

}  // namespace
