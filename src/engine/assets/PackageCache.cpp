/*
 * Keeps a package's downloaded files on disk and an index of its bundle files in memory. Scan
 * lists the bundle folder into a sorted, immutable BundleTable, which SetTable installs; later Add
 * and Forget calls are laid over it in changes_ until the next scan. The static methods do the
 * disk work and leave the index alone, so their caller must report the result: Add after Adopt,
 * Removed after RemoveBundles. Lookups ask changes_ before the table, and whole-table comparisons
 * walk table and manifest side by side in name order.
 */
#include "engine/assets/PackageCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "engine/assets/FileNames.h"
#include "engine/assets/PackageFileNames.h"
#include "engine/assets/VerifiedFile.h"
#include "engine/crypto/Digest.h"

namespace engine::assets {
namespace fs = std::filesystem;

namespace {

// A stat costs microseconds here, most of it in the kernel, so a large folder's files are
// looked at by a few threads side by side; small folders by the calling thread alone.
constexpr std::size_t kFilesPerStatThread = 4096;
constexpr unsigned kMaxStatThreads = 4;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Reads errno, so it must be called before another call can change it.
std::string ListingError(const fs::path& folder) {
    return "cannot list the cache folder " + folder.string() + ": " + std::strerror(errno);
}

// The sizes of the named regular files of the folder (links followed); none for the
// others and for files that went meanwhile.
std::vector<std::optional<std::uint64_t>> SizesOf(int folder, const std::string& names,
                                                  const std::vector<BundleTable::Entry>& entries) {
    std::vector<std::optional<std::uint64_t>> sizes(entries.size());
    auto statRange = [&](std::size_t first, std::size_t end) {
        std::string name;
        for (std::size_t i = first; i < end; ++i) {
            name.assign(names, entries[i].nameOffset, entries[i].nameLength);
            struct stat info {};
            if (::fstatat(folder, name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode)) sizes[i] = std::uint64_t(info.st_size);
        }
    };
    // The count grows by one per 4096 files: 4095 files give 1 thread, 4096 give 2, and 12288 or
    // more give 4.
    const auto threads = unsigned(std::min<std::size_t>(kMaxStatThreads, entries.size() / kFilesPerStatThread + 1));
    std::vector<std::jthread> helpers;
    // The extra one makes the shares cover the remainder: 10000 files on 3 threads give 3334 each,
    // and the min calls cut the last range to 6668..10000.
    const std::size_t share = entries.size() / threads + 1;
    for (unsigned t = 1; t < threads; ++t) {
        helpers.emplace_back(statRange, std::min(entries.size(), t * share), std::min(entries.size(), (t + 1) * share));
    }
    statRange(0, std::min(entries.size(), share));
    return sizes;
}

}  // namespace

BundleTable::BundleTable(std::string names, std::vector<Entry> entries) : names_(std::move(names)), entries_(std::move(entries)) {
    auto nameOf = [this](const Entry& e) { return std::string_view(names_.data() + e.nameOffset, e.nameLength); };
    // Only the entries move; the pool stays as it is, so their offsets remain valid.
    std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) { return nameOf(a) < nameOf(b); });
}

std::optional<std::uint64_t> BundleTable::Find(std::string_view fileName) const {
    std::size_t low = 0, high = entries_.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const auto order = name(middle).compare(fileName);
        if (order == 0) return entries_[middle].size;
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return std::nullopt;
}

BundleTable BundleTable::Without(std::span<const std::uint32_t> positions) const {
    BundleTable rest;
    // The pool is copied whole, removed names included, so the kept entries' offsets still fit.
    rest.names_ = names_;
    rest.entries_.reserve(entries_.size() - std::min(entries_.size(), positions.size()));
    auto skip = positions.begin();
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
        // One pass is enough because the positions ascend: {1, 3} out of five entries keeps 0, 2
        // and 4.
        if (skip != positions.end() && *skip == i) {
            ++skip;
            continue;
        }
        rest.entries_.push_back(entries_[i]);
    }
    return rest;
}

std::vector<std::uint32_t> MissingBundles(const BundleTable& table, const PackageManifest& manifest) {
    std::vector<std::uint32_t> missing;
    // This cursor only moves forward, so both sides must be sorted by file name. A table of a:5,
    // c:7 against bundles a:5, b:3, c:8 gives 1 (absent) and 2 (other size).
    std::size_t at = 0;
    for (std::uint32_t b = 0; b < manifest.bundleCount(); ++b) {
        const auto bundle = manifest.bundle(b);
        while (at < table.size() && table.name(at) < bundle.fileName) ++at;
        const bool cached = at < table.size() && table.name(at) == bundle.fileName && table.fileSize(at) == bundle.fileSize;
        if (!cached) missing.push_back(b);
    }
    return missing;
}

std::vector<std::uint32_t> UnlistedFiles(const BundleTable& table, const PackageManifest& manifest) {
    std::vector<std::uint32_t> unlisted;
    std::uint32_t b = 0;
    for (std::uint32_t at = 0; at < table.size(); ++at) {
        while (b < manifest.bundleCount() && manifest.bundle(b).fileName < table.name(at)) ++b;
        // Size plays no part here: a listed file of the wrong size is reported by MissingBundles,
        // not as unlisted.
        if (b == manifest.bundleCount() || manifest.bundle(b).fileName != table.name(at)) unlisted.push_back(at);
    }
    return unlisted;
}

fs::path PackageCache::TempPath(const Sha256& digest) const { return root_ / "temp" / (ToHex(digest) + ".part"); }

fs::path PackageCache::ManifestPath(std::string_view package, std::string_view version) const {
    return root_ / "manifests" / ManifestFileName(package, version);
}

Outcome<std::monostate> PackageCache::MakeFolders(const fs::path& root) {
    std::error_code ec;
    for (const char* folder : {"bundles", "temp", "manifests"}) {
        fs::create_directories(root / folder, ec);
        if (ec) {
            return Outcome<std::monostate>::Fail("cannot make the cache folder " + (root / folder).string() + ": " + ec.message());
        }
    }
    return std::monostate{};
}

Outcome<PackageCache::Table> PackageCache::Scan(const fs::path& root) {
    const fs::path folder = root / "bundles";
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir && errno == ENOENT) return Table(std::make_shared<const BundleTable>());  // not made yet: nothing cached
    if (!dir) return Outcome<Table>::Fail(ListingError(folder));
    std::string names;
    std::vector<BundleTable::Entry> entries;
    for (;;) {
        // readdir returns null both at the end and on failure, and errno alone tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* item = ::readdir(dir.get());
        if (!item) break;
        const std::string_view name(item->d_name);
        if (!IsSafeFileName(name)) continue;  // also "." and ".."
        // The name goes into the pool because the next readdir may overwrite it; the size is
        // filled in below.
        entries.push_back({std::uint32_t(names.size()), std::uint32_t(name.size()), 0});
        names.append(name);
    }
    if (errno != 0) return Outcome<Table>::Fail(ListingError(folder));

    const auto sizes = SizesOf(::dirfd(dir.get()), names, entries);
    // Closes the gaps in place; kept never passes i, so no unread entry is overwritten. Sizes 5,
    // none, 7 leave the first and third entries. This must come before the table sorts them, since
    // sizes are matched by position.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!sizes[i]) continue;
        entries[kept] = entries[i];
        entries[kept++].size = *sizes[i];
    }
    entries.resize(kept);
    return Table(std::make_shared<const BundleTable>(std::move(names), std::move(entries)));
}

Outcome<std::monostate> PackageCache::Adopt(const fs::path& temp, const fs::path& bundle) {
    std::error_code ec;
    // On POSIX, rename replaces a bundle of the same name in one step, so a reader opening it
    // finds the old file or the new one, not a mix.
    fs::rename(temp, bundle, ec);
    if (ec) return Outcome<std::monostate>::Fail("cannot move " + temp.string() + " into the cache: " + ec.message());
    return std::monostate{};
}

std::size_t PackageCache::RemoveBundles(const fs::path& root, std::span<const std::string> fileNames) {
    std::size_t removed = 0;
    for (const auto& name : fileNames) {
        std::error_code ec;
        // remove answers false for a file already gone or one it could not delete, so just the
        // real removals are counted and the loop goes on.
        removed += fs::remove(root / "bundles" / name, ec);
    }
    return removed;
}

void PackageCache::RemoveStale(const fs::path& root, const PackageManifest& manifest, const std::string& keepManifest) {
    // Collects first and deletes afterwards, because changing a folder while iterating over it
    // leaves open which entries the iterator still shows. A folder that cannot be opened is passed
    // over without an error.
    auto sweep = [](const fs::path& folder, auto keep) {
        std::error_code ec;
        std::vector<fs::path> stale;
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            if (!keep(it->path().filename().string())) stale.push_back(it->path());
        }
        for (const auto& path : stale) fs::remove(path, ec);
    };
    // The digests the manifest lists, sorted, made only when there is a partial file.
    std::optional<std::vector<Sha256>> listed;
    sweep(root / "temp", [&](const std::string& name) {
        constexpr std::string_view kSuffix = ".part";
        // A name that is not a digest plus this suffix cannot be matched to a bundle, so the file
        // goes too.
        if (!name.ends_with(kSuffix)) return false;
        const auto digest = ParseSha256Hex(std::string_view(name).substr(0, name.size() - kSuffix.size()));
        if (!digest) return false;
        if (!listed) {
            listed.emplace();
            listed->reserve(manifest.bundleCount());
            for (std::uint32_t b = 0; b < manifest.bundleCount(); ++b) listed->push_back(manifest.bundle(b).sha256);
            std::sort(listed->begin(), listed->end());
        }
        return std::binary_search(listed->begin(), listed->end(), *digest);
    });
    sweep(root / "manifests", [&](const std::string& name) { return name == keepManifest; });
}

std::optional<std::uint64_t> PackageCache::SizeOf(std::string_view fileName) const {
    if (!changes_.empty()) {
        // A change wins even when it holds none: a dropped file must not be found again in the
        // table.
        if (auto it = changes_.find(fileName); it != changes_.end()) return it->second;
    }
    return table_->Find(fileName);
}

// An absent file gives none, which equals no number, so a bundle of size 0 is not mistaken for
// cached.
bool PackageCache::Has(const BundleEntry& bundle) const { return SizeOf(bundle.fileName) == bundle.fileSize; }

std::vector<std::uint32_t> PackageCache::Missing(const PackageManifest& manifest,
                                                 const std::vector<std::uint32_t>* fromTable) const {
    // Example: the table holds bundles 0 and 1 of three, then 2 is added and 0 forgotten. The list
    // goes from {2} to {} to {0}.
    std::vector<std::uint32_t> missing = fromTable ? *fromTable : MissingBundles(*table_, manifest);
    if (changes_.empty()) return missing;
    std::erase_if(missing, [&](std::uint32_t b) { return Has(manifest.bundle(b)); });
    // Bundles the table holds that a change took away (dropped, or adopted at another size).
    for (const auto& [name, size] : changes_) {
        const auto b = manifest.FindBundleByFileName(name);
        if (!b) continue;
        const auto bundle = manifest.bundle(*b);
        // A match in the table means the bundle was not in the starting list, so this does not add
        // it twice.
        if (table_->Find(name) == bundle.fileSize && !Has(bundle)) missing.push_back(*b);
    }
    // changes_ has no order of its own, so manifest order is restored here.
    std::sort(missing.begin(), missing.end());
    return missing;
}

std::vector<std::string> PackageCache::UnlistedChanges(const PackageManifest& manifest) const {
    std::vector<std::string> out;
    for (const auto& [name, size] : changes_) {
        if (size && !manifest.FindBundleByFileName(name)) out.push_back(name);
    }
    return out;
}

void PackageCache::Removed(const Table& from, Table rest, std::span<const std::string> fileNames) {
    // Compares pointers, not contents: if a new scan replaced the table meanwhile, rest is out of
    // date, and the files are marked as dropped on top of the newer table instead.
    if (from == table_) {
        table_ = std::move(rest);
        // Changes about the removed files are void now: they are neither in the table nor on disk.
        for (const auto& name : changes_.empty() ? std::span<const std::string>() : fileNames) {
            if (auto it = changes_.find(std::string_view(name)); it != changes_.end()) changes_.erase(it);
        }
        return;
    }
    for (const auto& name : fileNames) Forget(name);
}

}  // namespace engine::assets
