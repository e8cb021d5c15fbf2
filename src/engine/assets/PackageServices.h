#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/PackageManifest.h"

// The callbacks a package is given. The manager calls them on the main thread only.
namespace engine::assets {

// Download addresses of a file of the package, main host first, then its fallbacks.
class IRemoteServices {
public:
    virtual ~IRemoteServices() = default;
    virtual std::vector<std::string> GetRemoteUrls(const std::string& fileName) = 0;
};

// What the manager knows of a bundle file it is about to read.
struct BundleReadArgs {
    BundleEntry bundle;                      // the bundle's manifest entry
    std::string bundleName;
    std::int32_t storedOffset = 0;           // the offset the manifest records
    std::span<const std::uint8_t> fileData;  // the whole file, already checked
    std::string filePath;
};

// Tells the manager where a bundle's data begins inside its file.
class IBundleOffsetReader {
public:
    virtual ~IBundleOffsetReader() = default;
    virtual std::int64_t GetFileOffset(const BundleReadArgs& args) = 0;
};

// Build side: turns a built bundle file into the file that is published.
struct BundleWriteArgs {
    std::string bundleName;
    std::string filePath;  // the built bundle file
};
struct BundleWriteResult {
    bool encrypted = false;
    std::vector<std::uint8_t> encryptedData;
    std::int32_t offset = 0;  // where the bundle's data begins in encryptedData
};
class IBundleWriter {
public:
    virtual ~IBundleWriter() = default;
    virtual BundleWriteResult Encrypt(const BundleWriteArgs& args) = 0;
};

}  // namespace engine::assets
