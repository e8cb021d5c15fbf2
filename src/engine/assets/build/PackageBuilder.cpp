/*
 * Packs asset files into bundles and publishes them in an output folder with a manifest. Builder
 * first plans: it resolves every entry to files, checks them and turns dependency names into
 * bundle numbers. It then takes the bundles in order, archives each one, names it by the digest of
 * the archive, and either keeps a file that a known manifest lists or writes a new one. Each
 * bundle and asset is also recorded in the manifest content, which is serialized once all bundles
 * are done. JSON descriptions are parsed separately, and refusals are thrown as PackError.
 */
#include "engine/assets/build/PackageBuilder.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>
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

[[noreturn]] void Fail(const std::string& subject, const std::string& reason) { throw PackError(subject, reason); }

// A name from the description or the disk, for an error text: at most 160 bytes, control
// characters escaped, and, when quoted, quotes and back-slashes too.
std::string Shown(std::string_view name, bool quoted) {
    constexpr std::size_t kLimit = 160;
    std::string out = quoted ? "\"" : "";
    for (std::size_t i = 0; i < name.size() && i < kLimit; ++i) {
        // Taken as unsigned so that a byte of 0x80 or above is not negative where char is signed;
        // it would then pass the test below 0x20 and index kHex out of range. A line feed comes
        // out as \x0a.
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f) {
            constexpr const char* kHex = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            if (quoted && (c == '"' || c == '\\')) out += '\\';
            out += char(c);
        }
    }
    if (quoted) out += '"';
    if (name.size() > kLimit) out += "...";
    return out;
}

std::string Quoted(std::string_view name) { return Shown(name, true); }
std::string Subject(std::string_view name) { return Shown(name, false); }

// A template must parse as the runtime will parse it when its bundle loads.
void CheckTemplate(const std::string& location, const fs::path& path) {
    const auto text = TryReadFileText(path);
    if (!text) Fail(Subject(location), "cannot be read");
    try {
        ParseJsonInput(*text);
    } catch (const JsonInputError& e) {
        Fail(Subject(location), std::string("the template is refused: ") + e.what());
    }
}

// Turns the reader's runtime_error into a PackError, so the message names the asset's location.
std::vector<std::uint8_t> ReadFile(const std::string& location, const fs::path& path) {
    try {
        return ReadFileBytes(path);
    } catch (const std::runtime_error& e) {
        Fail(Subject(location), e.what());
    }
}

void WriteFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A bundle file: written beside its place and renamed, but not flushed one by one (a
// package holds thousands). A torn file fails its digest check when the next run
// considers reusing it, and is written again.
void WriteBundleFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    // The temporary file lies in the same folder as its target, so the rename stays on one file
    // system and puts the whole file in place in one step.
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
    // The path below the asset folder with forward slashes. It is the asset's identity: the
    // duplicate check, the archive and the manifest all use it.
    std::string location;
    fs::path path;
    // Set for files that come from codeFiles; their content goes through transformCodeFile before
    // it is archived.
    bool code = false;
    // Taken while planning and used only for the progress total; the bytes done are counted from
    // the content actually read.
    std::uint64_t size = 0;
};

// The asset folder: its path as given, cleaned, and its real path with links resolved.
struct AssetFolder {
    // Locations are made relative to this path, so a file reached through a link keeps the name it
    // has in the folder. The real path serves only to test whether something lies inside.
    fs::path path;
    fs::path real;
};

AssetFolder OpenAssetFolder(const fs::path& folder) {
    std::error_code ec;
    const fs::path real = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(real)) Fail(Subject(folder.string()), "the asset folder is not a folder");
    return {fs::absolute(folder).lexically_normal(), real};
}

// Whether a file or folder, links resolved, lies inside the asset folder.
bool StaysInside(const AssetFolder& folder, const fs::path& path) {
    // A path that cannot be resolved, such as a broken link, counts as outside.
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec) return false;
    // Compares whole path components, not characters. With the folder /data/assets, the path
    // /data/assets2/a stops at "assets" against "assets2" and is outside, although it begins with
    // the same text; /data/assets/a uses up all components of the folder and is inside.
    const auto [inFolder, inPath] = std::mismatch(folder.real.begin(), folder.real.end(), real.begin(), real.end());
    return inFolder == folder.real.end();
}

// Adds a file, or refuses it when a link leads it out of the asset folder.
void AddFile(const AssetFolder& folder, const std::string& entry, const fs::path& path, bool code,
             std::vector<SourceFile>& out) {
    const fs::path clean = path.lexically_normal();
    const std::string location = clean.lexically_relative(folder.path).generic_string();
    if (!StaysInside(folder, clean)) {
        Fail(Subject(location), "leads outside the asset folder through a link (entry " + Quoted(entry) + ")");
    }
    std::error_code ec;
    const auto size = fs::file_size(clean, ec);
    if (ec) Fail(Subject(location), ec.message());
    out.push_back({location, clean, code, size});
}

// The files an entry of the description names, below the asset folder only.
void CollectEntry(const AssetFolder& folder, const std::string& entry, bool code, std::vector<SourceFile>& out) {
    // Normalizing first leaves any climb out of the folder at the front: "a/../../b" becomes
    // "../b" and is refused, while "a/../b" becomes "b" and is accepted.
    const fs::path relative = fs::path(entry).lexically_normal();
    // The empty test must come first, because an empty path has no first component to look at. A
    // Windows path like "C:x" is not absolute but has a root name, and joining it could replace
    // the asset folder.
    if (entry.empty() || relative.is_absolute() || relative.has_root_name() || *relative.begin() == "..") {
        Fail(Subject(entry), "is not a path inside the asset folder");
    }
    const fs::path full = (folder.path / relative).lexically_normal();
    std::error_code ec;
    if (fs::is_regular_file(full, ec)) return AddFile(folder, entry, full, code, out);
    if (!fs::is_directory(full, ec)) Fail(Subject(entry), "no such file or folder in the asset folder");
    // The iterator below does not follow links to folders that it meets, but it does open a link
    // given as its starting point, so the start is checked here.
    if (!StaysInside(folder, full)) Fail(Subject(entry), "the folder leads outside the asset folder through a link");
    std::vector<fs::path> found;
    // A broken link is collected too, since StaysInside is false for it, and AddFile then refuses
    // it instead of leaving it out unnoticed. A link to a folder that stays inside is neither
    // followed nor added.
    for (const auto& item : fs::recursive_directory_iterator(full)) {
        // Links to folders are not followed, so one that leaves the folder is refused here.
        if (item.is_regular_file() || (item.is_symlink() && !StaysInside(folder, item.path()))) found.push_back(item.path());
    }
    // The iterator gives no fixed order, and the files reach the archive and the manifest in this
    // one. An order that changed between runs could give the same files another digest.
    std::sort(found.begin(), found.end());
    for (const auto& path : found) AddFile(folder, entry, path, code, out);
}

AssetKind KindOf(const SourceFile& file) {
    // The comparison is case-sensitive. The kind also decides whether Plan parses the file as a
    // template.
    return file.path.extension() == ".prefab" ? AssetKind::Template : AssetKind::Bytes;
}

// A manifest of the folder, when it and its check file are intact.
std::shared_ptr<const PackageManifest> ReadManifest(const fs::path& folder, const std::string& package,
                                                    const std::string& version) {
    // Every failure answers null instead of throwing, so a damaged manifest only stops its bundles
    // from being found for reuse. The check file is read first because it holds the size and
    // digest the manifest must match.
    if (!IsSafeFileName(ManifestFileName(package, version))) return nullptr;
    const auto check = ParseManifestCheck(TryReadFileText(folder / ManifestCheckFileName(package, version)).value_or(""));
    if (!check) return nullptr;
    auto bytes = ReadVerifiedFile(folder / ManifestFileName(package, version), check->size, check->sha256);
    if (!std::holds_alternative<ByteBuffer>(bytes)) return nullptr;
    auto parsed = PackageManifest::Parse(std::move(std::get<ByteBuffer>(bytes)));
    auto* manifest = std::get_if<std::shared_ptr<const PackageManifest>>(&parsed);
    return manifest ? *manifest : nullptr;
}

// The version the folder publishes now, "" when none.
std::string PublishedVersion(const fs::path& folder, const std::string& package) {
    const auto text = TryReadFileText(folder / VersionFileName(package));
    // Only the first line counts: "1.4\n" gives "1.4", and without a line break find answers npos,
    // so the whole text is taken.
    return text ? text->substr(0, text->find('\n')) : std::string();
}

// Every intact manifest of the package in the folder: the bundle files they list are
// kept as they are.
std::vector<std::shared_ptr<const PackageManifest>> KnownManifests(const fs::path& folder, const std::string& package) {
    std::vector<std::shared_ptr<const PackageManifest>> out;
    std::error_code ec;
    const std::string prefix = package + "_";
    // With the error code, a folder that does not exist yet gives no items and so an empty list,
    // as on a first run.
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const std::string name = item.path().filename().string();
        if (item.path().extension() != ".manifest" || !name.starts_with(prefix)) continue;
        // For package "Main", "Main_1.2.manifest" has 17 characters; less 5 for the prefix and 9
        // for the extension, 3 remain: "1.2". The subtraction cannot go below zero, because the
        // prefix ends in an underscore and the extension has none, so the two cannot overlap.
        const std::string version = name.substr(prefix.size(), name.size() - prefix.size() - std::string(".manifest").size());
        if (auto manifest = ReadManifest(folder, package, version)) out.push_back(std::move(manifest));
    }
    return out;
}

// Good for one Run, since the plan, the totals and the report add up in its fields. It keeps a
// reference to the request, which must outlive it. A bad asset folder already throws in the
// constructor.
class Builder {
public:
    explicit Builder(const PackRequest& request) : request_(request), folder_(OpenAssetFolder(request.assetFolder)) {}

    PackReport Run() {
        Plan();
        const auto& d = request_.description;
        content_.packageName = d.package;
        content_.packageVersion = request_.packageVersion;
        const auto& folder = request_.outputFolder;
        // Read before the first AddBundle, which needs both the published version and the known
        // manifests to choose between reusing, refusing and writing.
        published_ = PublishedVersion(folder, d.package);
        known_ = KnownManifests(folder, d.package);
        // Must go in order of number: assets and dependencies refer to a bundle by its index, and
        // each call appends its bundle at exactly that index.
        for (std::uint32_t i = 0; i < d.bundles.size(); ++i) AddBundle(i);

        const auto manifest = WriteManifest(content_);
        report_.assets = content_.assets.size();
        if (Republished()) {
            // Reached only when all bundles were reused. Comparing the manifest byte for byte
            // finds changes outside the bundle data, such as other tags or dependencies; a
            // manifest that cannot be read is refused as well.
            const auto current = TryReadFileBytes(folder / ManifestFileName(d.package, request_.packageVersion));
            if (!current || *current != manifest) RefuseChange("its bundles are the same, but not its manifest");
            report_.unchanged = true;
            return report_;
        }
        WriteFile(folder / ManifestFileName(d.package, request_.packageVersion), manifest);
        WriteFileAtomically(folder / ManifestCheckFileName(d.package, request_.packageVersion),
                            FormatManifestCheck({DigestOf(manifest), manifest.size()}));
        WriteFileAtomically(folder / VersionFileName(d.package), request_.packageVersion);
        return report_;
    }

private:
    // Everything that can be checked before a byte is written.
    void Plan() {
        const auto& d = request_.description;
        // Both names go into file names in the output folder, so the combined name is checked
        // before any path is built from it.
        if (!IsSafeFileName(ManifestFileName(d.package, request_.packageVersion))) {
            Fail("package " + Quoted(d.package), "the package name or the version " + Quoted(request_.packageVersion) + " is not a plain name");
        }
        // All names are numbered before any dependency is looked up, so a bundle may depend on one
        // listed after it. If bundle 0 depends on bundle 1, dependencies_[0] becomes {1}.
        std::map<std::string, std::uint32_t> numbers;
        for (std::uint32_t i = 0; i < d.bundles.size(); ++i) {
            if (!numbers.emplace(d.bundles[i].name, i).second) Fail("bundle " + Quoted(d.bundles[i].name), "is named twice");
        }
        // One set for all bundles: an asset belongs to one bundle only. Naming a file and also the
        // folder that holds it is refused too, even within the same bundle.
        std::set<std::string> locations;
        files_.resize(d.bundles.size());
        dependencies_.resize(d.bundles.size());
        for (std::uint32_t i = 0; i < d.bundles.size(); ++i) {
            const auto& b = d.bundles[i];
            for (const auto& entry : b.files) CollectEntry(folder_, entry, false, files_[i]);
            for (const auto& entry : b.codeFiles) CollectEntry(folder_, entry, true, files_[i]);
            if (files_[i].empty()) Fail("bundle " + Quoted(b.name), "holds no files");
            for (const auto& file : files_[i]) {
                if (!locations.insert(file.location).second) Fail(Subject(file.location), "is packed twice");
                if (KindOf(file) == AssetKind::Template) CheckTemplate(file.location, file.path);
                progress_.totalBytes += file.size;
                ++progress_.totalFiles;
            }
            for (const auto& dependency : b.dependencies) {
                auto it = numbers.find(dependency);
                // The second test refuses a bundle that names itself.
                if (it == numbers.end() || it->second == i) {
                    Fail("bundle " + Quoted(b.name), "depends on " + Quoted(dependency) + ", which is not another bundle");
                }
                dependencies_[i].push_back(it->second);
            }
        }
    }

    // Whether this run packs the version the folder publishes now.
    bool Republished() const { return published_ == request_.packageVersion; }

    [[noreturn]] void RefuseChange(const std::string& why) const {
        throw PublishedVersionChanged(
            Subject((request_.outputFolder / VersionFileName(request_.description.package)).string()),
            "version " + Quoted(request_.packageVersion) + " is published already with other content (" + why + ")");
    }

    void AddBundle(std::uint32_t number) {
        const auto& b = request_.description.bundles[number];
        std::vector<BundleArchiveInput> inputs;
        for (const auto& file : files_[number]) {
            BundleArchiveInput input{file.location, KindOf(file), ReadFile(file.location, file.path)};
            // Changes the bytes in place before archiving, so the bundle's digest, and with it the
            // file name, covers the transformed content.
            if (file.code && request_.transformCodeFile) request_.transformCodeFile(input.content);
            content_.assets.push_back({file.location, input.kind, number});
            // The size must be taken before the input is moved into the list below.
            progress_.bytes += input.content.size();
            ++progress_.files;
            inputs.push_back(std::move(input));
            if (request_.progress) request_.progress(progress_);
        }
        const auto data = WriteBundleArchive(inputs);

        ManifestContent::Bundle bundle;
        bundle.name = b.name;
        // The name comes from the archive as built, before any encryption, whereas sha256
        // describes the file as stored. The same assets therefore find their earlier file even
        // when the writer would now produce other bytes.
        bundle.fileName = ToHex(DigestOf(data)) + ".bundle";
        bundle.tags = b.tags;
        bundle.dependencies = dependencies_[number];
        if (!Reuse(bundle)) {
            // When the published version is packed again, a bundle is either reused or refused
            // here, so Publish is not reached and the folder stays untouched. A listed file that
            // is no longer intact also ends here, because Reuse passed it over.
            if (Republished()) RefuseChange("bundle " + Quoted(b.name) + " differs");
            Publish(b.name, data, bundle);
        }
        report_.bytes += bundle.fileSize;
        content_.bundles.push_back(std::move(bundle));
    }

    // Keeps the file of data that a manifest of the folder lists, when it is still intact.
    bool Reuse(ManifestContent::Bundle& bundle) {
        for (const auto& manifest : known_) {
            const auto at = manifest->FindBundleByFileName(bundle.fileName);
            if (!at) continue;
            const auto old = manifest->bundle(*at);
            const auto check = ReadVerifiedFile(request_.outputFolder / bundle.fileName, old.fileSize, old.sha256);
            if (!std::holds_alternative<ByteBuffer>(check)) continue;
            bundle.fileSize = old.fileSize;
            bundle.sha256 = old.sha256;
            bundle.storedOffset = old.storedOffset;
            ++report_.bundlesReused;
            return true;
        }
        return false;
    }

    void Publish(const std::string& name, const std::vector<std::uint8_t>& data, ManifestContent::Bundle& bundle) {
        // exchange answers the old value, so the block runs for the first written bundle only. The
        // cleanup has to come before this run's own .built and .tmp files exist, or it could
        // delete them.
        if (!std::exchange(writing_, true)) {
            fs::create_directories(request_.outputFolder);
            RemoveLeftovers();
        }
        const fs::path target = request_.outputFolder / bundle.fileName;
        std::vector<std::uint8_t> published = data;
        if (request_.writer) {
            // The writer is given a path, not bytes, so the archive is first written beside its
            // target. If Encrypt throws, this file remains, and the next run that writes a bundle
            // removes it.
            const fs::path built = request_.outputFolder / (bundle.fileName + ".built");
            WriteBundleFile(built, data);
            auto result = request_.writer->Encrypt({name, built.string()});
            fs::remove(built);
            // Otherwise the archive is published as built and storedOffset keeps its initial
            // value.
            if (result.encrypted) {
                if (result.offset < 0 || std::size_t(result.offset) > result.encryptedData.size()) {
                    Fail("bundle " + Quoted(name), "the bundle writer gave it an offset outside its file");
                }
                published = std::move(result.encryptedData);
                bundle.storedOffset = result.offset;
            }
        }
        WriteBundleFile(target, published);
        // Taken from the bytes as stored, so the file can be checked without decrypting it. An
        // archive of 1000 bytes that the writer returns as 1064 with offset 64 is listed with size
        // 1064 and offset 64.
        bundle.fileSize = published.size();
        bundle.sha256 = DigestOf(published);
        ++report_.bundlesWritten;
    }

    // The half-written files of a run that was stopped: never listed by a manifest.
    void RemoveLeftovers() const {
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(request_.outputFolder, ec)) {
            const std::string name = item.path().filename().string();
            // Errors are ignored: a leftover that cannot be removed does not stop the run.
            if (name.ends_with(".bundle.built") || name.ends_with(".bundle.tmp")) fs::remove(item.path(), ec);
        }
    }

    const PackRequest& request_;
    bool writing_ = false;
    AssetFolder folder_;
    std::vector<std::vector<SourceFile>> files_;       // by bundle number
    // By bundle number, like files_; holds the numbers that Plan found for the names.
    std::vector<std::vector<std::uint32_t>> dependencies_;
    std::string published_;
    // Read once before the first bundle, so it holds nothing of what this run writes.
    std::vector<std::shared_ptr<const PackageManifest>> known_;
    ManifestContent content_;
    // Plan completes the totals before AddBundle advances the counters, so the first callback
    // already sees the final totals.
    PackRequest::Progress progress_;
    PackReport report_;
};

// The line and column of a byte position counted from 1.
std::string LineAndColumn(const std::string& text, std::size_t byte) {
    const std::size_t end = std::min(byte > 0 ? byte - 1 : 0, text.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// An unknown key is refused so that a misspelled one, such as "codefiles", does not silently leave
// files out.
void OnlyKeys(const nlohmann::json& object, std::initializer_list<std::string_view> keys, const std::string& source,
              const std::string& where) {
    for (const auto& [key, value] : object.items()) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) Fail(source, where + " has an unknown key " + Quoted(key));
    }
}

std::vector<std::string> TextList(const nlohmann::json& bundle, const char* key, const std::string& source,
                                  const std::string& where) {
    auto it = bundle.find(key);
    // A missing key means an empty list, but a key that is present with null is refused as not
    // being a list.
    if (it == bundle.end()) return {};
    const std::string reason = where + ": \"" + key + "\" is not a list of texts";
    if (!it->is_array()) Fail(source, reason);
    std::vector<std::string> out;
    for (const auto& item : *it) {
        if (!item.is_string()) Fail(source, reason);
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace

// Checks only the form of the JSON. Whether names are unique, paths exist and dependencies resolve
// is left to Builder's Plan.
PackDescription PackDescription::FromJson(const std::string& text, const std::string& source) {
    nlohmann::json in;
    try {
        in = ParseJsonInput(text);
    } catch (const JsonInputError& e) {
        if (e.byte() > 0) Fail(source + ":" + LineAndColumn(text, e.byte()), e.reason());
        Fail(source, e.what());
    }
    if (!in.is_object()) Fail(source, "the pack description is not a JSON object");
    OnlyKeys(in, {"package", "bundles"}, source, "the pack description");
    PackDescription d;
    // Without the key the default name of PackDescription stays.
    if (auto it = in.find("package"); it != in.end()) {
        if (!it->is_string()) Fail(source, "\"package\" is not a text");
        d.package = it->get<std::string>();
    }
    const auto bundles = in.find("bundles");
    if (bundles == in.end() || !bundles->is_array()) Fail(source, "the pack description has no list \"bundles\"");
    for (std::size_t i = 0; i < bundles->size(); ++i) {
        const auto& item = (*bundles)[i];
        const std::string where = "bundle " + std::to_string(i);
        // The order matters: contains is asked before the name is read, because operator[] on a
        // const json object must not be given a missing key.
        if (!item.is_object() || !item.contains("name") || !item["name"].is_string()) Fail(source, where + " has no name");
        Bundle b;
        b.name = item["name"].get<std::string>();
        const std::string named = where + " (" + Quoted(b.name) + ")";
        OnlyKeys(item, {"name", "files", "codeFiles", "tags", "dependencies"}, source, named);
        b.files = TextList(item, "files", source, named);
        b.codeFiles = TextList(item, "codeFiles", source, named);
        b.tags = TextList(item, "tags", source, named);
        b.dependencies = TextList(item, "dependencies", source, named);
        d.bundles.push_back(std::move(b));
    }
    return d;
}

PackReport BuildPackage(const PackRequest& request) { return Builder(request).Run(); }

}  // namespace engine::assets
