// Loading a manifest of 100,000 bundles (read, SHA-256 check, parse, lookup tables)
// beside its floor: reading and digesting the same bytes. Interleaved runs, medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/assets/BundleFiles.h"
#include "engine/assets/VerifiedFile.h"
#include "engine/crypto/Digest.h"
#include "engine/core/FileIo.h"

using namespace engine::assets;
namespace fs = std::filesystem;
using benchsupport::Median;
using benchsupport::Milliseconds;

namespace {

constexpr std::uint32_t kBundles = 100000;

// Builds the manifest in memory from a fixed seed, so repeated runs measure the same content. No
// bundle files are written: sizes, offsets and digests are only plausible numbers. Asset i belongs
// to bundle i, which keeps both lists at kBundles entries.
ManifestContent MakeContent() {
    std::mt19937_64 random(1);
    ManifestContent content;
    content.packageName = "DefaultPackage";
    content.packageVersion = "1.0.0.1";
    content.bundles.reserve(kBundles);
    content.assets.reserve(kBundles);
    for (std::uint32_t i = 0; i < kBundles; ++i) {
        ManifestContent::Bundle b;
        b.name = "assets_gameres_level" + std::to_string(i % 100) + "_bundle" + std::to_string(i);
        for (auto& byte : b.sha256) byte = std::uint8_t(random());
        b.fileName = engine::ToHex(b.sha256) + ".bundle";
        b.fileSize = 1000 + random() % 1000000;
        // The remainder is 0 to 96, so offsets run from 32 to 128.
        b.storedOffset = 32 + int(random() % 97);
        // Only multiples of ten get a tag, so ten distinct tags occur: bundle 120 gets level20,
        // and no tag ends in another digit than 0.
        if (i % 10 == 0) b.tags = {"level" + std::to_string(i % 100)};
        // Bundle 3 depends on 2, bundle 6 on 5. Bundle 0 is left out because i - 1 would wrap
        // around in unsigned arithmetic. A dependency is never itself a multiple of three, so
        // chains stop after one step.
        if (i > 0 && i % 3 == 0) b.dependencies = {i - 1};
        content.bundles.push_back(std::move(b));
        content.assets.push_back({"Assets/GameRes/level" + std::to_string(i % 100) + "/prefab/item" + std::to_string(i) + ".prefab",
                                  AssetKind::Template, i});
    }
    return content;
}

}  // namespace

int main() {
    // The process id keeps runs at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("ostrin-bench-manifest-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path path = folder / "DefaultPackage_1.0.0.1.manifest";
    const auto bytes = WriteManifest(MakeContent());
    engine::WriteFileBytes(path, bytes);

    // Size and digest come from the bytes in memory, and both the floor and the load are checked
    // against this one record.
    ManifestCheck check;
    check.size = bytes.size();
    auto digest = engine::Digest(engine::DigestKind::SHA256);
    digest.Update(bytes);
    const auto raw = digest.Finish();
    std::copy(raw.begin(), raw.end(), check.sha256.begin());

    std::vector<double> loads, floors;
    // Alternating the two measurements spreads drift in machine speed over both. Results are
    // tested after the clock is read, and both are released at the end of the round, outside the
    // timed spans.
    for (int run = 0; run < 21; ++run) {
        auto start = std::chrono::steady_clock::now();
        auto floor = ReadVerifiedFile(path, check.size, check.sha256);
        floors.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
        if (!std::holds_alternative<ByteBuffer>(floor)) return std::fprintf(stderr, "floor failed\n"), 1;

        start = std::chrono::steady_clock::now();
        auto manifest = ReadManifestFile(path, check, "DefaultPackage", "1.0.0.1");
        loads.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
        // The order matters: value() is reached only once ok() holds. The count guards against
        // timing a load that came out short.
        if (!manifest.ok() || manifest.value()->bundleCount() != kBundles) {
            return std::fprintf(stderr, "load failed: %s\n", manifest.ok() ? "count" : manifest.error().c_str()), 1;
        }
    }
    fs::remove_all(folder);
    const double value = Median(loads), reference = Median(floors);
    std::printf("manifest: %zu bytes, %u bundles, %u assets\n", bytes.size(), kBundles, kBundles);
    // A load of 30 ms over a floor of 20 ms gives ratio 1.50: half the floor again goes to parsing
    // and tables.
    std::printf("BENCH pkg.manifest_100k %.2f ms ref=%.2f ratio=%.2f\n", value, reference, value / reference);
    return 0;
}
