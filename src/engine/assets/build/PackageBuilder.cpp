#include "engine/assets/build/PackageBuilder.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/assets/BundleArchive.h"
#include "engine/assets/FileNames.h"
#include "engine/assets/PackageFileNames.h"
#include "engine/assets/VerifiedFile.h"
#include "engine/crypto/Digest.h"
#include "engine/text/AtomicFile.h"

#include "engine/core/FileIo.h"

namespace engine::assets {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("ostrin-pack: " + what); }

std::vector<std::string> TextList(const nlohmann::json& bundle, const char* key, const std::string& where) {
    auto it = bundle.find(key);
    if (it == bundle.end()) return {};
    if (!it->is_array()) Fail(where + ": \"" + key + "\" is not a list of texts");
    std::vector<std::string> out;
    for (const auto& item : *it) {
        if (!item.is_string()) Fail(where + ": \"" + key + "\" is not a list of texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    try {
        return ReadFileBytes(path);
    } catch (const std::runtime_error& e) {
        Fail(e.what());
    }
}

void WriteFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A bundle file: written beside its place and renamed, but not flushed one by one (a
// package holds thousands). A torn file fails its digest check when the next run
// considers reusing it, and is written again.
void WriteBundleFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    const fs::path temp = path.string() + ".tmp";
    WriteFileBytes(temp, bytes);
    fs::rename(temp, path);
}

Sha256 DigestOf(std::span<const std::uint8_t> bytes) {
    Digest digest(DigestKind::SHA256);
    digest.Update(bytes);
    const auto raw = digest.Finish();
    Sha256 out;
    std::copy(raw.begin(), raw.end(), out.begin());
    return out;
}

// One asset file found for a bundle.
struct SourceFile {
    std::string location;
    fs::path path;
    bool code = false;
};

// The files an entry of the description names, below the asset folder only.
void CollectEntry(const fs::path& root, const std::string& entry, bool code, std::vector<SourceFile>& out) {
    const fs::path relative = fs::path(entry).lexically_normal();
    if (entry.empty() || relative.is_absolute() || relative.has_root_name() || *relative.begin() == "..") {
        Fail("\"" + entry + "\" is not a path inside the asset folder");
    }
    const fs::path full = root / relative;
    std::error_code ec;
    if (fs::is_regular_file(full, ec)) {
        out.push_back({relative.generic_string(), full, code});
        return;
    }
    if (!fs::is_directory(full, ec)) Fail("no file or folder \"" + entry + "\" in " + root.string());
    std::vector<fs::path> found;
    for (const auto& item : fs::recursive_directory_iterator(full)) {
        if (item.is_regular_file()) found.push_back(item.path());
    }
    std::sort(found.begin(), found.end());
    for (const auto& path : found) out.push_back({path.lexically_relative(root).generic_string(), path, code});
}

AssetKind KindOf(const SourceFile& file) {
    return file.path.extension() == ".prefab" ? AssetKind::Template : AssetKind::Bytes;
}

// The manifest the folder publishes now, when there is one that checks out.
std::shared_ptr<const PackageManifest> PublishedManifest(const fs::path& folder, const std::string& package) {
    const auto versionText = TryReadFileText(folder / VersionFileName(package));
    if (!versionText) return nullptr;
    const std::string version = versionText->substr(0, versionText->find('\n'));
    if (!IsSafeFileName(ManifestFileName(package, version))) return nullptr;
    const auto check = ParseManifestCheck(TryReadFileText(folder / ManifestCheckFileName(package, version)).value_or(""));
    if (!check) return nullptr;
    auto bytes = ReadVerifiedFile(folder / ManifestFileName(package, version), check->size, check->sha256);
    if (!std::holds_alternative<ByteBuffer>(bytes)) return nullptr;
    auto parsed = PackageManifest::Parse(std::move(std::get<ByteBuffer>(bytes)));
    auto* manifest = std::get_if<std::shared_ptr<const PackageManifest>>(&parsed);
    return manifest ? *manifest : nullptr;
}

class Builder {
public:
    explicit Builder(const PackRequest& request) : request_(request), previous_(PublishedManifest(request.outputFolder, request.description.package)) {}

    PackReport Run() {
        const auto& d = request_.description;
        content_.packageName = d.package;
        content_.packageVersion = request_.packageVersion;
        if (!IsSafeFileName(ManifestFileName(d.package, request_.packageVersion))) {
            Fail("package name \"" + d.package + "\" or version \"" + request_.packageVersion + "\" is not a plain name");
        }
        fs::create_directories(request_.outputFolder);
        std::map<std::string, std::uint32_t> numbers;
        for (std::uint32_t i = 0; i < d.bundles.size(); ++i) {
            if (!numbers.emplace(d.bundles[i].name, i).second) Fail("bundle \"" + d.bundles[i].name + "\" is named twice");
        }
        for (std::uint32_t i = 0; i < d.bundles.size(); ++i) AddBundle(i, numbers);

        const auto manifest = WriteManifest(content_);
        const auto& folder = request_.outputFolder;
        WriteFile(folder / ManifestFileName(d.package, request_.packageVersion), manifest);
        WriteFileAtomically(folder / ManifestCheckFileName(d.package, request_.packageVersion),
                            FormatManifestCheck({DigestOf(manifest), manifest.size()}));
        WriteFileAtomically(folder / VersionFileName(d.package), request_.packageVersion);
        report_.assets = content_.assets.size();
        return report_;
    }

private:
    void AddBundle(std::uint32_t number, const std::map<std::string, std::uint32_t>& numbers) {
        const auto& b = request_.description.bundles[number];
        std::vector<SourceFile> files;
        for (const auto& entry : b.files) CollectEntry(request_.assetFolder, entry, false, files);
        for (const auto& entry : b.codeFiles) CollectEntry(request_.assetFolder, entry, true, files);
        if (files.empty()) Fail("bundle \"" + b.name + "\" holds no files");

        std::vector<BundleArchiveInput> inputs;
        for (const auto& file : files) {
            if (!locations_.insert(file.location).second) Fail("\"" + file.location + "\" is packed twice");
            BundleArchiveInput input{file.location, KindOf(file), ReadFile(file.path)};
            if (input.kind == AssetKind::Template &&
                !nlohmann::json::accept(input.content.begin(), input.content.end())) {
                Fail("template " + file.path.string() + " is not valid JSON");
            }
            if (file.code && request_.transformCodeFile) request_.transformCodeFile(input.content);
            content_.assets.push_back({file.location, input.kind, number});
            inputs.push_back(std::move(input));
        }
        const auto data = WriteBundleArchive(inputs);

        ManifestContent::Bundle bundle;
        bundle.name = b.name;
        bundle.fileName = ToHex(DigestOf(data)) + ".bundle";
        bundle.tags = b.tags;
        for (const auto& dependency : b.dependencies) {
            auto it = numbers.find(dependency);
            if (it == numbers.end() || it->second == number) {
                Fail("bundle \"" + b.name + "\" depends on \"" + dependency + "\", which is not another bundle");
            }
            bundle.dependencies.push_back(it->second);
        }
        if (!Reuse(bundle)) Publish(b.name, data, bundle);
        report_.bytes += bundle.fileSize;
        content_.bundles.push_back(std::move(bundle));
    }

    // Keeps the published file of unchanged data, when it is still intact.
    bool Reuse(ManifestContent::Bundle& bundle) {
        if (!previous_) return false;
        const auto at = previous_->FindBundleByFileName(bundle.fileName);
        if (!at) return false;
        const auto old = previous_->bundle(*at);
        const auto check = ReadVerifiedFile(request_.outputFolder / bundle.fileName, old.fileSize, old.sha256);
        if (!std::holds_alternative<ByteBuffer>(check)) return false;
        bundle.fileSize = old.fileSize;
        bundle.sha256 = old.sha256;
        bundle.storedOffset = old.storedOffset;
        ++report_.bundlesReused;
        return true;
    }

    void Publish(const std::string& name, const std::vector<std::uint8_t>& data, ManifestContent::Bundle& bundle) {
        const fs::path target = request_.outputFolder / bundle.fileName;
        std::vector<std::uint8_t> published = data;
        if (request_.writer) {
            const fs::path built = request_.outputFolder / (bundle.fileName + ".built");
            WriteBundleFile(built, data);
            auto result = request_.writer->Encrypt({name, built.string()});
            fs::remove(built);
            if (result.encrypted) {
                if (result.offset < 0 || std::size_t(result.offset) > result.encryptedData.size()) {
                    Fail("the bundle writer gave bundle \"" + name + "\" an offset outside its file");
                }
                published = std::move(result.encryptedData);
                bundle.storedOffset = result.offset;
            }
        }
        WriteBundleFile(target, published);
        bundle.fileSize = published.size();
        bundle.sha256 = DigestOf(published);
        ++report_.bundlesWritten;
    }

    const PackRequest& request_;
    std::shared_ptr<const PackageManifest> previous_;
    ManifestContent content_;
    std::set<std::string> locations_;
    PackReport report_;
};

}  // namespace

PackDescription PackDescription::FromJson(const std::string& text) {
    const auto in = nlohmann::json::parse(text, nullptr, false);
    if (in.is_discarded() || !in.is_object()) Fail("the pack description is not a JSON object");
    PackDescription d;
    if (auto it = in.find("package"); it != in.end()) {
        if (!it->is_string()) Fail("\"package\" is not a text");
        d.package = it->get<std::string>();
    }
    const auto bundles = in.find("bundles");
    if (bundles == in.end() || !bundles->is_array()) Fail("the pack description has no list \"bundles\"");
    for (std::size_t i = 0; i < bundles->size(); ++i) {
        const auto& item = (*bundles)[i];
        const std::string where = "bundle " + std::to_string(i);
        if (!item.is_object() || !item.contains("name") || !item["name"].is_string()) Fail(where + " has no name");
        Bundle b;
        b.name = item["name"].get<std::string>();
        b.files = TextList(item, "files", where);
        b.codeFiles = TextList(item, "codeFiles", where);
        b.tags = TextList(item, "tags", where);
        b.dependencies = TextList(item, "dependencies", where);
        d.bundles.push_back(std::move(b));
    }
    return d;
}

PackReport BuildPackage(const PackRequest& request) { return Builder(request).Run(); }

}  // namespace engine::assets
