/*
 * Checks how a parsed JSON object becomes the typed channel configuration. The tests hand JSON
 * straight to the binding through BootTestAccess, without a request, and read the outcome from the
 * ChannelInfo singleton. Along the way they pin down key matching, conversions, defaults, exact
 * error texts and the nesting limit that the parser applies before anything is bound. A binding
 * that fails leaves no current configuration behind.
 */
#include <gtest/gtest.h>

#include "Boot/ChannelInfo.h"
#include "boot/BootTestAccess.h"
#include "engine/text/JsonInput.h"
#include "support/EngineTest.h"

using namespace Ostrin::RunTime::Boot;
using Json = RecordBinding::Json;
using ostrin::test::BootTestAccess;

namespace {

class ChannelConfigTest : public ostrin::test::EngineTest {
protected:
    // Binds the text and returns a reference into the singleton's current configuration. The next
    // call binds a new one, so finish reading the returned reference before calling again.
    static const ChannelConfig& Receive(const char* text) {
        BootTestAccess::ReceiveChannelConfig(Json::parse(text));
        const ChannelConfig* config = ChannelInfo::instance().CurConfig();
        // Throws because gtest's ASSERT macros cannot be used in a function that returns a value;
        // the exception still stops the test before a null pointer is dereferenced.
        if (!config) throw std::logic_error("no configuration bound");
        return *config;
    }
};

TEST_F(ChannelConfigTest, BindsEveryFieldOfAFullConfiguration) {
    // "Extra" matches no field of the record and must be passed over without failing the binding.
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
    // A null in the list stays as an empty optional instead of being dropped, so the other
    // versions keep their positions.
    EXPECT_EQ(config.Params->AppleSignupVersion,
              (std::vector<std::optional<std::string>>{"1.0.0", std::nullopt}));
    ASSERT_TRUE(config.List);
    ASSERT_EQ(config.List->size(), 3u);
    EXPECT_FALSE(config.List->at("s1")->Name);  // the record keeps the configuration's own Name
    EXPECT_EQ(config.List->at("s1")->Login, "l1");
    // A null entry keeps its key with nothing behind it, which is why the size above is 3 and not
    // 2. Code that walks the list has to test each entry before using it.
    EXPECT_FALSE(config.List->at("s2"));
    EXPECT_EQ(config.List->at("s3")->Gate, "g3");
    EXPECT_EQ(ChannelInfo::instance().GetResFlag(), "cn01");
}

TEST_F(ChannelConfigTest, KeysMatchInAnyCaseAndAbsentFieldsKeepTheirDefaults) {
    // "cdn" and "CDN" are two different JSON keys that match the same field. With sorted keys
    // "CDN" would come first and "a" would win, so the expected "b" also shows that binding
    // follows document order.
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
    // The record tells an unset flag from an empty one, but the getter answers an empty text for
    // both.
    EXPECT_EQ(ChannelInfo::instance().GetResFlag(), "");
}

TEST_F(ChannelConfigTest, FlagsAndTextsConvertAsRecordBindersDo) {
    struct Case {
        const char* json;
        bool white;
        std::optional<std::string> cdn;
    };
    // Integers other than 0 count as true, -7 included. 18446744073709551615 is 2^64 - 1, the
    // largest unsigned 64-bit value, so a detour through a signed integer or a double would change
    // its digits.
    const Case cases[] = {
        {R"({"White": "true", "CDN": 12})", true, "12"},
        {R"({"White": "FaLsE", "CDN": -3.5})", false, "-3.5"},
        {R"({"White": "TRUE", "CDN": true})", true, "true"},
        {R"({"White": 1, "CDN": false})", true, "false"},
        {R"({"White": 0, "CDN": 18446744073709551615})", false, "18446744073709551615"},
        {R"({"White": -7, "CDN": 1e300})", true, "1e+300"},
        {R"({"White": false, "CDN": null})", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto& config = Receive(c.json);
        EXPECT_EQ(config.White, c.white);
        EXPECT_EQ(config.CDN, c.cdn);
    }
    // The nested records follow the same conversion rules as the top level, including each element
    // of a list of texts.
    const auto& config = Receive(R"({"Params": {"OnAppleSignup": "True", "AppleSignupVersion": [1.5, 2, true, null]},
                                     "List": {"s": {"Name": 7, "Gate": 8080}}})");
    EXPECT_TRUE(config.Params->OnAppleSignup);
    EXPECT_EQ(config.Params->AppleSignupVersion,
              (std::vector<std::optional<std::string>>{"1.5", "2", "true", std::nullopt}));
    EXPECT_EQ(config.List->at("s")->Name, "7");
    EXPECT_EQ(config.List->at("s")->Gate, "8080");
}

TEST_F(ChannelConfigTest, ValuesThatCannotConvertFailNamingTheKeyAndLeaveNoConfiguration) {
    // Binds a valid configuration first, so the null check after the first failing case shows that
    // a failure drops what was held before.
    Receive(R"({"resFlag": "before"})");
    // Errors use the record's spelling of a key, not the received one: "notice" is reported as
    // ChannelConfig.Notice. Flags take integers but no fractions, so 1.0 fails where 1 passes, and
    // texts are not trimmed, so " true" fails. A list entry of the wrong type is named by its key,
    // while a bad field inside an entry is named by the entry's record.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"CDN": {"a": 1}})", "ChannelConfig.CDN: expected a text, got object"},
        {R"({"notice": [1]})", "ChannelConfig.Notice: expected a text, got array"},
        {R"({"White": null})", "ChannelConfig.White: expected true or false, got null"},
        {R"({"White": 1.0})", "ChannelConfig.White: expected true or false, got number"},
        {R"({"White": "yes"})", "ChannelConfig.White: expected true or false, got string"},
        {R"({"White": " true"})", "ChannelConfig.White: expected true or false, got string"},
        {R"({"White": {}})", "ChannelConfig.White: expected true or false, got object"},
        {R"({"White": []})", "ChannelConfig.White: expected true or false, got array"},
        {R"({"Params": "on"})", "ChannelConfig.Params: expected an object, got string"},
        {R"({"Params": {"onapplesignup": 0.5}})", "ChannelParams.OnAppleSignup: expected true or false, got number"},
        {R"({"Params": {"AppleSignupVersion": "1.0"}})", "ChannelParams.AppleSignupVersion: expected a list, got string"},
        {R"({"Params": {"AppleSignupVersion": [[1]]}})", "ChannelParams.AppleSignupVersion: expected a text, got array"},
        {R"({"List": []})", "ChannelConfig.List: expected an object, got array"},
        {R"({"List": {"s": 1}})", "ChannelConfig.List.s: expected an object, got number"},
        {R"({"List": {"s": {"Gate": []}}})", "ChannelServerEntry.Gate: expected a text, got array"},
        {R"([1])", "ChannelConfig: expected an object, got array"},
    };
    for (const auto& [json, error] : cases) {
        SCOPED_TRACE(json);
        try {
            BootTestAccess::ReceiveChannelConfig(Json::parse(json));
            ADD_FAILURE() << "bound";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), error);
        }
        EXPECT_EQ(ChannelInfo::instance().CurConfig(), nullptr);
    }
    EXPECT_EQ(ChannelInfo::instance().GetResFlag(), "");
}

TEST_F(ChannelConfigTest, ADeeplyNestedAnswerIsRefusedBeforeItIsBuilt) {
    // 100,000 nested arrays in 200 KB: walking such a value recursively overflows the stack.
    const std::string deep = R"({"code": 0, "data": {"CDN": )" + std::string(100000, '[') + std::string(100000, ']') + "}}";
    try {
        // The two enclosing objects count as levels too, so the 127th opening bracket is already
        // the first one beyond the limit of 128.
        engine::ParseJsonInput<Json>(deep);
        ADD_FAILURE() << "parsed";
    } catch (const engine::JsonInputError& e) {
        EXPECT_STREQ(e.what(), "JSON nests deeper than 128 levels of arrays and objects");
    }
    // The limit counts arrays and objects alike; a document at the limit parses and binds.
    std::string atLimit = "{\"CDN\": \"c\", \"Extra\": ";
    // The outer object is level 1, so this opens levels 2 up to the limit: arrays on even levels,
    // objects on odd ones. The closing loop runs back down with the same parity, which is what
    // pairs the brackets correctly.
    for (int level = 2; level <= engine::kMaxJsonInputDepth; ++level) atLimit += level % 2 ? "{\"k\": " : "[";
    atLimit += "0";
    for (int level = engine::kMaxJsonInputDepth; level >= 2; --level) atLimit += level % 2 ? "}" : "]";
    atLimit += "}";
    BootTestAccess::ReceiveChannelConfig(engine::ParseJsonInput<Json>(atLimit));
    EXPECT_EQ(ChannelInfo::instance().CurConfig()->CDN, "c");
    // One more array around the same text puts it a single level past the limit.
    EXPECT_THROW(engine::ParseJsonInput<Json>("[" + atLimit + "]"), engine::JsonInputError);
}

TEST_F(ChannelConfigTest, NoConfigurationBeforeALoad) {
    EXPECT_EQ(ChannelInfo::instance().CurConfig(), nullptr);
    EXPECT_EQ(ChannelInfo::instance().GetResFlag(), "");
}

}  // namespace
