/*
 * Writes manifest content with WriteManifest, copies the bytes into a ByteBuffer and hands them to
 * PackageManifest::Parse, whose result holds either a shared manifest or a refusal text. The
 * manifest tests read a small sample back whole, damage it by field or by byte, or use a large
 * generated set to exercise sorting and renumbering. Two shorter groups check the rule for file
 * names and the round trip of a bundle archive. The tests share no state, so each builds its own
 * content.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/assets/BundleArchive.h"
#include "engine/assets/FileNames.h"
#include "engine/assets/PackageManifest.h"

using namespace engine::assets;

namespace {

// Bundles are referred to by their position in c.bundles: ui depends on 0 (code), level on 0 and
// 1. The tests read ui back as bundle 1, so a change to this order or to the file names also
// changes the numbers they expect.
ManifestContent SampleContent() {
    ManifestContent c;
    c.packageName = "DefaultPackage";
    c.packageVersion = "1.2.3.4";
    c.bundles.push_back({"code", "aaaa.bundle", 1000, Sha256{1, 2, 3}, 40, {"code", "boot"}, {}});
    c.bundles.push_back({"ui", "bbbb.bundle", 2000, Sha256{9}, 128, {"boot"}, {0}});
    // A stored offset equal to the file size (33 of 33) is the largest that Parse accepts; the
    // refusal test moves it to 34. This bundle has no tags, so a tag query does not return its
    // asset.
    c.bundles.push_back({"level", "cccc.bundle", 33, Sha256{}, 33, {}, {0, 1}});
    c.assets.push_back({"Assets/code/System.bytes", AssetKind::Bytes, 0});
    c.assets.push_back({"Assets/code/Logic.bytes", AssetKind::Bytes, 0});
    c.assets.push_back({"Assets/ui/root.prefab", AssetKind::Template, 1});
    c.assets.push_back({"Assets/level/one.prefab", AssetKind::Template, 2});
    return c;
}

ByteBuffer ToBuffer(const std::vector<std::uint8_t>& bytes) {
    ByteBuffer buffer(bytes.size());
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes. The truncation test gets here with length 0.
    if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return buffer;
}

// Gives an empty string when the manifest is accepted. No expected text is found in that, so a
// wrongly accepted case fails its check.
std::string RefusalOf(const ManifestContent& content) {
    auto result = PackageManifest::Parse(ToBuffer(WriteManifest(content)));
    return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : "";
}

TEST(ManifestTest, RoundTripKeepsEveryField) {
    auto result = PackageManifest::Parse(ToBuffer(WriteManifest(SampleContent())));
    // The streamed std::get runs just when the assertion fails; on success the variant holds no
    // string and the call would throw.
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const PackageManifest>>(result)) << std::get<std::string>(result);
    // m refers to the manifest owned by the pointer inside result, so result has to outlive it.
    const auto& m = *std::get<0>(result);
    EXPECT_EQ(m.packageName(), "DefaultPackage");
    EXPECT_EQ(m.packageVersion(), "1.2.3.4");
    ASSERT_EQ(m.bundleCount(), 3u);
    ASSERT_EQ(m.assetCount(), 4u);

    const auto ui = m.bundle(1);
    EXPECT_EQ(ui.name, "ui");
    EXPECT_EQ(ui.fileName, "bbbb.bundle");
    EXPECT_EQ(ui.fileSize, 2000u);
    EXPECT_EQ(ui.sha256, (Sha256{9}));
    EXPECT_EQ(ui.storedOffset, 128);
    ASSERT_EQ(ui.tags.size(), 1u);
    EXPECT_EQ(m.tagName(ui.tags[0]), "boot");
    EXPECT_EQ(std::vector(m.bundle(2).dependencies.begin(), m.bundle(2).dependencies.end()),
              (std::vector<std::uint32_t>{0, 1}));

    // Assets come sorted by location: code/Logic, code/System, level/one, ui/root.
    EXPECT_EQ(m.FindAsset("Assets/ui/root.prefab"), 3u);
    EXPECT_EQ(m.asset(3).kind, AssetKind::Template);
    EXPECT_EQ(m.asset(3).bundle, 1u);
    EXPECT_EQ(m.FindAsset("Assets/code/Logic.bytes"), 0u);
    // Lookup needs the full location: leaving out the extension finds nothing.
    EXPECT_FALSE(m.FindAsset("Assets/ui/root"));
    EXPECT_EQ(m.FindBundleByFileName("cccc.bundle"), 2u);
    EXPECT_FALSE(m.FindBundleByFileName("dddd.bundle"));

    // The tag "nothing" is in no bundle. Beside "code" it neither adds assets nor empties the
    // answer; alone it matches none.
    const std::vector<std::string> boot{"boot"}, code{"code", "nothing"}, none{"nothing"};
    // Both code and ui carry "boot", which gives assets 0 and 1 from code and 3 from ui. Asset 2
    // belongs to the untagged level bundle.
    EXPECT_EQ(m.AssetsWithAnyTag(boot), (std::vector<std::uint32_t>{0, 1, 3}));
    EXPECT_EQ(m.AssetsWithAnyTag(code), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_TRUE(m.AssetsWithAnyTag(none).empty());
}

TEST(ManifestTest, WriterSortsAndRenumbersSoEveryEntryIsFound) {
    ManifestContent c;
    // File numbers are 7919 * i % 5000, for example 2919 for i = 1 and 838 for i = 2. 7919 shares
    // no factor with 5000, so the 5000 file names are all different, as Parse demands.
    for (std::uint32_t i = 0; i < 5000; ++i) {
        // Bundle i depends on bundle i-1 and holds asset i; input order is not the sorted order.
        c.bundles.push_back({"b" + std::to_string(i), std::to_string(7919 * i % 5000) + ".bundle", i, {}, 0, {},
                             i ? std::vector<std::uint32_t>{i - 1} : std::vector<std::uint32_t>{}});
        c.assets.push_back({"Assets/a/" + std::to_string(4999 - i) + ".bytes", AssetKind::Bytes, i});
    }
    auto m = std::get<0>(PackageManifest::Parse(ToBuffer(WriteManifest(c))));
    // Sorting may change bundle and asset numbers, so entries are found by location and compared
    // by name. This shows that the asset's bundle number and the dependency were both renumbered
    // along with the bundles.
    for (std::uint32_t i = 0; i < 5000; ++i) {
        const auto asset = m->FindAsset("Assets/a/" + std::to_string(4999 - i) + ".bytes");
        ASSERT_TRUE(asset);
        const auto bundle = m->bundle(m->asset(*asset).bundle);
        ASSERT_EQ(bundle.name, "b" + std::to_string(i));
        ASSERT_EQ(m->FindBundleByFileName(bundle.fileName), bundle.index);
        if (i) {
            ASSERT_EQ(m->bundle(bundle.dependencies[0]).name, "b" + std::to_string(i - 1));
        }
    }
    EXPECT_FALSE(m->FindAsset("Assets/a/5000.bytes"));
    EXPECT_FALSE(m->FindBundleByFileName(""));
}

// Each case makes one change to a fresh sample. The refusal is expected from Parse, so
// WriteManifest has to write such content without complaint.
TEST(ManifestTest, RefusesContentThatBreaksItsRules) {
    struct Case {
        const char* what;
        std::function<void(ManifestContent&)> damage;
        const char* expected;
    };
    // The sample has bundles 0 to 2, which makes 3 the first bad bundle number. The name with a
    // NUL is built with an explicit length, as the literal would otherwise end at "a".
    const Case cases[] = {
        {"parent folder", [](auto& c) { c.bundles[0].fileName = "../aaaa.bundle"; }, "unsafe file name"},
        {"absolute path", [](auto& c) { c.bundles[0].fileName = "/etc/passwd"; }, "unsafe file name"},
        {"separator", [](auto& c) { c.bundles[0].fileName = "sub/aaaa.bundle"; }, "unsafe file name"},
        {"back-slash", [](auto& c) { c.bundles[0].fileName = "sub\\aaaa.bundle"; }, "unsafe file name"},
        {"dot-dot alone", [](auto& c) { c.bundles[0].fileName = ".."; }, "unsafe file name"},
        {"empty name", [](auto& c) { c.bundles[0].fileName = ""; }, "unsafe file name"},
        {"NUL inside", [](auto& c) { c.bundles[0].fileName = std::string("a\0b", 3); }, "unsafe file name"},
        {"duplicate file", [](auto& c) { c.bundles[1].fileName = "aaaa.bundle"; }, "duplicate bundle file name"},
        {"duplicate location", [](auto& c) { c.assets[1].location = c.assets[0].location; }, "duplicate location"},
        {"empty location", [](auto& c) { c.assets[1].location = ""; }, "damaged location"},
        {"asset of no bundle", [](auto& c) { c.assets[0].bundle = 3; }, "bad bundle number"},
        {"unknown asset kind", [](auto& c) { c.assets[0].kind = AssetKind(7); }, "unknown kind"},
        {"self dependency", [](auto& c) { c.bundles[1].dependencies = {1}; }, "bad dependency"},
        {"missing dependency", [](auto& c) { c.bundles[1].dependencies = {9}; }, "bad dependency"},
        {"offset beyond file", [](auto& c) { c.bundles[2].storedOffset = 34; }, "bad stored offset"},
        {"negative offset", [](auto& c) { c.bundles[2].storedOffset = -1; }, "bad stored offset"},
    };
    for (const auto& test : cases) {
        auto content = SampleContent();
        test.damage(content);
        EXPECT_NE(RefusalOf(content).find(test.expected), std::string::npos) << test.what << ": " << RefusalOf(content);
    }
}

TEST(ManifestTest, RefusesEveryTruncationAndSurvivesDamagedBytes) {
    const auto bytes = WriteManifest(SampleContent());
    // Covers each proper prefix, from no bytes up to one byte short of the whole manifest.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        auto result = PackageManifest::Parse(ToBuffer({bytes.begin(), bytes.begin() + std::ptrdiff_t(length)}));
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << "truncated to " << length;
    }
    auto badMagic = bytes;
    badMagic[0] = 'X';
    EXPECT_NE(std::get<std::string>(PackageManifest::Parse(ToBuffer(badMagic))).find("bad magic"), std::string::npos);

    // Random damage must be refused or parsed, never read out of bounds (the sanitizers watch).
    std::mt19937 random(7);
    // The fixed seed repeats the same 3000 damaged manifests on each run, so a failure can be
    // reproduced.
    for (int round = 0; round < 3000; ++round) {
        auto damaged = bytes;
        // Flips may hit the same bit twice and cancel out, so a round does not have to end in a
        // refusal.
        for (int flips = 0; flips < 3; ++flips) {
            damaged[random() % damaged.size()] ^= std::uint8_t(1u << (random() % 8));
        }
        auto result = PackageManifest::Parse(ToBuffer(damaged));
        // A damaged manifest that still parses has every location read and looked up. The results
        // are dropped because the reads are what is tested, not the answers.
        if (auto* m = std::get_if<0>(&result)) {
            for (std::uint32_t a = 0; a < (*m)->assetCount(); ++a) (void)(*m)->FindAsset((*m)->asset(a).location);
        }
    }
}

TEST(FileNameTest, AcceptsOnlyPlainNames) {
    for (const char* good : {"a", "0f3a.bundle", "DefaultPackage_1.2.3.4.manifest", "x-y_z.bin"}) {
        EXPECT_TRUE(IsSafeFileName(good)) << good;
    }
    // Besides separators, this refuses a leading dot or dash, ".." within a name, spaces, colons
    // and letters outside ASCII.
    for (const char* bad : {"", ".", "..", ".hidden", "a/b", "a\\b", "/abs", "a..b", "-rf", "a b", "C:x", "é"}) {
        EXPECT_FALSE(IsSafeFileName(bad)) << bad;
    }
    EXPECT_FALSE(IsSafeFileName(std::string(129, 'a')));
}

TEST(BundleArchiveTest, RoundTripAndDamage) {
    // The middle entry has no bytes, so an empty content must survive as an entry of its own.
    const std::vector<BundleArchiveInput> input{
        {"Assets/a.bytes", AssetKind::Bytes, {1, 2, 3}},
        {"Assets/empty.bytes", AssetKind::Bytes, {}},
        {"Assets/t.prefab", AssetKind::Template, {'{', '}'}},
    };
    const auto bytes = WriteBundleArchive(input);
    auto entries = std::get<0>(ReadBundleArchive(bytes));
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].location, input[i].location);
        EXPECT_EQ(entries[i].kind, input[i].kind);
        EXPECT_EQ(std::vector(entries[i].content.begin(), entries[i].content.end()), input[i].content);
    }
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        auto result = ReadBundleArchive(std::span(bytes).first(length));
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << "truncated to " << length;
    }
}

}  // namespace
