#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/Outcome.h"
#include "engine/assets/PackageManifest.h"

namespace engine::assets {

// The bundle files a scan found in the cache: names and sizes, sorted by name (as the
// manifest sorts its bundles, so the two are compared in one walk), the names in one
// pool. Immutable once made: workers read it while the main thread goes on.
class BundleTable {
public:
    struct Entry {
        std::uint32_t nameOffset;
        std::uint32_t nameLength;
        std::uint64_t size;
    };
    BundleTable() = default;
    // Sorts the entries by name; their names lie in names.
    BundleTable(std::string names, std::vector<Entry> entries);

    std::size_t size() const { return entries_.size(); }
    std::string_view name(std::size_t i) const { return {names_.data() + entries_[i].nameOffset, entries_[i].nameLength}; }
    std::uint64_t fileSize(std::size_t i) const { return entries_[i].size; }
    std::optional<std::uint64_t> Find(std::string_view name) const;
    // The table without the entries at these positions (ascending).
    BundleTable Without(std::span<const std::uint32_t> positions) const;

private:
    std::string names_;
    std::vector<Entry> entries_;
};

// Any thread: the manifest's bundles that the table lacks or holds with another size,
// in manifest order.
std::vector<std::uint32_t> MissingBundles(const BundleTable& table, const PackageManifest& manifest);
// Any thread: the positions of the table's files that the manifest does not list.
std::vector<std::uint32_t> UnlistedFiles(const BundleTable& table, const PackageManifest& manifest);

// The folder a package's downloaded files live in:
//   bundles/<file name>           bundle files that passed their check
//   temp/<sha256 hex>.part        downloads in progress, named by the digest they must have
//   manifests/<package>_<version>.manifest
// Only names that IsSafeFileName accepts ever become paths here. A bundle counts as cached
// when bundles/ holds a file of its name and size. The index is the table of the last scan
// with the main thread's changes since (files adopted, files dropped) on top; the file
// work itself (Scan, Remove, Adopt) is meant for worker threads and touches no index.
class PackageCache {
public:
    explicit PackageCache(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path BundlePath(std::string_view fileName) const { return root_ / "bundles" / std::string(fileName); }
    std::filesystem::path TempPath(const Sha256& digest) const;
    std::filesystem::path ManifestPath(std::string_view package, std::string_view version) const;

    using Table = std::shared_ptr<const BundleTable>;

    // Worker: makes the folders.
    static Outcome<std::monostate> MakeFolders(const std::filesystem::path& root);
    // Worker: lists the bundle files with their sizes (none while the folder is not made).
    static Outcome<Table> Scan(const std::filesystem::path& root);
    // Worker: moves a checked temp file into the bundles.
    static Outcome<std::monostate> Adopt(const std::filesystem::path& temp, const std::filesystem::path& bundle);
    // Worker: removes the files whose names are given, from the bundle folder; answers how
    // many went.
    static std::size_t RemoveBundles(const std::filesystem::path& root, std::span<const std::string> fileNames);
    // Worker: removes partial downloads of bundles the manifest does not list, and the
    // manifests other than keepManifest.
    static void RemoveStale(const std::filesystem::path& root, const PackageManifest& manifest,
                            const std::string& keepManifest);

    // Main thread: the index.
    void SetTable(Table table) {
        table_ = std::move(table);
        changes_.clear();
    }
    const Table& table() const { return table_; }
    bool Has(const BundleEntry& bundle) const;
    void Add(std::string_view fileName, std::uint64_t size) { changes_.insert_or_assign(std::string(fileName), size); }
    void Forget(std::string_view fileName) { changes_.insert_or_assign(std::string(fileName), std::nullopt); }
    // The manifest's bundles the cache lacks, in manifest order. fromTable, when given, is
    // MissingBundles of the current table, made on a worker; only the changes since the
    // scan are then looked at here.
    std::vector<std::uint32_t> Missing(const PackageManifest& manifest, const std::vector<std::uint32_t>* fromTable) const;
    // Files added since the scan that the manifest does not list.
    std::vector<std::string> UnlistedChanges(const PackageManifest& manifest) const;
    // A clean-up that started from table `from` removed the named files: rest is `from`
    // without those of its files.
    void Removed(const Table& from, Table rest, std::span<const std::string> fileNames);

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::optional<std::uint64_t> SizeOf(std::string_view fileName) const;

    std::filesystem::path root_;
    Table table_ = std::make_shared<const BundleTable>();
    // Since the scan: the size of a file adopted, or none for a file dropped.
    std::unordered_map<std::string, std::optional<std::uint64_t>, NameHash, std::equal_to<>> changes_;
};

}  // namespace engine::assets
