// A supplementary metadata image from a bundle: the runtime's check of it.
#include <algorithm>
#include <cstdint>
#include <span>

#include "engine/code/AotMetadataImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const engine::AotMetadataParse parsed = engine::ParseAotMetadataImage({data, size});
    if (parsed.code == engine::MetadataLoadCode::Ok) {
        // A checked image writes back to the same bytes.
        const auto rebuilt = engine::BuildAotMetadataImage(parsed.image.library, parsed.image.payload);
        if (rebuilt.size() != size || !std::equal(rebuilt.begin(), rebuilt.end(), data)) __builtin_trap();
    }
    return 0;
}
