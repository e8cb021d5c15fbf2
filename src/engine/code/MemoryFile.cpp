/*
 * Creates, fills and seals an anonymous memory file within the constructor, so a constructed
 * object holds its complete content.
 */
#include "engine/code/MemoryFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace engine {

namespace {
[[noreturn]] void ThrowErrno(const std::string& step) {
    throw std::system_error(errno, std::generic_category(), "memory file: " + step);
}
}  // namespace

MemoryFile::MemoryFile(const std::string& name, std::span<const std::uint8_t> content)
    : fd_(::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING)) {
    if (!fd_) ThrowErrno("memfd_create");
    WriteAll(fd_.get(), content, "memory file " + name);
    // Sealing must follow the write, which F_SEAL_WRITE would make fail; F_SEAL_SEAL then keeps
    // the set of seals from changing.
    if (::fcntl(fd_.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) ThrowErrno("seal");
}

std::string MemoryFile::path() const { return "/proc/self/fd/" + std::to_string(fd_.get()); }

}  // namespace engine
