#pragma once
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "Boot/ProgressBar.h"
#include "Boot/VersionInfo.h"
#include "engine/core/Task.h"

namespace engine::assets {
class ResourcePackage;
}
namespace ostrin::test {
struct BootTestAccess;
}

namespace Ostrin::RunTime::Boot {

// The version check: downloads the version record, compares the build's code version
// with it, and either brings the resource package up to date or starts the application
// update. Made at the first access and kept for the life of the process. Main thread
// only.
//
// The progress widgets are weak handles to the boot window's widgets: each routine keeps
// its own copy, and a widget that has gone is skipped.
class VersionMgr {
public:
    static VersionMgr& instance();

    // The record last downloaded; none until the first download succeeds.
    std::optional<VersionInfo> removeVersion;

    // Downloads the version record (retrying without end), then: equal code versions
    // bring the package "DefaultPackage" up to date and answer that update's result; a
    // different one starts the application update and answers false.
    engine::Task<bool> DoUpdate(ProgressBar _progress);
    // Brings the created package up to date against the CDN: true when its latest
    // manifest is loaded and nothing is left to download; false when initialisation
    // failed or the player declined to download on mobile data.
    engine::Task<bool> PackageDownload(ProgressBar _progress, std::shared_ptr<engine::assets::ResourcePackage> package);

    // The record's resource version "m.r.d.res", "1.0" while there is no record.
    std::string GetVersionStr() const;
    // The record's code version "m.r.d", "1.0" while there is no record.
    std::string GetCodeVersionStr() const;
    // The stored preference "LOCALTIONVERSION": the version last installed, "1.0" when
    // absent.
    std::string localVersion() const;

private:
    friend struct ostrin::test::BootTestAccess;
    VersionMgr() = default;

    // Downloads the record into removeVersion and its local copy; ends only then.
    engine::Task<void> GetRemoveVersion(ProgressBar _progress);
    // Installs the stored application package when its digest matches the record's,
    // otherwise starts the store's update flow.
    engine::Task<void> DownLoadAndInstallApkFile(ProgressBar _progress);
    // Asks the Android package installer to install the file; errors are logged.
    void InstallApk(const std::string& apkPath);
    // Starts a new speed sample: no speed text yet, counted from now and from 0 bytes.
    void ResetSpeedSample();
    // The package update's progress report: percent, bar, sizes and the speed sample.
    void OnDownloadProgress(const ProgressBar& _progress, float progress, std::int64_t totalBytes,
                            std::int64_t currentBytes);

    // The download-speed sample of the running package update.
    std::chrono::system_clock::time_point _lastTime{};
    std::int64_t _lastDownBytes = 0;
    std::string _lastDownloadSpeed;

    // Attempts per file of a downloader after its first: as good as without end.
    static inline std::int32_t downloadFailedTryAgain = std::numeric_limits<std::int32_t>::max();

    static inline std::unique_ptr<VersionMgr> _instance;
};

}  // namespace Ostrin::RunTime::Boot
