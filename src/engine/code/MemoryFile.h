#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace engine {

// An anonymous file in memory (memfd): filled once, then sealed so that its content
// can no longer change, and opened by others through its /proc path. Closes on
// destruction. Throws std::system_error naming the failing step.
class MemoryFile {
public:
    MemoryFile(const std::string& name, std::span<const std::uint8_t> content);
    ~MemoryFile();
    MemoryFile(MemoryFile&& other) noexcept;
    MemoryFile& operator=(MemoryFile&&) = delete;
    MemoryFile(const MemoryFile&) = delete;

    int fd() const { return fd_; }
    std::string path() const;  // "/proc/self/fd/N"

private:
    int fd_ = -1;
};

}  // namespace engine
