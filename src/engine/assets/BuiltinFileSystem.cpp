/*
 * Serves one package from a local folder, reading its files on worker threads except in
 * LoadBundleNow. Initialize only tests that the folder exists. The version that RequestVersion
 * returns is what LoadManifest needs to name its files, and the manifest in turn names the bundle
 * files. Failures come back as Outcome values that carry a text.
 */
#include "engine/assets/BuiltinFileSystem.h"

#include "engine/app/Application.h"
#include "engine/assets/PackageFileNames.h"
#include "engine/assets/WorkerPool.h"

namespace engine::assets {

BuiltinFileSystem::BuiltinFileSystem(FileSystemContext context, BuiltinFileSystemParameters parameters)
    : context_(context),
      root_(parameters.root.empty() ? Application::streamingAssetsPath() / kBuiltinRootFolderName / context.packageName
                                    : parameters.root),
      reader_(context, std::move(parameters.bundleOffsetReader), parameters.verifyMaxConcurrency) {}

Task<Outcome<Done>> BuiltinFileSystem::Initialize() {
    std::error_code ec;
    if (!std::filesystem::is_directory(root_, ec)) {
        co_return Outcome<Done>::Fail("no built-in files of " + context_.packageName + " in " + root_.string());
    }
    co_return Done{};
}

Task<Outcome<std::string>> BuiltinFileSystem::RequestVersion(bool, int) {
    auto read = ReadTextOnWorker(context_.workers, root_ / VersionFileName(context_.packageName));
    auto text = co_await read;
    if (!text.ok()) co_return text;
    co_return ParseVersionText(text.value(), context_.packageName);
}

Task<Outcome<ManifestPtr>> BuiltinFileSystem::LoadManifest(std::string version, int) {
    using Result = Outcome<ManifestPtr>;
    // The check record is read first because it holds the size and digest that the manifest file
    // is tested against.
    const auto checkFile = root_ / ManifestCheckFileName(context_.packageName, version);
    auto read = ReadTextOnWorker(context_.workers, checkFile);
    auto text = co_await read;
    if (!text.ok()) co_return Result::Fail(text.error());
    const auto check = ParseManifestCheck(text.value());
    if (!check) co_return Result::Fail(checkFile.string() + " is not a manifest check record");
    // The job holds its own copies of the path and strings, so it does not depend on this object
    // or the frame while it runs.
    auto job = context_.workers.Run(
        [path = root_ / ManifestFileName(context_.packageName, version), check = *check, package = context_.packageName,
         version] { return ReadManifestFile(path, check, package, version); });
    co_return co_await job;
}

Task<Outcome<std::shared_ptr<LoadedBundle>>> BuiltinFileSystem::LoadBundle(ManifestPtr manifest, std::uint32_t bundle) {
    auto load = reader_.Load(root_ / std::string(manifest->bundle(bundle).fileName), manifest, bundle);
    co_return co_await load;
}

// Does the whole load on the calling thread, which blocks until the bundle is decoded.
Outcome<std::shared_ptr<LoadedBundle>> BuiltinFileSystem::LoadBundleNow(const ManifestPtr& manifest, std::uint32_t bundle) {
    const auto entry = manifest->bundle(bundle);
    return reader_.LoadNow(root_ / std::string(entry.fileName), entry);
}

}  // namespace engine::assets
