#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "Boot/VersionInfo.h"
#include "engine/assets/build/PackageBuilder.h"

namespace ostrin::pack {

// A resource package and its version record for the CDN tree, packed as the boot layer
// reads them. ostrin-pack, the tests and the benchmarks all pack through here.
struct BootPackJob {
    std::filesystem::path assets;  // the asset locations are relative to it
    std::string description;       // the pack description (JSON)
    std::filesystem::path cdn;     // root folder of the CDN tree
    std::string resFlag;           // the channel's resource flag; may be empty
    std::string branch = "Release";
    // The build's code version and resource code, and what else the record carries
    // (channel, application package).
    Ostrin::RunTime::Boot::VersionInfo record;
    std::string descriptionSource = "pack description";  // names the description in errors
    std::function<void(const engine::assets::PackRequest::Progress&)> progress;
};

// "m.r.d" into the record's code parts. Throws engine::assets::PackError (subject
// "--code-version") unless the text is three whole numbers of 0 or more, separated by points.
void ParseCodeVersion(std::string_view text, Ostrin::RunTime::Boot::VersionInfo& record);

// The package folder of a job below its CDN root: CdnLayout::AssetsPath.
std::filesystem::path PackageFolder(const BootPackJob& job);

// The builder's request for a job: the package folder, the package version m.r.d.res,
// a random prefix before every bundle (OffsetEncryption) and code files permuted
// (BootUtil::EncryptBytesArray). Throws engine::assets::PackError, the subject the option
// at fault, for a negative code part or resource code, a branch other than Release or
// Debug, or a flag that is no plain name.
engine::assets::PackRequest PackRequestFor(const BootPackJob& job);

// Packs the package, then writes the version record (CdnLayout::VersionRecordPath), last
// and atomically. Refused before anything is written (engine::assets::PackError): a
// version below the one the tree publishes (the record's code version and resource
// code, or the package folder's version), and the published version with other content
// (the package or the record), with a message that says how to publish a new one.
// Packing the published version with the same content writes nothing (`unchanged`).
engine::assets::PackReport Pack(const BootPackJob& job);

}  // namespace ostrin::pack
