#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/code/AotMetadataStore.h"
#include "engine/code/CodeLibrary.h"

namespace engine {

// The code runtime of the process: supplementary metadata for ahead-of-time compiled
// libraries, and code libraries loaded from bytes. Used on the main thread.
class CodeRuntime {
public:
    // Checks and records one metadata image; answers its code (Ok when accepted).
    static MetadataLoadCode LoadMetadataForAOTAssembly(std::span<const std::uint8_t> bytes, MetadataMode mode);
    static const AotMetadataStore& Metadata();

    // Loads a code library from bytes, without touching the disk, and registers the
    // types it declares. Bytes that are not a loadable library answer none and the
    // reason goes to the log. Bytes loaded before answer the library they loaded.
    static std::shared_ptr<const CodeLibrary> LoadLibrary(std::span<const std::uint8_t> bytes);

    static std::shared_ptr<const CodeLibrary> FindLibrary(std::string_view name);
    static std::vector<std::shared_ptr<const CodeLibrary>> Libraries();  // in load order
};

}  // namespace engine
