/*
 * Downloads one file over HTTP, resuming where it can, checks its MD5 and moves it into place.
 * Boot sets the target; StartAttempt runs DownLoad as a routine on the boot driver; RunAttempt
 * does the transfer and says how it ended; OnDownLoadRest then installs the file, starts another
 * attempt or gives up. Success and failure both reach the caller through Finish. Bytes collect in
 * a temp file beside the target, which outlives a failed transfer and so carries progress into the
 * next attempt.
 */
#include "Boot/RemoteFileDownLoader.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <stdexcept>

#include "Boot/BootLanguageMgr.h"
#include "Boot/Booter.h"
#include "Boot/UtcTicks.h"
#include "engine/core/FileIo.h"
#include "engine/core/Log.h"
#include "engine/core/RunOnWorker.h"
#include "engine/core/Wait.h"
#include "engine/crypto/Digest.h"
#include "engine/net/WebRequest.h"
#include "engine/text/AtomicFile.h"

namespace Ostrin::RunTime::Boot {
namespace {

constexpr int kRequestTimeoutSeconds = 30;

std::string Text(std::int32_t key) { return BootLanguageMgr::Instance().Get(key); }

// A relative name whose path stays below the folder it is joined to.
bool StaysInsideFolder(const std::string& name) {
    const std::filesystem::path path(name);
    if (path.is_absolute()) return false;
    // Whole path parts are compared: "a/../b" is refused although it would end up inside, while
    // "a..b" passes.
    return std::none_of(path.begin(), path.end(), [](const std::filesystem::path& part) { return part == ".."; });
}

// "Content-Length" as a decimal byte count, or none when it is missing or no such number.
std::optional<std::int64_t> ContentLength(const engine::WebRequest& request) {
    const std::optional<std::string> header = request.GetResponseHeader("Content-Length");
    if (!header) return std::nullopt;
    const std::size_t first = header->find_first_not_of(" \t");
    const std::size_t last = header->find_last_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const char* begin = header->data() + first;
    const char* end = header->data() + last + 1;
    std::int64_t value = 0;
    // This refuses a leading minus, which from_chars would accept; from_chars then catches a
    // number too large for 64 bits. " 1024 " gives 1024, "12ab" gives none.
    if (!std::all_of(begin, end, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// The temp file's length, the file (and missing folders) created when absent; it is
// appended to and never truncated.
std::int64_t OpenForAppending(const std::string& path) {
    const std::filesystem::path file(path);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    // Opened just so that the file exists, since file_size throws for a missing one. A new file
    // yields 0, and the download starts at the first byte.
    const engine::UniqueFd created = engine::OpenFile(file, O_WRONLY | O_CREAT | O_APPEND);
    return static_cast<std::int64_t>(std::filesystem::file_size(file));
}

// The MD5 of a whole file, read on a worker thread.
engine::Task<std::string> FileDigestOnWorker(std::string path) {
    auto digest = engine::RunOnWorker([path = std::move(path)] { return engine::Digest(engine::DigestKind::MD5).HexOfFile(path); });
    co_return co_await digest;
}

}  // namespace

// How an attempt ended: with a complete temp file to verify (its digest known), with a
// counted failure, or with a wrong complete temp file deleted (a new attempt, not counted).
struct RemoteFileDownLoader::AttemptEnd {
    enum class Kind { Complete, Failed, Restart };
    // Failed by default, so an end that nobody filled in is not taken for a finished download.
    Kind kind = Kind::Failed;
    std::string message;     // Failed
    std::string tempDigest;  // Complete
};

// Lets go of the routine while the members still exist, because its coroutine works on them.
RemoteFileDownLoader::~RemoteFileDownLoader() { curCor.Reset(); }

void RemoteFileDownLoader::Boot(const std::string& assetName, const std::string& md5, std::int64_t tatalSize,
                                const std::string& cdnRootPath, const std::string& localRootPath, LoadOkCallback loadOkCB) {
    this->assetName = assetName;
    targetMD5 = md5;
    totalSize = tatalSize;
    // Fixed once per Boot: retries ask for the same address, a new Boot for one with a new tick
    // count.
    url = cdnRootPath + "/" + assetName + "?v=" + std::to_string(UtcTicks());
    localPath = localRootPath + "/" + assetName;
    // With the expected MD5 in the name, a changed asset gets its own temp file instead of being
    // appended to the bytes of the old one.
    tempFileName = localPath + "." + md5;
    this->loadOkCB = std::move(loadOkCB);
    // Checked after the fields are set, because Finish reads the name and the callback from them.
    if (!StaysInsideFolder(assetName)) {
        engine::Log::Error("RemoteFileDownLoader: refused to download \"" + assetName + "\": the name must be a relative path "
                           "that stays inside the local folder " + localRootPath);
        Finish(false);
        return;
    }
    StartAttempt();
}

std::int64_t RemoteFileDownLoader::GetCurDownLoadSize() {
    if (!loader) return loadedSize;
    // The bytes on disk at the start are added to those of this request: 300 resumed and 200
    // received make 500. The maximum keeps the figure from falling during an attempt.
    loadedSize = std::max(loadedSize, beginLenght + static_cast<std::int64_t>(loader->downloadedBytes()));
    return loadedSize;
}

void RemoteFileDownLoader::OnRecycle() {
    loadedSize = 0;
    curCor.Reset();
    // Makes a StartAttempt that is still on the stack out of date, so it will not store its
    // routine in the recycled object.
    ++*starts_;
    url.clear();
    localPath.clear();
    assetName.clear();
    targetMD5.clear();
    tryTimes = 0;
    loadOkCB = nullptr;
    beginLenght = 0;
    if (loader) {
        loader->Dispose();
        loader.reset();
    }
}

void RemoteFileDownLoader::StartAttempt() {
    Booter* host = Booter::instance();
    if (!host) throw std::logic_error("RemoteFileDownLoader: downloads run on the boot driver, and there is none");
    const std::weak_ptr<std::uint64_t> starts = starts_;
    // The routine may get as far as the callback before StartOwnedRoutine returns, and the
    // callback may restart or destroy this object. The weak pointer tells whether the object still
    // exists, the number whether this start is still the newest. If start 4 led to start 5, the
    // outer call reads 5, leaves curCor alone and drops its own handle.
    const std::uint64_t start = ++*starts_;
    engine::OwnedRoutine routine = host->StartOwnedRoutine(DownLoad());
    const auto alive = starts.lock();
    if (alive && *alive == start) curCor = std::move(routine);
}

engine::Task<void> RemoteFileDownLoader::DownLoad() {
    AttemptEnd end;
    // File system calls in the attempt report errors by throwing. Turned into a failed end, they
    // count as a try; uncaught, they would bypass OnDownLoadRest and the caller would get no
    // callback.
    try {
        auto attempt = RunAttempt();
        end = co_await attempt;
    } catch (const std::exception& e) {
        end = {AttemptEnd::Kind::Failed, FileFailure(e.what()), {}};
    }
    // Goes around OnDownLoadRest and therefore leaves tryTimes as it is; with the temp file
    // deleted, the new attempt begins at byte 0.
    if (end.kind == AttemptEnd::Kind::Restart) {
        StartAttempt();
        co_return;
    }
    const bool complete = end.kind == AttemptEnd::Kind::Complete;
    OnDownLoadRest(complete, complete ? std::nullopt : std::optional(end.message), end.tempDigest);
}

engine::Task<RemoteFileDownLoader::AttemptEnd> RemoteFileDownLoader::RunAttempt() {
    // A size of 0 stands for unknown and is asked for with a HEAD request. The answer stays in
    // totalSize, so later attempts skip this step unless it was 0.
    if (totalSize == 0) {
        auto head = engine::WebRequest::Head(url);
        auto sent = head->SendWebRequest();
        co_await sent;
        if (head->result() != engine::WebRequestResult::Success) co_return AttemptEnd{AttemptEnd::Kind::Failed, Text(-1473173085) + url, {}};
        const std::optional<std::int64_t> size = ContentLength(*head);
        if (!size) {
            co_return AttemptEnd{AttemptEnd::Kind::Failed,
                                 Text(-1473173085) + url + "\nContent-Length is missing or not a byte count: \"" +
                                     head->GetResponseHeader("Content-Length").value_or("") + "\"",
                                 {}};
        }
        totalSize = *size;
    }

    loader = std::make_unique<engine::WebRequest>(url, "GET");
    loader->timeout = kRequestTimeoutSeconds;
    beginLenght = loadedSize = OpenForAppending(tempFileName);

    // Nothing is left to request, so the digest alone decides. With 1000 bytes expected, 1000 on
    // disk are verified here, while 400 go on to the request below.
    if (beginLenght >= totalSize) {
        auto digest = FileDigestOnWorker(tempFileName);
        std::string tempDigest = co_await digest;
        if (tempDigest == targetMD5) {
            loader.reset();
            co_return AttemptEnd{AttemptEnd::Kind::Complete, {}, std::move(tempDigest)};
        }
        engine::Log::Error(assetName + Text(-1742601830));
        loader.reset();  // never sent
        std::filesystem::remove(tempFileName);
        co_return AttemptEnd{AttemptEnd::Kind::Restart, {}, {}};
    }

    if (beginLenght > 0) {
        engine::Log::Info("发现需要断点续传的文件-->" + tempFileName + "/curLength=" + std::to_string(beginLenght) +
                          "/total=>" + std::to_string(totalSize));
    }
    // The file never grows past the expected size: a server that sends more (one that
    // ignores the range) fails the request, and the next attempt finds it complete.
    loader->DownloadToFile(tempFileName, engine::DigestKind::MD5, static_cast<std::uint64_t>(totalSize));
    // The range has no end: 400 bytes on disk ask for "bytes=400-", an empty file for "bytes=0-".
    loader->SetRequestHeader("Range", "bytes=" + std::to_string(beginLenght) + "-");
    auto sent = loader->SendWebRequest();
    co_await sent;
    if (loader->result() == engine::WebRequestResult::Success) {
        std::string tempDigest = loader->fileDigest();
        // From here on GetCurDownLoadSize returns the last size it stored, as there is no request
        // left to ask.
        loader.reset();
        co_await engine::NextFrame();
        co_return AttemptEnd{AttemptEnd::Kind::Complete, {}, std::move(tempDigest)};
    }
    // The temp file stays, so the next attempt measures it again and carries on from there.
    co_return AttemptEnd{AttemptEnd::Kind::Failed, FileFailure(loader->error()), {}};
}

void RemoteFileDownLoader::OnDownLoadRest(bool state, const std::optional<std::string>& msg, const std::string& tempDigest) {
    std::optional<std::string> failure = msg;
    if (state) {
        std::error_code ignored;
        // This overload reports errors through its argument instead of throwing; a query that
        // fails counts as a missing file.
        const bool exists = std::filesystem::exists(tempFileName, ignored);
        if (exists && tempDigest == targetMD5) {
            std::string moveError;
            try {
                SafelyWriteFile();
            } catch (const std::exception& e) {
                moveError = e.what();
            }
            if (moveError.empty()) {
                engine::Log::Info("远程资源写入本地成功：" + assetName);
                Finish(true);
                return;
            }
            failure = FileFailure(moveError);
        } else {
            // The mismatched temp file is not deleted here. If it has reached the full size, the
            // next attempt finds it, removes it and restarts without using up a further try.
            engine::Log::Error("远程资源下载写入本地异常->" + tempFileName + "/文件存在性：" + (exists ? "True" : "False") +
                               "/curMD5=" + (exists ? tempDigest : "") + "/targetMD5=" + targetMD5);
        }
    }
    // Counted before the test, so maxTryTimes is the number of retries: a value of 3 allows four
    // counted attempts. Boot does not set the counter back, OnRecycle does.
    ++tryTimes;
    if (tryTimes > maxTryTimes) {
        if (failure) engine::Log::Error(*failure);
        Finish(false);
        return;
    }
    engine::Log::Error(assetName + Text(-531698270));
    curCor.Reset();
    StartAttempt();
}

// The temp name is the target name plus a suffix, so both lie in one folder and the replacement
// does not have to cross file systems.
void RemoteFileDownLoader::SafelyWriteFile() { engine::ReplaceFileAtomically(tempFileName, localPath); }

void RemoteFileDownLoader::Finish(bool ok) {
    // The callback may recycle, restart or destroy this object: it gets copies.
    const LoadOkCallback callback = loadOkCB;
    const std::string name = assetName;
    if (callback) callback(name, ok, *this);
}

std::string RemoteFileDownLoader::FileFailure(const std::string& error) const {
    return Text(-816718174) + assetName + "/" + error + "\n" + url;
}

}  // namespace Ostrin::RunTime::Boot
