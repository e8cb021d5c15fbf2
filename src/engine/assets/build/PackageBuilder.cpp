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
#include "engine/text/JsonInput.h"

#include "engine/core/FileIo.h"

namespace engine::assets {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("ostrin-pack: " + what); }

// A name from the description or the disk, quoted for an error text: at most 160 bytes,
// control characters, quotes and back-slashes escaped.
std::string Quoted(std::string_view name) {
    constexpr std::size_t kLimit = 160;
    std::string out = "\"";
    for (std::size_t i = 0; i < name.size() && i < kLimit; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f) {
            constexpr const char* kHex = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            if (c == '"' || c == '\\') out += '\\';
            out += char(c);
        }
    }
    out += name.size() > kLimit ? "\"..." : "\"";
    return out;
}

// A template must parse as the runtime will parse it when its bundle loads.
void CheckTemplate(const fs::path& path, const std::vector<std::uint8_t>& content) {
    try {
        ParseJsonInput(std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
    } catch (const JsonInputError& e) {
        Fail("template " + Quoted(path.string()) + " is refused: " + e.what());
    }
}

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

// The asset folder: its path as given, cleaned, and its real path with links resolved.
struct AssetFolder {
    fs::path path;
    fs::path real;
};

AssetFolder OpenAssetFolder(const fs::path& folder) {
    std::error_code ec;
    const fs::path real = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(real)) Fail("the asset folder " + Quoted(folder.string()) + " is not a folder");
    return {fs::absolute(folder).lexically_normal(), real};
}

// Whether a file or folder, links resolved, lies inside the asset folder.
bool StaysInside(const AssetFolder& folder, const fs::path& path) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec) return false;
    const auto [inFolder, inPath] = std::mismatch(folder.real.begin(), folder.real.end(), real.begin(), real.end());
    return inFolder == folder.real.end();
}

// Adds a file, or refuses it when a link leads it out of the asset folder.
void AddFile(const AssetFolder& folder, const std::string& entry, const fs::path& path, bool code,
             std::vector<SourceFile>& out) {
    const fs::path clean = path.lexically_normal();
    if (!StaysInside(folder, clean)) {
        Fail(Quoted(clean.lexically_relative(folder.path).generic_string()) + " of entry " + Quoted(entry) +
             " leads outside the asset folder through a link");
    }
    out.push_back({clean.lexically_relative(folder.path).generic_string(), clean, code});
}

// The files an entry of the description names, below the asset folder only.
void CollectEntry(const AssetFolder& folder, const std::string& entry, bool code, std::vector<SourceFile>& out) {
    const fs::path relative = fs::path(entry).lexically_normal();
    if (entry.empty() || relative.is_absolute() || relative.has_root_name() || *relative.begin() == "..") {
        Fail(Quoted(entry) + " is not a path inside the asset folder");
    }
    const fs::path full = (folder.path / relative).lexically_normal();
    std::error_code ec;
    if (fs::is_regular_file(full, ec)) return AddFile(folder, entry, full, code, out);
    if (!fs::is_directory(full, ec)) Fail("no file or folder " + Quoted(entry) + " in the asset folder");
    if (!StaysInside(folder, full)) Fail("folder " + Quoted(entry) + " leads outside the asset folder through a link");
    std::vector<fs::path> found;
    for (const auto& item : fs::recursive_directory_iterator(full)) {
        // Links to folders are not followed, so one that leaves the folder is refused here.
        if (item.is_regular_file() || (item.is_symlink() && !StaysInside(folder, item.path()))) found.push_back(item.path());
    }
    std::sort(found.begin(), found.end());
    for (const auto& path : found) AddFile(folder, entry, path, code, out);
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
    explicit Builder(const PackRequest& request)
        : request_(request),
          folder_(OpenAssetFolder(request.assetFolder)),
          previous_(PublishedManifest(request.outputFolder, request.description.package)) {}

    PackReport Run() {
        const auto& d = request_.description;
        content_.packageName = d.package;
        content_.packageVersion = request_.packageVersion;
        if (!IsSafeFileName(ManifestFileName(d.package, request_.packageVersion))) {
            Fail("package name " + Quoted(d.package) + " or version " + Quoted(request_.packageVersion) + " is not a plain name");
        }
        fs::create_directories(request_.outputFolder);
        std::map<std::string, std::uint32_t> numbers;
        for (std::uint32_t i = 0; i < d.bundles.size(); ++i) {
            if (!numbers.emplace(d.bundles[i].name, i).second) Fail("bundle " + Quoted(d.bundles[i].name) + " is named twice");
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
        for (const auto& entry : b.files) CollectEntry(folder_, entry, false, files);
        for (const auto& entry : b.codeFiles) CollectEntry(folder_, entry, true, files);
        if (files.empty()) Fail("bundle " + Quoted(b.name) + " holds no files");

        std::vector<BundleArchiveInput> inputs;
        for (const auto& file : files) {
            if (!locations_.insert(file.location).second) Fail(Quoted(file.location) + " is packed twice");
            BundleArchiveInput input{file.location, KindOf(file), ReadFile(file.path)};
            if (input.kind == AssetKind::Template) CheckTemplate(file.path, input.content);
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
                Fail("bundle " + Quoted(b.name) + " depends on " + Quoted(dependency) + ", which is not another bundle");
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
                    Fail("the bundle writer gave bundle " + Quoted(name) + " an offset outside its file");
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
    AssetFolder folder_;
    std::shared_ptr<const PackageManifest> previous_;
    ManifestContent content_;
    std::set<std::string> locations_;
    PackReport report_;
};

}  // namespace

PackDescription PackDescription::FromJson(const std::string& text) {
    nlohmann::json in;
    try {
        in = ParseJsonInput(text);
    } catch (const JsonInputError& e) {
        Fail(std::string("the pack description is refused: ") + e.what());
    }
    if (!in.is_object()) Fail("the pack description is not a JSON object");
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
