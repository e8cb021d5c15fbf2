// A code library's bytes from a bundle: the pre-check made before the dynamic loader sees them.
#include <cstdint>

#include "engine/code/ElfCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    engine::CheckSharedObject({data, size});
    return 0;
}
