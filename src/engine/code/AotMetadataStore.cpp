/*
 * Records each metadata image that parses cleanly, found again by a linear search over library
 * names; a refused image leaves the records as they were.
 */
#include "engine/code/AotMetadataStore.h"

#include "engine/crypto/Digest.h"

namespace engine {

MetadataLoadCode AotMetadataStore::Load(std::span<const std::uint8_t> bytes, MetadataMode mode) {
    const AotMetadataParse parsed = ParseAotMetadataImage(bytes);
    if (parsed.code != MetadataLoadCode::Ok) return parsed.code;
    if (HasMetadata(parsed.image.library)) return MetadataLoadCode::AlreadyLoaded;
    // The parsed name and digest are views into the caller's bytes, so both are turned into
    // strings; of the payload only the size is kept.
    records_.push_back({std::string(parsed.image.library), ToHex(parsed.image.digest), parsed.image.payload.size(), mode});
    return MetadataLoadCode::Ok;
}

std::optional<AotMetadataRecord> AotMetadataStore::Find(std::string_view library) const {
    for (const auto& record : records_)
        if (record.library == library) return record;
    return std::nullopt;
}

bool AotMetadataStore::HasMetadata(std::string_view library) const { return Find(library).has_value(); }

std::vector<AotMetadataRecord> AotMetadataStore::Records() const {
    return records_;
}

}  // namespace engine
