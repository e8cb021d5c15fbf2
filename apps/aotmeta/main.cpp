// ostrin-aotmeta: writes a supplementary metadata image for an ahead-of-time compiled
// library, the checked format that the code runtime accepts:
//   ostrin-aotmeta --library System --payload System.txt --out System.bytes
#include <cstdio>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/code/AotMetadataImage.h"
#include "engine/core/FileIo.h"

int main(int argc, char** argv) {
    CLI::App app{"Writes a supplementary metadata image for an ahead-of-time compiled library."};
    std::string library, payloadPath, outPath;
    app.add_option("--library", library, "name of the library the metadata describes")->required();
    app.add_option("--payload", payloadPath, "file whose bytes become the image's payload")->required()->check(CLI::ExistingFile);
    app.add_option("--out", outPath, "image file to write")->required();
    CLI11_PARSE(app, argc, argv);

    try {
        const auto image = engine::BuildAotMetadataImage(library, engine::ReadFileBytes(payloadPath));
        engine::WriteFileBytes(outPath, image);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostrin-aotmeta: %s\n", e.what());
        return 1;
    }
    return 0;
}
