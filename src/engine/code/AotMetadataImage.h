#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Supplementary metadata for an ahead-of-time compiled library travels as a checked
// image. Layout, integers little-endian:
//   0  magic "OMDI"
//   4  u16 format version (1)
//   6  u16 length of the library name (1..255)
//   8  u64 length of the payload
//  16  32 bytes: SHA-256 of the library name followed by the payload
//  48  the library name (see IsValidLibraryName)
//  48+name  the payload, which ends the image
inline constexpr std::string_view kAotMetadataMagic = "OMDI";
inline constexpr std::uint16_t kAotMetadataVersion = 1;
inline constexpr std::size_t kAotMetadataHeaderSize = 48;

// How the runtime treats metadata beside the compiled library. The only mode offered:
// the image may describe more than the compiled library holds.
enum class MetadataMode { SuperSet };

// The runtime's answer for one metadata image.
enum class MetadataLoadCode {
    Ok,
    Truncated,           // shorter than its header, name or declared payload
    BadMagic,            // not a metadata image
    UnsupportedVersion,  // a format version this runtime does not read
    BadName,             // empty, too long or with characters outside the allowed set
    TrailingBytes,       // bytes after the declared payload
    DigestMismatch,      // name or payload differ from what the digest covers
    AlreadyLoaded,       // metadata for this library is loaded already
};

// The enumerator's name, for the log ("DigestMismatch").
std::string_view ToString(MetadataLoadCode code);

// A checked image: its library name and payload (views into the image's bytes).
struct AotMetadataImage {
    std::string_view library;
    std::span<const std::uint8_t> payload;
    std::span<const std::uint8_t> digest;  // 32 bytes
};

struct AotMetadataParse {
    MetadataLoadCode code = MetadataLoadCode::Ok;
    AotMetadataImage image;  // valid only when code is Ok
};

// Checks an image's header, sizes and digest; never reads outside bytes.
AotMetadataParse ParseAotMetadataImage(std::span<const std::uint8_t> bytes);

// Writes an image (the build side). Throws std::invalid_argument for a name that
// ParseAotMetadataImage would refuse.
std::vector<std::uint8_t> BuildAotMetadataImage(std::string_view library, std::span<const std::uint8_t> payload);

}  // namespace engine
