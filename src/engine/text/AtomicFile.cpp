/*
 * Replaces files by preparing the new content under another name, flushing it and renaming it into
 * place. Both public functions end in RenameInto, which also flushes the folder so that the rename
 * itself lasts. Flushing the data has to come before the rename, or a crash could leave the final
 * name on incomplete content.
 */
#include "engine/text/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/core/FileIo.h"

namespace engine {
namespace {

// Reads errno, so it must be called straight after the step that failed, before another system
// call can overwrite it.
[[noreturn]] void Fail(const std::filesystem::path& path, const char* step) {
    throw std::runtime_error(std::string("cannot ") + step + " " + path.string() + ": " + std::strerror(errno));
}

// A bare file name has an empty parent path, which means the current folder. Failures are ignored,
// because the rename has already taken effect by now.
void SyncFolder(const std::filesystem::path& folder) {
    if (UniqueFd fd = TryOpenFile(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY)) ::fsync(fd.get());
}

// The new copy takes the place of path in one rename, which the folder's flush makes last.
void RenameInto(const std::filesystem::path& from, const std::filesystem::path& path) {
    if (::rename(from.c_str(), path.c_str()) != 0) Fail(path, "rename the new copy to");
    SyncFolder(path.parent_path());
}

}  // namespace

void WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         const std::filesystem::path& backup) {
    std::error_code ec;
    // An error here is not reported at once; if the folder is still missing, creating the temp
    // file fails and names the path.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    const std::filesystem::path temp = path.string() + ".tmp";
    {
        // O_TRUNC discards whatever an interrupted earlier write left in the temp file.
        UniqueFd fd = TryOpenFile(temp, O_WRONLY | O_CREAT | O_TRUNC);
        if (!fd) Fail(temp, "create");
        WriteAll(fd.get(), std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()), temp.string());
        if (::fsync(fd.get()) != 0) Fail(temp, "flush");
    }
    // On a first write there is no old file, so no backup is made. An earlier backup is replaced
    // by the rename.
    if (!backup.empty() && std::filesystem::exists(path) && ::rename(path.c_str(), backup.c_str()) != 0) {
        Fail(backup, "keep the previous copy as");
    }
    RenameInto(temp, path);
}

void ReplaceFileAtomically(const std::filesystem::path& from, const std::filesystem::path& path) {
    {
        UniqueFd fd = TryOpenFile(from, O_RDONLY);
        if (!fd) Fail(from, "open");
        if (::fsync(fd.get()) != 0) Fail(from, "flush");
    }
    RenameInto(from, path);
}

}  // namespace engine
