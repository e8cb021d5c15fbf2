#include "engine/assets/BundleFiles.h"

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
    if (offset < 0 || std::uint64_t(offset) > file.size()) {
        return Outcome<std::size_t>::Fail(BundleLabel(bundle) + ": the bundle reader gave the offset " +
                                          std::to_string(offset) + ", outside its file of " +
                                          std::to_string(file.size()) + " bytes");
    }
    return std::size_t(offset);
}

Outcome<std::shared_ptr<LoadedBundle>> DecodeBundle(const ByteBuffer& file, std::size_t offset, const BundleEntry& bundle) {
    using Result = Outcome<std::shared_ptr<LoadedBundle>>;
    auto archive = ReadBundleArchive(file.span().subspan(offset));
    if (auto* error = std::get_if<std::string>(&archive)) return Result::Fail(BundleLabel(bundle) + ": " + *error);
    auto loaded = std::make_shared<LoadedBundle>();
    for (const auto& entry : std::get<0>(archive)) {
        try {
            loaded->assets.push_back(DecodeAsset(entry.location, entry.kind, entry.content));
        } catch (const std::exception& e) {
            return Result::Fail(BundleLabel(bundle) + ": " + e.what());
        }
    }
    return loaded;
}

namespace {
Outcome<ManifestPtr> ParseForPackage(ByteBuffer bytes, std::string_view package, std::string_view version) {
    using Result = Outcome<ManifestPtr>;
    const std::string label = ManifestFileName(package, version);
    auto parsed = PackageManifest::Parse(std::move(bytes));
    if (auto* error = std::get_if<std::string>(&parsed)) return Result::Fail(label + ": " + *error);
    auto manifest = std::get<ManifestPtr>(std::move(parsed));
    if (manifest->packageName() != package || manifest->packageVersion() != version) {
        return Result::Fail(label + " refused: it is the manifest of " + std::string(manifest->packageName()) + " " +
                            std::string(manifest->packageVersion()));
    }
    return manifest;
}
}  // namespace

Outcome<ManifestPtr> ParseCheckedManifest(ByteBuffer bytes, const ManifestCheck& check, std::string_view package,
                                          std::string_view version) {
    using Result = Outcome<ManifestPtr>;
    const std::string label = ManifestFileName(package, version);
    if (bytes.size() != check.size) {
        return Result::Fail(label + " refused: " + std::to_string(bytes.size()) + " bytes, expected " +
                            std::to_string(check.size));
    }
    Digest digest(DigestKind::SHA256);
    digest.Update(bytes.span());
    const auto actual = digest.Finish();
    if (!std::equal(actual.begin(), actual.end(), check.sha256.begin())) {
        return Result::Fail(label + " refused: its SHA-256 digest " + ToHex(actual) + " is not the expected " +
                            ToHex(check.sha256));
    }
    return ParseForPackage(std::move(bytes), package, version);
}

Outcome<ManifestPtr> ReadManifestFile(const std::filesystem::path& path, const ManifestCheck& check,
                                      std::string_view package, std::string_view version) {
    auto read = ReadVerifiedFile(path, check.size, check.sha256);
    if (auto* error = std::get_if<std::string>(&read)) return Outcome<ManifestPtr>::Fail(*error);
    return ParseForPackage(std::move(std::get<ByteBuffer>(read)), package, version);
}

Outcome<std::string> ParseVersionText(std::string_view text, std::string_view package) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (text.empty() || !IsSafeFileName(ManifestFileName(package, text))) {
        return Outcome<std::string>::Fail("the version file of " + std::string(package) +
                                          " holds no usable version: \"" + std::string(text.substr(0, 64)) + "\"");
    }
    return std::string(text);
}

}  // namespace engine::assets
