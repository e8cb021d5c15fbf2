/*
 * Computes MD5 or SHA-256 over input fed in pieces, on one OpenSSL context that is reused. The
 * constructor and Reset start an input, Update adds to it, and Finish takes the result and starts
 * the next one. HexOfFile and the static Hex functions run that same cycle over a whole file or
 * buffer. A moved-from object has lost its context and must not be fed again until it is assigned
 * to.
 */
#include "engine/crypto/Digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "engine/core/FileIo.h"

namespace engine {

struct Digest::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {
const EVP_MD* Algorithm(DigestKind kind) { return kind == DigestKind::MD5 ? EVP_md5() : EVP_sha256(); }
}  // namespace

Digest::Digest(DigestKind kind) : kind_(kind), context_(std::make_unique<Context>()) {
    // EVP_MD_CTX_new gives null when it cannot allocate, and Reset needs a context.
    if (!context_->ctx) throw std::runtime_error("digest: out of memory");
    Reset();
}
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

std::size_t Digest::size() const { return std::size_t(EVP_MD_get_size(Algorithm(kind_))); }

void Digest::Reset() {
    if (EVP_DigestInit_ex(context_->ctx, Algorithm(kind_), nullptr) != 1) throw std::runtime_error("digest: init failed");
}

void Digest::Update(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size());
}

void Digest::Update(std::string_view text) {
    if (!text.empty()) EVP_DigestUpdate(context_->ctx, text.data(), text.size());
}

std::vector<std::uint8_t> Digest::Finish() {
    // Large enough for any OpenSSL digest, then cut to the real length: 16 bytes for MD5, 32 for
    // SHA-256.
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->ctx, out.data(), &length);
    out.resize(length);
    Reset();
    return out;
}

std::string Digest::FinishHex() { return ToHex(Finish()); }

std::string Digest::HexOfFile(const std::filesystem::path& path) {
    const UniqueFd file = OpenFile(path, O_RDONLY);
    // Drops input left from earlier Update calls, so that the result covers the file alone.
    Reset();
    std::vector<std::uint8_t> block(1 << 20);
    for (;;) {
        const ssize_t n = ::read(file.get(), block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Taken before Reset, whose calls may change errno.
            const std::string reason = std::strerror(errno);
            Reset();
            throw std::runtime_error("cannot read " + path.string() + ": " + reason);
        }
        if (n == 0) return FinishHex();
        // A read may return less than a block, so only the n bytes just read are fed.
        Update(std::span(block.data(), std::size_t(n)));
    }
}

std::string Digest::Hex(DigestKind kind, std::span<const std::uint8_t> bytes) {
    Digest digest(kind);
    digest.Update(bytes);
    return digest.FinishHex();
}

std::string Digest::Hex(DigestKind kind, std::string_view text) {
    Digest digest(kind);
    digest.Update(text);
    return digest.FinishHex();
}

std::string ToHex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The high four bits come first: 0x3c becomes "3c".
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace engine
