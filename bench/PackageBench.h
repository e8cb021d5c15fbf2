#pragma once
#include <spawn.h>
#include <sys/wait.h>

// Shared by the package benchmarks: a packed package served from loopback, and a host
// package brought to its latest manifest.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.h"
#include "ServerProcess.h"
#include "Boot/CdnLayout.h"
#include "Boot/GameOffsetDecryptor.h"
#include "Boot/RemoteServices.h"
#include "engine/assets/AssetSystem.h"
#include "engine/core/FileIo.h"
#include "engine/core/FrameLoop.h"
#include "pack/BootPack.h"

extern char** environ;

namespace pkgbench {

using namespace benchsupport;

// count asset files of size bytes of noise, one bundle each, packed as ostrin-pack does
// into the CDN tree cdn (code version 1.0.0, resource code 1, empty flag). Answers the
// package folder's path below the CDN root.
inline std::string PackNoise(const fs::path& project, const fs::path& cdn, int count, std::size_t size) {
    std::string description = R"({"bundles": [)";
    std::vector<char> noise(size);
    std::uint64_t state = 88172645463325252ull;
    for (int i = 0; i < count; ++i) {
        for (auto& c : noise) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            c = char(state);
        }
        const std::string location = "Assets/data/" + std::to_string(i) + ".bytes";
        fs::create_directories((project / location).parent_path());
        engine::WriteFileBytes(project / location, std::string_view(noise.data(), size));
        if (i) description += ",";
        description += R"({"name": "b)";
        description += std::to_string(i);
        description += R"(", "files": [")";
        description += location;
        description += R"("]})";
    }
    description += "]}";
    ostrin::pack::BootPackJob job;
    job.assets = project;
    job.description = description;
    job.cdn = cdn;
    ostrin::pack::ParseCodeVersion("1.0.0", job.record);
    job.record.resCode = 1;
    ostrin::pack::Pack(job);
    return Ostrin::RunTime::Boot::CdnLayout::AssetsPath(job.resFlag, job.branch, job.record.codeVersionStr1());
}

// Steps the loop as fast as it goes until the operation is done.
inline void Finish(engine::FrameLoop& loop, const engine::assets::AsyncOperation& operation, const char* what) {
    if (!loop.StepUntil([&] { return operation.IsDone(); }, 1.0 / 60, std::chrono::minutes(5)) || !operation.succeeded()) {
        throw std::runtime_error(std::string(what) + " failed: " + operation.error());
    }
}

inline engine::assets::HostPlayModeParameters HostParameters(const std::string& cdnUrl, const fs::path& cacheRoot) {
    engine::assets::HostPlayModeParameters parameters;
    parameters.autoUnloadBundleWhenUnused = true;
    parameters.cacheFileSystem =
        engine::assets::CacheFileSystemParameters::CreateDefault(std::make_shared<Ostrin::RunTime::Boot::RemoteServices>(cdnUrl));
    parameters.cacheFileSystem.root = cacheRoot;
    parameters.cacheFileSystem.bundleOffsetReader = std::make_shared<Ostrin::RunTime::Boot::GameOffsetDecryptor>();
    parameters.cacheFileSystem.resumeDownloadMinimumSize = 1 << 20;
    parameters.cacheFileSystem.verifyMaxConcurrency = 32;
    return parameters;
}

// The boot's road up to the downloader, as one routine: initialise, latest version,
// its manifest, and the downloader of what the cache lacks.
inline engine::Task<void> BringUpToDate(std::shared_ptr<engine::assets::ResourcePackage> package,
                                        engine::assets::HostPlayModeParameters parameters,
                                        std::shared_ptr<engine::assets::ResourceDownloader>* downloader) {
    auto init = package->InitializeAsync(std::move(parameters));
    co_await *init;
    if (!init->succeeded()) throw std::runtime_error("initialisation failed: " + init->error());
    auto version = package->RequestPackageVersionAsync();
    co_await *version;
    if (!version->succeeded()) throw std::runtime_error("version request failed: " + version->error());
    auto manifest = package->UpdatePackageManifestAsync(version->packageVersion);
    co_await *manifest;
    if (!manifest->succeeded()) throw std::runtime_error("manifest load failed: " + manifest->error());
    *downloader = package->CreateResourceDownloader(10, 3);
}

// curl fetching the files, 10 at a time, into the folder: the reference of the download
// benchmarks. Answers the seconds it took.
inline double DownloadWithCurl(const std::vector<std::string>& urls, const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path config = folder / "curl.config";
    std::string lines;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        lines += "url = \"" + urls[i] + "\"\noutput = \"" + (folder / (std::to_string(i) + ".bin")).string() + "\"\n";
    }
    engine::WriteFileBytes(config, lines);
    std::vector<std::string> args = {"curl", "--parallel", "--parallel-max", "10", "--silent", "--no-progress-meter", "--show-error", "--fail",
                                     "--config", config.string()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) throw std::runtime_error("no curl");
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = Seconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
    return seconds;
}

// The download benchmarks: a package of this many bundles of this size, measured in this
// many rounds against curl (medians: the machine is noisy).
constexpr int kDownloadBundles = 1000;
constexpr std::size_t kDownloadBundleBytes = 200 * 1024;
constexpr int kDownloadRounds = 5;

// The bundle files of a packed package as the server serves them, and their size in MiB.
struct ServedBundles {
    std::vector<std::string> urls;
    double megabytes = 0;
};
inline ServedBundles ListServedBundles(const ServerProcess& server, const fs::path& cdn, const std::string& packagePath) {
    ServedBundles served;
    for (const auto& entry : fs::directory_iterator(cdn / packagePath)) {
        if (entry.path().extension() != ".bundle") continue;
        served.urls.push_back(server.Url("/cdn/" + packagePath + "/" + entry.path().filename().string()));
        served.megabytes += double(entry.file_size()) / (1 << 20);
    }
    return served;
}

// Runs ours and curl's download turn about, the order swapped every round, each after
// clearFolders; answers the MiB/s of each run of ours and of curl's.
template <class Ours>
std::pair<std::vector<double>, std::vector<double>> InterleaveWithCurl(const ServedBundles& served, const fs::path& curlFolder,
                                                                       const std::function<void()>& clearFolders, Ours ours) {
    std::vector<double> oursMiBps, curlMiBps;
    for (int round = 0; round < kDownloadRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            clearFolders();
            if ((turn == 0) == (round % 2 == 0)) {
                oursMiBps.push_back(served.megabytes / ours());
            } else {
                curlMiBps.push_back(served.megabytes / DownloadWithCurl(served.urls, curlFolder));
            }
        }
    }
    return {oursMiBps, curlMiBps};
}

}  // namespace pkgbench
