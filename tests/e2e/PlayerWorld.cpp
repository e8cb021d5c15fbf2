/*
 * Builds the surroundings of a player process and reads back what a start left behind. Publish
 * packs a bundle tree into the CDN folder, which a dev server inside the test process serves.
 * Start notes how many events and CDN requests the server already holds; Finish and Steps look
 * only past those counts, so they describe the latest start and a run should be finished before
 * the next begins. The remaining queries read the player's data folder directly.
 */
#include "e2e/PlayerWorld.h"

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/assets/PackageFileNames.h"
#include "engine/assets/PackageManifest.h"
#include "engine/core/FileIo.h"
#include "engine/crypto/Digest.h"
#include "pack/BootPack.h"

namespace ostrin::test {
namespace fs = std::filesystem;

namespace {

const fs::path kPlayer = fs::path(OSTRIN_BINARY_DIR) / "apps/player/ostrin-player";
constexpr int kChannelPort = 9001;  // the boot's channel server address names this port
constexpr const char* kPackage = "DefaultPackage";
constexpr auto kRunLimit = std::chrono::seconds(60);
// How long analytics reports may still be on their way after the player has ended.
constexpr auto kReportGrace = std::chrono::seconds(3);

std::string Tail(const std::string& text, std::size_t size) {
    return text.size() <= size ? text : "..." + text.substr(text.size() - size);
}

// The digests are those the manifest promises, not hashes of the packed files, so comparing them
// with CachedBundles checks the downloaded content against the manifest.
BundleDigests ManifestBundles(const fs::path& manifestFile) {
    const auto bytes = engine::ReadFileBytes(manifestFile);
    engine::assets::ByteBuffer buffer(bytes.size());
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    auto parsed = engine::assets::PackageManifest::Parse(std::move(buffer));
    // Parse answers either the manifest or a text saying why it was refused; the text becomes the
    // exception's message.
    if (auto* refused = std::get_if<std::string>(&parsed)) {
        throw std::runtime_error(manifestFile.string() + ": " + *refused);
    }
    const auto& manifest = *std::get<0>(parsed);
    BundleDigests bundles;
    for (std::uint32_t i = 0; i < manifest.bundleCount(); ++i) {
        const auto bundle = manifest.bundle(i);
        bundles[std::string(bundle.fileName)] = engine::ToHex(bundle.sha256);
    }
    return bundles;
}

}  // namespace

std::set<std::string> PlayerRun::Fetched() const {
    std::set<std::string> names;
    // Repeated requests for one file collapse into one name here; the size of bundleRequests still
    // shows them.
    for (const auto& request : bundleRequests) names.insert(request.fileName);
    return names;
}

std::string PlayerRun::Describe() const {
    return "exit code " + std::to_string(exitCode) + "\n--- screen:\n" + Tail(output, 3000) + "\n--- log:\n" +
           Tail(errors, 6000);
}

// The three folders are derived from scratch_, which is declared before them and therefore exists
// first. The tree is packed before the port lock is taken, which keeps other test processes from
// waiting on the packing.
PlayerWorld::PlayerWorld(const devserver::Faults& faults, const Publication& publication)
    : data_(scratch_ / "data"),
      resources_(scratch_ / "resources"),
      cdn_(scratch_ / "cdn") {
    // The demo's built-in resources with a one-second opening clip in place of the
    // demo's: every start plays it in real time.
    fs::copy(fs::path(OSTRIN_SOURCE_DIR) / "demo/resources", resources_, fs::copy_options::recursive);
    fs::copy_file(fs::path(OSTRIN_SOURCE_DIR) / "tests/fixtures/video/one_track_64x48.mp4", resources_ / "logo.mp4",
                  fs::copy_options::overwrite_existing);
    fs::create_directories(data_);
    Publish(publication);

    // The lock comes before the server and is declared before it, so on destruction the server
    // goes first and the port is given up before another test process can get the lock.
    channelPort_.emplace(kChannelPort);
    devserver::DevServerOptions options;
    options.channelPort = kChannelPort;
    options.cdnPort = 0;
    options.cdnFolder = cdn_;
    options.certificateFile = scratch_ / "ca.pem";
    options.faults = faults;
    const fs::path serverLog = scratch_ / "devserver.log";
    // The callback owns a copy of the log path because it outlives this constructor's local
    // variable.
    server_ = std::make_unique<devserver::DevServer>(
        options, [serverLog](const std::string& line) { engine::AppendFileBytes(serverLog, line + "\n"); });
    // The player's channel address is fixed, so a server on another port could not be reached by
    // it.
    if (server_->channelPort() != kChannelPort) {
        throw std::runtime_error("port 9001 is taken by a process that does not share the test lock");
    }
}

PlayerWorld::~PlayerWorld() = default;

BundleDigests PlayerWorld::Publish(const Publication& publication) {
    // The assets of each publication in a folder of their own.
    const fs::path assets = scratch_ / ("assets-" + std::to_string(++publishes_));
    // A fresh folder leaves behind the extra files of earlier publications, and the copy meets no
    // existing files, which it would refuse to overwrite.
    fs::copy(OSTRIN_DEMO_ASSETS, assets, fs::copy_options::recursive);
    auto description = nlohmann::json::parse(engine::ReadFileText(fs::path(OSTRIN_SOURCE_DIR) / "demo/gamelogic/pack.json"));
    // An extra needs both a file among the assets and an entry in the description: "notes" becomes
    // Assets/GameRes/extra/notes.bytes and a bundle named notes holding that file.
    for (const auto& extra : publication.extras) {
        const std::string location = "Assets/GameRes/extra/" + extra.name + ".bytes";
        WriteTextFile(assets / location, extra.content);
        description["bundles"].push_back({{"name", extra.name}, {"files", {location}}});
    }

    pack::BootPackJob job;
    job.assets = assets;
    job.description = description.dump();
    job.cdn = cdn_;
    pack::ParseCodeVersion(publication.codeVersion, job.record);
    job.record.resCode = publication.resCode;
    // Only the record learns of the application package. Its file is not created here; a test that
    // wants it stored writes the same content into the data folder itself.
    if (!publication.appUrl.empty()) {
        job.record.appUrl = publication.appUrl;
        job.record.apkMD5 = engine::Digest::Hex(engine::DigestKind::MD5, publication.appContent);
        job.record.apkSize = std::int64_t(publication.appContent.size());
    }
    pack::Pack(job);
    // The manifest's file name depends on the version in the record, so the record must be filled
    // before this point.
    published_ = ManifestBundles(pack::PackageFolder(job) /
                                 engine::assets::ManifestFileName(kPackage, job.record.resVersionStr1()));
    return published_;
}

std::vector<std::string> PlayerWorld::Arguments(const std::map<std::string, std::string>& changes) const {
    std::map<std::string, std::string> options = {
        {"--data", data_.string()},
        {"--resources", resources_.string()},
        {"--cdn-root", server_->CdnUrl("/cdn")},
        {"--ca-file", server_->certificateFile().string()},
        {"--screen", "lines"},
        {"--network", "wifi"},
        {"--mobile-data", "accept"},
        {"--notice", "confirm"},
        {"--privacy", "agree"},
        {"--store-update", "cancel"},
        {"--wait", "40"},
    };
    // Assigning by key replaces a default or adds a new option, so each option reaches the player
    // once, followed by its value.
    for (const auto& [option, value] : changes) options[option] = value;
    std::vector<std::string> arguments;
    for (const auto& [option, value] : options) {
        arguments.push_back(option);
        arguments.push_back(value);
    }
    return arguments;
}

std::unique_ptr<ChildProcess> PlayerWorld::Start(const std::map<std::string, std::string>& changes) {
    eventsBefore_ = server_->events().size();
    requestsBefore_ = server_->cdnRequests().size();
    // The two counts also name the output files: a start after 4 events and 9 requests writes
    // player-4-9.out and player-4-9.err.
    const std::string run = std::to_string(eventsBefore_) + "-" + std::to_string(requestsBefore_);
    return std::make_unique<ChildProcess>(kPlayer, Arguments(changes), scratch_ / ("player-" + run + ".out"),
                                          scratch_ / ("player-" + run + ".err"));
}

PlayerRun PlayerWorld::Finish(ChildProcess& player) {
    PlayerRun run;
    // A player that the test killed has its code stored already, so Wait returns 137 at once. A
    // run cut off here gets -1 instead, which keeps a timeout distinguishable from that.
    if (auto code = player.Wait(kRunLimit)) {
        run.exitCode = *code;
    } else {
        player.Kill();
        run.exitCode = -1;
    }
    run.output = player.output();
    run.errors = player.errors();
    const auto requests = server_->cdnRequests();
    for (std::size_t i = requestsBefore_; i < requests.size(); ++i) {
        // The query is cut off before the suffix test: "/cdn/a.bundle?v=1" counts as a.bundle.
        // Without a question mark, find gives npos and substr keeps the whole target.
        const std::string path = requests[i].target.substr(0, requests[i].target.find('?'));
        if (!path.ends_with(".bundle")) continue;
        run.bundleRequests.push_back({path.substr(path.rfind('/') + 1), requests[i].Header("Range")});
    }
    return run;
}

PlayerRun PlayerWorld::Run(const std::map<std::string, std::string>& changes) {
    auto player = Start(changes);
    return Finish(*player);
}

// Reports can arrive after the player has ended, so the events are read again until the awaited
// steps are there or three seconds have passed. A missing step is no error here; the caller sees
// it in the result. With nothing awaited the first pass returns.
std::multiset<int> PlayerWorld::Steps(const std::set<int>& awaited) {
    const auto deadline = std::chrono::steady_clock::now() + kReportGrace;
    for (;;) {
        // Rebuilt on each pass, so an event is counted once however often the loop runs, while a
        // step reported twice still appears twice.
        std::multiset<int> steps;
        const auto events = server_->events();
        for (std::size_t i = eventsBefore_; i < events.size(); ++i) {
            if (!events[i].signatureValid) continue;  // refused by the sink
            const auto data = events[i].ToJson().value("data", std::string());
            // The payload is JSON text inside a JSON string. Parsing without exceptions turns
            // malformed text into a discarded value, which is not an object and is skipped.
            const auto payload = nlohmann::json::parse(data, nullptr, false);
            if (payload.is_object() && payload.contains("step")) steps.insert(payload["step"].get<int>());
        }
        const bool complete = std::all_of(awaited.begin(), awaited.end(), [&](int step) { return steps.contains(step); });
        if (complete || std::chrono::steady_clock::now() >= deadline) return steps;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

BundleDigests PlayerWorld::CachedBundles() const {
    BundleDigests bundles;
    const fs::path folder = data_ / "PackageCache" / kPackage / "bundles";
    if (!fs::is_directory(folder)) return bundles;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Hashed from the bytes on disk, so a damaged file shows up as a digest that differs from
        // the published one.
        bundles[entry.path().filename().string()] = engine::Digest(engine::DigestKind::SHA256).HexOfFile(entry.path());
    }
    return bundles;
}

std::map<std::string, std::uintmax_t> PlayerWorld::PartialDownloads() const {
    std::map<std::string, std::uintmax_t> parts;
    const fs::path folder = data_ / "PackageCache" / kPackage / "temp";
    // A missing folder counts as no partial downloads.
    if (!fs::is_directory(folder)) return parts;
    for (const auto& entry : fs::directory_iterator(folder)) parts[entry.path().filename().string()] = entry.file_size();
    return parts;
}

std::optional<std::string> PlayerWorld::StoredText(const std::string& key) const {
    const auto text = engine::TryReadFileText(data_ / "playerprefs.json");
    // A missing file and a missing key both give none, but a file that is not valid JSON throws
    // and fails the test.
    if (!text) return std::nullopt;
    const auto prefs = nlohmann::json::parse(*text);
    const auto& strings = prefs.at("strings");
    if (!strings.contains(key)) return std::nullopt;
    return strings.at(key).get<std::string>();
}

std::vector<std::string> PlayerWorld::InstallRequests() const {
    std::vector<std::string> files;
    // The file holds one JSON object per line, and the result keeps their order. No file means no
    // requests; a line without packageFile throws.
    std::istringstream lines(engine::TryReadFileText(data_ / "install-requests.jsonl").value_or(""));
    for (std::string line; std::getline(lines, line);) {
        files.push_back(nlohmann::json::parse(line).at("packageFile").get<std::string>());
    }
    return files;
}

}  // namespace ostrin::test
