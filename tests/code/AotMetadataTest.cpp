/*
 * Checks the binary image that carries ahead-of-time metadata for a library, from both sides:
 * BuildAotMetadataImage makes it and AotMetadataStore::Load reads it. Images are built in memory,
 * loaded as they are or after an edit to their bytes, and the answer code is compared together
 * with what the store recorded. A store keeps one record per library name, so tests that expect a
 * particular code start from a fresh store. The builder is held to the same naming rules as the
 * reader.
 */
#include <functional>
#include <limits>

#include "engine/code/AotMetadataStore.h"
#include "engine/code/LibraryName.h"
#include "engine/crypto/Digest.h"
#include "support/EngineTest.h"

using namespace engine;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Payload(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Writes the value with its lowest byte first, whatever the host's byte order: 21 becomes 0x15
// followed by seven zero bytes. The image must reach at least offset + 8.
void PutU64(Bytes& image, std::size_t offset, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) image[offset + i] = std::uint8_t(value >> (8 * i));
}

TEST(AotMetadataTest, AcceptedImageIsRecordedOncePerLibrary) {
    AotMetadataStore store;
    const Bytes system = BuildAotMetadataImage("System", Payload("generic instantiations of System"));
    EXPECT_EQ(store.Load(system, MetadataMode::SuperSet), MetadataLoadCode::Ok);
    // An empty payload is valid; the record then shows a payload size of 0.
    EXPECT_EQ(store.Load(BuildAotMetadataImage("System.Core", {}), MetadataMode::SuperSet), MetadataLoadCode::Ok);
    // Same library again, even with other content: refused, the first stays.
    EXPECT_EQ(store.Load(BuildAotMetadataImage("System", Payload("other")), MetadataMode::SuperSet),
              MetadataLoadCode::AlreadyLoaded);

    EXPECT_TRUE(store.HasMetadata("System"));
    EXPECT_FALSE(store.HasMetadata("mscorlib"));
    const auto records = store.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].library, "System");
    EXPECT_EQ(records[0].payloadSize, 32u);
    // The digest runs over the name and then the payload with nothing between them, so a change to
    // either one shows up as DigestMismatch.
    EXPECT_EQ(records[0].digest, Digest::Hex(DigestKind::SHA256, std::string_view("Systemgeneric instantiations of System")));
    EXPECT_EQ(records[1].library, "System.Core");
    EXPECT_EQ(records[1].payloadSize, 0u);
}

TEST(AotMetadataTest, DamagedImagesAnswerTheirCodeAndAreNotRecorded) {
    const Bytes good = BuildAotMetadataImage("mscorlib", Payload("payload bytes"));
    // The name starts right after the fixed-size header, and the payload follows the name.
    const std::size_t nameAt = kAotMetadataHeaderSize;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        MetadataLoadCode expected;
    };
    // Each edit breaks one thing and leaves the rest consistent, so that the expected code is the
    // one that answers. The empty name shows it: the name length becomes 0 and the payload length
    // grows to all 21 bytes behind the header (8 of name, 13 of payload), otherwise the sizes
    // would disagree first. The largest 64-bit payload length would wrap if added to the other
    // sizes, and must still read as Truncated.
    const Case cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, MetadataLoadCode::Truncated},
        {"other file kind", [](Bytes& b) { b[0] = 0x7f; }, MetadataLoadCode::BadMagic},
        {"header cut", [](Bytes& b) { b.resize(20); }, MetadataLoadCode::Truncated},
        {"newer version", [](Bytes& b) { b[4] = 2; }, MetadataLoadCode::UnsupportedVersion},
        {"payload cut", [](Bytes& b) { b.pop_back(); }, MetadataLoadCode::Truncated},
        {"name longer than the image", [](Bytes& b) { b[6] = 0xff; }, MetadataLoadCode::Truncated},
        {"payload length past any size", [](Bytes& b) { PutU64(b, 8, std::numeric_limits<std::uint64_t>::max()); },
         MetadataLoadCode::Truncated},
        {"bytes after the payload", [](Bytes& b) { b.push_back(0); }, MetadataLoadCode::TrailingBytes},
        {"empty name", [](Bytes& b) { b[6] = 0; PutU64(b, 8, b.size() - kAotMetadataHeaderSize); },
         MetadataLoadCode::BadName},
        {"separator in the name", [nameAt](Bytes& b) { b[nameAt + 2] = '/'; }, MetadataLoadCode::BadName},
        {"name changed", [nameAt](Bytes& b) { b[nameAt] = 'M'; }, MetadataLoadCode::DigestMismatch},
        {"payload changed", [](Bytes& b) { b.back() ^= 1; }, MetadataLoadCode::DigestMismatch},
        {"digest changed", [](Bytes& b) { b[16] ^= 1; }, MetadataLoadCode::DigestMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case damages its own copy and loads it into a new store, so neither an earlier
        // edit nor an earlier record can affect the answer.
        Bytes image = good;
        c.damage(image);
        AotMetadataStore store;
        // Compared as text so that a failure prints the names of the codes.
        EXPECT_EQ(ToString(store.Load(image, MetadataMode::SuperSet)), ToString(c.expected));
        EXPECT_TRUE(store.Records().empty());
    }
}

TEST(AotMetadataTest, BuilderRefusesNamesTheReaderWouldRefuse) {
    for (std::string_view name : {std::string_view(""), std::string_view("../System"), std::string_view("a b")})
        EXPECT_THROW(BuildAotMetadataImage(name, {}), std::invalid_argument) << name;
    // The limit is inclusive: a name of exactly kMaxLibraryNameLength characters builds, one more
    // throws.
    EXPECT_THROW(BuildAotMetadataImage(std::string(kMaxLibraryNameLength + 1, 'a'), {}), std::invalid_argument);
    EXPECT_NO_THROW(BuildAotMetadataImage(std::string(kMaxLibraryNameLength, 'a'), {}));
}

}  // namespace
