#pragma once
// What a code library exports so that the code runtime can load it: one descriptor,
// declared with OSTRIN_CODE_LIBRARY, naming the library and the function that
// registers its types.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Raised by the runtime when the descriptor's layout or the registrar changes.
inline constexpr std::uint32_t kCodeLibraryAbi = 1;
inline constexpr const char* kCodeLibraryDescriptorSymbol = "ostrin_code_library";

// Handed to a library's registration function while the runtime loads it.
class CodeLibraryRegistrar {
public:
protected:
    ~CodeLibraryRegistrar() = default;
};

struct CodeLibraryDescriptor {
    std::uint32_t abi;
    const char* name;  // letters, digits, '.', '_', '-'
    void (*registerTypes)(CodeLibraryRegistrar& registrar);
};

}  // namespace engine

// Declares the library's descriptor: OSTRIN_CODE_LIBRARY("Assembly-CSharp", RegisterTypes);
#define OSTRIN_CODE_LIBRARY(NAME, REGISTER_TYPES)                                             \
    extern "C" const ::engine::CodeLibraryDescriptor ostrin_code_library = {::engine::kCodeLibraryAbi, \
                                                                            NAME, REGISTER_TYPES}
