// A package of 10,000 bundles, all of them in the cache: from initialisation to the
// downloader that has nothing to download, with the frame loop at 60 frames a second.
// Prints pkg.init_10k_cached (median milliseconds, against 200 ms).
#include <cstdio>

#include "PackageBench.h"
#include "engine/core/Log.h"
#include "loopback/LoopbackServer.h"

using namespace pkgbench;

namespace {

constexpr int kBundles = 10000;
constexpr int kRounds = 9;
constexpr double kBudgetMs = 200;

// Milliseconds from initialisation to a downloader with its total count known.
double BringUp(const std::string& cdnUrl, const fs::path& cacheRoot, int& toDownload) {
    engine::FrameLoop loop(engine::FrameLoop::ClockMode::RealTime);
    engine::assets::AssetSystem::Initialize();
    auto package = engine::assets::AssetSystem::CreatePackage("DefaultPackage");
    std::shared_ptr<engine::assets::ResourceDownloader> downloader;
    const auto start = Clock::now();
    auto prepare = BringUpToDate(package, HostParameters(cdnUrl, cacheRoot), &downloader);
    loop.AddSystem(engine::FrameOrder::EndOfFrame, [&] {
        if (prepare.IsCompleted()) loop.Quit();
    });
    loop.Run(60);
    const double ms = Milliseconds(Clock::now() - start);
    prepare.Result();
    toDownload = downloader->totalDownloadCount();
    if (toDownload > 0) {
        downloader->BeginDownload();
        Finish(loop, *downloader, "filling the cache");
    }
    engine::assets::AssetSystem::Destroy();
    return ms;
}

}  // namespace

int main() {
    try {
        engine::Log::SetConsoleEnabled(false);
        WorkFolder work("pkg-init");
        const std::string packagePath = PackNoise(work.path() / "project", work.path() / "cdn", kBundles, 512);
        ostrin::loopback::LoopbackServer server;
        server.ServeFolder("/cdn", work.path() / "cdn");
        int toDownload = 0;
        BringUp(server.Url("/cdn/" + packagePath), work.path() / "cache", toDownload);  // fills the cache
        if (toDownload != kBundles) throw std::runtime_error("the first run should download every bundle");

        std::vector<double> times;
        for (int round = 0; round < kRounds; ++round) {
            times.push_back(BringUp(server.Url("/cdn/" + packagePath), work.path() / "cache", toDownload));
            if (toDownload != 0) throw std::runtime_error("a cached package still has files to download");
        }
        PrintBench("pkg.init_10k_cached", Median(times), "ms", kBudgetMs);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pkg_init: %s\n", e.what());
        return 1;
    }
}
