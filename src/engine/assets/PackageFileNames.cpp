/*
 * Joins the parts unchanged, so package main with version 1.2 gives main.version,
 * main_1.2.manifest and main_1.2.check.
 */
#include "engine/assets/PackageFileNames.h"

namespace engine::assets {

std::string VersionFileName(std::string_view package) { return std::string(package) + ".version"; }

std::string ManifestFileName(std::string_view package, std::string_view version) {
    return std::string(package) + "_" + std::string(version) + ".manifest";
}

std::string ManifestCheckFileName(std::string_view package, std::string_view version) {
    return std::string(package) + "_" + std::string(version) + ".check";
}

}  // namespace engine::assets
