/*
 * Reads files with POSIX calls and checks them against an expected size and SHA-256 digest.
 * ReadVerifiedFile returns the content and hashes it during the read, while CheckFile gives just a
 * verdict and keeps one small block in memory. Failures come back as texts: in the variant for
 * readers, as the optional's value for checks, where nullopt means a match. The last functions
 * convert a digest and size to and from one line of text.
 */
#include "engine/assets/VerifiedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "engine/core/FileIo.h"
#include "engine/crypto/Digest.h"

namespace engine::assets {
namespace {

// Uses errno, so it must be called straight after the failing call, before another can change it.
std::string Reason(const std::filesystem::path& path, const char* step) {
    return std::string("cannot ") + step + " " + path.string() + ": " + std::strerror(errno);
}

// Reads the file into one buffer, handing each block to onBlock as it arrives.
template <class OnBlock>
std::variant<ByteBuffer, std::string> ReadBlocks(const std::filesystem::path& path,
                                                 std::optional<std::uint64_t> expectedSize, OnBlock onBlock) {
    const UniqueFd file = TryOpenFile(path, O_RDONLY);
    if (file.get() < 0) return Reason(path, "open");
    struct stat info{};
    if (::fstat(file.get(), &info) != 0) return Reason(path, "inspect");
    const auto size = std::uint64_t(info.st_size);
    // A wrong size is refused before the buffer is allocated or anything is read.
    if (expectedSize && size != *expectedSize) {
        return path.string() + " has " + std::to_string(size) + " bytes, expected " + std::to_string(*expectedSize);
    }
    ByteBuffer buffer(size);
    constexpr std::size_t kBlock = 1 << 20;
    // A read may return less than asked, so the position advances by what arrived. A file of 2.5
    // MiB takes at least three reads, of 1, 1 and 0.5 MiB. An empty file skips the loop and gives
    // an empty buffer.
    for (std::uint64_t at = 0; at < size;) {
        const ssize_t n = ::read(file.get(), buffer.data() + at, std::min<std::uint64_t>(kBlock, size - at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Reason(path, "read");
        // End of file before the noted size means the file got shorter. Growth goes unseen here,
        // since reading stops at that size.
        if (n == 0) return path.string() + " shrank while it was read";
        onBlock(std::span<const std::uint8_t>(buffer.data() + at, std::size_t(n)));
        at += std::uint64_t(n);
    }
    return buffer;
}

// Accepts lowercase digits only; "A" to "F" give -1 like any other character.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> DigestMismatch(const std::filesystem::path& path, Digest& digest, const Sha256& expected) {
    const auto actual = digest.Finish();
    if (std::equal(actual.begin(), actual.end(), expected.begin(), expected.end())) return std::nullopt;
    return path.string() + " has the SHA-256 digest " + ToHex(actual) + ", expected " + ToHex(expected);
}

}  // namespace

std::variant<ByteBuffer, std::string> ReadVerifiedFile(const std::filesystem::path& path, std::uint64_t expectedSize,
                                                       const Sha256& expectedDigest) {
    Digest digest(DigestKind::SHA256);
    auto result = ReadBlocks(path, expectedSize, [&](std::span<const std::uint8_t> block) { digest.Update(block); });
    // A read error is returned as it is; the digest is compared only after the whole file went
    // through it.
    if (std::holds_alternative<ByteBuffer>(result)) {
        if (auto mismatch = DigestMismatch(path, digest, expectedDigest)) return *mismatch;
    }
    return result;
}

std::optional<std::string> CheckFile(const std::filesystem::path& path, std::uint64_t expectedSize,
                                     const Sha256& expectedDigest) {
    const UniqueFd file = TryOpenFile(path, O_RDONLY);
    if (file.get() < 0) return Reason(path, "open");
    struct stat info{};
    if (::fstat(file.get(), &info) != 0) return Reason(path, "inspect");
    if (std::uint64_t(info.st_size) != expectedSize) {
        return path.string() + " has " + std::to_string(info.st_size) + " bytes, expected " + std::to_string(expectedSize);
    }
    Digest digest(DigestKind::SHA256);
    // One block is reused for the whole file, so memory use does not grow with file size.
    std::vector<std::uint8_t> block(256 * 1024);
    for (;;) {
        const ssize_t n = ::read(file.get(), block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Reason(path, "read");
        // Reads to the actual end, so bytes appended after the size check also enter the digest.
        if (n == 0) break;
        digest.Update(std::span<const std::uint8_t>(block.data(), std::size_t(n)));
    }
    return DigestMismatch(path, digest, expectedDigest);
}

std::variant<ByteBuffer, std::string> ReadFileOfSize(const std::filesystem::path& path, std::uint64_t expectedSize) {
    return ReadBlocks(path, expectedSize, [](std::span<const std::uint8_t>) {});
}

std::variant<ByteBuffer, std::string> ReadWholeFile(const std::filesystem::path& path) {
    return ReadBlocks(path, std::nullopt, [](std::span<const std::uint8_t>) {});
}

std::optional<Sha256> ParseSha256Hex(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    Sha256 out{};
    for (std::size_t i = 0; i < 32; ++i) {
        const int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // Two digits make one byte: "a3" gives 10 * 16 + 3 = 163.
        out[i] = std::uint8_t(hi * 16 + lo);
    }
    return out;
}

std::string FormatManifestCheck(const ManifestCheck& check) {
    return ToHex(check.sha256) + " " + std::to_string(check.size) + "\n";
}

std::optional<ManifestCheck> ParseManifestCheck(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    // The shortest valid text has 66 characters: 64 for the digest, a space at index 64 and one
    // digit of the size.
    if (text.size() < 66 || text[64] != ' ') return std::nullopt;
    ManifestCheck check;
    auto digest = ParseSha256Hex(text.substr(0, 64));
    if (!digest) return std::nullopt;
    check.sha256 = *digest;
    const auto number = text.substr(65);
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), check.size);
    // The number must fill the rest of the text, so "12x" is refused, as is a value too large for
    // the size field.
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return check;
}

}  // namespace engine::assets
