#pragma once
#include <filesystem>
#include <memory>

#include "engine/assets/AsyncGate.h"
#include "engine/assets/BundleFiles.h"
#include "engine/assets/PackageFileSystem.h"

namespace engine::assets {

// Loads bundle files that carry a prefix: the file is checked on a worker (at most
// verifyMaxConcurrency at once), the offset reader is asked on the main thread, the
// assets are decoded on a worker.
class BundleReader {
public:
    BundleReader(FileSystemContext context, std::shared_ptr<IBundleOffsetReader> offsetReader, int verifyMaxConcurrency);

    Task<Outcome<std::shared_ptr<LoadedBundle>>> Load(std::filesystem::path path, ManifestPtr manifest, std::uint32_t bundle);
    Outcome<std::shared_ptr<LoadedBundle>> LoadNow(const std::filesystem::path& path, const BundleEntry& bundle);

private:
    FileSystemContext context_;
    std::shared_ptr<IBundleOffsetReader> offsetReader_;
    AsyncGate verifying_;
};

// Reads a small text file on a worker.
Task<Outcome<std::string>> ReadTextOnWorker(WorkerPool& workers, std::filesystem::path path);

}  // namespace engine::assets
