#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/build/PackageBuilder.h"
#include "support/EngineTest.h"
#include "support/PackageDoubles.h"

namespace ostrin::test {

// Packs a package with the test doubles: a fixed prefix before every bundle, code files
// stored reversed.
inline engine::assets::PackReport Pack(const std::filesystem::path& assets, const std::string& descriptionJson,
                                       const std::filesystem::path& out, const std::string& version) {
    engine::assets::PackRequest request;
    request.assetFolder = assets;
    request.description = engine::assets::PackDescription::FromJson(descriptionJson);
    request.outputFolder = out;
    request.packageVersion = version;
    request.writer = std::make_shared<FixedPrefixWriter>();
    request.transformCodeFile = ReverseCodeFile;
    return engine::assets::BuildPackage(request);
}

}  // namespace ostrin::test
