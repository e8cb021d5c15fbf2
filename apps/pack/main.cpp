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
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <utility>

#include "Boot/BootUtil.h"
#include "Boot/CdnLayout.h"
#include "engine/core/FileIo.h"
#include "pack/BootPack.h"
#include "toolcli/ToolCli.h"

namespace fs = std::filesystem;
using Ostrin::RunTime::Boot::BootUtil;
using Ostrin::RunTime::Boot::CdnLayout;

namespace {

constexpr const char* kTool = "ostrin-pack";

constexpr const char* kDescriptionHelp = R"(
Pack description (JSON; no other keys):
  {"package": "DefaultPackage",
   "bundles": [{"name": "code",
                "files": ["Assets/GameRes/ui"],           files or folders below --assets
                "codeFiles": ["Assets/Code/Logic.bytes"],   stored permuted
                "tags": ["boot"], "dependencies": ["shared"]}]}
Locations are paths relative to --assets with '/'; ".prefab" files are templates.
Writes <out>/client/<flag>/Android/<branch>/VersionInfo.json and the package under
<out>/client/<flag>/Android/<branch>/Assets/<code version>/, package version
<code version>.<res code>; an empty flag gives the paths client//Android/..., which
is the folder client/Android.
The whole description is checked before anything is written. A published version is
never changed: a new one needs a higher --res-code (or code version), which reuses the
files of unchanged bundles; packing the published version again with the same content
changes nothing. The version file and VersionInfo.json are written last, so a run that
fails or is stopped leaves the published tree as it was.)";

std::string Size(std::uint64_t bytes) { return BootUtil::ByteConversionGBMBKB(std::int64_t(bytes)); }

// Progress on a terminal: one line redrawn in place, at most ten times a second, from
// half a second into the run (small packs finish before it would show).
class ProgressLine {
public:
    ProgressLine() : enabled_(::isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}
    ~ProgressLine() { Clear(); }
    // Takes the line away, before the result is printed.
    void Clear() {
        if (std::exchange(shown_, false)) std::fprintf(stderr, "\r\033[K");
    }
    void Show(const engine::assets::PackRequest::Progress& p) {
        const auto now = Clock::now();
        if (!enabled_ || now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        shown_ = true;
        const int percent = p.totalBytes ? int(p.bytes * 100 / p.totalBytes) : 100;
        std::fprintf(stderr, "\r\033[Kpacking: %zu/%zu files, %s of %s (%d%%)", p.files, p.totalFiles, Size(p.bytes).c_str(),
                     Size(p.totalBytes).c_str(), percent);
        std::fflush(stderr);
    }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_, last_;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"ostrin-pack: builds a resource package and its version record for the CDN"};
    app.footer(kDescriptionHelp);
    std::string assets, description, out, resFlag, branch = "Release", codeVersion, channel, apk;
    int resCode = 0;
    app.add_option("--assets", assets, "folder the asset locations are relative to")->required()->check(CLI::ExistingDirectory);
    app.add_option("--description", description, "pack description (JSON)")->required()->check(CLI::ExistingFile);
    app.add_option("--out", out, "root folder of the CDN tree")->required();
    app.add_option("--res-flag", resFlag, "resource flag of the channel; may be empty")->capture_default_str();
    app.add_option("--branch", branch, "CDN branch: Release or Debug")->capture_default_str()->check(CLI::IsMember({"Release", "Debug"}));
    app.add_option("--code-version", codeVersion, "code version m.r.d of the build")->required();
    app.add_option("--res-code", resCode, "resource code: fourth part of the package version, 0 or more")->capture_default_str();
    app.add_option("--channel", channel, "channel name written into the version record; default: none");
    app.add_option("--apk", apk, "application package: its name, MD5 and size go into the version record; default: none")
        ->check(CLI::ExistingFile);
    if (auto exit = ostrin::toolcli::Parse(app, argc, argv, kTool)) return *exit;

    try {
        ostrin::pack::BootPackJob job;
        job.assets = assets;
        const auto text = engine::TryReadFileText(description);
        if (!text) ostrin::toolcli::Fail(description, "cannot be read");
        job.description = *text;
        job.descriptionSource = description;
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
        ProgressLine progress;
        job.progress = [&progress](const auto& p) { progress.Show(p); };
        const auto report = ostrin::pack::Pack(job);
        progress.Clear();
        const fs::path at = fs::path(out) / CdnLayout::AssetsPath(job.resFlag, job.branch, job.record.codeVersionStr1());
        if (report.unchanged) {
            std::cout << "unchanged: " << job.record.resVersionStr1() << " is published with this content at " << at.string()
                      << "\n";
        } else {
            std::cout << "packed " << job.record.resVersionStr1() << ": " << report.bundlesWritten << " bundles written, "
                      << report.bundlesReused << " reused, " << report.assets << " assets, " << Size(report.bytes) << " at "
                      << at.string() << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        return ostrin::toolcli::Report(kTool, e);
    }
}
