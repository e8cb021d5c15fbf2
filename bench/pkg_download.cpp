// The package downloader fetching 1000 bundles of 200 KiB, 10 at a time, digests checked,
// while the frame loop runs at 60 frames a second; beside curl fetching the same files
// (without digests) in the same run, turn about. Prints pkg.download_1000 (MiB/s against
// curl's) and pkg.max_frame (the longest frame while our downloads ran, against 5 ms: the
// package manager alone must leave the frame nearly whole to the game).
#include <cstdio>

#include "PackageBench.h"
#include "engine/core/Log.h"
#include "engine/core/FileIo.h"

using namespace pkgbench;

namespace {

constexpr double kFrameBudgetMs = 5;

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
    if (downloader->totalDownloadCount() != kDownloadBundles) throw std::runtime_error("unexpected download count");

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
        WorkFolder work("pkg-download");
        // Fork before this process starts any thread of its own.
        ServerProcess server("/cdn", work.path() / "cdn");
        engine::Log::SetConsoleEnabled(false);
        const std::string packagePath = PackNoise(work.path() / "project", work.path() / "cdn", kDownloadBundles, kDownloadBundleBytes);

        const ServedBundles served = ListServedBundles(server, work.path() / "cdn", packagePath);
        double maxFrameMs = 0;
        const auto [ours, curl] = InterleaveWithCurl(
            served, work.path() / "curl",
            [&] {
                fs::remove_all(work.path() / "cache");
                fs::remove_all(work.path() / "curl");
            },
            [&] {
                const auto run = DownloadWithPackage(server.Url("/cdn/" + packagePath), work.path() / "cache");
                maxFrameMs = std::max(maxFrameMs, run.maxFrameMs);
                return run.seconds;
            });
        PrintBench("pkg.download_1000", Median(ours), "MiB/s", Median(curl));
        PrintBench("pkg.max_frame", maxFrameMs, "ms", kFrameBudgetMs);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pkg_download: %s\n", e.what());
        return 1;
    }
}
