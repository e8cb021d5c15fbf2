// ostrin-pack: builds the CDN tree of a resource package from a folder of assets.
//
// Pack description (JSON):
//   {
//     "package": "DefaultPackage",                  optional, this is the default
//     "bundles": [
//       {
//         "name": "code",                           unique within the package
//         "files": ["Assets/GameRes/ui", ...],      asset files, or folders (every file below)
//         "codeFiles": ["Assets/.../Logic.bytes"],  the same, but stored permuted
//         "tags": ["boot"],                         optional
//         "dependencies": ["shared"]                optional, names of other bundles
//       }
//     ]
//   }
// A file's location in the package is its path relative to the asset folder, with '/'
// ("Assets/GameRes/rest/single/code/Assembly-CSharp.bytes"). Files ending in ".prefab"
// are templates (JSON node trees); every other file is a byte file.
//
// Output, for resource flag F, branch B and code version m.r.d, at the paths of
// Boot/CdnLayout.h (the ones the build settings' addresses read):
//   <out>/client/F/Android/B/VersionInfo.json          the version record
//   <out>/client/F/Android/B/Assets/m.r.d/             the package folder:
//       <package>.version, <package>_<version>.check, <package>_<version>.manifest,
//       <digest>.bundle ...
// With an empty flag the paths hold an empty segment, "client//Android/...": on disk the
// folder client/Android, at the address the settings build. The package version is m.r.d.<res code>. Every bundle file gets a random prefix;
// code files are permuted. Run it again on the same output for a new resource code:
// bundles whose data did not change keep their files.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

#include "Boot/BootUtil.h"
#include "Boot/CdnLayout.h"
#include "engine/core/FileIo.h"
#include "pack/BootPack.h"

namespace fs = std::filesystem;
using Ostrin::RunTime::Boot::BootUtil;
using Ostrin::RunTime::Boot::CdnLayout;

namespace {

constexpr const char* kDescriptionHelp = R"(
Pack description (JSON):
  {"package": "DefaultPackage",
   "bundles": [{"name": "code",
                "files": ["Assets/GameRes/ui"],           files or folders below --assets
                "codeFiles": ["Assets/Code/Logic.bytes"],   stored permuted
                "tags": ["boot"], "dependencies": ["shared"]}]}
Locations are paths relative to --assets with '/'; ".prefab" files are templates.
Writes <out>/client/<flag>/Android/<branch>/VersionInfo.json and the package under
<out>/client/<flag>/Android/<branch>/Assets/<code version>/, package version
<code version>.<res code>; an empty flag gives the paths client//Android/..., which
is the folder client/Android. A second run for a new res code reuses unchanged bundles.)";

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"ostrin-pack: builds a resource package and its version record for the CDN"};
    app.footer(kDescriptionHelp);
    std::string assets, description, out, resFlag, branch = "Release", codeVersion, channel, apk;
    int resCode = 0;
    app.add_option("--assets", assets, "folder the asset locations are relative to")->required()->check(CLI::ExistingDirectory);
    app.add_option("--description", description, "pack description (JSON)")->required()->check(CLI::ExistingFile);
    app.add_option("--out", out, "root folder of the CDN tree")->required();
    app.add_option("--res-flag", resFlag, "resource flag of the channel (may be empty)");
    app.add_option("--branch", branch, "CDN branch")->check(CLI::IsMember({"Release", "Debug"}));
    app.add_option("--code-version", codeVersion, "code version m.r.d of the build")->required();
    app.add_option("--res-code", resCode, "resource code: fourth part of the package version");
    app.add_option("--channel", channel, "channel name written into the version record");
    app.add_option("--apk", apk, "application package: its name, MD5 and size go into the version record")
        ->check(CLI::ExistingFile);
    CLI11_PARSE(app, argc, argv);

    try {
        ostrin::pack::BootPackJob job;
        job.assets = assets;
        job.description = engine::ReadFileText(description);
        job.cdn = out;
        job.resFlag = resFlag;
        job.branch = branch;
        ostrin::pack::ParseCodeVersion(codeVersion, job.record);
        job.record.resCode = resCode;
        job.record.resFlag = resFlag;
        if (!channel.empty()) job.record.channel = channel;
        if (!apk.empty()) {
            job.record.appUrl = fs::path(apk).filename().string();
            job.record.apkMD5 = BootUtil::GetMD5HashFromFile(apk);
            job.record.apkSize = std::int64_t(fs::file_size(apk));
        }
        const auto report = ostrin::pack::Pack(job);
        std::cout << "packed " << job.record.resVersionStr1() << ": " << report.bundlesWritten << " bundles written, "
                  << report.bundlesReused << " reused, " << report.assets << " assets, " << report.bytes
                  << " bytes at " << CdnLayout::AssetsPath(job.resFlag, job.branch, job.record.codeVersionStr1())
                  << " below " << out << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
