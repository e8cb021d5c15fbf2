/*
 * Indexes the built-in manifest by package name, then by file name, and answers lookups from that
 * index. The index and its flag are static and shared by all callers; the first lookup fills them,
 * and a process reset empties them so that the next lookup loads again.
 */
#include "Boot/StreamingAssetsHelper/StreamingAssetsHelper.h"

#include <stdexcept>

#include "engine/app/Resources.h"
#include "engine/core/ProcessState.h"

StreamingAssetsHelper::TextMap<StreamingAssetsHelper::PackageQuery> StreamingAssetsHelper::MakePackages() {
    TextMap<PackageQuery> packages;
    packages.reserve(10);
    return packages;
}

void StreamingAssetsHelper::Reset() {
    _isInit = false;
    _packages = MakePackages();
}

void StreamingAssetsHelper::Init() {
    if (_isInit) return;
    // Registered before the load, so a load that throws is also undone by a process reset.
    static const bool registered = (engine::RegisterProcessReset(&StreamingAssetsHelper::Reset), true);
    (void)registered;
    // Set first: a missing or broken manifest is not looked for again.
    _isInit = true;
    const auto manifest = engine::Resources::LoadRecordOrThrow<BuildinFileManifest>("BuildinFileManifest");
    if (!manifest) return;
    for (const auto& element : manifest->BuildinFiles) {
        auto package = _packages.find(element.PackageName);
        if (package == _packages.end()) package = _packages.emplace(element.PackageName, PackageQuery()).first;
        // emplace does not overwrite, so the first entry stays when the name repeats. Two packages
        // may list the same file name, as each has its own map.
        if (!package->second.Elements.emplace(element.FileName, element).second) {
            throw std::invalid_argument("BuildinFileManifest lists the file \"" + element.FileName + "\" of the package \"" +
                                        element.PackageName + "\" twice");
        }
    }
}

bool StreamingAssetsHelper::FileExists(std::string_view packageName, std::string_view fileName, std::string_view fileCRC32) {
    if (!_isInit) Init();
    const auto package = _packages.find(packageName);
    if (package == _packages.end()) return false;
    const auto element = package->second.Elements.find(fileName);
    if (element == package->second.Elements.end()) return false;
    if (fileCRC32.empty()) return true;
    return element->second.FileCRC32 == fileCRC32;
}
