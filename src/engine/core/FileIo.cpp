/*
 * Reads and writes whole files through POSIX descriptors and turns failures into exceptions that
 * carry the errno text. Every open goes through TryOpenFile, the readers share ReadAll, and the
 * writers share WriteAll. UniqueFd holds the descriptor meanwhile, so it is closed even when a
 * read or write throws.
 */
#include "engine/core/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace engine {
namespace {

// Takes the reason from errno, so it must be called right after the failing call, before another
// call overwrites it.
std::runtime_error Failure(const char* step, const std::filesystem::path& path) {
    return std::runtime_error(std::string("cannot ") + step + " " + path.string() + ": " + std::strerror(errno));
}

// Reads to the end of the file; the size is a hint (files may grow or shrink meanwhile).
template <class Out>
Out ReadAll(int fd, const std::filesystem::path& path) {
    Out out;
    struct stat info{};
    // A failed fstat or a size of 0 only skips the reservation; the loop below still reads until
    // read() reports the end.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) out.reserve(std::size_t(info.st_size));
    char block[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure("read", path);
        if (n == 0) return out;
        out.insert(out.end(), block, block + n);
    }
}

}  // namespace

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

UniqueFd TryOpenFile(const std::filesystem::path& path, int flags, unsigned mode) {
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode_t(mode));
        // A failed open gives UniqueFd(-1), which tests false, and errno still tells the caller
        // why.
        if (fd >= 0 || errno != EINTR) return UniqueFd(fd);
    }
}

UniqueFd OpenFile(const std::filesystem::path& path, int flags, unsigned mode) {
    UniqueFd fd = TryOpenFile(path, flags, mode);
    if (!fd) throw Failure("open", path);
    return fd;
}

void WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::string& what) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno; EIO gives the message a reason, and throwing keeps the
        // loop from spinning without progress.
        if (n == 0) errno = EIO;
        if (n <= 0) throw std::runtime_error("cannot write " + what + ": " + std::strerror(errno));
        written += std::size_t(n);
    }
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    // The temporary descriptor lives to the end of the full expression, so it stays open
    // throughout ReadAll.
    return ReadAll<std::vector<std::uint8_t>>(OpenFile(path, O_RDONLY).get(), path);
}

std::string ReadFileText(const std::filesystem::path& path) { return ReadAll<std::string>(OpenFile(path, O_RDONLY).get(), path); }

std::optional<std::vector<std::uint8_t>> TryReadFileBytes(const std::filesystem::path& path) {
    UniqueFd fd = TryOpenFile(path, O_RDONLY);
    if (!fd) return std::nullopt;
    return ReadAll<std::vector<std::uint8_t>>(fd.get(), path);
}

std::optional<std::string> TryReadFileText(const std::filesystem::path& path) {
    UniqueFd fd = TryOpenFile(path, O_RDONLY);
    if (!fd) return std::nullopt;
    return ReadAll<std::string>(fd.get(), path);
}

void WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    UniqueFd fd = OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC);
    WriteAll(fd.get(), bytes, path.string());
    // Some file systems report a delayed write error only at close, so the result is checked.
    // release() comes first so that the destructor does not close the same number again.
    if (::close(fd.release()) != 0) throw Failure("close", path);
}

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
    WriteFileBytes(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void AppendFileBytes(const std::filesystem::path& path, std::string_view bytes) {
    UniqueFd fd = OpenFile(path, O_WRONLY | O_CREAT | O_APPEND);
    WriteAll(fd.get(), std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), path.string());
    if (::close(fd.release()) != 0) throw Failure("close", path);
}

}  // namespace engine
