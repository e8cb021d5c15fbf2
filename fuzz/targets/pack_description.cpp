// The pack tool's description of a package.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/assets/build/PackageBuilder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A std::runtime_error counts as a proper refusal of the input; any other exception escapes
    // and ends the run.
    try {
        engine::assets::PackDescription::FromJson(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::runtime_error&) {
    }
    return 0;
}
