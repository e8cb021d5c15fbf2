// The ostrin-player binary run as a user runs it, against the dev server: each start
// is checked by its exit code, the package cache and the stored preferences it leaves,
// and the analytics steps and CDN requests the services received.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>

#include "e2e/PlayerWorld.h"
#include "engine/core/FileIo.h"

using ostrin::devserver::Faults;
using ostrin::test::BundleDigests;
using ostrin::test::ExtraBundle;
using ostrin::test::PlayerRun;
using ostrin::test::PlayerWorld;
using ostrin::test::Publication;
namespace fs = std::filesystem;

namespace {

constexpr const char* kStoredVersion = "LOCALTIONVERSION";
constexpr const char* kGameLogicRunning = "game logic: running";

std::set<std::string> Names(const BundleDigests& bundles) {
    std::set<std::string> names;
    for (const auto& [name, digest] : bundles) names.insert(name);
    return names;
}

bool Shows(const PlayerRun& run, const std::string& text) { return run.output.find(text) != std::string::npos; }

// The percent of a "progress: 42% ..." line; none for other lines.
std::optional<double> ProgressPercent(std::string_view line) {
    constexpr std::string_view kField = "progress:";
    if (!line.starts_with(kField)) return std::nullopt;
    line.remove_prefix(kField.size());
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    double percent = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), percent);
    if (error != std::errc()) return std::nullopt;
    return percent;
}

// The demo package with two bundles of its own: the next publication changes one and
// drops the other.
const Publication kFirstVersion{.extras = {{"notes", "first notes"}, {"dropped", "not in the next version"}}};
const Publication kSecondVersion{.resCode = 2, .extras = {{"notes", "second notes"}}};

// First start, second start on the same data folder, and a start after a new resource
// version: everything is downloaded once, nothing again, then only what changed, and
// the bundle that the new version drops leaves the cache.
TEST(PlayerEndToEndTest, StartsDownloadEverythingOnceThenOnlyWhatAVersionChanged) {
    PlayerWorld world({}, kFirstVersion);
    const BundleDigests first = world.published();
    {
        SCOPED_TRACE("first start");
        const PlayerRun run = world.Run();
        ASSERT_EQ(run.exitCode, 0) << run.Describe();
        EXPECT_TRUE(Shows(run, kGameLogicRunning)) << run.Describe();
        EXPECT_EQ(run.Fetched(), Names(first));
        EXPECT_EQ(run.bundleRequests.size(), first.size()) << "each bundle fetched once";
        EXPECT_EQ(world.CachedBundles(), first);
        EXPECT_EQ(world.StoredText(kStoredVersion), "1.0.0.1");
        EXPECT_EQ(world.Steps({100, 211, 212}), (std::multiset<int>{100, 211, 212}));
    }
    {
        SCOPED_TRACE("second start");
        const PlayerRun run = world.Run();
        ASSERT_EQ(run.exitCode, 0) << run.Describe();
        EXPECT_TRUE(Shows(run, kGameLogicRunning)) << run.Describe();
        EXPECT_TRUE(run.bundleRequests.empty());
        EXPECT_EQ(world.CachedBundles(), first);
        EXPECT_EQ(world.Steps({100}), std::multiset<int>{100});
    }
    {
        SCOPED_TRACE("new resource version");
        const BundleDigests second = world.Publish(kSecondVersion);
        std::set<std::string> changed;
        for (const auto& [name, digest] : second) {
            if (!first.contains(name)) changed.insert(name);
        }
        ASSERT_EQ(changed.size(), 1u) << "the new notes bundle";
        ASSERT_EQ(second.size(), first.size() - 1) << "one bundle dropped";
        const PlayerRun run = world.Run();
        ASSERT_EQ(run.exitCode, 0) << run.Describe();
        EXPECT_TRUE(Shows(run, kGameLogicRunning)) << run.Describe();
        EXPECT_EQ(run.Fetched(), changed);
        EXPECT_EQ(world.CachedBundles(), second) << "only the new version's bundles stay";
        EXPECT_EQ(world.StoredText(kStoredVersion), "1.0.0.2");
        EXPECT_EQ(world.Steps({100, 211, 212}), (std::multiset<int>{100, 211, 212}));
    }
}

// Single starts that differ in what the tree publishes, what the data folder holds, the
// faults and the answers given.
TEST(PlayerEndToEndTest, SingleStartsEndAsTheirCaseSays) {
    const Publication newApp{.codeVersion = "1.1.0", .appUrl = "ostrin-1.1.0.apk", .appContent = "package 1.1.0"};
    Faults channelDown;
    channelDown.channelDown = 3;
    struct Case {
        const char* name;
        Publication publication;
        bool packageStored;  // the record's application package is in the data folder
        Faults faults;
        std::map<std::string, std::string> options;
        bool endsEarly;  // the boot stops and its screen stays: q closes it
        int exitCode;
        const char* shown;      // a line of the screen that shows how it ended
        std::set<int> steps;    // received
        std::set<int> notSent;  // never received
        bool downloads;         // every bundle fetched and cached, or none
        std::optional<std::string> storedVersion;
        std::size_t channelRequests;
    };
    const Case cases[] = {
        // The boot stops once the installer has been started.
        {"new app version, package stored", newApp, true, {}, {}, true, 3, "boot: ended early", {100, 200, 201},
         {211, 212}, false, "1.1.0", 1},
        // A quit right after an answer may leave the last report unsent, as on a phone:
        // only the reports sent before the question are awaited.
        {"new app version, store flow cancelled", newApp, false, {}, {}, false, 5, "(--store-update cancel)", {100, 200},
         {211, 212}, false, std::nullopt, 1},
        {"mobile data declined", {}, false, {}, {{"--network", "mobile"}, {"--mobile-data", "decline"}}, false, 5,
         "(--mobile-data decline)", {100}, {212}, false, "1.0.0.1", 1},
        {"channel server down for three attempts", {}, false, channelDown, {}, false, 0, kGameLogicRunning,
         {100, 211, 212}, {213}, true, "1.0.0.1", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerWorld world(c.faults, c.publication);
        const fs::path package = world.data() / c.publication.appUrl;
        if (c.packageStored) engine::WriteFileBytes(package, c.publication.appContent);

        auto player = world.Start(c.options);
        if (c.endsEarly) {
            EXPECT_TRUE(player->WaitForLine([](std::string_view line) { return line.starts_with("boot: ended early"); },
                                            std::chrono::seconds(40)));
            player->Type("q\n");
        }
        const PlayerRun run = world.Finish(*player);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.Describe();
        EXPECT_TRUE(Shows(run, c.shown)) << run.Describe();
        EXPECT_EQ(Shows(run, kGameLogicRunning), c.exitCode == 0) << run.Describe();
        EXPECT_EQ(run.Fetched(), c.downloads ? Names(world.published()) : std::set<std::string>{});
        EXPECT_EQ(world.CachedBundles(), c.downloads ? world.published() : BundleDigests{});
        EXPECT_EQ(world.StoredText(kStoredVersion), c.storedVersion);
        EXPECT_EQ(world.server().channelRequests(), c.channelRequests);
        const auto steps = world.Steps(c.steps);
        for (int step : c.steps) EXPECT_TRUE(steps.contains(step)) << "step " << step << " not received";
        for (int step : c.notSent) EXPECT_FALSE(steps.contains(step)) << "step " << step << " received";
        const auto installs = world.InstallRequests();
        if (c.packageStored) {
            ASSERT_EQ(installs.size(), 1u);
            EXPECT_TRUE(fs::equivalent(installs[0], package)) << installs[0];
        } else {
            EXPECT_TRUE(installs.empty());
        }
    }
}

// Killed in the middle of a download, the player finds its partial file at the next
// start, asks the CDN for the rest and loads nothing that fails its digest.
TEST(PlayerEndToEndTest, ADownloadKilledMidwayResumesAtTheNextStart) {
    // A bundle large enough to be downloaded resumably, dripped slowly at first.
    const Publication withLargeBundle{.extras = {{"large", std::string(3 << 20, 'L')}}};
    Faults slow;
    slow.cdnDripBytes = 32 << 10;
    slow.cdnDripIntervalSeconds = 0.05;
    PlayerWorld world(slow, withLargeBundle);

    auto killed = world.Start();
    ASSERT_TRUE(killed->WaitForLine(
        [](std::string_view line) {
            const auto percent = ProgressPercent(line);
            return percent && *percent >= 20 && *percent < 90;
        },
        std::chrono::seconds(40)))
        << killed->output() << killed->errors();
    killed->Kill();
    const PlayerRun interrupted = world.Finish(*killed);
    EXPECT_FALSE(Shows(interrupted, kGameLogicRunning));
    const auto parts = world.PartialDownloads();
    ASSERT_FALSE(parts.empty()) << "the download was cut short, leaving its partial file";
    const BundleDigests cachedBefore = world.CachedBundles();
    for (const auto& [name, digest] : cachedBefore) EXPECT_EQ(world.published().at(name), digest) << name;

    world.server().SetFaults({});
    const PlayerRun run = world.Run();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_TRUE(Shows(run, kGameLogicRunning)) << run.Describe();
    EXPECT_EQ(world.CachedBundles(), world.published()) << "every bundle in the cache matches its digest";
    bool resumed = false;
    for (const auto& request : run.bundleRequests) {
        EXPECT_FALSE(cachedBefore.contains(request.fileName)) << "fetched again: " << request.fileName;
        resumed = resumed || (request.range.starts_with("bytes=") && !request.range.starts_with("bytes=0-"));
    }
    EXPECT_TRUE(resumed) << "no request asked for the rest of a file";
    EXPECT_TRUE(world.PartialDownloads().empty());
    EXPECT_EQ(world.StoredText(kStoredVersion), "1.0.0.1");
    EXPECT_EQ(world.Steps({100, 211, 212}), (std::multiset<int>{100, 211, 212}));
}

}  // namespace
