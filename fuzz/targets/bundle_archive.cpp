// The data of a bundle: its table of assets, read in place, and every content touched.
#include <cstdint>
#include <variant>

#include "engine/assets/BundleArchive.h"

// Keeps the reads of the entries from being optimised away.
static volatile std::size_t sink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto read = engine::assets::ReadBundleArchive({data, size});
    auto* entries = std::get_if<std::vector<engine::assets::BundleArchiveEntry>>(&read);
    if (!entries) return 0;
    unsigned sum = 0;
    for (const auto& entry : *entries) {
        for (char c : entry.location) sum += unsigned(c);
        if (!entry.content.empty()) sum += entry.content.front() + entry.content.back();
    }
    sink = sum;
    return 0;
}
