// The boot's package update (VersionMgr::PackageDownload) bringing a package of 1000
// bundles of 200 KiB up to date from a loopback CDN, its progress handler writing the
// boot window's widgets at every report, while the frame loop runs at 60 frames a
// second; beside curl fetching the same bundle files in the same run, turn about.
// Prints update.download_1000 (MiB/s against curl's) and update.max_frame (the longest
// frame of the update, against 25 ms).
#include <cstdio>

#include "Boot/BootLanguageMgr.h"
#include "Boot/BootLibrary.h"
#include "Boot/BootWindow.h"
#include "Boot/Booter.h"
#include "Boot/VersionMgr.h"
#include "PackageBench.h"
#include "engine/app/Application.h"
#include "engine/app/PlayerPrefs.h"
#include "engine/app/Resources.h"
#include "engine/core/FileIo.h"
#include "engine/core/Log.h"
#include "engine/core/ProcessState.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "engine/ui/Camera.h"

using namespace pkgbench;
using namespace Ostrin::RunTime::Boot;

namespace {

constexpr double kFrameBudgetMs = 25;

struct OurRun {
    double seconds;
    double maxFrameMs;
    std::size_t reports;
};

// The built-in resources of the demo, with build settings that point at the CDN and send
// no analytics.
void WriteResources(const fs::path& folder, const std::string& cdnRoot) {
    fs::copy(fs::path(OSTRIN_SOURCE_DIR) / "demo" / "resources", folder, fs::copy_options::recursive);
    engine::WriteFileBytes(folder / "ResourceServiceSettings.json",
                           R"({"milestoneCode": 1, "releaseCode": 0, "debugCode": 0, "Channel": "bench", "openBIReport": false, "cdnRoot": ")" +
                               cdnRoot + R"("})");
}

// One start of the boot on a fresh device: the boot scene, the boot window shown, then
// the package update of "DefaultPackage" as the version check runs it.
OurRun UpdateWithPackageDownload(const fs::path& resources, const fs::path& device) {
    engine::ResetProcessState();
    engine::DeviceProfile profile;
    profile.persistentDataPath = device / "persistent";
    profile.streamingAssetsPath = device / "streaming";
    engine::Application::SetProfile(profile);
    engine::PlayerPrefs::Reload();
    engine::Resources::SetRoot(resources);
    OurRun run{};
    {
        engine::FrameLoop loop(engine::FrameLoop::ClockMode::RealTime);
        BootLibrary::Register();
        BootLanguageMgr::Instance().Initialization();
        engine::SceneManager::LoadScene("Boot", [] {
            auto& ui = engine::GameObject::Create("UIRoot");
            engine::GameObject::Create("UICamera", &ui.transform()).AddComponent<engine::Camera>();
            engine::GameObject::Create("Booter").AddComponent<Booter>();
        });
        loop.StepFrames(2);
        BootWindow& window = BootWindow::instance();
        window.ShowWindow();
        ProgressBar& bar = window._progressBar;
        std::string lastInfo;
        loop.AddSystem(engine::FrameOrder::EndOfFrame, [&] {
            if (bar.text_info && bar.text_info->text() != lastInfo) {
                lastInfo = bar.text_info->text();
                ++run.reports;
            }
        });

        engine::assets::AssetSystem::Initialize();
        engine::assets::AssetSystem::SetOperationSystemMaxTimeSlice(std::chrono::milliseconds(20));
        const auto start = Clock::now();
        auto update = VersionMgr::instance().PackageDownload(bar, engine::assets::AssetSystem::CreatePackage("DefaultPackage"));
        loop.AddSystem(engine::FrameOrder::EndOfFrame, [&] {
            if (update.IsCompleted()) loop.Quit();
        });
        loop.ResetMaxFrameDuration();
        loop.Run(60);
        run.seconds = Seconds(Clock::now() - start);
        run.maxFrameMs = loop.maxFrameDuration() * 1000;
        if (!update.IsCompleted() || !update.Result()) throw std::runtime_error("the package update did not succeed");
        if (bar.text_percent->text() != "100.00%") throw std::runtime_error("the update ended at " + bar.text_percent->text());
        engine::assets::AssetSystem::Destroy();
        window.DestroyWindow();  // the window's single instance goes with it
    }
    engine::ResetProcessState();
    return run;
}

}  // namespace

int main() {
    try {
        WorkFolder work("update-download");
        // Fork before this process starts any thread of its own.
        ServerProcess server("/cdn", work.path() / "cdn");
        engine::Log::SetConsoleEnabled(std::getenv("BENCH_LOG") != nullptr);
        const std::string packagePath = PackNoise(work.path() / "project", work.path() / "cdn", kDownloadBundles, kDownloadBundleBytes);
        WriteResources(work.path() / "resources", server.Url("/cdn"));

        const ServedBundles served = ListServedBundles(server, work.path() / "cdn", packagePath);
        if (served.urls.size() != std::size_t(kDownloadBundles)) throw std::runtime_error("unexpected bundle count");
        double maxFrameMs = 0;
        std::size_t fewestReports = SIZE_MAX;
        const auto [ours, curl] = InterleaveWithCurl(
            served, work.path() / "curl",
            [&] {
                fs::remove_all(work.path() / "device");
                fs::remove_all(work.path() / "curl");
            },
            [&] {
                const auto run = UpdateWithPackageDownload(work.path() / "resources", work.path() / "device");
                maxFrameMs = std::max(maxFrameMs, run.maxFrameMs);
                fewestReports = std::min(fewestReports, run.reports);
                return run.seconds;
            });
        // The progress texts changed in this many frames at least: the widgets were written.
        std::fprintf(stderr, "bench_update_download: at least %zu progress texts per update\n", fewestReports);
        PrintBench("update.download_1000", Median(ours), "MiB/s", Median(curl));
        PrintBench("update.max_frame", maxFrameMs, "ms", kFrameBudgetMs);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_update_download: %s\n", e.what());
        return 1;
    }
}
