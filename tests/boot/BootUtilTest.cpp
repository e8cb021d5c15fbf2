/*
 * Checks the boot layer's helpers: size texts, MD5 digests and the file check built on them, the
 * reversible byte permutation, paths, the folder copy and the setting of private fields by name.
 * Tests that touch files use the BootUtilFiles fixture and work mostly inside its temp folder,
 * where Write creates the input and returns its path. The small Asset and Texture classes at the
 * end serve only the reflection test, which must register Texture before it sets a field.
 */
#include <algorithm>
#include <numeric>
#include <set>

#include "Boot/BootUtil.h"
#include "support/EngineTest.h"
#include "engine/core/FileIo.h"

using Ostrin::RunTime::Boot::BootUtil;
using ostrin::test::EngineTest;

namespace {

TEST(BootUtilSize, TextsAroundEveryLimit) {
    // The unit is chosen from the count before rounding, so 1048575 stays in KB although 1023.999
    // prints as 1024.00. GB is the largest unit: 5'000'000'000'000 / 2^30 gives 4656.61.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0Byte"},
        {-5, "-5Byte"},
        {1023, "1023Byte"},
        {1024, "1.00KB"},
        {1152, "1.12KB"},  // exactly 1.125: the tie goes to the even neighbour
        {1153, "1.13KB"},
        {1160, "1.13KB"},  // 1.1328125
        {1536, "1.50KB"},
        {1048575, "1024.00KB"},
        {1048576, "1.00MB"},
        {1572864, "1.50MB"},
        {1073741823, "1024.00MB"},  // the count rounds to 2^30 in single precision
        {1073741824, "1.00GB"},
        {1610612736, "1.50GB"},
        {5'000'000'000'000, "4656.61GB"},
    };
    for (auto [count, text] : cases) EXPECT_EQ(BootUtil::ByteConversionGBMBKB(count), text) << count;
}

class BootUtilFiles : public EngineTest {
protected:
    std::string Write(const std::string& name, const std::string& content) {
        auto path = temp / name;
        ostrin::test::WriteTextFile(path, content);
        return path.string();
    }
};

TEST_F(BootUtilFiles, DigestsOfFilesTextsAndBytesAgree) {
    const std::string abc = "900150983cd24fb0d6963f7d28e17f72";
    const auto file = Write("f.bin", "abc");
    EXPECT_EQ(BootUtil::GetMD5HashFromFile(file), abc);
    // An empty file has a digest like any other and is no error.
    EXPECT_EQ(BootUtil::GetMD5HashFromFile(Write("g.bin", "")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(BootUtil::GetMD5HashFromFile(file), abc);  // the shared digest object starts over each time
    EXPECT_EQ(BootUtil::GetMD5HashFromStr("abc"), abc);
    const std::uint8_t bytes[] = {'a', 'b', 'c'};
    EXPECT_EQ(BootUtil::GetMD5HashFromBytes(bytes), abc);
    // Texts are digested as their UTF-8 bytes.
    const std::string chinese = "资源";
    EXPECT_EQ(BootUtil::GetMD5HashFromStr(chinese), BootUtil::GetMD5HashFromFile(Write("c.txt", chinese)));
}

TEST_F(BootUtilFiles, FileCheckIsExactAndOnlyMissingFilesAnswerFalseQuietly) {
    const auto file = Write("f.bin", "abc");
    EXPECT_TRUE(BootUtil::CheckFileVaild(file, "900150983cd24fb0d6963f7d28e17f72"));
    // The comparison is case-sensitive, so the same digest in capitals does not match.
    EXPECT_FALSE(BootUtil::CheckFileVaild(file, "900150983CD24FB0D6963F7D28E17F72"));
    // An empty expected digest counts as a mismatch, not as a request to skip the check.
    EXPECT_FALSE(BootUtil::CheckFileVaild(file, ""));
    // The expected value is the digest of zero bytes, so a missing file that was treated as empty
    // would wrongly pass.
    EXPECT_FALSE(BootUtil::CheckFileVaild((temp / "missing.bin").string(), "d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_FALSE(BootUtil::CheckFileVaild(temp.path().string(), "d41d8cd98f00b204e9800998ecf8427e"));  // a folder

    // A file that exists but cannot be read: this one refuses reads at offset 0, even to root.
    for (const std::string path : {"/proc/self/mem"}) {
        try {
            BootUtil::CheckFileVaild(path, "");
            ADD_FAILURE() << "no error for " << path;
        } catch (const std::runtime_error& e) {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(std::string(e.what()).rfind("GetMD5HashFromFile() fail,error:", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    // Asked directly for the digest, a missing file is an error; only the file check turns it into
    // false.
    EXPECT_THROW(BootUtil::GetMD5HashFromFile((temp / "missing.bin").string()), std::runtime_error);
}

std::vector<std::uint8_t> Sequence(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    // 131 is odd, so each full block of 256 bytes holds every value once, and i >> 8 shifts the
    // next block by one: index 0 gives 0, index 256 gives 1. Bytes moved by a whole block
    // therefore still show up as misplaced.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
    return bytes;
}

TEST(BootUtilPermutation, RoundTripsBothWaysForEveryKindOfLength) {
    for (std::size_t length : {0u, 1u, 2u, 3u, 6u, 7u, 4096u, 1000001u, (5u << 20) + 3u}) {
        const auto original = Sequence(length);
        auto bytes = original;
        BootUtil::EncryptBytesArray(bytes);
        // With fewer than two bytes there is nothing to rearrange, so the result equals the input.
        if (length >= 2) {
            EXPECT_NE(bytes, original) << length;
        }
        BootUtil::DecryptBytesArray(bytes);
        EXPECT_EQ(bytes, original) << length;

        // The opposite order must cancel out as well, starting from data that was not encrypted.
        BootUtil::DecryptBytesArray(bytes);
        BootUtil::EncryptBytesArray(bytes);
        EXPECT_EQ(bytes, original) << length;
    }
}

TEST(BootUtilPermutation, MovesBytesWithoutChangingThemInAFixedOrder) {
    // The packing tool and the boot driver share this layout: it must never change.
    std::vector<std::uint8_t> bytes{0, 1, 2, 3, 4, 5, 6};
    BootUtil::EncryptBytesArray(bytes);
    // Each value equals its old position, so the result reads as a map: old byte 6 comes first and
    // old byte 0 lands at position 3.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{6, 5, 4, 0, 1, 2, 3}));

    auto large = Sequence(300001);
    BootUtil::EncryptBytesArray(large);
    // Equal sorted copies prove that both hold the same bytes equally often, whatever their order.
    auto sorted = large, expected = Sequence(300001);
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
}

TEST_F(BootUtilFiles, PathsLieInThePersistentFolder) {
    const std::string folder = engine::Application::persistentDataPath().string();
    EXPECT_EQ(BootUtil::GetDataReadOnlyPath(), folder);
    EXPECT_EQ(BootUtil::GetFinAssetPath("a/b.bin"), folder + "/a/b.bin");
    // The local-file address keeps the folder of the first use.
    const std::string www = BootUtil::GetWWWDataPath();
    ASSERT_EQ(www.rfind("file://", 0), 0u);
    EXPECT_TRUE(std::filesystem::path(www.substr(7)).is_absolute()) << www;
    EXPECT_EQ(BootUtil::curPlatformName(), "Android");
}

TEST_F(BootUtilFiles, CopyReplacesTheTargetWithTheTopLevelFilesOfTheSource) {
    Write("src/a.bin", "A");
    Write("src/b.bin", "BB");
    Write("src/sub/c.bin", "C");
    Write("dst/old.bin", "old");
    Write("dst/deep/x.bin", "x");

    BootUtil::CopyAssetsToLocalCDN((temp / "src").string(), (temp / "dst").string());

    // The iterator lists folders too, so a leftover deep or a copied sub would show up among the
    // names.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp / "dst")) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"a.bin", "b.bin"}));
    EXPECT_EQ(engine::ReadFileText(temp / "dst" / "b.bin"), "BB");
    // The logged number counts copied files: a.bin and b.bin, without sub/c.bin.
    EXPECT_EQ(log.Count(engine::LogType::Log, "资源移动完成,共:2个"), 1u);

    EXPECT_THROW(BootUtil::CopyAssetsToLocalCDN((temp / "none").string(), (temp / "dst2").string()),
                 std::filesystem::filesystem_error);
}

TEST_F(BootUtilFiles, CopyRefusesATargetThatOverlapsItsSourceBeforeDeletingAnything) {
    Write("src/a.bin", "A");
    Write("src/sub/b.bin", "B");
    // The link gives the source a second path, so comparing the path texts alone would miss the
    // overlap.
    std::filesystem::create_directory_symlink(temp / "src", temp / "alias");
    const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {
        {temp / "src", temp / "src"},                // the source itself
        {temp / "src", temp / "src/"},               // the same, written differently
        {temp / "src", temp / "src/../src"},
        {temp / "src", temp / "alias"},              // through a link
        {temp / "src", temp / "src/sub"},            // inside the source
        {temp / "src", temp / "src/new/deeper"},     // inside, not there yet
        {temp / "src/sub", temp / "src"},            // holding the source
        {temp / "alias/sub", temp.path()},
    };
    for (const auto& [source, target] : cases) {
        SCOPED_TRACE(source.string() + " -> " + target.string());
        try {
            BootUtil::CopyAssetsToLocalCDN(source.string(), target.string());
            ADD_FAILURE() << "copied";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("overlaps the source"), std::string::npos) << e.what();
        }
        // The copy empties its target first, so an overlap noticed too late would already have
        // deleted these source files.
        EXPECT_TRUE(std::filesystem::exists(temp / "src/a.bin"));
        EXPECT_TRUE(std::filesystem::exists(temp / "src/sub/b.bin"));
    }
    // A refused target is not created either.
    EXPECT_FALSE(std::filesystem::exists(temp / "src/new"));
    EXPECT_EQ(log.Count(engine::LogType::Log, "资源移动完成"), 0u);

    // srcCopy starts with the same letters as src, so the overlap test has to compare whole path
    // components.
    BootUtil::CopyAssetsToLocalCDN((temp / "src").string(), (temp / "srcCopy").string());  // a sibling is fine
    EXPECT_TRUE(std::filesystem::exists(temp / "srcCopy/a.bin"));
}

// Types that reflection knows, each registering itself the way a library does.
class Asset {
public:
    // The virtual destructor makes the class polymorphic, so that typeid on an Asset pointer can
    // yield Texture.
    virtual ~Asset() = default;
    int shown = 0;

protected:
    std::string label_;
};

class Texture : public Asset {
public:
    // Registration is a member because it needs access to the non-public fields. label_ has to be
    // named through Texture: a derived class may not form a pointer to a protected member through
    // its base.
    static void Register() {
        engine::TypeRegistry::Global()
            .Register<Texture>("Tests.Texture", "Tests")
            .Field("label_", &Texture::label_)
            .Field("width_", &Texture::width_);
    }
    int width() const { return width_; }
    const std::string& label() const { return label_; }

private:
    int width_ = 0;
};

class Unregistered {};

TEST(BootUtilReflection, SetsNonPublicFieldsOfTheRunTimeType) {
    // The static initialiser registers the type once per process, even when the test is repeated.
    static const bool registered = (Texture::Register(), true);
    (void)registered;
    Texture texture;
    Asset* asset = &texture;
    BootUtil::SetPrivateFieldValue(asset, "width_", std::any(512));
    // The explicit std::string matters: an any made from the bare literal would hold a const char
    // pointer, not the field's type.
    BootUtil::SetPrivateFieldValue(asset, "label_", std::any(std::string("grass")));
    EXPECT_EQ(texture.width(), 512);
    EXPECT_EQ(texture.label(), "grass");

    // Values are not converted: a double does not fit the int field, nor does an any without a
    // value.
    const std::pair<std::string, std::any> bad[] = {
        {"Width_", std::any(1)},  // names are case-sensitive
        {"shown", std::any(1)},   // public fields are not found
        {"width_", std::any(1.5)},
        {"width_", std::any()},
    };
    for (const auto& [field, value] : bad) {
        EXPECT_THROW(BootUtil::SetPrivateFieldValue(asset, field, value), std::invalid_argument) << field;
    }
    EXPECT_EQ(texture.width(), 512);
    // A null object is reported as an invalid argument, not dereferenced.
    Texture* none = nullptr;
    EXPECT_THROW(BootUtil::SetPrivateFieldValue(none, "width_", std::any(1)), std::invalid_argument);
    Unregistered other;
    EXPECT_THROW(BootUtil::SetPrivateFieldValue(&other, "x", std::any(1)), std::invalid_argument);
}

}  // namespace
