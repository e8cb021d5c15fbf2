/*
 * Packs assets into one block of bytes and reads such a block back. The writer lays out header,
 * entry table, all locations, then all contents, with offsets counted from the end of the table.
 * The reader checks magic, version, table size and each entry in turn and returns an error text at
 * the first mismatch. Otherwise its entries point into the caller's bytes, which must outlive
 * them.
 */
#include "engine/assets/BundleArchive.h"

#include "engine/assets/ByteBuffer.h"

#include <cstring>

namespace engine::assets {
namespace {

constexpr std::array<char, 8> kMagic = {'O', 'S', 'T', 'B', 'N', 'D', 'L', '1'};
constexpr std::uint32_t kFormatVersion = 1;

struct Header {
    std::array<char, 8> magic;
    std::uint32_t formatVersion;
    std::uint32_t assetCount;
};
struct Entry {
    std::uint32_t locationOffset;
    std::uint32_t locationLength;
    std::uint32_t kind;
    std::uint32_t reserved;
    std::uint64_t contentOffset;
    std::uint64_t contentSize;
};
// The reader copies these structs straight from the bytes, so a change in size or padding would
// change the format.
static_assert(sizeof(Header) == 16 && sizeof(Entry) == 32);

// Compares by subtraction because offset + size could wrap around in 64 bits. With total 12,
// offset 5 and size 10 fail since 10 > 7, while offset 12 with size 0 passes.
bool Fits(std::uint64_t offset, std::uint64_t size, std::uint64_t total) { return offset <= total && size <= total - offset; }

}  // namespace

std::vector<std::uint8_t> WriteBundleArchive(const std::vector<BundleArchiveInput>& assets) {
    std::vector<Entry> entries;
    std::uint64_t at = 0;
    for (const auto& a : assets) {
        entries.push_back({std::uint32_t(at), std::uint32_t(a.location.size()), std::uint32_t(a.kind), 0, 0, 0});
        at += a.location.size();
    }
    // Contents follow all the locations, hence a second pass. For a single asset with the location
    // "a/b" and 10 bytes of content, the content offset is 3 and the block is 16 + 32 + 13 = 61
    // bytes.
    for (std::size_t i = 0; i < assets.size(); ++i) {
        entries[i].contentOffset = at;
        entries[i].contentSize = assets[i].content.size();
        at += assets[i].content.size();
    }
    std::vector<std::uint8_t> out;
    out.reserve(sizeof(Header) + entries.size() * sizeof(Entry) + at);
    AppendRaw(out, Header{kMagic, kFormatVersion, std::uint32_t(assets.size())});
    for (const auto& e : entries) AppendRaw(out, e);
    for (const auto& a : assets) out.insert(out.end(), a.location.begin(), a.location.end());
    for (const auto& a : assets) out.insert(out.end(), a.content.begin(), a.content.end());
    return out;
}

std::variant<std::vector<BundleArchiveEntry>, std::string> ReadBundleArchive(std::span<const std::uint8_t> data) {
    Header header;
    if (data.size() < sizeof(Header)) return std::string("bundle data truncated in its header");
    std::memcpy(&header, data.data(), sizeof(Header));
    if (header.magic != kMagic) return std::string("not bundle data (bad magic)");
    if (header.formatVersion != kFormatVersion) {
        return "unsupported bundle format version " + std::to_string(header.formatVersion);
    }
    const std::uint64_t tableEnd = sizeof(Header) + std::uint64_t(header.assetCount) * sizeof(Entry);
    // Must come before the reserve and the loop: it bounds assetCount by the bytes really present.
    if (tableEnd > data.size()) return std::string("bundle data truncated in its table");
    const auto body = data.subspan(tableEnd);

    std::vector<BundleArchiveEntry> out;
    out.reserve(header.assetCount);
    for (std::uint32_t i = 0; i < header.assetCount; ++i) {
        Entry e;
        // Copied out, since data may not be aligned for Entry.
        std::memcpy(&e, data.data() + sizeof(Header) + std::uint64_t(i) * sizeof(Entry), sizeof(Entry));
        if (!Fits(e.locationOffset, e.locationLength, body.size()) || !Fits(e.contentOffset, e.contentSize, body.size())) {
            return "bundle data damaged at entry " + std::to_string(i);
        }
        if (!IsKnownAssetKind(e.kind)) return "unknown asset kind at entry " + std::to_string(i);
        out.push_back({{reinterpret_cast<const char*>(body.data()) + e.locationOffset, e.locationLength},
                       AssetKind(e.kind),
                       body.subspan(e.contentOffset, e.contentSize)});
    }
    return out;
}

}  // namespace engine::assets
