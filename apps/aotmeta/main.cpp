// ostrin-aotmeta: writes a supplementary metadata image for an ahead-of-time compiled
// library, the checked format that the code runtime accepts:
//   ostrin-aotmeta --library System --payload System.txt --out System.bytes
#include <stdexcept>
#include <vector>

#include "engine/code/AotMetadataImage.h"
#include "engine/core/FileIo.h"
#include "toolcli/ToolCli.h"

namespace {
// Names the tool in usage errors (Parse) and in failure reports (Report) alike.
constexpr const char* kTool = "ostrin-aotmeta";
}

// Reads the payload, builds the image in memory and writes it last, so an exception from the build
// leaves the output file untouched. Failures are reported against the option or path they concern.
int main(int argc, char** argv) {
    CLI::App app{"ostrin-aotmeta: writes a supplementary metadata image for an ahead-of-time compiled library"};
    std::string library, payloadPath, outPath;
    app.add_option("--library", library, "name of the library the metadata describes")->required();
    app.add_option("--payload", payloadPath, "file whose bytes become the image's payload")->required()->check(CLI::ExistingFile);
    app.add_option("--out", outPath, "image file to write")->required();
    if (auto exit = ostrin::toolcli::Parse(app, argc, argv, kTool)) return *exit;

    try {
        const auto payload = engine::TryReadFileBytes(payloadPath);
        // The code below dereferences payload, so it relies on Fail not returning.
        if (!payload) ostrin::toolcli::Fail(payloadPath, "cannot be read");
        std::vector<std::uint8_t> image;
        // Only std::invalid_argument is put down to --library; another exception from the build
        // goes to the outer handler and is reported without that name.
        try {
            image = engine::BuildAotMetadataImage(library, *payload);
        } catch (const std::invalid_argument& e) {
            ostrin::toolcli::Fail("--library", e.what());
        }
        try {
            engine::WriteFileBytes(outPath, image);
        } catch (const std::runtime_error& e) {
            ostrin::toolcli::Fail(outPath, e.what());
        }
    } catch (const std::exception& e) {
        return ostrin::toolcli::Report(kTool, e);
    }
    return 0;
}
