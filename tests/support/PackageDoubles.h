#pragma once
// Stand-ins for the callbacks a resource package is given, so the engine's own tests run
// without the boot layer: addresses below one host, a bundle prefix of known bytes and a
// code-file transform that is easy to undo.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/PackageServices.h"
#include "engine/assets/VerifiedFile.h"

namespace ostrin::test {

// host + "/" + file name, for each host in order (the main host, then fallbacks).
class HostRemote : public engine::assets::IRemoteServices {
public:
    explicit HostRemote(std::vector<std::string> hosts) : hosts_(std::move(hosts)) {}
    explicit HostRemote(std::string host) : hosts_{std::move(host)} {}
    std::vector<std::string> GetRemoteUrls(const std::string& fileName) override {
        std::vector<std::string> urls;
        for (const auto& host : hosts_) urls.push_back(host + "/" + fileName);
        return urls;
    }

private:
    std::vector<std::string> hosts_;
};

// The bundle's data begins at the offset the manifest records.
class StoredOffsetReader : public engine::assets::IBundleOffsetReader {
public:
    std::int64_t GetFileOffset(const engine::assets::BundleReadArgs& args) override { return args.storedOffset; }
};

// Puts kLength bytes of 0xA5 in front of every bundle.
class FixedPrefixWriter : public engine::assets::IBundleWriter {
public:
    static constexpr std::int32_t kLength = 40;
    engine::assets::BundleWriteResult Encrypt(const engine::assets::BundleWriteArgs& args) override {
        auto file = engine::assets::ReadWholeFile(args.filePath);
        const auto& bytes = std::get<engine::assets::ByteBuffer>(file);
        engine::assets::BundleWriteResult result;
        result.encrypted = true;
        result.offset = kLength;
        result.encryptedData.assign(std::size_t(kLength), 0xA5);
        result.encryptedData.insert(result.encryptedData.end(), bytes.data(), bytes.data() + bytes.size());
        return result;
    }
};

// Code files are stored reversed; reversing again restores them.
inline void ReverseCodeFile(std::span<std::uint8_t> bytes) { std::reverse(bytes.begin(), bytes.end()); }

}  // namespace ostrin::test
