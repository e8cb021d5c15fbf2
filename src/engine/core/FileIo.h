#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// An open file descriptor, closed when it goes. Move-only.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Opens a file (close-on-exec is added); throws std::runtime_error naming the file and
// the reason when it cannot.
UniqueFd OpenFile(const std::filesystem::path& path, int flags, unsigned mode = 0644);
// The same, answering an empty descriptor (errno set) instead of throwing.
UniqueFd TryOpenFile(const std::filesystem::path& path, int flags, unsigned mode = 0644);

// Writes all the bytes, retrying short writes; throws std::runtime_error naming `what`.
void WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::string& what);

// The whole file. Throws std::runtime_error naming the file and the reason.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
std::string ReadFileText(const std::filesystem::path& path);
// None when the file is missing or cannot be opened; a failed read still throws.
std::optional<std::vector<std::uint8_t>> TryReadFileBytes(const std::filesystem::path& path);
std::optional<std::string> TryReadFileText(const std::filesystem::path& path);

// Creates or truncates the file and writes the bytes; not atomic (see text/AtomicFile for
// files that must never be seen torn). Throws std::runtime_error naming the file.
void WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);
// Creates the file when missing and adds the bytes at its end (logs, record files).
void AppendFileBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace engine
