/*
 * Turns package files into checked objects. A bundle goes through ReadBundleFile, BundleDataOffset
 * and DecodeBundle, each using what the step before produced; a manifest is digested, parsed and
 * compared with the package and version asked for. Refusals travel as failed Outcomes with a text,
 * and standard exceptions from asset decoding are turned into them too.
 */
#include "engine/assets/BundleFiles.h"

#include <algorithm>
#include <thread>

#include "engine/assets/BundleArchive.h"
#include "engine/assets/FileNames.h"
#include "engine/assets/PackageFileNames.h"
#include "engine/crypto/Digest.h"

namespace engine::assets {
namespace {
std::string BundleLabel(const BundleEntry& bundle) {
    return "bundle \"" + std::string(bundle.name) + "\" (" + std::string(bundle.fileName) + ")";
}
}  // namespace

std::shared_ptr<AssetObject> LoadedBundle::Find(std::string_view location) const {
    // A linear search; if two assets share a location, the first in the archive wins.
    for (const auto& asset : assets) {
        if (asset->location() == location) return asset;
    }
    return nullptr;
}

Outcome<std::shared_ptr<ByteBuffer>> ReadBundleFile(const std::filesystem::path& path, const BundleEntry& bundle) {
    auto read = ReadVerifiedFile(path, bundle.fileSize, bundle.sha256);
    if (auto* error = std::get_if<std::string>(&read)) {
        return Outcome<std::shared_ptr<ByteBuffer>>::Fail(BundleLabel(bundle) + " refused: " + *error);
    }
    return std::make_shared<ByteBuffer>(std::move(std::get<ByteBuffer>(read)));
}

Outcome<std::size_t> BundleDataOffset(IBundleOffsetReader* reader, const BundleEntry& bundle, const ByteBuffer& file,
                                      const std::filesystem::path& path) {
    if (!reader) return std::size_t(0);
    BundleReadArgs args{bundle, std::string(bundle.name), bundle.storedOffset, file.span(), path.string()};
    const std::int64_t offset = reader->GetFileOffset(args);
    // An offset equal to the file size passes here and leaves empty data, which ReadBundleArchive
    // then reports as truncated in its header. For a file of 100 bytes, 0 to 100 are accepted, -1
    // and 101 are refused.
    if (offset < 0 || std::uint64_t(offset) > file.size()) {
        return Outcome<std::size_t>::Fail(BundleLabel(bundle) + ": the bundle reader gave the offset " +
                                          std::to_string(offset) + ", outside its file of " +
                                          std::to_string(file.size()) + " bytes");
    }
    return std::size_t(offset);
}

Outcome<std::shared_ptr<LoadedBundle>> DecodeBundle(const ByteBuffer& file, std::size_t offset, const BundleEntry& bundle) {
    using Result = Outcome<std::shared_ptr<LoadedBundle>>;
    // subspan is undefined when offset exceeds the file size, so the offset must have passed
    // BundleDataOffset.
    auto archive = ReadBundleArchive(file.span().subspan(offset));
    if (auto* error = std::get_if<std::string>(&archive)) return Result::Fail(BundleLabel(bundle) + ": " + *error);
    auto loaded = std::make_shared<LoadedBundle>();
    for (const auto& entry : std::get<0>(archive)) {
        // One asset that fails to decode fails the whole bundle, and those decoded before it are
        // dropped with loaded. Catching here keeps the result an Outcome, as for a damaged
        // archive.
        try {
            loaded->assets.push_back(DecodeAsset(entry.location, entry.kind, entry.content));
        } catch (const std::exception& e) {
            return Result::Fail(BundleLabel(bundle) + ": " + e.what());
        }
    }
    return loaded;
}

namespace {
Outcome<ManifestPtr> ForPackage(std::variant<ManifestPtr, std::string> parsed, std::string_view package, std::string_view version) {
    using Result = Outcome<ManifestPtr>;
    const std::string label = ManifestFileName(package, version);
    if (auto* error = std::get_if<std::string>(&parsed)) return Result::Fail(label + ": " + *error);
    auto manifest = std::get<ManifestPtr>(std::move(parsed));
    // A matching digest proves only that the bytes are the expected ones. The names inside must
    // agree too, or the manifest of another version filed under this name would be accepted.
    if (manifest->packageName() != package || manifest->packageVersion() != version) {
        return Result::Fail(label + " refused: it is the manifest of " + std::string(manifest->packageName()) + " " +
                            std::string(manifest->packageVersion()));
    }
    return manifest;
}

// From this size on, a manifest is digested by a second thread while this one parses it,
// so loading it costs about what reading and digesting it costs. Both only read the
// bytes; the parse checks every offset whatever the bytes hold, and it counts only once
// the digest matches. Smaller manifests are digested first and parsed after.
constexpr std::size_t kDigestBesideParseBytes = 1 << 20;

std::vector<std::uint8_t> Sha256Of(const ByteBuffer& bytes) {
    Digest digest(DigestKind::SHA256);
    digest.Update(bytes.span());
    return digest.Finish();
}

bool Matches(const std::vector<std::uint8_t>& actual, const Sha256& expected) {
    // With both end iterators given, a difference in length counts as a mismatch.
    return std::equal(actual.begin(), actual.end(), expected.begin(), expected.end());
}

// The manifest in bytes of the expected size, refused (with mismatch's text for the
// digest it has) unless its digest is the expected one and it is that package's version.
template <class Mismatch>
Outcome<ManifestPtr> DigestAndParse(ByteBuffer bytes, const Sha256& expected, std::string_view package,
                                    std::string_view version, Mismatch mismatch) {
    auto shared = std::make_shared<const ByteBuffer>(std::move(bytes));
    std::vector<std::uint8_t> actual;
    // A manifest of 1,048,575 bytes takes this branch, one of 1,048,576 the threaded one. Here the
    // parser never sees bytes whose digest is wrong.
    if (shared->size() < kDigestBesideParseBytes) {
        actual = Sha256Of(*shared);
        if (!Matches(actual, expected)) return Outcome<ManifestPtr>::Fail(mismatch(actual));
        return ForPackage(PackageManifest::Parse(std::move(shared)), package, version);
    }
    std::variant<ManifestPtr, std::string> parsed;
    {
        // The jthread joins at the end of this block, also if Parse throws, so actual is complete
        // before it is compared and still exists while the thread writes it.
        std::jthread digester([shared, &actual] { actual = Sha256Of(*shared); });
        parsed = PackageManifest::Parse(shared);
    }
    // A wrong digest is reported ahead of any parse error, since the result of parsing unexpected
    // bytes means nothing.
    if (!Matches(actual, expected)) return Outcome<ManifestPtr>::Fail(mismatch(actual));
    return ForPackage(std::move(parsed), package, version);
}
}  // namespace

Outcome<ManifestPtr> ParseCheckedManifest(ByteBuffer bytes, const ManifestCheck& check, std::string_view package,
                                          std::string_view version) {
    using Result = Outcome<ManifestPtr>;
    const std::string label = ManifestFileName(package, version);
    // Size first: the test is cheap and spares digesting bytes that cannot match.
    if (bytes.size() != check.size) {
        return Result::Fail(label + " refused: " + std::to_string(bytes.size()) + " bytes, expected " +
                            std::to_string(check.size));
    }
    // The lambda captures by reference, which holds because DigestAndParse calls it before
    // returning.
    return DigestAndParse(std::move(bytes), check.sha256, package, version, [&](const std::vector<std::uint8_t>& actual) {
        return label + " refused: its SHA-256 digest " + ToHex(actual) + " is not the expected " + ToHex(check.sha256);
    });
}

Outcome<ManifestPtr> ReadManifestFile(const std::filesystem::path& path, const ManifestCheck& check,
                                      std::string_view package, std::string_view version) {
    auto read = ReadFileOfSize(path, check.size);
    if (auto* error = std::get_if<std::string>(&read)) return Outcome<ManifestPtr>::Fail(*error);
    return DigestAndParse(std::move(std::get<ByteBuffer>(read)), check.sha256, package, version,
                          [&](const std::vector<std::uint8_t>& actual) {
                              return path.string() + " has the SHA-256 digest " + ToHex(actual) + ", expected " +
                                     ToHex(check.sha256);
                          });
}

Outcome<std::string> ParseVersionText(std::string_view text, std::string_view package) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    // The version becomes part of file names, so it is tested inside the full manifest name.
    // "1.2\r\n" arrives here as "1.2"; a text of line ends alone arrives empty and is refused.
    if (text.empty() || !IsSafeFileName(ManifestFileName(package, text))) {
        // The quoted text is cut to 64 characters so that a long wrong file does not flood the
        // message.
        return Outcome<std::string>::Fail("the version file of " + std::string(package) +
                                          " holds no usable version: \"" + std::string(text.substr(0, 64)) + "\"");
    }
    return std::string(text);
}

}  // namespace engine::assets
