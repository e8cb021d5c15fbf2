/*
 * Builds and parses a binary image that carries a library name and a payload. The header holds the
 * magic, then the version at byte 4, the name length at 6, the payload length at 8 and a SHA-256
 * digest at 16; name and payload follow it without a gap. Parsing copies nothing: its result
 * points into the given bytes, which must outlive it.
 */
#include "engine/code/AotMetadataImage.h"

#include <algorithm>
#include <stdexcept>

#include "engine/code/LibraryName.h"
#include "engine/crypto/Digest.h"

namespace engine {

namespace {

constexpr std::size_t kDigestOffset = 16;
constexpr std::size_t kDigestSize = 32;

std::uint64_t ReadLittleEndian(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    // Widened to 64 bits before shifting, as the shift reaches 56. Bytes 30 01 (hex) give 0x30 |
    // 0x01 << 8 = 0x130, or 304. Callers must have checked the size.
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t(bytes[offset + i]) << (8 * i);
    return value;
}

void WriteLittleEndian(std::span<std::uint8_t> out, std::size_t offset, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out[offset + i] = std::uint8_t(value >> (8 * i));
}

// Used for both building and parsing; changing the order of the updates would make existing images
// fail with DigestMismatch.
std::vector<std::uint8_t> ContentDigest(std::string_view library, std::span<const std::uint8_t> payload) {
    Digest digest(DigestKind::SHA256);
    digest.Update(library);
    digest.Update(payload);
    return digest.Finish();
}

}  // namespace

std::string_view ToString(MetadataLoadCode code) {
    switch (code) {
        case MetadataLoadCode::Ok: return "Ok";
        case MetadataLoadCode::Truncated: return "Truncated";
        case MetadataLoadCode::BadMagic: return "BadMagic";
        case MetadataLoadCode::UnsupportedVersion: return "UnsupportedVersion";
        case MetadataLoadCode::BadName: return "BadName";
        case MetadataLoadCode::TrailingBytes: return "TrailingBytes";
        case MetadataLoadCode::DigestMismatch: return "DigestMismatch";
        case MetadataLoadCode::AlreadyLoaded: return "AlreadyLoaded";
    }
    return "Unknown";
}

AotMetadataParse ParseAotMetadataImage(std::span<const std::uint8_t> bytes) {
    const auto fail = [](MetadataLoadCode code) { return AotMetadataParse{code, {}}; };
    // The magic is tested before the full header size, so a short file of another kind answers
    // BadMagic, not Truncated.
    if (bytes.size() < kAotMetadataMagic.size()) return fail(MetadataLoadCode::Truncated);
    if (!std::equal(kAotMetadataMagic.begin(), kAotMetadataMagic.end(), bytes.begin())) return fail(MetadataLoadCode::BadMagic);
    if (bytes.size() < kAotMetadataHeaderSize) return fail(MetadataLoadCode::Truncated);
    if (ReadLittleEndian(bytes, 4, 2) != kAotMetadataVersion) return fail(MetadataLoadCode::UnsupportedVersion);

    const std::size_t nameLength = ReadLittleEndian(bytes, 6, 2);
    const std::uint64_t payloadLength = ReadLittleEndian(bytes, 8, 8);
    const std::size_t rest = bytes.size() - kAotMetadataHeaderSize;
    // Subtracting instead of adding the lengths avoids overflow with a huge payloadLength, and the
    // first test keeps rest - nameLength from wrapping. With rest 100 and a name of 10, a payload
    // length of 91 is Truncated, 89 is TrailingBytes and only 90 passes.
    if (nameLength > rest || payloadLength > rest - nameLength) return fail(MetadataLoadCode::Truncated);
    if (payloadLength < rest - nameLength) return fail(MetadataLoadCode::TrailingBytes);

    const auto nameBytes = bytes.subspan(kAotMetadataHeaderSize, nameLength);
    const std::string_view library(reinterpret_cast<const char*>(nameBytes.data()), nameBytes.size());
    if (!IsValidLibraryName(library)) return fail(MetadataLoadCode::BadName);

    const auto payload = bytes.subspan(kAotMetadataHeaderSize + nameLength);
    const auto digest = bytes.subspan(kDigestOffset, kDigestSize);
    const auto actual = ContentDigest(library, payload);
    // Both ends are given, so a difference in length is a mismatch too.
    if (!std::equal(actual.begin(), actual.end(), digest.begin(), digest.end())) return fail(MetadataLoadCode::DigestMismatch);
    return {MetadataLoadCode::Ok, {library, payload, digest}};
}

std::vector<std::uint8_t> BuildAotMetadataImage(std::string_view library, std::span<const std::uint8_t> payload) {
    if (!IsValidLibraryName(library)) throw std::invalid_argument("metadata image: invalid library name \"" + std::string(library) + "\"");
    std::vector<std::uint8_t> out(kAotMetadataHeaderSize + library.size() + payload.size());
    std::copy(kAotMetadataMagic.begin(), kAotMetadataMagic.end(), out.begin());
    WriteLittleEndian(out, 4, kAotMetadataVersion, 2);
    WriteLittleEndian(out, 6, library.size(), 2);
    WriteLittleEndian(out, 8, payload.size(), 8);
    const auto digest = ContentDigest(library, payload);
    std::copy(digest.begin(), digest.end(), out.begin() + kDigestOffset);
    const auto name = out.begin() + kAotMetadataHeaderSize;
    std::copy(library.begin(), library.end(), name);
    std::copy(payload.begin(), payload.end(), name + std::ptrdiff_t(library.size()));
    return out;
}

}  // namespace engine
