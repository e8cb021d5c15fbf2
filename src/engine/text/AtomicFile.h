#pragma once
#include <filesystem>
#include <string_view>

namespace engine {

// Writes a whole file so that a crash at any point leaves either the old or the new
// content: temp file beside it, flushed to disk, then renamed over it. With a backup
// path, the old file is kept there (renamed) before the new one takes its place.
// Throws std::runtime_error naming the file and the failing step.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         const std::filesystem::path& backup = {});

// Moves a finished file onto path in one step, so that a crash at any point leaves
// either the old file at path or the new one: the file is flushed to disk, then renamed
// over path. Both must lie on one file system. Throws std::runtime_error naming the file
// and the failing step; path is unchanged then.
void ReplaceFileAtomically(const std::filesystem::path& from, const std::filesystem::path& path);

}  // namespace engine
