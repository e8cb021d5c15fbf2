#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/assets/ByteBuffer.h"
#include "engine/assets/PackageManifest.h"

namespace engine::assets {

// Reads a whole file and checks it against the size and SHA-256 digest it must have,
// digesting each block right after reading it. Answers the bytes only when both match,
// otherwise the reason, naming the file.
std::variant<ByteBuffer, std::string> ReadVerifiedFile(const std::filesystem::path& path, std::uint64_t expectedSize,
                                                       const Sha256& expectedDigest);

// Checks a file against its size and SHA-256 digest without keeping its bytes; answers
// why it does not match, or none.
std::optional<std::string> CheckFile(const std::filesystem::path& path, std::uint64_t expectedSize,
                                     const Sha256& expectedDigest);

// Reads a whole file that must have this size, without a digest (the caller takes it).
std::variant<ByteBuffer, std::string> ReadFileOfSize(const std::filesystem::path& path, std::uint64_t expectedSize);

// Reads a whole file without a check (files whose digest nobody knows beforehand).
std::variant<ByteBuffer, std::string> ReadWholeFile(const std::filesystem::path& path);

std::optional<Sha256> ParseSha256Hex(std::string_view hex);

// The check record of a manifest, published beside it: "<sha256 hex> <size>\n".
struct ManifestCheck {
    Sha256 sha256{};
    std::uint64_t size = 0;
};
std::string FormatManifestCheck(const ManifestCheck& check);
std::optional<ManifestCheck> ParseManifestCheck(std::string_view text);

}  // namespace engine::assets
