/*
 * Turns manifest content into its binary form and reads that form back through lookups over the
 * raw bytes. Writing sorts a copy of the content, pools all strings in one text block and all
 * number lists in one index table, then lays the header and tables back to back. Reading goes
 * through Parse, which hands out a manifest only after Check has passed; the accessors do no
 * bounds checks of their own and rely on that. Records are copied out on demand, while strings are
 * returned as views into the buffer. Both lookups by key need the writer, Check and Search to
 * order keys alike.
 */
#include "engine/assets/PackageManifest.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/assets/FileNames.h"

namespace engine::assets {

using namespace manifest_format;

namespace {

// Fits [offset, offset + count * size) inside a file of fileSize bytes, without overflow.
bool TableFits(std::uint64_t offset, std::uint64_t count, std::uint64_t recordSize, std::uint64_t fileSize) {
    // This test comes first because fileSize - offset would wrap around for an offset past the
    // end. Dividing the room left, rather than multiplying count by recordSize, cannot overflow:
    // with 100 bytes, offset 40 and records of 12 bytes, 60 / 12 allows up to 5 records.
    if (offset > fileSize) return false;
    return count <= (fileSize - offset) / recordSize;
}

bool RangeFits(std::uint32_t first, std::uint32_t count, std::uint64_t size) {
    // The sum is taken in 64 bits; in 32 bits, first 0xFFFFFFFF with count 2 would wrap to 1 and
    // pass. An empty range may begin right at size.
    return std::uint64_t(first) + count <= size;
}

std::string Describe(const char* what, std::uint32_t index) { return std::string(what) + " " + std::to_string(index); }

// Keys must rise strictly from one entry to the next: sorted and unique.
std::optional<std::string> CheckOrder(std::string_view previous, std::string_view key, std::uint32_t index,
                                      const char* what) {
    // Entry 0 has no predecessor, so it passes whatever previous holds.
    if (index == 0 || previous < key) return std::nullopt;
    if (previous == key) return std::string("duplicate ") + what + " \"" + std::string(key) + "\"";
    return std::string(what) + "s out of order at entry " + std::to_string(index);
}

// Collects the text and index pools that the records refer to by position. Both pools only grow at
// the end, so positions handed out earlier stay right.
class Writer {
public:
    TextRef AddText(std::string_view text) {
        // The offset is the pool's size before the append: after "ab", the text "cde" gets offset
        // 2 and length 3.
        TextRef ref{std::uint32_t(texts.size()), std::uint32_t(text.size())};
        texts.append(text);
        return ref;
    }
    // Answers where the list begins; the caller records its length. An empty list gets the pool's
    // current end, which RangeFits accepts with a count of 0.
    std::uint32_t AddIndices(const std::vector<std::uint32_t>& values) {
        auto first = std::uint32_t(indices.size());
        indices.insert(indices.end(), values.begin(), values.end());
        return first;
    }
    std::string texts;
    std::vector<std::uint32_t> indices;
};

}  // namespace

namespace {

// The content in the order the reader requires, with bundle numbers renumbered.
ManifestContent Sorted(const ManifestContent& content) {
    // Sorts bundle numbers rather than the bundles, because the old numbers are needed to renumber
    // the references.
    std::vector<std::uint32_t> order(content.bundles.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](auto a, auto b) {
        return content.bundles[a].fileName < content.bundles[b].fileName;
    });
    // The inverse of order, from old number to new. File names c, a, b give order {1, 2, 0} and
    // newNumber {2, 0, 1}: old bundle 0 becomes number 2.
    std::vector<std::uint32_t> newNumber(order.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) newNumber[order[i]] = i;
    // A number that names no bundle is kept as it is. It stays at or above the bundle count, so
    // Check refuses the written manifest instead of it pointing at some other bundle.
    auto renumber = [&](std::uint32_t b) { return b < newNumber.size() ? newNumber[b] : b; };

    ManifestContent sorted;
    sorted.packageName = content.packageName;
    sorted.packageVersion = content.packageVersion;
    for (auto i : order) {
        auto bundle = content.bundles[i];
        for (auto& d : bundle.dependencies) d = renumber(d);
        sorted.bundles.push_back(std::move(bundle));
    }
    sorted.assets = content.assets;
    for (auto& a : sorted.assets) a.bundle = renumber(a.bundle);
    // Duplicate locations are not removed here; they end up side by side, where CheckOrder reports
    // them when the manifest is parsed.
    std::stable_sort(sorted.assets.begin(), sorted.assets.end(),
                     [](const auto& a, const auto& b) { return a.location < b.location; });
    return sorted;
}

}  // namespace

std::vector<std::uint8_t> WriteManifest(const ManifestContent& unsorted) {
    const ManifestContent content = Sorted(unsorted);
    Writer writer;
    Header header{};
    header.magic = kMagic;
    header.formatVersion = kFormatVersion;
    header.headerSize = sizeof(Header);
    header.packageName = writer.AddText(content.packageName);
    header.packageVersion = writer.AddText(content.packageVersion);

    std::vector<std::string> tagNames;
    // Numbers tags in the order they are first used and reuses the number of a tag already met.
    // Bundles tagged {ui}, {base, ui} store the lists {0} and {1, 0}.
    auto tagNumber = [&](const std::string& tag) {
        for (std::uint32_t i = 0; i < tagNames.size(); ++i) {
            if (tagNames[i] == tag) return i;
        }
        tagNames.push_back(tag);
        return std::uint32_t(tagNames.size() - 1);
    };

    std::vector<BundleRecord> bundles;
    bundles.reserve(content.bundles.size());
    for (const auto& b : content.bundles) {
        BundleRecord r{};
        r.name = writer.AddText(b.name);
        r.fileName = writer.AddText(b.fileName);
        r.fileSize = b.fileSize;
        r.sha256 = b.sha256;
        r.storedOffset = b.storedOffset;
        std::vector<std::uint32_t> tags;
        for (const auto& tag : b.tags) tags.push_back(tagNumber(tag));
        r.tagsFirst = writer.AddIndices(tags);
        r.tagsCount = std::uint32_t(tags.size());
        r.dependenciesFirst = writer.AddIndices(b.dependencies);
        r.dependenciesCount = std::uint32_t(b.dependencies.size());
        bundles.push_back(r);
    }
    std::vector<AssetRecord> assets;
    assets.reserve(content.assets.size());
    for (const auto& a : content.assets) {
        assets.push_back({writer.AddText(a.location), std::uint32_t(a.kind), a.bundle});
    }
    std::vector<TextRef> tags;
    // The tag texts join the pool here, so the text size must be taken after this loop.
    for (const auto& tag : tagNames) tags.push_back(writer.AddText(tag));

    header.bundleCount = std::uint32_t(bundles.size());
    header.assetCount = std::uint32_t(assets.size());
    header.tagCount = std::uint32_t(tags.size());
    header.indexCount = std::uint32_t(writer.indices.size());
    // Each offset is the end of the table before it. This order must match the order of the
    // appends below, or the reader would take one table's bytes for another's.
    header.bundlesOffset = sizeof(Header);
    header.assetsOffset = header.bundlesOffset + bundles.size() * sizeof(BundleRecord);
    header.tagsOffset = header.assetsOffset + assets.size() * sizeof(AssetRecord);
    header.indicesOffset = header.tagsOffset + tags.size() * sizeof(TextRef);
    header.textsOffset = header.indicesOffset + writer.indices.size() * sizeof(std::uint32_t);
    header.textsSize = writer.texts.size();

    std::vector<std::uint8_t> out;
    out.reserve(header.textsOffset + header.textsSize);
    AppendRaw(out, header);
    for (const auto& r : bundles) AppendRaw(out, r);
    for (const auto& r : assets) AppendRaw(out, r);
    for (const auto& r : tags) AppendRaw(out, r);
    for (auto v : writer.indices) AppendRaw(out, v);
    out.insert(out.end(), writer.texts.begin(), writer.texts.end());
    return out;
}

// Copies the record out with memcpy because Check does not require tables to be aligned, so a cast
// pointer might be misaligned. The index must be below the table's count; it is not tested here.
template <class Record>
Record PackageManifest::Read(std::uint64_t tableOffset, std::uint32_t index) const {
    Record r;
    std::memcpy(&r, data_ + tableOffset + std::uint64_t(index) * sizeof(Record), sizeof(Record));
    return r;
}

std::string_view PackageManifest::LocationOf(std::uint32_t asset) const {
    return Text(Read<AssetRecord>(header_.assetsOffset, asset).location);
}

std::string_view PackageManifest::FileNameOf(std::uint32_t bundle) const {
    return Text(Read<BundleRecord>(header_.bundlesOffset, bundle).fileName);
}

// Binary search over [low, high), for keys that rise strictly. With 5 entries and the key at 3,
// middle is 2 (too small, low = 3), then 4 (too large, high = 4), then 3. An empty table answers
// none at once. The string_view comparison is the same one CheckOrder uses.
template <class KeyOf>
std::optional<std::uint32_t> PackageManifest::Search(std::uint32_t count, std::string_view key, KeyOf keyOf) {
    std::uint32_t low = 0, high = count;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        const auto order = keyOf(middle).compare(key);
        if (order == 0) return middle;
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> PackageManifest::FindAsset(std::string_view location) const {
    return Search(header_.assetCount, location, [this](std::uint32_t i) { return LocationOf(i); });
}

std::optional<std::uint32_t> PackageManifest::FindBundleByFileName(std::string_view fileName) const {
    return Search(header_.bundleCount, fileName, [this](std::uint32_t i) { return FileNameOf(i); });
}

std::variant<std::shared_ptr<const PackageManifest>, std::string> PackageManifest::Parse(ByteBuffer bytes) {
    return Parse(std::make_shared<const ByteBuffer>(std::move(bytes)));
}

std::variant<std::shared_ptr<const PackageManifest>, std::string> PackageManifest::Parse(std::shared_ptr<const ByteBuffer> bytes) {
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<PackageManifest> manifest(new PackageManifest());
    manifest->bytes_ = std::move(bytes);
    // Points into the buffer that bytes_ keeps alive; the buffer must not change while the
    // manifest exists.
    manifest->data_ = manifest->bytes_->data();
    if (auto error = manifest->Check()) return "manifest refused: " + *error;
    return std::shared_ptr<const PackageManifest>(std::move(manifest));
}

// Answers the first problem found, or none. The order matters: header, then table bounds, then the
// records, since each step reads through what the earlier ones have established. It also fills
// header_, texts_ and indices_, which the accessors use.
std::optional<std::string> PackageManifest::Check() {
    const std::uint64_t size = bytes_->size();
    if (size < sizeof(Header)) return "truncated header (" + std::to_string(size) + " bytes)";
    std::memcpy(&header_, data_, sizeof(Header));
    const Header& h = header_;
    if (h.magic != kMagic) return std::string("not a package manifest (bad magic)");
    if (h.formatVersion != kFormatVersion) return "unsupported format version " + std::to_string(h.formatVersion);
    if (h.headerSize != sizeof(Header)) return "unexpected header size " + std::to_string(h.headerSize);
    if (!TableFits(h.bundlesOffset, h.bundleCount, sizeof(BundleRecord), size) ||
        !TableFits(h.assetsOffset, h.assetCount, sizeof(AssetRecord), size) ||
        !TableFits(h.tagsOffset, h.tagCount, sizeof(TextRef), size) ||
        !TableFits(h.indicesOffset, h.indexCount, sizeof(std::uint32_t), size) ||
        !TableFits(h.textsOffset, h.textsSize, 1, size)) {
        return "truncated or damaged tables (" + std::to_string(size) + " bytes)";
    }
    // Set only once the text block is known to fit. Text must not be called on a reference before
    // textFits has accepted it.
    texts_ = data_ + h.textsOffset;
    auto textFits = [&](TextRef ref) { return RangeFits(ref.offset, ref.length, h.textsSize); };
    if (!textFits(h.packageName) || !textFits(h.packageVersion)) return std::string("damaged package name or version");

    // Copied into a vector so that bundle() can hand out spans of properly aligned numbers,
    // wherever the table lies in the file.
    indices_.resize(h.indexCount);
    if (h.indexCount) std::memcpy(indices_.data(), data_ + h.indicesOffset, h.indexCount * sizeof(std::uint32_t));

    for (std::uint32_t t = 0; t < h.tagCount; ++t) {
        if (!textFits(Read<TextRef>(h.tagsOffset, t))) return Describe("damaged tag", t);
    }

    std::string_view previous;
    for (std::uint32_t b = 0; b < h.bundleCount; ++b) {
        const auto r = Read<BundleRecord>(h.bundlesOffset, b);
        if (!textFits(r.name) || !textFits(r.fileName)) return Describe("damaged texts in bundle", b);
        if (!IsSafeFileName(Text(r.fileName))) {
            return "bundle " + std::to_string(b) + " has an unsafe file name \"" + std::string(Text(r.fileName)) + "\"";
        }
        // An offset equal to the file size is accepted.
        if (r.storedOffset < 0 || std::uint64_t(r.storedOffset) > r.fileSize) return Describe("bad stored offset in bundle", b);
        if (!RangeFits(r.tagsFirst, r.tagsCount, h.indexCount) ||
            !RangeFits(r.dependenciesFirst, r.dependenciesCount, h.indexCount)) {
            return Describe("damaged tag or dependency list in bundle", b);
        }
        for (std::uint32_t i = 0; i < r.tagsCount; ++i) {
            // Keeps every stored tag number usable as an index, as AssetsWithAnyTag does without
            // testing it.
            if (indices_[r.tagsFirst + i] >= h.tagCount) return Describe("unknown tag in bundle", b);
        }
        for (std::uint32_t i = 0; i < r.dependenciesCount; ++i) {
            const std::uint32_t d = indices_[r.dependenciesFirst + i];
            // A bundle may not list itself, and a dependency must name a bundle of this manifest.
            if (d >= h.bundleCount || d == b) return Describe("bad dependency in bundle", b);
        }
        if (auto error = CheckOrder(previous, Text(r.fileName), b, "bundle file name")) return error;
        previous = Text(r.fileName);
    }

    // Starts afresh for the assets, whose locations are ordered separately from the file names.
    previous = {};
    for (std::uint32_t a = 0; a < h.assetCount; ++a) {
        const auto r = Read<AssetRecord>(h.assetsOffset, a);
        if (!textFits(r.location) || r.location.length == 0) return Describe("damaged location of asset", a);
        if (!IsKnownAssetKind(r.kind)) return Describe("unknown kind of asset", a);
        // Also refuses any asset in a manifest without bundles.
        if (r.bundle >= h.bundleCount) return Describe("bad bundle number of asset", a);
        if (auto error = CheckOrder(previous, Text(r.location), a, "location")) return error;
        previous = Text(r.location);
    }
    return std::nullopt;
}

// The index must be below bundleCount(). The texts are views into the buffer and the lists are
// spans of indices_, so the entry must not outlive the manifest.
BundleEntry PackageManifest::bundle(std::uint32_t index) const {
    const auto r = Read<BundleRecord>(header_.bundlesOffset, index);
    return {index,
            Text(r.name),
            Text(r.fileName),
            r.fileSize,
            r.sha256,
            r.storedOffset,
            std::span(indices_).subspan(r.tagsFirst, r.tagsCount),
            std::span(indices_).subspan(r.dependenciesFirst, r.dependenciesCount)};
}

AssetEntry PackageManifest::asset(std::uint32_t index) const {
    const auto r = Read<AssetRecord>(header_.assetsOffset, index);
    return {index, Text(r.location), AssetKind(r.kind), r.bundle};
}

std::string_view PackageManifest::tagName(std::uint32_t tag) const { return Text(Read<TextRef>(header_.tagsOffset, tag)); }

// A linear scan, because tags are numbered by first use and Check demands no order of them.
std::optional<std::uint32_t> PackageManifest::FindTag(std::string_view tag) const {
    for (std::uint32_t t = 0; t < header_.tagCount; ++t) {
        if (tagName(t) == tag) return t;
    }
    return std::nullopt;
}

// Works in three passes: the wanted tags, the bundles carrying one of them, then the assets of
// those bundles. An asset appears once even if its bundle matches several tags.
std::vector<std::uint32_t> PackageManifest::AssetsWithAnyTag(std::span<const std::string> tags) const {
    std::vector<bool> wanted(header_.tagCount, false);
    for (const auto& tag : tags) {
        // A tag the manifest does not know is skipped, so a list of unknown tags, like an empty
        // one, answers no assets.
        if (auto t = FindTag(tag)) wanted[*t] = true;
    }
    std::vector<bool> tagged(header_.bundleCount, false);
    for (std::uint32_t b = 0; b < header_.bundleCount; ++b) {
        for (auto t : bundle(b).tags) tagged[b] = tagged[b] || wanted[t];
    }
    std::vector<std::uint32_t> out;
    for (std::uint32_t a = 0; a < header_.assetCount; ++a) {
        if (tagged[asset(a).bundle]) out.push_back(a);
    }
    return out;
}

}  // namespace engine::assets
