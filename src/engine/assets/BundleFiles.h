#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "engine/assets/ByteBuffer.h"
#include "engine/assets/Outcome.h"
#include "engine/assets/PackageFileSystem.h"
#include "engine/assets/PackageServices.h"
#include "engine/assets/VerifiedFile.h"

// The steps of reading package files, shared by the file systems. Those marked "any
// thread" touch no shared state; the offset step calls the package's callback and so
// runs on the main thread.
namespace engine::assets {

// Any thread: the bundle's file, refused unless its size and digest match the manifest.
Outcome<std::shared_ptr<ByteBuffer>> ReadBundleFile(const std::filesystem::path& path, const BundleEntry& bundle);

// Main thread: where the bundle's data begins, from the bundle-offset reader (0 without
// one), checked against the file's size.
Outcome<std::size_t> BundleDataOffset(IBundleOffsetReader* reader, const BundleEntry& bundle, const ByteBuffer& file,
                                      const std::filesystem::path& path);

// Any thread: decodes every asset of the bundle data that begins at offset.
Outcome<std::shared_ptr<LoadedBundle>> DecodeBundle(const ByteBuffer& file, std::size_t offset, const BundleEntry& bundle);

// Any thread: a manifest file, checked against its check record, parsed, and refused
// unless it is the manifest of that package and version.
Outcome<ManifestPtr> ReadManifestFile(const std::filesystem::path& path, const ManifestCheck& check,
                                      std::string_view package, std::string_view version);
// Any thread: manifest bytes already in memory, with the same checks.
Outcome<ManifestPtr> ParseCheckedManifest(ByteBuffer bytes, const ManifestCheck& check, std::string_view package,
                                          std::string_view version);

// A version text as a version file holds it: trailing line end removed, refused unless
// it can name files.
Outcome<std::string> ParseVersionText(std::string_view text, std::string_view package);

}  // namespace engine::assets
