#include "engine/text/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace engine {
namespace {

[[noreturn]] void Fail(const std::filesystem::path& path, const char* step) {
    throw std::runtime_error(std::string("cannot ") + step + " " + path.string() + ": " + std::strerror(errno));
}

void SyncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

void WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         const std::filesystem::path& backup) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    const std::filesystem::path temp = path.string() + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail(temp, "create");
    for (std::size_t written = 0; written < content.size();) {
        ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            Fail(temp, "write");
        }
        written += std::size_t(n);
    }
    if (::fsync(fd) != 0) {
        ::close(fd);
        Fail(temp, "flush");
    }
    ::close(fd);
    if (!backup.empty() && std::filesystem::exists(path) && ::rename(path.c_str(), backup.c_str()) != 0) {
        Fail(backup, "keep the previous copy as");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) Fail(path, "rename the new copy to");
    SyncFolder(path.parent_path());
}

}  // namespace engine
