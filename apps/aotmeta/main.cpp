// ostrin-aotmeta: writes a supplementary metadata image for an ahead-of-time compiled
// library, the checked format that the code runtime accepts:
//   ostrin-aotmeta --library System --payload System.txt --out System.bytes
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/code/AotMetadataImage.h"

int main(int argc, char** argv) {
    CLI::App app{"Writes a supplementary metadata image for an ahead-of-time compiled library."};
    std::string library, payloadPath, outPath;
    app.add_option("--library", library, "name of the library the metadata describes")->required();
    app.add_option("--payload", payloadPath, "file whose bytes become the image's payload")->required()->check(CLI::ExistingFile);
    app.add_option("--out", outPath, "image file to write")->required();
    CLI11_PARSE(app, argc, argv);

    std::ifstream in(payloadPath, std::ios::binary);
    const std::vector<std::uint8_t> payload((std::istreambuf_iterator<char>(in)), {});
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "ostrin-aotmeta: cannot read %s\n", payloadPath.c_str());
        return 1;
    }
    try {
        const auto image = engine::BuildAotMetadataImage(library, payload);
        std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "ostrin-aotmeta: cannot write %s\n", outPath.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostrin-aotmeta: %s\n", e.what());
        return 1;
    }
    return 0;
}
