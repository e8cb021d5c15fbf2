/*
 * Checks the small parts the boot layer supplies for loading assets: remote addresses, the filler
 * in front of a bundle, and the version record with its JSON form. Encrypt puts random bytes ahead
 * of a file's content and reports how many, while GetFileOffset hands back a stored count
 * unchanged. VersionInfo turns its fields into JSON, number and text forms, and FromJson throws on
 * input that does not fit a field.
 */
#include <gtest/gtest.h>

#include <set>

#include "Boot/BundleEncryptConst.h"
#include "Boot/GameOffsetDecryptor.h"
#include "Boot/OffsetEncryption.h"
#include "Boot/RemoteServices.h"
#include "Boot/VersionInfo.h"
#include "support/EngineTest.h"
#include "engine/core/FileIo.h"

using namespace Ostrin::RunTime::Boot;
using Urls = std::vector<std::string>;

namespace {

TEST(RemoteServicesTest, MainHostFirstAndFallbackOnlyWhenItDiffers) {
    EXPECT_EQ(RemoteServices("http://h/Assets/1.2.3").GetRemoteUrls("a.bundle"), (Urls{"http://h/Assets/1.2.3/a.bundle"}));
    // The file name is appended as it stands, without escaping the space. Two equal hosts give one
    // address, so the same one is not tried twice.
    EXPECT_EQ(RemoteServices("http://a", "http://b").GetRemoteUrls("x y.bin"), (Urls{"http://a/x y.bin", "http://b/x y.bin"}));
    EXPECT_EQ(RemoteServices("http://h", "http://h").GetRemoteUrls("f"), (Urls{"http://h/f"}));
}

TEST(GameOffsetDecryptorTest, AnswersTheStoredOffsetWidened) {
    GameOffsetDecryptor reader;
    engine::assets::BundleReadArgs args{};
    args.storedOffset = 77;
    EXPECT_EQ(reader.GetFileOffset(args), 77);
    // Widening must keep the sign: through an unsigned 32-bit step, -5 would become 4294967291.
    args.storedOffset = -5;
    EXPECT_EQ(reader.GetFileOffset(args), -5);
}

TEST(OffsetEncryptionTest, PrefixesRandomFillerOfEveryAllowedLength) {
    ostrin::test::TempDir dir;
    std::vector<std::uint8_t> content(1000);
    // The values wrap at 256 (37 * 7 = 259 becomes 3) and repeat only after 256 bytes, so content
    // shifted by a few bytes fails the comparison.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = std::uint8_t(i * 7);
    engine::WriteFileBytes(dir / "bundle", content);
    engine::WriteFileBytes(dir / "empty", "");

    OffsetEncryption writer;
    std::set<int> lengths;
    std::set<std::vector<std::uint8_t>> prefixes;
    // Enough rounds to meet every length: if all 97 are equally likely, a given one is missed with
    // a chance of (96/97)^4000, about 1e-18.
    for (int i = 0; i < 4000; ++i) {
        const auto result = writer.Encrypt({"b", (dir / "bundle").string()});
        ASSERT_TRUE(result.encrypted);
        ASSERT_EQ(result.encryptedData.size(), std::size_t(result.offset) + 1000);
        ASSERT_TRUE(std::equal(content.begin(), content.end(), result.encryptedData.begin() + result.offset));
        lengths.insert(result.offset);
        prefixes.emplace(result.encryptedData.begin(), result.encryptedData.begin() + result.offset);
    }
    EXPECT_EQ(*lengths.begin(), BundleEncryptConst::OffsetMin);
    EXPECT_EQ(*lengths.rbegin(), BundleEncryptConst::OffsetMax);
    EXPECT_EQ(lengths.size(), 97u);
    EXPECT_EQ(prefixes.size(), 4000u);  // one generator shared by the calls, never restarted

    // An empty file is no failure and yields filler alone; a missing one throws.
    const auto empty = writer.Encrypt({"e", (dir / "empty").string()});
    EXPECT_EQ(empty.encryptedData.size(), std::size_t(empty.offset));
    EXPECT_THROW(writer.Encrypt({"m", (dir / "missing").string()}), std::runtime_error);
}

TEST(VersionInfoTest, WritesElevenKeysInFieldOrder) {
    EXPECT_EQ(VersionInfo{}.ToJson(),
              R"({"channel":"","resFlag":"","milestoneCode":0,"releaseCode":0,"debugCode":0,"resCode":0,)"
              R"("bundleCode":1,"appUrl":"","apkMD5":"","apkSize":0,"apkDownMode":0})");
    // Unknown keys are skipped, absent ones keep their defaults (bundleCode stays 1), and null
    // leaves a text unset.
    const auto record = VersionInfo::FromJson(
        R"({"extra":[1],"apkSize":157286400,"milestoneCode":1,"releaseCode":2,"debugCode":4,"resCode":7,)"
        R"("appUrl":"game.apk","channel":null})");
    EXPECT_EQ(record.ToJson(),
              R"({"channel":"","resFlag":"","milestoneCode":1,"releaseCode":2,"debugCode":4,"resCode":7,)"
              R"("bundleCode":1,"appUrl":"game.apk","apkMD5":"","apkSize":157286400,"apkDownMode":0})");
    EXPECT_FALSE(record.channel);
    // Compares texts, not records: an unset channel is written as "", so the difference is lost on
    // the way.
    EXPECT_EQ(VersionInfo::FromJson(record.ToJson()).ToJson(), record.ToJson());
}

TEST(VersionInfoTest, VersionNumbersAndTexts) {
    VersionInfo v;
    v.milestoneCode = 1, v.releaseCode = 2, v.debugCode = 3, v.resCode = 9;
    EXPECT_EQ(v.codeVersion(), 1002003);
    EXPECT_EQ(v.codeVersionStr(), "1_2_3");
    EXPECT_EQ(v.codeVersionStr1(), "1.2.3");
    EXPECT_EQ(v.resVersionStr(), "1_2_3_9");
    EXPECT_EQ(v.resVersionStr1(), "1.2.3.9");
    v.milestoneCode = 1, v.releaseCode = 1000, v.debugCode = 0;
    // The parts are summed as 1000000, 1000 and 1 times their values without a limit on each, so
    // 1.1000.0 gives the same number as 2.0.0.
    EXPECT_EQ(v.codeVersion(), 2000000);
    v.milestoneCode = 2148, v.releaseCode = 0, v.debugCode = -1;
    // 2148000000 - 1 exceeds 32 bits and wraps: 2147999999 - 4294967296 = -2146967297.
    EXPECT_EQ(v.codeVersion(), -2146967297);
    EXPECT_EQ(v.codeVersionStr1(), "2148.0.-1");
}

TEST(VersionInfoTest, RefusesTextsThatDoNotFit) {
    // Nothing is converted or cut to fit: a number in quotes, a fraction, and values just outside
    // a field's range, such as 65536 for bundleCode, are all refused.
    for (const char* bad : {"", "null", "[]", "\"text\"", "{", R"({"milestoneCode":"1"})", R"({"resCode":1.5})",
                            R"({"debugCode":2147483648})", R"({"bundleCode":65536})", R"({"bundleCode":-1})",
                            R"({"apkSize":9223372036854775808})", R"({"appUrl":3})"}) {
        EXPECT_THROW(VersionInfo::FromJson(bad), std::invalid_argument) << bad;
    }
    // Deep nesting must end in the same exception instead of using up the stack.
    const std::string deep = R"({"appUrl":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_THROW(VersionInfo::FromJson(deep), std::invalid_argument);
    EXPECT_EQ(VersionInfo::FromJson(R"({"bundleCode":65535,"debugCode":-2147483648})").bundleCode, 65535);
}

}  // namespace
