#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devserver/DevServer.h"
#include "e2e/ChildProcess.h"
#include "support/EngineTest.h"
#include "support/PortLock.h"

namespace ostrin::test {

// A bundle of its own beside the demo package's three: one byte file.
struct ExtraBundle {
    std::string name;
    std::string content;
};

// What the CDN tree publishes: the demo package for a code version and resource code,
// with bundles of its own, and the record's application package.
struct Publication {
    std::string codeVersion = OSTRIN_DEMO_CODE_VERSION;
    int resCode = 1;
    std::vector<ExtraBundle> extras;
    std::string appUrl;  // the application package's file name in the data folder
    std::string appContent;  // its bytes (the record carries their MD5 and size)
};

// Bundles by file name, with the SHA-256 (hex) of the file.
using BundleDigests = std::map<std::string, std::string>;

// One bundle request the CDN received.
struct BundleRequest {
    std::string fileName;
    std::string range;  // the Range header, "" when none
};

// One start of the player, and what the services saw of it.
struct PlayerRun {
    int exitCode = -1;
    std::string output;  // the screen, one line per change
    std::string errors;  // the log
    std::vector<BundleRequest> bundleRequests;
    std::set<std::string> Fetched() const;
    // For failure messages: the exit code and the ends of both outputs.
    std::string Describe() const;
};

// Everything a start of the player meets, fresh for each test: a scratch folder with the
// data folder, built-in resources and a CDN tree packed from the demo's assets; the dev
// server in this process, its channel server on the boot's fixed port 9001 (held for the
// test's life, shared by every test process) and its CDN on a free port.
class PlayerWorld {
public:
    explicit PlayerWorld(const devserver::Faults& faults = {}, const Publication& publication = {});
    ~PlayerWorld();

    // Packs the demo package with the publication's changes into the served tree (a new
    // resource code republishes); answers the bundles its manifest lists.
    BundleDigests Publish(const Publication& publication);
    const BundleDigests& published() const { return published_; }

    // The player's options: the scratch folders, the dev server's addresses, the screen
    // as lines and every question answered (accept, confirm, agree; the store's update
    // flow cancelled); `changes` replaces or adds options ("--network" -> "mobile").
    std::vector<std::string> Arguments(const std::map<std::string, std::string>& changes) const;
    // Starts the player; the run's requests and events count from here.
    std::unique_ptr<ChildProcess> Start(const std::map<std::string, std::string>& changes = {});
    // Waits for the end of a started player (killed after a minute) and collects the run.
    PlayerRun Finish(ChildProcess& player);
    PlayerRun Run(const std::map<std::string, std::string>& changes = {});

    // The analytics steps received, with a valid signature, since the last start, once those awaited have come in
    // (or after a few seconds without them).
    std::multiset<int> Steps(const std::set<int>& awaited = {});

    const std::filesystem::path& data() const { return data_; }
    // The bundle files of the package cache, with their digests.
    BundleDigests CachedBundles() const;
    // Partial downloads in the package cache: file name -> bytes.
    std::map<std::string, std::uintmax_t> PartialDownloads() const;
    // A text of the stored preferences, none when absent.
    std::optional<std::string> StoredText(const std::string& key) const;
    // The package files that install requests named.
    std::vector<std::string> InstallRequests() const;

    devserver::DevServer& server() { return *server_; }

private:
    TempDir scratch_;
    std::filesystem::path data_, resources_, cdn_;
    int publishes_ = 0;
    BundleDigests published_;
    std::optional<PortLock> channelPort_;  // taken once the tree is packed
    std::unique_ptr<devserver::DevServer> server_;
    std::size_t eventsBefore_ = 0, requestsBefore_ = 0;
};

}  // namespace ostrin::test
