#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Boot/BootUtil.h"
#include "Boot/OffsetEncryption.h"
#include "engine/assets/build/PackageBuilder.h"

namespace ostrin::test {

inline void WriteTextFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Packs a package the way ostrin-pack does: random prefixes, code files permuted.
inline engine::assets::PackReport Pack(const std::filesystem::path& assets, const std::string& descriptionJson,
                                       const std::filesystem::path& out, const std::string& version) {
    Ostrin::RunTime::Boot::OffsetEncryption writer;
    engine::assets::PackRequest request;
    request.assetFolder = assets;
    request.description = engine::assets::PackDescription::FromJson(descriptionJson);
    request.outputFolder = out;
    request.packageVersion = version;
    request.writer = &writer;
    request.transformCodeFile = [](std::span<std::uint8_t> b) { Ostrin::RunTime::Boot::BootUtil::EncryptBytesArray(b); };
    return engine::assets::BuildPackage(request);
}

}  // namespace ostrin::test
