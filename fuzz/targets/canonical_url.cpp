// An address to sign (the analytics report address of the channel configuration): the
// canonical text of its path and query.
#include <cstdint>
#include <string>
#include <string_view>

#include "Boot/LoginHttpSign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string canonical;
    const bool parsed = Ostrin::RunTime::Boot::LoginHttpSign::TryGetCanonicalApiFromUrl(
        std::string_view(reinterpret_cast<const char*>(data), size), canonical);
    if (!parsed && !canonical.empty()) __builtin_trap();
    return 0;
}
