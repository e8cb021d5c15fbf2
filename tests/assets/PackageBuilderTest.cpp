/*
 * Packs small asset trees in a temporary folder and checks what the builder publishes: a version
 * file, a manifest with its check file, and the bundle files that the manifest names. The fixture
 * writes the sources under assets, the builder writes to out, and Published and StoredContent read
 * the results back with size and SHA-256 verified. Some tests pack several times into the same
 * output folder, because which files are reused depends on what earlier runs left there. The
 * refusal tests expect a std::runtime_error and compare its text with the reason or path it should
 * give.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "PackFixture.h"
#include "engine/assets/BundleArchive.h"
#include "engine/assets/PackageFileNames.h"
#include "engine/assets/VerifiedFile.h"
#include "support/EngineTest.h"
#include "engine/core/FileIo.h"

using namespace engine::assets;
using ostrin::test::Pack;
using ostrin::test::WriteTextFile;
using ostrin::test::FixedPrefixWriter;

namespace {

constexpr const char* kDescription = R"({"bundles": [
    {"name": "code", "codeFiles": ["Assets/code/Logic.bytes"], "files": ["Assets/code/notes.txt"], "tags": ["code"]},
    {"name": "ui", "files": ["Assets/ui"], "tags": ["boot", "code"], "dependencies": ["code"]}]})";

// GoogleTest creates a new fixture object for each test, so every test starts with its own folder,
// the four source files and nothing published.
class PackageBuilderTest : public ::testing::Test {
protected:
    PackageBuilderTest() {
        WriteTextFile(assets / "Assets/code/Logic.bytes", "logic library bytes");
        WriteTextFile(assets / "Assets/code/notes.txt", "notes");
        WriteTextFile(assets / "Assets/ui/root.prefab", R"({"name": "root"})");
        WriteTextFile(assets / "Assets/ui/sub/icon.bytes", "icon");
    }

    // Follows the chain of trust from the check file: its size and digest verify the manifest
    // file, which is parsed after that. If verification fails, std::get throws and the test fails
    // there.
    std::shared_ptr<const PackageManifest> Published(const std::string& version) {
        auto check = ParseManifestCheck(ReadText(out / ManifestCheckFileName("DefaultPackage", version)));
        EXPECT_TRUE(check);
        auto bytes = ReadVerifiedFile(out / ManifestFileName("DefaultPackage", version), check->size, check->sha256);
        auto parsed = PackageManifest::Parse(std::move(std::get<ByteBuffer>(bytes)));
        return std::get<0>(parsed);
    }
    // Searches by name because a bundle's number in the manifest need not follow the order of the
    // description.
    static BundleEntry Named(const PackageManifest& m, std::string_view name) {
        for (std::uint32_t b = 0; b < m.bundleCount(); ++b) {
            if (m.bundle(b).name == name) return m.bundle(b);
        }
        // ADD_FAILURE records the failure but does not leave the function, so some entry still has
        // to be returned.
        ADD_FAILURE() << "no bundle " << name;
        return m.bundle(0);
    }
    static std::string ReadText(const std::filesystem::path& path) {
        return engine::ReadFileText(path);
    }
    // The asset's content as the bundle file stores it, read through the manifest.
    std::vector<std::uint8_t> StoredContent(const PackageManifest& m, const std::string& location) {
        const auto asset = m.asset(*m.FindAsset(location));
        const auto bundle = m.bundle(asset.bundle);
        // Size and digest cover the whole file, the writer's prefix included, so the file is
        // verified before the prefix is skipped.
        auto file = std::get<ByteBuffer>(ReadVerifiedFile(out / std::string(bundle.fileName), bundle.fileSize, bundle.sha256));
        // The archive begins at storedOffset; reading from byte 0 would take the prefix for
        // archive data.
        auto entries = std::get<0>(ReadBundleArchive(file.span().subspan(std::size_t(bundle.storedOffset))));
        for (const auto& e : entries) {
            // Copied into a vector because the file buffer ends with this function. A code file
            // comes back in its transformed form.
            if (e.location == location) return {e.content.begin(), e.content.end()};
        }
        ADD_FAILURE() << location << " not in its bundle";
        return {};
    }

    // Must stay declared before assets and out: members are initialised in order of declaration,
    // and both paths are built from temp.
    ostrin::test::TempDir temp;
    std::filesystem::path assets = temp / "project";
    std::filesystem::path out = temp / "cdn";
};

TEST_F(PackageBuilderTest, PublishesCheckedManifestAndPrefixedBundles) {
    const auto report = Pack(assets, kDescription, out, "1.0.0.1");
    // The output folder starts empty, so there is nothing to reuse and both bundles are written.
    EXPECT_EQ(report.bundlesWritten, 2u);
    EXPECT_EQ(ReadText(out / "DefaultPackage.version"), "1.0.0.1");

    const auto m = Published("1.0.0.1");
    EXPECT_EQ(m->packageVersion(), "1.0.0.1");
    ASSERT_EQ(m->assetCount(), 4u);
    const auto root = m->asset(*m->FindAsset("Assets/ui/root.prefab"));
    EXPECT_EQ(root.kind, AssetKind::Template);
    EXPECT_EQ(m->bundle(root.bundle).name, "ui");
    EXPECT_EQ(m->asset(*m->FindAsset("Assets/ui/sub/icon.bytes")).kind, AssetKind::Bytes);
    ASSERT_EQ(m->bundle(root.bundle).dependencies.size(), 1u);
    EXPECT_EQ(m->bundle(m->bundle(root.bundle).dependencies[0]).name, "code");
    const std::vector<std::string> boot{"boot"};
    // These are the two files of ui, the one bundle tagged "boot".
    EXPECT_EQ(m->AssetsWithAnyTag(boot).size(), 2u);

    for (std::uint32_t b = 0; b < m->bundleCount(); ++b) {
        EXPECT_EQ(m->bundle(b).storedOffset, FixedPrefixWriter::kLength);
    }
    auto logic = StoredContent(*m, "Assets/code/Logic.bytes");
    EXPECT_NE(std::string(logic.begin(), logic.end()), "logic library bytes");  // stored permuted
    // Applying the transform a second time restores the text, since reversing twice gives the
    // original order.
    ostrin::test::ReverseCodeFile(logic);
    EXPECT_EQ(std::string(logic.begin(), logic.end()), "logic library bytes");
    const auto notes = StoredContent(*m, "Assets/code/notes.txt");
    EXPECT_EQ(std::string(notes.begin(), notes.end()), "notes");  // not a code file
}

TEST_F(PackageBuilderTest, NewVersionKeepsUnchangedBundleFilesAndRepairsDamagedOnes) {
    Pack(assets, kDescription, out, "1.0.0.1");
    const auto first = Published("1.0.0.1");
    const auto codeFile = std::string(Named(*first, "code").fileName);
    const auto uiFile = std::string(Named(*first, "ui").fileName);
    const auto codeBytes = ReadText(out / codeFile);

    // Changes the data of ui alone, so the next run should reuse code and write one bundle.
    WriteTextFile(assets / "Assets/ui/sub/icon.bytes", "new icon");
    auto report = Pack(assets, kDescription, out, "1.0.0.2");
    EXPECT_EQ(report.bundlesReused, 1u);
    EXPECT_EQ(report.bundlesWritten, 1u);
    const auto second = Published("1.0.0.2");
    EXPECT_EQ(Named(*second, "code").fileName, codeFile);
    EXPECT_EQ(Named(*second, "code").storedOffset, Named(*first, "code").storedOffset);
    EXPECT_EQ(ReadText(out / codeFile), codeBytes);
    // Changed data gets a new file name, which lets the old and new ui files lie side by side in
    // the folder.
    EXPECT_NE(Named(*second, "ui").fileName, uiFile);
    EXPECT_TRUE(std::filesystem::exists(out / uiFile));  // clients of the old version still find it
    EXPECT_EQ(ReadText(out / "DefaultPackage.version"), "1.0.0.2");

    // A published file damaged since is written again rather than kept.
    WriteTextFile(out / codeFile, "damaged");
    report = Pack(assets, kDescription, out, "1.0.0.3");
    EXPECT_EQ(report.bundlesReused, 1u);  // the ui bundle of 1.0.0.2
    EXPECT_EQ(report.bundlesWritten, 1u);
    const auto third = Published("1.0.0.3");
    // The damaged file must have been replaced under its old name: the bytes now there have to
    // match the size and digest that the third manifest lists for code.
    EXPECT_TRUE(std::holds_alternative<ByteBuffer>(
        ReadVerifiedFile(out / codeFile, Named(*third, "code").fileSize, Named(*third, "code").sha256)));
}

// A run that fails while writing leaves the published version as it was, and the next
// run publishes; a bundle whose data an older manifest lists keeps that file and prefix
// (clients of the older version still read it), also when the current version dropped it.
TEST_F(PackageBuilderTest, AFailedRunLeavesThePublishedVersionAndListedFilesStay) {
    // A prefix one byte longer at each bundle written, so a file written again differs;
    // it fails after the given number of bundles.
    struct FailingWriter : FixedPrefixWriter {
        // Number of Encrypt calls that may still succeed.
        int left;
        explicit FailingWriter(int calls) : left(calls) {}
        BundleWriteResult Encrypt(const BundleWriteArgs& args) override {
            // Compares before counting down: with left = 1 the first bundle is written and the
            // second throws. With 2, both bundles of the description get through.
            if (left-- == 0) throw std::runtime_error("disk full");
            // Static, so the count runs on across all writers and runs of this test: the first run
            // adds 1 and 2 bytes, the failing run 3, and so on. Bundle data written again
            // therefore never matches its earlier file.
            static int written = 0;
            auto result = FixedPrefixWriter::Encrypt(args);
            result.encryptedData.insert(result.encryptedData.begin(), std::size_t(++written), 0x5A);
            // The extra bytes go in front of everything, so the offset moves by the same amount to
            // keep pointing at the archive.
            result.offset += written;
            return result;
        }
    };
    // Each request gets a new writer, so the allowance of writes starts afresh for every run.
    // Unlike Pack, it sets no code transform.
    auto request = [&](const std::string& description, const std::string& version, int writes) {
        PackRequest r;
        r.assetFolder = assets;
        r.description = PackDescription::FromJson(description);
        r.outputFolder = out;
        r.packageVersion = version;
        r.writer = std::make_shared<FailingWriter>(writes);
        return r;
    };
    BuildPackage(request(kDescription, "1.0.0.1", 2));
    const auto first = Published("1.0.0.1");
    const std::string uiFile(Named(*first, "ui").fileName);
    const std::string uiBytes = ReadText(out / uiFile);

    // Both bundles must change: if one could be reused, the single allowed write would be enough
    // and the run would not fail.
    WriteTextFile(assets / "Assets/code/notes.txt", "new notes");
    WriteTextFile(assets / "Assets/ui/sub/icon.bytes", "new icon");
    EXPECT_THROW(BuildPackage(request(kDescription, "1.0.0.2", 1)), std::runtime_error);
    // The failure comes after one bundle was written. For these checks to hold, the builder must
    // not touch the version file or publish the new manifest before all bundles are written.
    EXPECT_EQ(ReadText(out / "DefaultPackage.version"), "1.0.0.1");
    EXPECT_FALSE(std::filesystem::exists(out / ManifestFileName("DefaultPackage", "1.0.0.2")));

    // Version 2 drops the old ui data; version 3 brings it back: its listed file stays.
    BuildPackage(request(kDescription, "1.0.0.2", 2));
    EXPECT_EQ(ReadText(out / "DefaultPackage.version"), "1.0.0.2");
    WriteTextFile(assets / "Assets/ui/sub/icon.bytes", "icon");
    const auto report = BuildPackage(request(kDescription, "1.0.0.3", 2));
    EXPECT_EQ(report.bundlesReused, 2u);
    // A ui bundle written again would have a longer prefix, so equal bytes prove that the file was
    // kept.
    EXPECT_EQ(ReadText(out / uiFile), uiBytes);
    // The offset has to come from the older manifest, because the current writer would give a
    // different one.
    EXPECT_EQ(Named(*Published("1.0.0.3"), "ui").storedOffset, Named(*first, "ui").storedOffset);
}

TEST_F(PackageBuilderTest, RefusesBadDescriptionsWithTheirReason) {
    WriteTextFile(assets / "Assets/bad.prefab", "{not json");
    // Brackets balance, so this is well-formed JSON and is refused for its depth alone: 200 levels
    // against a limit of 128.
    WriteTextFile(assets / "Assets/deep.prefab", std::string(200, '[') + std::string(200, ']'));
    // Held in a named string because the cases below keep a pointer to its text.
    const std::string deepDescription = R"({"bundles": )" + std::string(200, '[') + std::string(200, ']') + "}";
    // This file exists one level above the asset folder, so "../outside.bytes" must be refused for
    // where it leads and not because it is missing.
    WriteTextFile(temp / "outside.bytes", "outside");
    const std::pair<const char*, const char*> cases[] = {
        {R"({"bundles": [{"name": "a", "files": ["../outside.bytes"]}]})", "not a path inside"},
        {R"({"bundles": [{"name": "a", "files": ["/etc/hostname"]}]})", "not a path inside"},
        {R"({"bundles": [{"name": "a", "files": ["Assets/missing"]}]})", "Assets/missing: no such file or folder"},
        {R"({"bundles": [{"name": "a", "files": ["Assets/ui", "Assets/ui/root.prefab"]}]})", "packed twice"},
        {R"({"bundles": [{"name": "a", "files": ["Assets/bad.prefab"]}]})", "not valid JSON"},
        {R"({"bundles": [{"name": "a", "files": ["Assets/deep.prefab"]}]})", "nests deeper than 128"},
        {deepDescription.c_str(), "pack description: JSON nests deeper than 128"},
        {R"({"bundles": [{"name": "a", "files": ["Assets/ui"], "dependencies": ["b"]}]})", "not another bundle"},
        {R"({"bundles": [{"name": "a", "files": ["Assets/ui"]}, {"name": "a", "files": ["Assets/code"]}]})", "named twice"},
        {R"({"bundles": [{"name": "a"}]})", "holds no files"},
        {R"({"bundles": [{"files": []}]})", "has no name"},
        {R"({"package": "../x", "bundles": []})", "not a plain name"},
        {R"([1])", "not a JSON object"},
    };
    // Pack parses the description inside the try block, so refusals by the parser and by the
    // builder are both caught here. An exception of another type fails the test.
    for (const auto& [description, reason] : cases) {
        try {
            Pack(assets, description, out, "1.0.0.1");
            ADD_FAILURE() << description << " was packed";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << description << ": " << e.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(out / "DefaultPackage.version"));
}

TEST_F(PackageBuilderTest, LinksThatLeaveTheAssetFolderAreRefused) {
    namespace fs = std::filesystem;
    // Lies beside the asset folder, so the links below have existing targets and are refused for
    // leaving the folder, not for being broken.
    WriteTextFile(temp / "secret/key.txt", "secret");
    fs::create_symlink(temp / "secret/key.txt", assets / "Assets/key.txt");
    fs::create_directory_symlink(temp / "secret", assets / "Assets/secrets");
    fs::create_directories(assets / "Assets/nested");
    fs::create_directory_symlink(temp / "secret", assets / "Assets/nested/deep");
    // Pairs a description with the path its refusal must name, which is the link's place in the
    // asset folder rather than its target. The last case walks a tree with three such links and
    // expects key.txt, so the choice cannot be left to the order in which the file system lists
    // entries.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"bundles": [{"name": "a", "files": ["Assets/key.txt"]}]})", "Assets/key.txt: "},
        {R"({"bundles": [{"name": "a", "files": ["Assets/secrets"]}]})", "Assets/secrets: the folder "},
        {R"({"bundles": [{"name": "a", "files": ["Assets/secrets/key.txt"]}]})", "Assets/secrets/key.txt: "},
        {R"({"bundles": [{"name": "a", "files": ["Assets/nested"]}]})", "Assets/nested/deep: "},
        {R"({"bundles": [{"name": "a", "codeFiles": ["Assets"]}]})", "Assets/key.txt: "},
    };
    for (const auto& [description, name] : cases) {
        SCOPED_TRACE(description);
        try {
            Pack(assets, description, out, "1.0.0.1");
            ADD_FAILURE() << "packed";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(name), std::string::npos) << what;
            EXPECT_NE(what.find("leads outside the asset folder"), std::string::npos) << what;
        }
    }
    EXPECT_FALSE(fs::exists(out / "DefaultPackage.version"));

    // A link that stays inside the folder packs, at the link's own location.
    fs::create_symlink(assets / "Assets/code/notes.txt", assets / "Assets/ui/notes-link.txt");
    // Packs Assets/ui alone, so the links that lead outside, which still lie elsewhere under
    // Assets, are not met.
    Pack(assets, R"({"bundles": [{"name": "ui", "files": ["Assets/ui"]}]})", out, "1.0.0.1");
    EXPECT_EQ(StoredContent(*Published("1.0.0.1"), "Assets/ui/notes-link.txt"), std::vector<std::uint8_t>({'n', 'o', 't', 'e', 's'}));
}

TEST_F(PackageBuilderTest, DotEntriesGiveCleanLocations) {
    // Dots appear in the asset folder itself, in a folder entry, in a file entry and in a code
    // file. For example, "Assets/./code/../code/notes.txt" must be stored as
    // "Assets/code/notes.txt".
    Pack(assets / ".", R"({"bundles": [{"name": "ui", "files": ["./Assets/ui/."]},
        {"name": "code", "files": ["Assets/./code/../code/notes.txt"], "codeFiles": ["./Assets/code/Logic.bytes"]}]})",
         out, "1.0.0.1");
    const auto m = Published("1.0.0.1");
    std::vector<std::string> locations;
    for (std::uint32_t a = 0; a < m->assetCount(); ++a) locations.emplace_back(m->asset(a).location);
    // Sorting here keeps the comparison independent of the order of assets in the manifest.
    std::sort(locations.begin(), locations.end());
    EXPECT_EQ(locations, (std::vector<std::string>{"Assets/code/Logic.bytes", "Assets/code/notes.txt",
                                                   "Assets/ui/root.prefab", "Assets/ui/sub/icon.bytes"}));
}

TEST_F(PackageBuilderTest, RefusedNamesAreShortAndEscaped) {
    // Control bytes are shown as \x and two hex digits, while quotes and backslashes stay as they
    // are. The long name is cut to 160 characters, 7 for "Assets/" and 153 of the x's, followed by
    // three dots.
    const std::pair<std::string, std::string> cases[] = {
        {"Assets/\x1b[31mred\nline", R"(Assets/\x1b[31mred\x0aline)"},
        {"Assets/q\"uote\\", R"(Assets/q"uote\)"},
        {"Assets/" + std::string(500, 'x'), "Assets/" + std::string(153, 'x') + "..."},
    };
    for (const auto& [entry, shown] : cases) {
        SCOPED_TRACE(shown);
        // Nested braces become {"bundles": [{"name": "a", "files": [entry]}]}. Building the JSON
        // this way lets dump() escape the quotes, backslashes and control bytes of the entry.
        const nlohmann::json description = {{"bundles", {{{"name", "a"}, {"files", {entry}}}}}};
        try {
            Pack(assets, description.dump(), out, "1.0.0.1");
            ADD_FAILURE() << "packed";
        } catch (const std::runtime_error& e) {
            // Compares the whole message, so a name left uncut or a raw control byte would show.
            EXPECT_EQ(std::string(e.what()), shown + ": no such file or folder in the asset folder");
        }
    }
}

}  // namespace
