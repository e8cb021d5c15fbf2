#pragma once
#include <string>
#include <string_view>

namespace engine::assets {

// The files of one package version, on the CDN, in the built-in folder and in the cache:
//   <package>.version                  the latest version text
//   <package>_<version>.check          size and SHA-256 of that version's manifest
//   <package>_<version>.manifest       the manifest
//   <sha256 of the bundle data>.bundle the bundles
std::string VersionFileName(std::string_view package);
std::string ManifestFileName(std::string_view package, std::string_view version);
std::string ManifestCheckFileName(std::string_view package, std::string_view version);

}  // namespace engine::assets
