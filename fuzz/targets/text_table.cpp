// A boot text file: parse it and look up the keys it holds and a few it may not.
#include <cstdint>
#include <vector>

#include "Boot/BootTextTable.h"

using Ostrin::RunTime::Boot::BootTextTable;

// Keeps the reads of the entries from being optimised away.
static volatile std::size_t sink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const BootTextTable table = BootTextTable::Parse(std::vector<std::uint8_t>(data, data + size));
    std::size_t found = 0;
    for (std::int32_t key : {0, 1, -1, 2147483647, -2147483647 - 1, -40131563, -1120028180}) {
        if (auto text = table.Find(key)) found += text->size();
    }
    // The key syntax on its own, over the first bytes.
    BootTextTable::TryParseIntFromBytes(std::string_view(reinterpret_cast<const char*>(data), size < 16 ? size : 16));
    sink = found;
    return 0;
}
