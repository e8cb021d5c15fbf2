#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/RoutineHost.h"
#include "engine/core/Task.h"
#include "engine/net/WebRequest.h"

namespace Ostrin::RunTime::Boot {

// Downloads one file from the CDN into local storage. A partial download lives in a temp
// file beside the target, named after the expected MD5 digest, so a later attempt (also
// after a restart) appends to it and a new version of the file never appends to an old
// one. The target is replaced only by a file whose digest matched. A failed attempt is
// retried at once, up to five times. Each attempt is a routine of the boot driver: a
// running download stops, without a callback, when the driver goes. Main thread.
class RemoteFileDownLoader {
public:
    // The file name, whether it arrived, and the downloader that served it.
    using LoadOkCallback = std::function<void(const std::string& assetName, bool ok, RemoteFileDownLoader& downloader)>;

    RemoteFileDownLoader() = default;
    ~RemoteFileDownLoader();
    RemoteFileDownLoader(const RemoteFileDownLoader&) = delete;
    RemoteFileDownLoader& operator=(const RemoteFileDownLoader&) = delete;

    // Starts downloading cdnRootPath/assetName to localRootPath/assetName; tatalSize 0 asks
    // the server for the size. loadOkCB (may be empty) hears the end once. A name that
    // would leave the local folder (absolute, "..") is refused through the callback.
    // Call on a new or recycled object; throws std::logic_error without a boot driver.
    void Boot(const std::string& assetName, const std::string& md5, std::int64_t tatalSize, const std::string& cdnRootPath,
              const std::string& localRootPath, LoadOkCallback loadOkCB);
    // Bytes held so far: the temp file's length at the attempt's start plus what the
    // current request received; never less than the last answer.
    std::int64_t GetCurDownLoadSize();
    // Stops the running attempt (no callback follows), releases the request and clears
    // the download, for reuse. The size and the temp file name stay until the next Boot.
    void OnRecycle();

    std::string assetName;

private:
    struct AttemptEnd;

    // One attempt: the size if unknown, then the file request from the temp file's length.
    engine::Task<void> DownLoad();
    engine::Task<AttemptEnd> RunAttempt();
    // The end of an attempt: verify and move the file, or count the failure and retry.
    void OnDownLoadRest(bool state, const std::optional<std::string>& msg, const std::string& tempDigest);
    void SafelyWriteFile();
    void StartAttempt();
    void Finish(bool ok);
    std::string FileFailure(const std::string& error) const;

    std::string url;
    std::string localPath;
    std::string targetMD5;
    std::int64_t totalSize = 0;
    std::string tempFileName;
    engine::OwnedRoutine curCor;
    std::int32_t tryTimes = 0;
    static constexpr std::int32_t maxTryTimes = 5;
    LoadOkCallback loadOkCB;
    std::int64_t beginLenght = 0;
    std::unique_ptr<engine::WebRequest> loader;
    std::int64_t loadedSize = 0;

    // Counts attempt starts; it expires with the object. An attempt that ends within its
    // own start may start the next one, or have its callback recycle or destroy this
    // object: StartAttempt keeps the handle only while it is still the latest start.
    std::shared_ptr<std::uint64_t> starts_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace Ostrin::RunTime::Boot
