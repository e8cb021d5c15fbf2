// The package downloader fetching 1000 bundles of 200 KiB, 10 at a time, digests checked,
// while the frame loop runs at 60 frames a second; beside curl fetching the same files
// (without digests) in the same run, turn about. Prints pkg.download_1000 (MiB/s against
// curl's) and pkg.max_frame (the longest frame while our downloads ran, against 25 ms).
#include <cstdio>

#include "PackageBench.h"
#include "engine/core/Log.h"
#include "engine/core/FileIo.h"
#include "loopback/LoopbackServer.h"

using namespace pkgbench;

namespace {

constexpr int kBundles = 1000;
constexpr std::size_t kBundleBytes = 200 * 1024;
constexpr int kRounds = 3;
constexpr double kFrameBudgetMs = 25;

struct OurRun {
    double seconds;
    double maxFrameMs;
};

OurRun DownloadWithPackage(const std::string& cdnUrl, const fs::path& cacheRoot) {
    engine::FrameLoop loop(engine::FrameLoop::ClockMode::RealTime);
    engine::assets::AssetSystem::Initialize();
    engine::assets::AssetSystem::SetOperationSystemMaxTimeSlice(std::chrono::milliseconds(20));
    auto package = engine::assets::AssetSystem::CreatePackage("DefaultPackage");
    std::shared_ptr<engine::assets::ResourceDownloader> downloader;
    auto prepare = BringUpToDate(package, HostParameters(cdnUrl, cacheRoot), &downloader);
    if (!loop.StepUntil([&] { return prepare.IsCompleted(); }, 1.0 / 60, std::chrono::minutes(1))) {
        throw std::runtime_error("the package did not come up");
    }
    prepare.Result();
    if (downloader->totalDownloadCount() != kBundles) throw std::runtime_error("unexpected download count");

    loop.AddSystem(engine::FrameOrder::EndOfFrame, [&] {
        if (downloader->IsDone()) loop.Quit();
    });
    const auto start = Clock::now();
    downloader->BeginDownload();
    loop.ResetMaxFrameDuration();
    loop.Run(60);
    OurRun run{Seconds(Clock::now() - start), loop.maxFrameDuration() * 1000};
    if (!downloader->succeeded()) throw std::runtime_error("download failed: " + downloader->error());
    engine::assets::AssetSystem::Destroy();
    return run;
}

}  // namespace

int main() {
    try {
        engine::Log::SetConsoleEnabled(false);
        WorkFolder work("pkg-download");
        const std::string packagePath = PackNoise(work.path() / "project", work.path() / "cdn", kBundles, kBundleBytes);
        ostrin::loopback::LoopbackServer server;
        server.ServeFolder("/cdn", work.path() / "cdn");

        std::vector<std::string> urls;
        double megabytes = 0;
        for (const auto& entry : fs::directory_iterator(work.path() / "cdn" / packagePath)) {
            if (entry.path().extension() != ".bundle") continue;
            urls.push_back(server.Url("/cdn/" + packagePath + "/" + entry.path().filename().string()));
            megabytes += double(entry.file_size()) / (1 << 20);
        }

        std::vector<double> ours, curl;
        double maxFrameMs = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                fs::remove_all(work.path() / "cache");
                fs::remove_all(work.path() / "curl");
                if ((turn == 0) == (round % 2 == 0)) {
                    const auto run = DownloadWithPackage(server.Url("/cdn/" + packagePath), work.path() / "cache");
                    ours.push_back(megabytes / run.seconds);
                    maxFrameMs = std::max(maxFrameMs, run.maxFrameMs);
                } else {
                    curl.push_back(megabytes / DownloadWithCurl(urls, work.path() / "curl"));
                }
            }
        }
        PrintBench("pkg.download_1000", Median(ours), "MiB/s", Median(curl));
        PrintBench("pkg.max_frame", maxFrameMs, "ms", kFrameBudgetMs);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pkg_download: %s\n", e.what());
        return 1;
    }
}
