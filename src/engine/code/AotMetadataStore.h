#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/code/AotMetadataImage.h"

namespace engine {

// What the runtime keeps of one accepted metadata image.
struct AotMetadataRecord {
    std::string library;
    std::string digest;  // hex of the image's content digest
    std::size_t payloadSize = 0;
    MetadataMode mode = MetadataMode::SuperSet;
};

// The supplementary metadata the runtime has accepted, one image per library.
// Used on the main thread.
class AotMetadataStore {
public:
    // Checks the image and records it; answers the image's code. A library's metadata
    // is accepted once: a second image for the same name answers AlreadyLoaded.
    MetadataLoadCode Load(std::span<const std::uint8_t> bytes, MetadataMode mode);

    bool HasMetadata(std::string_view library) const;
    std::optional<AotMetadataRecord> Find(std::string_view library) const;
    std::vector<AotMetadataRecord> Records() const;  // in the order accepted

private:
    std::vector<AotMetadataRecord> records_;
};

}  // namespace engine
