// A channel server's answer: parsed as outside JSON, the configuration taken from the
// wrapper's object "data" or the bare answer, then bound into its record.
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "Boot/ChannelConfig.h"
#include "engine/text/JsonInput.h"

using namespace Ostrin::RunTime::Boot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RecordBinding::Json root;
    try {
        root = engine::ParseJsonInput<RecordBinding::Json>(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const engine::JsonInputError&) {
        return 0;
    }
    if (!root.is_object()) return 0;
    const auto wrapped = root.find("data");
    const RecordBinding::Json config = wrapped != root.end() && wrapped->is_object() ? *wrapped : root;
    try {
        const auto bound = config.get<ChannelConfig>();
        if (bound.List) {
            for (const auto& [name, entry] : *bound.List) (void)entry;
        }
    } catch (const std::invalid_argument&) {
    }
    (void)config.dump();
    return 0;
}
