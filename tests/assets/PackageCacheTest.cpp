#include <gtest/gtest.h>

#include <cstring>

#include "AssetTestSupport.h"
#include "engine/assets/BundleFiles.h"
#include "engine/assets/BundleRegistry.h"
#include "engine/assets/PackageCache.h"
#include "engine/core/FileIo.h"
#include "engine/crypto/Digest.h"

using namespace engine::assets;
using engine::Task;
namespace fs = std::filesystem;

namespace {

// A manifest of count bundles "<i>.bundle" of i + 1 bytes each, and, when large, long
// names: over a megabyte, so that its digest is taken beside the parse.
std::shared_ptr<const PackageManifest> ManifestOf(std::uint32_t count, bool large = false) {
    ManifestContent content;
    content.packageName = "DefaultPackage";
    content.packageVersion = "1.0.0.1";
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        content.bundles.push_back({"b" + number + (large ? std::string(100, 'n') : ""), number + ".bundle", i + 1,
                                   Sha256{std::uint8_t(i), std::uint8_t(i >> 8)}, 0, {}, {}});
        content.assets.push_back({"Assets/" + number + ".bytes" + (large ? std::string(60, 'l') : ""), AssetKind::Bytes, i});
    }
    const auto bytes = WriteManifest(content);
    ByteBuffer buffer(bytes.size());
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return std::get<0>(PackageManifest::Parse(std::move(buffer)));
}

class PackageCacheTest : public ostrin::test::AssetTest {
protected:
    fs::path root = temp / "cache";
    void WriteBundle(const std::string& name, std::size_t size) {
        fs::create_directories(root / "bundles");
        engine::WriteFileBytes(root / "bundles" / name, std::string(size, 'x'));
    }
    PackageCache::Table Scan() {
        EXPECT_TRUE(PackageCache::MakeFolders(root).ok());
        auto table = PackageCache::Scan(root);
        EXPECT_TRUE(table.ok()) << (table.ok() ? "" : table.error());
        return table.ok() ? table.value() : nullptr;
    }
};

// The index answers for each bundle: a file of its name and size is cached, anything else
// is not; the main thread's changes since the scan count over the scan; and the list of
// what to download is the same whether the walk over the scan ran on a worker or here.
TEST_F(PackageCacheTest, ABundleIsCachedWhenAFileOfItsNameAndSizeIsThere) {
    const auto manifest = ManifestOf(7);
    WriteBundle("00.bundle", 1);                         // cached
    WriteBundle("01.bundle", 5);                         // another size
    fs::create_directories(root / "bundles/02.bundle");  // a folder of the name
    WriteBundle("03.bundle", 4);                         // cached, then dropped
    WriteBundle("05.bundle", 6);                         // cached, then adopted anew at another size
    WriteBundle("zz.bundle", 3);                         // not listed
    WriteBundle(".hidden", 3);                           // no plain name: never part of the index
    PackageCache cache(root);
    cache.SetTable(Scan());
    EXPECT_EQ(cache.table()->size(), 5u);  // the four listed files of the name and zz

    struct Case {
        const char* step;
        std::function<void()> change;
        std::vector<std::uint32_t> missing;
    };
    const std::vector<Case> cases = {
        {"as scanned", [] {}, {1, 2, 4, 6}},
        {"04 adopted", [&] { cache.Add("04.bundle", 5); }, {1, 2, 6}},
        {"03 dropped", [&] { cache.Forget("03.bundle"); }, {1, 2, 3, 6}},
        {"06 adopted at another size", [&] { cache.Add("06.bundle", 1); }, {1, 2, 3, 6}},
        {"05 adopted at another size", [&] { cache.Add("05.bundle", 1); }, {1, 2, 3, 5, 6}},
    };
    const auto fromScan = MissingBundles(*cache.table(), *manifest);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        c.change();
        EXPECT_EQ(cache.Missing(*manifest, nullptr), c.missing);
        EXPECT_EQ(cache.Missing(*manifest, &fromScan), c.missing);
        for (std::uint32_t b = 0; b < manifest->bundleCount(); ++b) {
            const bool missing = std::count(c.missing.begin(), c.missing.end(), b) > 0;
            EXPECT_EQ(cache.Has(manifest->bundle(b)), !missing) << b;
        }
    }
}

// The clean-up's pieces: the files the manifest does not list, the index without them,
// and the partial downloads that only a listed bundle keeps.
TEST_F(PackageCacheTest, CleanUpFindsUnlistedFilesAndKeepsPartialsOfListedBundles) {
    const auto manifest = ManifestOf(3);
    for (const char* name : {"00.bundle", "0a.bundle", "01.bundle", "zz.bundle"}) WriteBundle(name, 1);
    PackageCache cache(root);
    cache.SetTable(Scan());
    cache.Add("yy.bundle", 1);  // adopted since the scan, not listed
    cache.Add("02.bundle", 3);

    const auto table = cache.table();
    const auto unlisted = UnlistedFiles(*table, *manifest);
    std::vector<std::string> names = cache.UnlistedChanges(*manifest);
    for (auto at : unlisted) names.emplace_back(table->name(at));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"0a.bundle", "yy.bundle", "zz.bundle"}));
    cache.Removed(table, std::make_shared<const BundleTable>(table->Without(unlisted)), names);
    EXPECT_EQ(cache.table()->size(), 2u);
    EXPECT_EQ(cache.Missing(*manifest, nullptr), (std::vector<std::uint32_t>{1}));  // 01.bundle has 1 byte, not 2
    for (const char* gone : {"0a.bundle", "yy.bundle", "zz.bundle"}) {
        EXPECT_FALSE(cache.Has({0, "x", gone, 1, {}, 0, {}, {}})) << gone;
    }

    const std::string listed = engine::ToHex(manifest->bundle(2).sha256) + ".part";
    const std::string other = engine::ToHex(Sha256{7, 7, 7}) + ".part";
    for (const std::string& name : {listed, other, std::string("notes.txt"), std::string("zz.part")}) {
        engine::WriteFileBytes(root / "temp" / name, "partial");
    }
    engine::WriteFileBytes(root / "manifests/DefaultPackage_1.0.0.0.manifest", "old");
    engine::WriteFileBytes(root / "manifests/DefaultPackage_1.0.0.1.manifest", "current");
    PackageCache::RemoveStale(root, *manifest, "DefaultPackage_1.0.0.1.manifest");
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(root / "temp")) left.push_back(item.path().filename().string());
    for (const auto& item : fs::directory_iterator(root / "manifests")) left.push_back(item.path().filename().string());
    std::vector<std::string> kept = {"DefaultPackage_1.0.0.1.manifest", listed};
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
}

// Small manifests are digested before they are parsed, large ones beside the parse: either
// way a damaged byte refuses the manifest by its digest, wherever the damage lies (also
// where it breaks the parse), and the intact one loads.
TEST_F(PackageCacheTest, ManifestWithADamagedByteIsRefusedByItsDigestSmallOrLarge) {
    for (const bool large : {false, true}) {
        const auto manifest = ManifestOf(large ? 6000 : 20, large);
        const auto& bytes = manifest->bytes();
        ASSERT_EQ(bytes.size() >= (1u << 20), large);
        ManifestCheck check;
        check.size = bytes.size();
        engine::Digest digest(engine::DigestKind::SHA256);
        digest.Update(bytes.span());
        const auto raw = digest.Finish();
        std::copy(raw.begin(), raw.end(), check.sha256.begin());
        const fs::path path = temp / "DefaultPackage_1.0.0.1.manifest";
        for (const std::size_t at : {std::size_t(0), std::size_t(100), bytes.size() - 1}) {  // magic, a record, a text
            SCOPED_TRACE(std::string(large ? "large" : "small") + " manifest, byte " + std::to_string(at));
            std::string damaged(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            damaged[at] ^= 0x20;
            engine::WriteFileBytes(path, damaged);
            auto read = ReadManifestFile(path, check, "DefaultPackage", "1.0.0.1");
            ASSERT_FALSE(read.ok());
            EXPECT_NE(read.error().find("SHA-256 digest"), std::string::npos) << read.error();
            ByteBuffer buffer(damaged.size());
            std::memcpy(buffer.data(), damaged.data(), damaged.size());
            auto parsed = ParseCheckedManifest(std::move(buffer), check, "DefaultPackage", "1.0.0.1");
            ASSERT_FALSE(parsed.ok());
            EXPECT_NE(parsed.error().find("SHA-256 digest"), std::string::npos) << parsed.error();
        }
        engine::WriteFileBytes(path, bytes.span());
        auto intact = ReadManifestFile(path, check, "DefaultPackage", "1.0.0.1");
        ASSERT_TRUE(intact.ok()) << intact.error();
        EXPECT_EQ(intact.value()->bundleCount(), manifest->bundleCount());
    }
}

// Answers every bundle at once, counting the loads.
class CountingFiles : public PackageFileSystem {
public:
    Task<Outcome<Done>> Initialize() override { co_return Done{}; }
    Task<Outcome<std::string>> RequestVersion(bool, int) override { co_return std::string("1"); }
    Task<Outcome<ManifestPtr>> LoadManifest(std::string, int) override { co_return Outcome<ManifestPtr>::Fail("none"); }
    Task<Outcome<std::shared_ptr<LoadedBundle>>> LoadBundle(ManifestPtr manifest, std::uint32_t bundle) override {
        co_return LoadBundleNow(manifest, bundle);
    }
    Outcome<std::shared_ptr<LoadedBundle>> LoadBundleNow(const ManifestPtr&, std::uint32_t) override {
        ++loads;
        return std::make_shared<LoadedBundle>();
    }
    int loads = 0;
};

// The registry's bookkeeping holds for bundles far apart in a large manifest: each loads
// once, stays while used, and goes when unused.
TEST_F(PackageCacheTest, RegistryKeepsBundlesOfALargeManifestApart) {
    const auto manifest = ManifestOf(9000);
    CountingFiles files;
    OperationSlice slice;
    engine::RoutineHost routines;
    auto registry = std::make_shared<BundleRegistry>(manifest, files, routines, slice, 4, false);
    const std::vector<std::uint32_t> bundles = {0, 4095, 4096, 8999};
    registry->Retain(bundles);
    for (auto b : bundles) ASSERT_TRUE(registry->GetNow(b).ok()) << b;
    for (auto b : bundles) ASSERT_TRUE(registry->GetNow(b).ok()) << b;
    EXPECT_EQ(files.loads, 4);
    EXPECT_EQ(registry->loadedCount(), 4u);
    const std::uint32_t released[] = {4095, 8999};
    registry->Release(released);
    registry->UnloadUnused();
    EXPECT_EQ(registry->loadedCount(), 2u);
    ASSERT_TRUE(registry->GetNow(4096).ok());
    EXPECT_EQ(files.loads, 4);
}

}  // namespace
