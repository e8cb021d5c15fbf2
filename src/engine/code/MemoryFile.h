#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "engine/core/FileIo.h"

namespace engine {

// An anonymous file in memory (memfd): filled once, then sealed so that its content
// can no longer change, and opened by others through its /proc path. Closes on
// destruction. Throws std::runtime_error (std::system_error for the memfd calls) naming
// the failing step.
class MemoryFile {
public:
    MemoryFile(const std::string& name, std::span<const std::uint8_t> content);
    MemoryFile(MemoryFile&& other) noexcept = default;
    MemoryFile& operator=(MemoryFile&&) = delete;

    int fd() const { return fd_.get(); }
    std::string path() const;  // "/proc/self/fd/N"

private:
    UniqueFd fd_;
};

}  // namespace engine
