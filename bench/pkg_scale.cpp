// The package manager from 1,000 to 1,000,000 small bundles: for each size, the manifest
// load and check (against reading and digesting the same file), initialisation with
// everything cached to "nothing to download", the list of what to download when a tenth
// changed, the cache clean-up after a tenth was dropped, and the resident memory the
// loaded manifest costs per bundle. Each step that runs on the frame loop also reports its
// worst frame (goal: under 5 ms). Then, per step, how the figure grows from one size to
// the next ten times larger (10 is linear).
//
// The packages are packed once by the package builder into a scratch folder below the
// temp folder, kept for later runs (keyed by size and a stamp of the manifest format and
// of this benchmark's package shape). The million-bundle package only runs with --million
// (or OSTRIN_BENCH_MILLION=1): packing it takes minutes, and every run over a minute.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "PackageBench.h"
#include "engine/assets/BundleFiles.h"
#include "engine/core/Log.h"
#include "engine/text/AtomicFile.h"
#include "loopback/LoopbackServer.h"

using namespace pkgbench;
using engine::assets::AssetSystem;

namespace {

// Bump when the shape of the scratch packages changes, so that old ones are packed anew.
constexpr int kShape = 1;
constexpr std::size_t kAssetBytes = 64;
constexpr double kFrameGoalMs = 5;

// The three versions of every package: all bundles (published, so the boot's road
// finds it), the same with a tenth of them changed, and the same with that tenth dropped.
const std::string kBase = "1.0.0.3";
const std::string kChanged = "1.0.0.2";
const std::string kDropped = "1.0.0.1";
constexpr int kBaseCode = 3, kChangedCode = 2, kDroppedCode = 1;

struct Scratch {
    fs::path root;
    fs::path cdn() const { return root / "cdn"; }
    fs::path cache() const { return root / "cache"; }
    fs::path complete() const { return root / "complete"; }
    std::string packagePath;  // the package folder below the CDN root
    fs::path packageFolder() const { return cdn() / packagePath; }
};

Scratch ScratchFor(int count) {
    Scratch s;
    s.root = fs::temp_directory_path() / "ostrin-bench-scale" /
             ("f" + std::to_string(engine::assets::manifest_format::kFormatVersion) + "-s" + std::to_string(kShape) + "-" +
              std::to_string(count));
    return s;
}

// The asset of bundle i: kAssetBytes of noise, another noise in the changed version.
void WriteAsset(const fs::path& project, int i, bool changed) {
    std::uint64_t state = 0x9E3779B97F4A7C15ull * std::uint64_t(i + 1) + (changed ? 7 : 0);
    char bytes[kAssetBytes];
    for (auto& c : bytes) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        c = char(state);
    }
    const fs::path folder = project / "Assets" / ("s" + std::to_string(i / 1000));
    if (i % 1000 == 0) fs::create_directories(folder);
    engine::WriteFileBytes(folder / (std::to_string(i) + ".bytes"), std::string_view(bytes, kAssetBytes));
}

// Packs one version of bundles [0, bundles) as ostrin-pack does (prefixes included).
void PackVersion(const fs::path& project, const fs::path& cdn, int bundles, int resCode, std::string& packagePath) {
    ostrin::pack::BootPackJob job;
    job.assets = project;
    job.description = R"({"bundles": []})";
    job.cdn = cdn;
    ostrin::pack::ParseCodeVersion("1.0.0", job.record);
    job.record.resCode = resCode;
    auto request = ostrin::pack::PackRequestFor(job);
    // Built in place rather than as a JSON text of up to a million entries.
    request.description.bundles.reserve(std::size_t(bundles));
    for (int i = 0; i < bundles; ++i) {
        engine::assets::PackDescription::Bundle b;
        b.name = "b" + std::to_string(i);
        b.files = {"Assets/s" + std::to_string(i / 1000) + "/" + std::to_string(i) + ".bytes"};
        request.description.bundles.push_back(std::move(b));
    }
    engine::assets::BuildPackage(request);
    packagePath = ostrin::pack::PackageFolder(job).lexically_relative(cdn).generic_string();
}

// The package's manifest of a version, read and checked from the CDN folder.
engine::assets::ManifestPtr ReadPublished(const Scratch& s, const std::string& version) {
    const auto check =
        engine::assets::ParseManifestCheck(engine::ReadFileText(s.packageFolder() / ("DefaultPackage_" + version + ".check")));
    if (!check) throw std::runtime_error("no check record of " + version);
    auto manifest = engine::assets::ReadManifestFile(s.packageFolder() / ("DefaultPackage_" + version + ".manifest"), *check,
                                                     "DefaultPackage", version);
    if (!manifest.ok()) throw std::runtime_error(manifest.error());
    return manifest.value();
}

// Puts every bundle of the published version into the cache, as a finished download
// leaves it: the same file (a link to the CDN's copy) under its name in bundles/.
void FillCache(const Scratch& s) {
    const auto manifest = ReadPublished(s, kBase);
    fs::create_directories(s.cache() / "bundles");
    for (std::uint32_t b = 0; b < manifest->bundleCount(); ++b) {
        const std::string name(manifest->bundle(b).fileName);
        const fs::path target = s.cache() / "bundles" / name;
        if (::link((s.packageFolder() / name).c_str(), target.c_str()) != 0 && errno != EEXIST) {
            fs::copy_file(s.packageFolder() / name, target, fs::copy_options::overwrite_existing);
        }
    }
}

Scratch Prepare(int count) {
    Scratch s = ScratchFor(count);
    const std::string stamp = std::to_string(count);
    if (engine::TryReadFileText(s.complete()) != stamp) {
        std::fprintf(stderr, "packing %d bundles into %s (once)\n", count, s.root.c_str());
        fs::remove_all(s.root);
        const fs::path project = s.root / "project";
        const int tenth = count / 10;
        for (int i = 0; i < count; ++i) WriteAsset(project, i, false);
        PackVersion(project, s.cdn(), count - tenth, kDroppedCode, s.packagePath);
        for (int i = count - tenth; i < count; ++i) WriteAsset(project, i, true);
        PackVersion(project, s.cdn(), count, kChangedCode, s.packagePath);
        for (int i = count - tenth; i < count; ++i) WriteAsset(project, i, false);
        PackVersion(project, s.cdn(), count, kBaseCode, s.packagePath);
        fs::remove_all(project);
        engine::WriteFileAtomically(s.root / "package-path", s.packagePath);
        engine::WriteFileAtomically(s.complete(), stamp);
    }
    s.packagePath = engine::ReadFileText(s.root / "package-path");
    FillCache(s);
    return s;
}

// What one run of a step on the frame loop measured.
struct StepRun {
    double ms = 0;
    double worstFrameMs = 0;
};

// Runs the routine that make answers on a frame loop at 60 frames a second, with the
// asset system up, until it ends. Answers the longest frame in milliseconds since the
// routine last reset the loop's measure.
template <class MakeRoutine>
double RunOnLoop(MakeRoutine make) {
    engine::FrameLoop loop(engine::FrameLoop::ClockMode::RealTime);
    AssetSystem::Initialize();
    auto routine = make();
    loop.AddSystem(engine::FrameOrder::EndOfFrame, [&] {
        if (routine.IsCompleted()) loop.Quit();
    });
    loop.Run(60);
    routine.Result();
    const double worst = loop.maxFrameDuration() * 1000;
    AssetSystem::Destroy();
    return worst;
}

double MsSince(Clock::time_point start) { return Milliseconds(Clock::now() - start); }

void Expect(bool holds, const std::string& what) {
    if (!holds) throw std::runtime_error(what);
}

// The boot's road with the published version, to the downloader with nothing to fetch.
engine::Task<void> InitStep(std::string url, fs::path cache, StepRun* run) {
    auto package = AssetSystem::CreatePackage("DefaultPackage");
    std::shared_ptr<engine::assets::ResourceDownloader> downloader;
    engine::FrameLoop::Current().ResetMaxFrameDuration();
    const auto start = Clock::now();
    auto bringUp = BringUpToDate(package, HostParameters(url, cache), &downloader);
    co_await bringUp;
    run->ms = MsSince(start);
    Expect(downloader->totalDownloadCount() == 0, "a cached package still has files to download");
}

// Up to date with the published version, then another version's manifest loaded.
engine::Task<std::shared_ptr<engine::assets::ResourcePackage>> OnVersion(std::string url, fs::path cache, std::string version) {
    auto package = AssetSystem::CreatePackage("DefaultPackage");
    std::shared_ptr<engine::assets::ResourceDownloader> downloader;
    auto bringUp = BringUpToDate(package, HostParameters(url, cache), &downloader);
    co_await bringUp;
    auto update = package->UpdatePackageManifestAsync(version);
    co_await *update;
    Expect(update->succeeded(), "loading the manifest of " + version + ": " + update->error());
    co_return package;
}

// The list of what to download when a tenth of the bundles changed. The downloader is
// handed out, so that the frame measured is the one that made the list.
engine::Task<void> DiffStep(std::string url, fs::path cache, int expected, StepRun* run,
                            std::shared_ptr<engine::assets::ResourceDownloader>* kept) {
    auto onVersion = OnVersion(url, cache, kChanged);
    auto package = co_await onVersion;
    engine::FrameLoop::Current().ResetMaxFrameDuration();
    const auto start = Clock::now();
    auto& downloader = *kept = package->CreateResourceDownloader(10, 3);
    run->ms = MsSince(start);
    Expect(downloader->totalDownloadCount() == expected,
           "the changed version lists " + std::to_string(downloader->totalDownloadCount()) + " files to download, expected " +
               std::to_string(expected));
}

// The cache clean-up after a tenth of the bundles was dropped.
engine::Task<void> CleanupStep(std::string url, fs::path cache, StepRun* run) {
    auto onVersion = OnVersion(url, cache, kDropped);
    auto package = co_await onVersion;
    engine::FrameLoop::Current().ResetMaxFrameDuration();
    const auto start = Clock::now();
    auto clear = package->ClearCacheFilesAsync("ClearUnusedBundleFiles");
    co_await *clear;
    run->ms = MsSince(start);
    Expect(clear->succeeded(), "the clean-up failed: " + clear->error());
}

std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * std::size_t(::sysconf(_SC_PAGESIZE));
}

// The resident bytes that initialisation and the loaded manifest add, measured in this
// process (a fresh one: memory freed by earlier steps would hide the cost).
engine::Task<void> MemoryStep(std::string url, fs::path cache, std::size_t* bytes) {
    ::malloc_trim(0);
    const std::size_t before = ResidentBytes();
    auto package = AssetSystem::CreatePackage("DefaultPackage");
    std::shared_ptr<engine::assets::ResourceDownloader> downloader;
    auto bringUp = BringUpToDate(package, HostParameters(url, cache), &downloader);
    co_await bringUp;
    ::malloc_trim(0);
    *bytes = ResidentBytes() - before;
}

int MemoryChild(int count) {
    const Scratch s = [&] {
        Scratch found = ScratchFor(count);
        found.packagePath = engine::ReadFileText(found.root / "package-path");
        return found;
    }();
    ostrin::loopback::LoopbackServer server;
    server.ServeFolder("/cdn", s.cdn());
    std::size_t bytes = 0;
    RunOnLoop([&] { return MemoryStep(server.Url("/cdn/" + s.packagePath), s.cache(), &bytes); });
    std::printf("%zu\n", bytes);
    return 0;
}

// Runs this program again to measure the memory of a package of count bundles.
std::size_t MeasureMemoryInChild(const char* self, const Scratch& s, int count) {
    const fs::path out = s.root / "memory.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string flag = "--memory-of", number = std::to_string(count);
    char* argv[] = {const_cast<char*>(self), flag.data(), number.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot run the memory measurement");
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the memory measurement failed");
    return std::stoull(engine::ReadFileText(out));
}

// The manifest of count bundles: load and check, and the floor, interleaved; medians.
std::pair<double, double> MeasureManifest(const Scratch& s, int rounds) {
    const fs::path path = s.packageFolder() / ("DefaultPackage_" + kBase + ".manifest");
    const auto check = engine::assets::ParseManifestCheck(engine::ReadFileText(s.packageFolder() / ("DefaultPackage_" + kBase + ".check")));
    std::vector<double> loads, floors;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        auto floor = engine::assets::ReadVerifiedFile(path, check->size, check->sha256);
        floors.push_back(MsSince(start));
        Expect(std::holds_alternative<engine::assets::ByteBuffer>(floor), "reading the manifest failed");
        start = Clock::now();
        auto manifest = engine::assets::ReadManifestFile(path, *check, "DefaultPackage", kBase);
        loads.push_back(MsSince(start));
        Expect(manifest.ok(), manifest.ok() ? "" : manifest.error());
    }
    return {Median(loads), Median(floors)};
}

int RoundsFor(int count) { return count <= 10000 ? 9 : count <= 100000 ? 5 : 3; }

// Medians of a step's runs: its time and its worst frame.
struct StepFigures {
    double ms = 0;
    double worstFrameMs = 0;
};

template <class Once>
StepFigures Repeat(int rounds, Once once) {
    std::vector<double> times, frames;
    for (int round = 0; round < rounds; ++round) {
        const StepRun run = once();
        times.push_back(run.ms);
        frames.push_back(run.worstFrameMs);
    }
    return {Median(times), *std::max_element(frames.begin(), frames.end())};
}

struct SizeFigures {
    double manifest = 0, manifestFloor = 0;
    StepFigures init, diff, cleanup;
    double memoryBytes = 0, manifestBytes = 0;
};

SizeFigures MeasureSize(const char* self, int count) {
    const Scratch s = Prepare(count);
    ostrin::loopback::LoopbackServer server;
    server.ServeFolder("/cdn", s.cdn());
    const std::string url = server.Url("/cdn/" + s.packagePath);
    const int rounds = RoundsFor(count);
    SizeFigures f;

    std::tie(f.manifest, f.manifestFloor) = MeasureManifest(s, rounds);
    f.manifestBytes = double(fs::file_size(s.packageFolder() / ("DefaultPackage_" + kBase + ".manifest")));

    auto init = [&] {
        StepRun run;
        run.worstFrameMs = RunOnLoop([&] { return InitStep(url, s.cache(), &run); });
        return run;
    };
    init();  // keeps the published manifest in the cache
    f.init = Repeat(rounds, init);

    f.diff = Repeat(rounds, [&] {
        StepRun run;
        std::shared_ptr<engine::assets::ResourceDownloader> downloader;
        run.worstFrameMs = RunOnLoop([&] { return DiffStep(url, s.cache(), count / 10, &run, &downloader); });
        return run;
    });

    f.memoryBytes = double(MeasureMemoryInChild(self, s, count));

    f.cleanup = Repeat(rounds, [&] {
        StepRun run;
        run.worstFrameMs = RunOnLoop([&] { return CleanupStep(url, s.cache(), &run); });
        FillCache(s);  // the dropped tenth back for the next round
        return run;
    });
    return f;
}

std::string SizeName(int count) {
    return count >= 1000000 ? std::to_string(count / 1000000) + "m" : std::to_string(count / 1000) + "k";
}

void PrintFrame(const std::string& step, int count, double worstMs) {
    PrintBench(("pkg.scale_" + step + "_" + SizeName(count) + "_frame").c_str(), worstMs, "ms", kFrameGoalMs);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        engine::Log::SetConsoleEnabled(false);
        if (argc == 3 && std::string(argv[1]) == "--memory-of") return MemoryChild(std::atoi(argv[2]));
        bool million = std::getenv("OSTRIN_BENCH_MILLION") && std::string(std::getenv("OSTRIN_BENCH_MILLION")) == "1";
        for (int i = 1; i < argc; ++i) million = million || std::string(argv[i]) == "--million";

        std::vector<int> counts = {1000, 10000, 100000};
        if (million) counts.push_back(1000000);
        std::map<int, SizeFigures> figures;
        for (int count : counts) {
            const SizeFigures f = figures[count] = MeasureSize(argv[0], count);
            const SizeFigures& first = figures.begin()->second;
            const double scale = double(count) / counts.front();
            const std::string n = SizeName(count);
            PrintBench(("pkg.scale_manifest_" + n).c_str(), f.manifest, "ms", f.manifestFloor);
            PrintBench(("pkg.scale_init_" + n).c_str(), f.init.ms, "ms", first.init.ms * scale);
            PrintFrame("init", count, f.init.worstFrameMs);
            PrintBench(("pkg.scale_diff_" + n).c_str(), f.diff.ms, "ms", first.diff.ms * scale);
            PrintFrame("diff", count, f.diff.worstFrameMs);
            PrintBench(("pkg.scale_cleanup_" + n).c_str(), f.cleanup.ms, "ms", first.cleanup.ms * scale);
            PrintFrame("cleanup", count, f.cleanup.worstFrameMs);
            PrintBench(("pkg.scale_memory_" + n).c_str(), f.memoryBytes / count, "bytes/bundle", f.manifestBytes / count);
            std::fflush(stdout);
        }

        const int large = counts.back(), small = counts[counts.size() - 2];
        std::printf("growth: %s/%s%s\n", SizeName(large).c_str(), SizeName(small).c_str(),
                    million ? "" : " (run with --million or OSTRIN_BENCH_MILLION=1 for 1m/100k)");
        const SizeFigures &a = figures[large], &b = figures[small];
        auto growth = [](const char* step, double big, double little) {
            const double g = big / little;
            std::printf("BENCH pkg.scale_%s_growth %.2f x ref=10 ratio=%.3f\n", step, g, g / 10);
        };
        growth("manifest", a.manifest, b.manifest);
        growth("init", a.init.ms, b.init.ms);
        growth("diff", a.diff.ms, b.diff.ms);
        growth("cleanup", a.cleanup.ms, b.cleanup.ms);
        growth("memory", a.memoryBytes, b.memoryBytes);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pkg_scale: %s\n", e.what());
        return 1;
    }
}
