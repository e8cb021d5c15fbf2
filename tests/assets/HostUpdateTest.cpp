/*
 * Drives a package in host mode end to end: a small project is packed into a folder that stands
 * for the CDN, a local HTTP server hands that folder out, and the package fills its cache from
 * there. A test usually goes from `HostPackage` to `LoadLatestManifest`, then creates a
 * downloader, begins it and steps frames until it ends. Faults come from serving a different
 * answer for one path, before the transfer or from an error callback between attempts. Results are
 * judged from three sides: the operation's error text, the server's request log and the files left
 * in the cache folders. `Restart` stands between two packages of one test, so that what the second
 * one knows comes from disk.
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <random>
#include <set>
#include <thread>

#include "AssetTestSupport.h"
#include "engine/assets/PackageFileNames.h"
#include "engine/assets/VerifiedFile.h"
#include "engine/core/FileIo.h"
#include "engine/crypto/Digest.h"
#include "loopback/LoopbackServer.h"

using namespace engine::assets;
using ostrin::loopback::Fault;
using ostrin::loopback::LoopbackServer;
using ostrin::test::Pack;
using ostrin::test::WriteTextFile;
using ostrin::test::HostRemote;
namespace fs = std::filesystem;

namespace {

// A folder that can't be opened gives an empty set instead of an exception, so an `empty()` check
// on the result also holds when the folder was never created. Subfolders are not entered.
std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        names.insert(it->path().filename().string());
    }
    return names;
}

// Reads the CDN folder directly, not through the server or the package under test, which makes the
// result an independent expectation for cache contents and requests. The check record is read
// first because it holds the size and digest that the manifest is verified against.
std::set<std::string> BundlesOf(const fs::path& cdn, const std::string& version) {
    auto check = ParseManifestCheck(engine::ReadFileText(cdn / ManifestCheckFileName("DefaultPackage", version)));
    auto bytes = ReadVerifiedFile(cdn / ManifestFileName("DefaultPackage", version), check->size, check->sha256);
    auto manifest = std::get<0>(PackageManifest::Parse(std::move(std::get<ByteBuffer>(bytes))));
    std::set<std::string> names;
    // Each name is copied into its own string, so the set stays valid after the manifest is
    // released on return.
    for (std::uint32_t b = 0; b < manifest->bundleCount(); ++b) names.insert(std::string(manifest->bundle(b).fileName));
    return names;
}

// Tells when a file is opened again after its writer closed it: a reader has begun.
class ReopenWatch {
public:
    // Watches the parent folder because the file itself need not exist yet, and creates that
    // folder first because inotify can only watch an existing path. Build the watch before the
    // writer starts: events from before it are not reported.
    explicit ReopenWatch(const fs::path& file) : name_(file.filename().string()) {
        fs::create_directories(file.parent_path());
        // Non-blocking, so that `Reopened` can be polled once a frame: with no events queued, the
        // read fails at once and the loop there ends.
        fd_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        inotify_add_watch(fd_.get(), file.parent_path().c_str(), IN_OPEN | IN_CLOSE_WRITE);
    }
    // Drains the queued events and keeps what it learned in the two flags, so a sequence may be
    // spread over several calls. For open, close after writing, open, the first open is ignored
    // because `written_` is still false, the close sets it, and the second open sets `reopened_`,
    // which then stays true.
    bool Reopened() {
        // The bytes are read in place as `inotify_event` records, so the buffer needs that type's
        // alignment.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_.get(), buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // The whole folder is watched, so events for other files arrive too. `len` is zero
                // when an event carries no name; otherwise the name is null-terminated and can be
                // compared as a C string.
                if (event->len > 0 && name_ == event->name) {
                    if (event->mask & IN_CLOSE_WRITE) written_ = true;
                    if ((event->mask & IN_OPEN) && written_) reopened_ = true;
                }
                // Records vary in length: `len` counts the name with its padding, so header plus
                // `len` leads to the next record.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return reopened_;
    }

private:
    std::string name_;
    engine::UniqueFd fd_;
    bool written_ = false, reopened_ = false;
};

// The base fixture has already written the project when this constructor packs it, adding a fifth
// bundle large enough to cut and resume. Members go before the base, so the server is gone before
// the asset system is destroyed.
class HostUpdateTest : public ostrin::test::AssetTest {
protected:
    HostUpdateTest() {
        // 300 KiB is 307200 bytes, above the default resume minimum of 102400 that `HostPackage`
        // sets. The long run of one letter also lets `FileHolding` recognise the bundle by 64 of
        // them.
        WriteTextFile(project / "Assets/big/level.bytes", std::string(300 * 1024, 'L'));
        Pack(project, kBigDescription, cdn, "1.0.0.1");
        server.ServeFolder("/cdn", cdn);
    }

    // The four bundles of `kDescription` plus `big`, hence the count of 5 in the tests. Packing a
    // later version with `kDescription` instead is how a test drops the big bundle.
    static constexpr const char* kBigDescription = R"({"bundles": [
        {"name": "aot", "codeFiles": ["Assets/code/aot"], "tags": ["code"]},
        {"name": "logic", "codeFiles": ["Assets/code/Logic.bytes"], "tags": ["code"]},
        {"name": "shared", "files": ["Assets/shared"]},
        {"name": "ui", "files": ["Assets/ui"], "tags": ["boot"], "dependencies": ["shared"]},
        {"name": "big", "files": ["Assets/big"]}]})";

    // Stops after initialisation, unlike `OfflinePackage`: the version and manifest are left to
    // the caller, so tests can make those requests fail. A null `remote` means the fixture's own
    // server.
    std::shared_ptr<ResourcePackage> HostPackage(std::shared_ptr<IRemoteServices> remote = nullptr,
                                                 std::int64_t resumeMinimum = 100 * 1024) {
        auto package = AssetSystem::CreatePackage("DefaultPackage");
        HostPlayModeParameters parameters;
        parameters.autoUnloadBundleWhenUnused = true;
        parameters.cacheFileSystem = CacheFileSystemParameters::CreateDefault(
            remote ? remote : std::make_shared<HostRemote>(server.Url("/cdn")));
        parameters.cacheFileSystem.bundleOffsetReader = std::make_shared<ostrin::test::StoredOffsetReader>();
        parameters.cacheFileSystem.resumeDownloadMinimumSize = resumeMinimum;
        ExpectSucceeds(*package->InitializeAsync(parameters));
        return package;
    }
    void LoadLatestManifest(ResourcePackage& package) {
        auto version = package.RequestPackageVersionAsync();
        ExpectSucceeds(*version);
        ExpectSucceeds(*package.UpdatePackageManifestAsync(version->packageVersion));
    }
    // Starts over as a new process would: a fresh manager over the same cache folder.
    void Restart() {
        // The cache folder, the CDN folder and the server's request log all survive this. Tests
        // that look at later requests therefore note the log's size first and start counting from
        // there.
        AssetSystem::Destroy();
        AssetSystem::Initialize();
    }
    // The bundle file that holds a location, as the CDN's manifest of a version names it.
    std::string FileHolding(const std::string& version, const std::string& content) {
        // Searches the raw bytes of the bundle files and returns the first match in name order, so
        // the content must be stored as it is and occur in one bundle only. The files of an older
        // version can still be found after a newer one is packed into the same folder.
        for (const auto& name : BundlesOf(cdn, version)) {
            if (engine::ReadFileText(cdn / name).find(content) != std::string::npos) return name;
        }
        ADD_FAILURE() << "no bundle holds " << content;
        return "";
    }

    fs::path cdn = temp / "cdn";
    // Finished files are expected under `bundles`, partial ones under `temp` with the ending
    // `.part`, and manifests under `manifests`.
    fs::path cache = temp / "persistent/PackageCache/DefaultPackage";
    LoopbackServer server;
};

namespace {

// Records which files' addresses were asked for, and from which thread.
class AskedRemote : public HostRemote {
public:
    using HostRemote::HostRemote;
    std::vector<std::string> GetRemoteUrls(const std::string& fileName) override {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        asked.push_back(fileName);
        return HostRemote::GetRemoteUrls(fileName);
    }
    // Taken when the object is constructed, so the remote must be created on the test's own thread
    // for the check above to mean anything.
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::string> asked;
};

}  // namespace

// A downloader of many files only lists them: a file's addresses are asked for, once and
// on the main thread, when its transfer starts.
TEST_F(HostUpdateTest, AddressesOfAFileAreAskedWhenItsTransferStarts) {
    // The downloader is given no retries, so a second request for a file could not be explained by
    // a failed attempt.
    auto remote = std::make_shared<AskedRemote>(server.Url("/cdn"));
    auto package = HostPackage(remote);
    LoadLatestManifest(*package);
    remote->asked.clear();  // the version and the manifest

    auto downloader = package->CreateResourceDownloader(10, 0);
    EXPECT_EQ(downloader->totalDownloadCount(), 5);
    EXPECT_TRUE(remote->asked.empty());
    downloader->BeginDownload();
    ExpectSucceeds(*downloader);
    const auto bundles = BundlesOf(cdn, "1.0.0.1");
    // The two checks work together: equal sets show that no bundle was missed, and equal sizes
    // show that none was asked for twice, which a set alone would hide.
    EXPECT_EQ(remote->asked.size(), bundles.size());
    EXPECT_EQ(std::set<std::string>(remote->asked.begin(), remote->asked.end()), bundles);
}

// Walks through a player's two starts: an empty cache filled with 5 bundles, then a new version
// for which a single bundle is fetched and the leftovers are removed on request.
TEST_F(HostUpdateTest, FullUpdateThenNewVersionFetchesOnlyChangedBundlesAndCleansUp) {
    auto package = HostPackage();
    LoadLatestManifest(*package);
    EXPECT_EQ(package->GetPackageVersion(), "1.0.0.1");
    const auto requests = server.requests();
    EXPECT_NE(requests.front().target.find("/cdn/DefaultPackage.version?t="), std::string::npos) << requests.front().target;

    auto downloader = package->CreateResourceDownloader(10, 3);
    EXPECT_EQ(downloader->totalDownloadCount(), 5);
    std::int64_t expectedBytes = 0;
    // The expected total is taken from the packed files themselves, so the byte count reported by
    // the downloader is compared with real sizes and not with its own sum.
    for (const auto& name : BundlesOf(cdn, "1.0.0.1")) expectedBytes += std::int64_t(fs::file_size(cdn / name));
    EXPECT_EQ(downloader->totalDownloadBytes(), expectedBytes);

    std::vector<float> progress;
    int lastCount = 0;
    std::int64_t lastBytes = 0;
    const auto mainThread = std::this_thread::get_id();
    downloader->downloadUpdateCallback.AddListener(
        [&](const std::string& name, float p, int totalCount, std::int64_t totalBytes, int count, std::int64_t bytes) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            EXPECT_EQ(name, "DefaultPackage");
            EXPECT_EQ(totalCount, 5);
            EXPECT_EQ(totalBytes, expectedBytes);
            progress.push_back(p);
            lastCount = count;
            lastBytes = bytes;
        });
    downloader->BeginDownload();
    ExpectSucceeds(*downloader);
    ASSERT_FALSE(progress.empty());
    // Progress may repeat a value but must not fall back, even while several files are
    // downloading.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    EXPECT_EQ(lastCount, 5);
    EXPECT_EQ(lastBytes, expectedBytes);
    EXPECT_EQ(FilesIn(cache / "bundles"), BundlesOf(cdn, "1.0.0.1"));
    EXPECT_TRUE(FilesIn(cache / "temp").empty());
    // A new downloader lists what the cache lacks, so after a full download it has nothing to do.
    EXPECT_EQ(package->CreateResourceDownloader(10, 3)->totalDownloadCount(), 0);

    // Version 2 changes the ui bundle and drops the big one.
    WriteTextFile(project / "Assets/ui/icon.bytes", "icon, second edition");
    // Leaving out `big` and changing the icon makes two differences, but just the ui bundle needs
    // a download: aot, logic and shared keep their content, so their cached files still serve.
    Pack(project, kDescription, cdn, "1.0.0.2");
    const std::string dropped = FileHolding("1.0.0.1", std::string(64, 'L'));
    // The log keeps growing over both versions; this index separates the second start's requests
    // from the five bundles fetched earlier.
    const auto before = server.requests().size();
    Restart();
    package = HostPackage();
    LoadLatestManifest(*package);
    EXPECT_EQ(package->GetPackageVersion(), "1.0.0.2");
    downloader = package->CreateResourceDownloader(10, 3);
    EXPECT_EQ(downloader->totalDownloadCount(), 1);
    downloader->BeginDownload();
    ExpectSucceeds(*downloader);
    std::size_t bundleRequests = 0;
    for (std::size_t i = before; i < server.requests().size(); ++i) {
        bundleRequests += server.requests()[i].target.ends_with(".bundle");
    }
    EXPECT_EQ(bundleRequests, 1u);

    // Loading the new manifest and downloading don't delete the old bundle. It goes when the cache
    // is cleared, which also removes the ui bundle and the manifest of the first version.
    EXPECT_TRUE(FilesIn(cache / "bundles").count(dropped));
    ExpectSucceeds(*package->ClearCacheFilesAsync("ClearUnusedBundleFiles"));
    EXPECT_EQ(FilesIn(cache / "bundles"), BundlesOf(cdn, "1.0.0.2"));
    EXPECT_EQ(FilesIn(cache / "manifests"), (std::set<std::string>{"DefaultPackage_1.0.0.2.manifest"}));

    auto icon = package->LoadAssetAsync<TextAsset>("Assets/ui/icon.bytes");
    ExpectSucceeds(*icon);
    EXPECT_EQ(icon->GetAssetObject<TextAsset>()->text(), "icon, second edition");
}

// The first run gets 100000 bytes, offsets 0 to 99999, so the run after the restart must ask for
// `bytes=100000-`. The partial file is itself shorter than the minimum of 102400 bytes: that limit
// is held against the size of the whole file.
TEST_F(HostUpdateTest, CutDownloadResumesByRangeAfterARestart) {
    const std::string big = FileHolding("1.0.0.1", std::string(64, 'L'));
    server.ServeFile("/cdn/" + big, cdn / big, {.cutAfterBytes = 100000});
    {
        // The block releases the first package and downloader before `Restart`, as the end of a
        // process would.
        auto package = HostPackage();
        LoadLatestManifest(*package);
        auto downloader = package->CreateResourceDownloader(10, 0);  // one attempt only
        std::vector<std::string> errors;
        downloader->downloadErrorCallback.AddListener(
            [&](const std::string& name, const std::string& file, const std::string& error) {
                EXPECT_EQ(name, "DefaultPackage");
                errors.push_back(file + ": " + error);
            });
        downloader->BeginDownload();
        ASSERT_TRUE(Await(*downloader));
        EXPECT_FALSE(downloader->succeeded());
        EXPECT_NE(downloader->error().find(big), std::string::npos) << downloader->error();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].substr(0, big.size()), big);
    }
    // The partial file is named by the digest the whole file must have.
    const auto partial = cache / "temp" / (engine::Digest(engine::DigestKind::SHA256).HexOfFile(cdn / big) + ".part");
    EXPECT_EQ(fs::file_size(partial), 100000u);
    EXPECT_FALSE(FilesIn(cache / "bundles").count(big));

    Restart();
    server.ServeFile("/cdn/" + big, cdn / big);
    auto package = HostPackage();
    LoadLatestManifest(*package);
    auto downloader = package->CreateResourceDownloader(10, 0);
    const auto before = server.requests().size();
    downloader->BeginDownload();
    ExpectSucceeds(*downloader);
    std::vector<std::string> ranges;
    for (std::size_t i = before; i < server.requests().size(); ++i) {
        if (server.requests()[i].target == "/cdn/" + big) ranges.push_back(server.requests()[i].Header("Range"));
    }
    // Exactly one request for the file, and with the range: a fresh fetch before or after it would
    // add an entry.
    EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=100000-"}));
    EXPECT_TRUE(FilesIn(cache / "bundles").count(big));
    auto level = package->LoadAssetSync<TextAsset>("Assets/big/level.bytes");
    ASSERT_TRUE(level->succeeded()) << level->error();
    // Compares the whole text, since a join at the wrong offset would shift or repeat bytes even
    // if the load itself went through.
    EXPECT_EQ(level->GetAssetObject<TextAsset>()->text(), std::string(300 * 1024, 'L'));
}

// Changed content has another digest and with it another partial file name, so the 100000 old
// bytes can't be taken for the start of the new file. The old partial file is left on disk until
// the cache is cleared.
TEST_F(HostUpdateTest, PartialFileOfAChangedBundleIsNeverResumed) {
    const std::string oldBig = FileHolding("1.0.0.1", std::string(64, 'L'));
    server.ServeFile("/cdn/" + oldBig, cdn / oldBig, {.cutAfterBytes = 100000});
    {
        auto package = HostPackage();
        LoadLatestManifest(*package);
        auto downloader = package->CreateResourceDownloader(10, 0);
        downloader->BeginDownload();
        ASSERT_TRUE(Await(*downloader));
    }
    const auto oldPartial = cache / "temp" / (engine::Digest(engine::DigestKind::SHA256).HexOfFile(cdn / oldBig) + ".part");
    ASSERT_TRUE(fs::exists(oldPartial));

    WriteTextFile(project / "Assets/big/level.bytes", std::string(300 * 1024, 'M'));
    Pack(project, kBigDescription, cdn, "1.0.0.2");
    const std::string newBig = FileHolding("1.0.0.2", std::string(64, 'M'));
    Restart();
    auto package = HostPackage();
    LoadLatestManifest(*package);
    auto downloader = package->CreateResourceDownloader(10, 0);
    downloader->BeginDownload();
    ExpectSucceeds(*downloader);
    for (const auto& r : server.requests()) {
        if (r.target == "/cdn/" + newBig) {
            // An empty string stands for a request without the header, meaning the file is asked
            // for from its first byte.
            EXPECT_EQ(r.Header("Range"), "");
        }
    }
    ExpectSucceeds(*package->ClearCacheFilesAsync("ClearUnusedBundleFiles"));
    EXPECT_FALSE(fs::exists(oldPartial));
    EXPECT_EQ(package->LoadAssetSync<TextAsset>("Assets/big/level.bytes")->GetAssetObject<TextAsset>()->text(),
              std::string(300 * 1024, 'M'));
}

// Appending a whole answer to the 50000 bytes already held would give a file 50000 bytes too long.
// The expected path is a cut, a range request answered with everything, then a plain request from
// the start.
TEST_F(HostUpdateTest, ServerThatIgnoresRangesNeverLeavesADoubledFile) {
    const std::string big = FileHolding("1.0.0.1", std::string(64, 'L'));
    server.ServeFile("/cdn/" + big, cdn / big, {.cutAfterBytes = 50000});
    auto package = HostPackage();
    LoadLatestManifest(*package);
    auto downloader = package->CreateResourceDownloader(10, 1);
    int errors = 0;
    downloader->downloadErrorCallback.AddListener([&](auto&&...) {
        // After the cut, the server starts to answer ranges with the whole file.
        if (++errors == 1) server.ServeFile("/cdn/" + big, cdn / big, {.ignoreRanges = true});
    });
    downloader->BeginDownload();
    ExpectSucceeds(*downloader);
    // The refused range and the plain request after it count as one attempt: with a single retry
    // allowed, a second error would have ended the download.
    EXPECT_EQ(errors, 1);
    std::vector<std::string> ranges;
    for (const auto& r : server.requests()) {
        if (r.target == "/cdn/" + big) ranges.push_back(r.Header("Range"));
    }
    EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=50000-", ""}));
    EXPECT_EQ(fs::file_size(cache / "bundles" / big), fs::file_size(cdn / big));
    EXPECT_TRUE(package->LoadAssetSync("Assets/big/level.bytes")->succeeded());
}

// The server repeats its 4096 bytes without end, so the transfer can stop only because the client
// compares what it receives with the size in the manifest.
TEST_F(HostUpdateTest, EndlessBundleStopsAtItsExpectedSize) {
    const std::string big = FileHolding("1.0.0.1", std::string(64, 'L'));
    const auto size = fs::file_size(cdn / big);
    server.Serve("/cdn/" + big, std::string(4096, 'z'), {.endless = true});
    auto package = HostPackage();
    LoadLatestManifest(*package);
    auto downloader = package->CreateResourceDownloader(10, 1);
    std::vector<std::string> errors;
    downloader->downloadErrorCallback.AddListener(
        [&](const std::string&, const std::string& file, const std::string& error) {
            if (file == big) errors.push_back(error);
        });
    downloader->BeginDownload();
    ASSERT_TRUE(Await(*downloader));
    EXPECT_FALSE(downloader->succeeded());
    ASSERT_EQ(errors.size(), 2u);  // one attempt and one retry, each ended at the bundle's size
    for (const auto& e : errors) {
        EXPECT_NE(e.find("would grow past its expected " + std::to_string(size) + " bytes"), std::string::npos) << e;
    }
    EXPECT_EQ(server.RequestCount("/cdn/" + big), 2u);
    // Covers the partial files too: the limit must hold while bytes are being written, not just
    // for the finished file. `big` is the largest bundle, so its size serves as the bound for the
    // other files.
    for (const auto& entry : fs::recursive_directory_iterator(cache)) {
        if (entry.is_regular_file()) {
            EXPECT_LE(entry.file_size(), size) << entry.path();
        }
    }
    EXPECT_FALSE(FilesIn(cache / "bundles").count(big));
}

// The manifest's bound is the exact size from its check record, so even a few trailing bytes are
// too many. The version file and the check record have no such record before them and share a
// fixed bound of 1024 bytes.
TEST_F(HostUpdateTest, VersionCheckAndManifestAnswersAreBoundedByWhatTheyHold) {
    const auto manifestName = ManifestFileName("DefaultPackage", "1.0.0.1");
    const std::string manifest = engine::ReadFileText(cdn / manifestName);
    server.Serve("/cdn/" + manifestName, manifest + "trailing bytes");
    auto package = HostPackage();
    auto load = package->UpdatePackageManifestAsync("1.0.0.1");
    ASSERT_TRUE(Await(*load));
    EXPECT_NE(load->error().find("Response too large: more than " + std::to_string(manifest.size()) + " bytes"),
              std::string::npos)
        << load->error();

    // Each pass makes one of the two records endless and starts both operations, but looks only at
    // the error of the one that reads that record. The good file is put back at the end so that
    // the next pass has a single fault.
    for (const auto& record : {VersionFileName("DefaultPackage"), ManifestCheckFileName("DefaultPackage", "1.0.0.1")}) {
        SCOPED_TRACE(record);
        server.Serve("/cdn/" + record, std::string(4096, '1'), {.endless = true});
        auto version = package->RequestPackageVersionAsync();
        auto check = package->UpdatePackageManifestAsync("1.0.0.1");
        ASSERT_TRUE(Await(*version));
        ASSERT_TRUE(Await(*check));
        // The two operations have different types, so one side is cast to the common base to let
        // the conditional yield a single reference.
        auto& failed = record == VersionFileName("DefaultPackage") ? static_cast<AsyncOperation&>(*version) : *check;
        EXPECT_NE(failed.error().find("Response too large: more than 1024 bytes"), std::string::npos) << failed.error();
        server.ServeFile("/cdn/" + record, cdn / record);
    }
}

TEST_F(HostUpdateTest, SmallFilesStartOverInsteadOfResuming) {
    const std::string ui = FileHolding("1.0.0.1", "icon");
    const auto size = fs::file_size(cdn / ui);
    server.ServeFile("/cdn/" + ui, cdn / ui, {.cutAfterBytes = size / 2});
    // One byte above the file's size puts it just below the minimum, so the half already received
    // must be thrown away and both requests go out without a range.
    auto package = HostPackage(nullptr, /*resumeMinimum=*/std::int64_t(size) + 1);
    LoadLatestManifest(*package);
    auto downloader = package->CreateResourceDownloader(10, 1);
    // The good file must be in place before the retry is sent; swapping it in from the error
    // callback ensures that, and one retry is then enough.
    downloader->downloadErrorCallback.AddListener([&](auto&&...) { server.ServeFile("/cdn/" + ui, cdn / ui); });
    downloader->BeginDownload();
    ExpectSucceeds(*downloader);
    // Other bundles download beside it: look at the requests for this one only.
    std::vector<std::string> ranges;
    for (const auto& request : server.requests()) {
        if (request.target == "/cdn/" + ui) ranges.push_back(request.Header("Range"));
    }
    EXPECT_EQ(ranges, (std::vector<std::string>{"", ""}));
}

TEST_F(HostUpdateTest, FileWithTheWrongDigestNeverEntersTheCache) {
    const std::string ui = FileHolding("1.0.0.1", "icon");
    // The same length as the real file, so the size gives nothing away and the digest has to catch
    // it.
    std::string wrong(fs::file_size(cdn / ui), 'x');
    server.Serve("/cdn/" + ui, wrong);
    auto package = HostPackage();
    LoadLatestManifest(*package);
    auto downloader = package->CreateResourceDownloader(10, 2);
    std::vector<std::string> errors;
    downloader->downloadErrorCallback.AddListener(
        [&](const std::string&, const std::string& file, const std::string& error) { errors.push_back(file + " " + error); });
    downloader->BeginDownload();
    ASSERT_TRUE(Await(*downloader));
    EXPECT_FALSE(downloader->succeeded());
    ASSERT_EQ(errors.size(), 3u);  // one attempt and two retries
    for (const auto& e : errors) EXPECT_NE(e.find("SHA-256 digest"), std::string::npos) << e;
    EXPECT_NE(downloader->error().find(ui), std::string::npos);
    EXPECT_FALSE(FilesIn(cache / "bundles").count(ui));
    // Unlike a cut transfer, a complete file with the wrong digest leaves no partial file, so a
    // retry starts from nothing.
    EXPECT_TRUE(FilesIn(cache / "temp").empty());
    auto handle = package->LoadAssetAsync("Assets/ui/icon.bytes");
    ASSERT_TRUE(Await(*handle));
    // A load doesn't fetch a missing bundle by itself; it fails and leaves the download to a
    // downloader.
    EXPECT_NE(handle->error().find("not in the cache"), std::string::npos) << handle->error();
}

TEST_F(HostUpdateTest, MainAddressFirstThenFallback) {
    LoopbackServer broken;
    broken.Serve("/cdn/DefaultPackage.version", "", {.status = 503});
    // Order matters: the first address is the main one. The first server knows just the version
    // path, so its other answers are failures as well.
    auto remote = std::make_shared<HostRemote>(std::vector<std::string>{broken.Url("/cdn"), server.Url("/cdn")});
    auto package = HostPackage(remote);
    LoadLatestManifest(*package);
    EXPECT_EQ(package->GetPackageVersion(), "1.0.0.1");
    EXPECT_EQ(broken.RequestCount("/cdn/DefaultPackage.version"), 1u);

    // One retry is what lets each file reach the second address after the first has failed.
    auto downloader = package->CreateResourceDownloader(10, 1);
    int errors = 0;
    downloader->downloadErrorCallback.AddListener([&](const std::string&, const std::string&, const std::string& error) {
        ++errors;
        EXPECT_NE(error.find(broken.Url("/cdn")), std::string::npos) << error;
    });
    downloader->BeginDownload();
    ExpectSucceeds(*downloader);
    EXPECT_EQ(errors, 5);  // every file: the main host's 404, then the fallback's file
}

// The answers are held back for 60 s while `Await` gives up after 20 s, so the operations can
// finish in time only by their own limit of 1 s.
TEST_F(HostUpdateTest, VersionRequestAndManifestLoadEndAtTheirTimeOut) {
    server.Serve("/cdn/DefaultPackage.version", "1.0.0.1", {.delaySeconds = 60});
    server.Serve("/cdn/" + ManifestCheckFileName("DefaultPackage", "1.0.0.1"), "", {.delaySeconds = 60});
    auto package = HostPackage();
    auto version = package->RequestPackageVersionAsync(true, 1);
    ASSERT_TRUE(Await(*version));
    EXPECT_FALSE(version->succeeded());
    EXPECT_NE(version->error().find("timed out after 1 s"), std::string::npos) << version->error();
    auto manifest = package->UpdatePackageManifestAsync("1.0.0.1", 1);
    ASSERT_TRUE(Await(*manifest));
    EXPECT_NE(manifest->error().find("timed out"), std::string::npos) << manifest->error();
}

TEST_F(HostUpdateTest, ManifestIsCheckedOverTheNetworkAndKeptForTheNextStart) {
    const auto manifestPath = "/cdn/" + ManifestFileName("DefaultPackage", "1.0.0.1");
    std::string damaged = engine::ReadFileText(cdn / ManifestFileName("DefaultPackage", "1.0.0.1"));
    // Flipping one bit keeps the length, so the manifest passes the size bound and fails on its
    // digest.
    damaged[damaged.size() / 2] ^= 1;
    server.Serve(manifestPath, damaged);
    auto package = HostPackage();
    auto load = package->UpdatePackageManifestAsync("1.0.0.1");
    ASSERT_TRUE(Await(*load));
    EXPECT_NE(load->error().find("SHA-256 digest"), std::string::npos) << load->error();
    EXPECT_TRUE(FilesIn(cache / "manifests").empty());

    server.ServeFile(manifestPath, cdn / ManifestFileName("DefaultPackage", "1.0.0.1"));
    ExpectSucceeds(*package->UpdatePackageManifestAsync("1.0.0.1"));
    Restart();
    package = HostPackage();
    ExpectSucceeds(*package->UpdatePackageManifestAsync("1.0.0.1"));
    // The count runs over the whole test, so the load after the restart made no manifest request
    // and must have used the cached copy.
    EXPECT_EQ(server.RequestCount(manifestPath), 2u);  // the damaged one and one good one
}

TEST_F(HostUpdateTest, DamagedCachedBundleIsDroppedAndFetchedAgain) {
    auto package = HostPackage();
    LoadLatestManifest(*package);
    auto downloader = package->CreateResourceDownloader(10, 0);
    downloader->BeginDownload();
    ExpectSucceeds(*downloader);
    const std::string ui = FileHolding("1.0.0.1", "icon");
    std::string damaged = engine::ReadFileText(cache / "bundles" / ui);
    // Overwrites a single byte and keeps the size, so a check of the length alone would still
    // accept the cached file.
    damaged[damaged.size() - 2] = '#';
    engine::WriteFileBytes(cache / "bundles" / ui, damaged);
    auto handle = package->LoadAssetAsync("Assets/ui/icon.bytes");
    ASSERT_TRUE(Await(*handle));
    EXPECT_NE(handle->error().find("refused"), std::string::npos) << handle->error();
    // The failed load also removes the file, and that is what makes the next downloader list this
    // bundle again.
    EXPECT_FALSE(FilesIn(cache / "bundles").count(ui));
    downloader = package->CreateResourceDownloader(10, 0);
    EXPECT_EQ(downloader->totalDownloadCount(), 1);
    downloader->BeginDownload();
    ExpectSucceeds(*downloader);
    ExpectSucceeds(*package->LoadAssetAsync("Assets/ui/icon.bytes"));
}

TEST_F(HostUpdateTest, BundleThatPassedItsCheckStaysCachedWhenItsContentFailsToDecode) {
    WriteTextFile(project / "Assets/ui/root.prefab", R"({"title": "not a template"})");  // JSON, but no node tree
    // The CDN is rebuilt under the same version before a package has fetched anything, so manifest
    // and digests agree with the new content and the failure can come only from decoding.
    fs::remove_all(cdn);
    Pack(project, kDescription, cdn, "1.0.0.1");
    auto package = HostPackage();
    LoadLatestManifest(*package);
    auto downloader = package->CreateResourceDownloader(10, 0);
    downloader->BeginDownload();
    ExpectSucceeds(*downloader);
    auto root = package->LoadAssetAsync<TemplateAsset>("Assets/ui/root.prefab");
    ASSERT_TRUE(Await(*root));
    EXPECT_FALSE(root->succeeded());
    EXPECT_NE(root->error().find("Assets/ui/root.prefab"), std::string::npos) << root->error();
    EXPECT_EQ(package->CreateResourceDownloader(10, 0)->totalDownloadCount(), 0);  // not fetched again and again
}

// At 4096 bytes every 0.01 s, the 307200 bytes of content take at least 75 pieces, roughly 0.75 s,
// which leaves time to drop the downloader in the middle.
TEST_F(HostUpdateTest, DroppingADownloaderStopsItsTransfersAndANewOneFinishes) {
    const std::string big = FileHolding("1.0.0.1", std::string(64, 'L'));
    server.ServeFile("/cdn/" + big, cdn / big, {.dripBytes = 4096, .dripIntervalSeconds = 0.01});
    auto package = HostPackage();
    LoadLatestManifest(*package);
    auto first = package->CreateResourceDownloader(10, 0);
    bool sawBytes = false;
    first->downloadUpdateCallback.AddListener([&](auto&&...) { sawBytes = true; });
    first->BeginDownload();
    ASSERT_TRUE(loop->StepUntil([&] { return sawBytes; }));
    // Releasing the last reference is the only signal given; there is no cancel call. The frames
    // stepped afterwards let the loop run before the path is served at full speed.
    first.reset();
    loop->StepFrames(3);

    server.ServeFile("/cdn/" + big, cdn / big);
    auto second = package->CreateResourceDownloader(10, 0);
    second->BeginDownload();
    ExpectSucceeds(*second);
    EXPECT_EQ(FilesIn(cache / "bundles"), BundlesOf(cdn, "1.0.0.1"));
    EXPECT_TRUE(package->LoadAssetSync("Assets/big/level.bytes")->succeeded());
}

// A downloader dropped while a worker still digests and renames its finished file: that
// job keeps the partial file until it ends, so the next downloader's transfer of the same
// file is neither moved away under it nor removed.
TEST_F(HostUpdateTest, AFileJobOfADroppedDownloaderKeepsItsPartialFileFromTheNextOne) {
    // Large and incompressible, so that checking it keeps a worker busy for a while.
    std::mt19937 random(7);
    // 32 MiB, filled from a fixed seed so that each run packs the same bytes. Its first 64 bytes
    // are enough to find the bundle again.
    std::string noise(32 << 20, '\0');
    for (auto& c : noise) c = char(random());
    WriteTextFile(project / "Assets/big/noise.bytes", noise);
    Pack(project, kBigDescription, cdn, "1.0.0.2");
    const std::string big = FileHolding("1.0.0.2", noise.substr(0, 64));
    const auto partial = cache / "temp" / (engine::Digest(engine::DigestKind::SHA256).HexOfFile(cdn / big) + ".part");
    auto package = HostPackage();
    LoadLatestManifest(*package);

    // Created before the download begins, so that the writer's closing of the partial file is
    // seen; without it a later open would not count.
    ReopenWatch watch(partial);
    auto first = package->CreateResourceDownloader(10, 0);
    first->BeginDownload();
    ASSERT_TRUE(loop->StepUntil([&] { return watch.Reopened(); }));  // a worker checks the file
    first.reset();

    auto second = package->CreateResourceDownloader(10, 0);
    second->BeginDownload();
    ExpectSucceeds(*second);
    EXPECT_EQ(FilesIn(cache / "bundles"), BundlesOf(cdn, "1.0.0.2"));
    // Neither the dropped downloader's job nor the second transfer may leave a partial file
    // behind, whichever of them put the bundle in place.
    EXPECT_TRUE(FilesIn(cache / "temp").empty());
    EXPECT_TRUE(package->LoadAssetSync("Assets/big/noise.bytes")->succeeded());
}

}  // namespace
