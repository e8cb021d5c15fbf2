
/*
 * Checks hex digests of text and of file contents against known values, including reuse of one
 * digest object and a file that does not exist.
 */
#include "engine/crypto/Digest.h"
#include "support/EngineTest.h"
#include "engine/core/FileIo.h"

using namespace engine;

namespace {

TEST(DigestTest, KnownVectorsForTextBytesAndFiles) {
    // Empty input still has a well-defined digest.
    EXPECT_EQ(Digest::Hex(DigestKind::MD5, std::string_view("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Digest::Hex(DigestKind::MD5, std::string_view("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Digest::Hex(DigestKind::SHA256, std::string_view("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    ostrin::test::TempDir dir;
    engine::WriteFileBytes(dir / "f", std::string_view("abc"));
    Digest shared(DigestKind::MD5);
    EXPECT_EQ(shared.HexOfFile(dir / "f"), "900150983cd24fb0d6963f7d28e17f72");
    // The same answer twice shows that no state from the first file carries over into the second.
    EXPECT_EQ(shared.HexOfFile(dir / "f"), "900150983cd24fb0d6963f7d28e17f72");  // reused object
    EXPECT_THROW(shared.HexOfFile(dir / "missing"), std::runtime_error);
}

}  // namespace
