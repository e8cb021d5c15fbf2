#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class DigestKind { MD5, SHA256 };

// An incremental digest (OpenSSL EVP). One object can digest many inputs in turn:
// Reset starts over without reallocating.
class Digest {
public:
    explicit Digest(DigestKind kind);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;

    DigestKind kind() const { return kind_; }
    std::size_t size() const;  // bytes of the digest

    void Reset();
    void Update(std::span<const std::uint8_t> bytes);
    void Update(std::string_view text);
    // Ends the current input and answers its digest; the object is then reset.
    std::vector<std::uint8_t> Finish();
    std::string FinishHex();

    // Digest of a whole file, read in blocks; throws std::runtime_error naming the file.
    std::string HexOfFile(const std::filesystem::path& path);

    static std::string Hex(DigestKind kind, std::span<const std::uint8_t> bytes);
    static std::string Hex(DigestKind kind, std::string_view text);

private:
    DigestKind kind_;
    struct Context;
    std::unique_ptr<Context> context_;
};

// Lower-case hexadecimal text of bytes.
std::string ToHex(std::span<const std::uint8_t> bytes);

}  // namespace engine
