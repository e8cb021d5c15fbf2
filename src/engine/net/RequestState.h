#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/WaitList.h"
#include "engine/crypto/Digest.h"
#include "engine/net/WebRequest.h"

namespace engine::detail {

// What the network thread learned about a finished transfer.
struct TransferOutcome {
    WebRequestResult result = WebRequestResult::ConnectionError;
    long responseCode = 0;
    std::string error;
    HttpHeaders headers;
    std::vector<std::uint8_t> data;
    std::uint64_t downloadedBytes = 0;
    std::string fileDigest;
};

class RequestState;

// A queue's limit and its waiting requests: network thread only, but the fixed limit.
struct QueueState {
    explicit QueueState(int maxConcurrent) : limit(maxConcurrent) {}
    const int limit;
    int running = 0;
    std::deque<std::shared_ptr<RequestState>> waiting;
};

// One request, shared by its main-thread object, its awaiters and the network thread.
// Each member says which thread may touch it.
class RequestState : public std::enable_shared_from_this<RequestState> {
public:
    // Fixed before the request is sent; read-only afterwards (any thread).
    std::string url;
    std::string method;
    HttpHeaders headers;
    std::vector<std::uint8_t> body;
    bool hasBody = false;
    std::optional<std::filesystem::path> file;
    std::optional<DigestKind> fileDigestKind;
    std::optional<std::uint64_t> maxFileSize;
    FileStart fileStart = FileStart::Append;
    std::uint64_t maxResponseBytes = 0;
    int timeoutSeconds = 0;
    std::shared_ptr<QueueState> queue;

    // Main thread.
    bool sent = false;
    bool done = false;
    bool released = false;
    TransferOutcome outcome;
    std::uint64_t downloadedBytes = 0;
    WaitList waiters;

    // Sends the request on the current frame loop.
    void Send();
    // Ends the request with this outcome (first ending wins) and resumes its waiters.
    void Complete(TransferOutcome ending);
    // Ends a running request from the main thread (abort, time-out).
    void Stop(std::string error);
    void Release();

    // Network thread, and the worker for a digest: hand-over to the main thread.
    // Received-byte counts are coalesced into one pending update at a time.
    void PostStarted();
    void PostProgress(std::uint64_t receivedBytes);
    void PostCompletion(TransferOutcome ending);

    // Network thread: is the request still wanted? Read under writeMutex by the write
    // path, so that once Stop has returned no further byte reaches the file.
    std::mutex writeMutex;
    bool stopped = false;

private:
    friend class DeadlineWatch;
    void Post(std::function<void()> work);
    void CheckDeadlines();
    void OnLoopGone();

    // Guarded by postMutex_: the loop that receives hand-overs, null once the request
    // no longer wants them or the loop is gone.
    std::mutex postMutex_;
    FrameLoop* loop_ = nullptr;
    std::atomic<std::uint64_t> receivedBytes_{0};
    std::atomic<bool> progressPending_{false};

    // Main thread: deadlines, measured from the start of the transfer, from the last
    // byte received and from the start of the current low-speed span.
    bool started_ = false;
    FrameLoop* sentOn_ = nullptr;
    double sentAtLoop_ = 0, activityAtLoop_ = 0, spanAtLoop_ = 0;
    std::chrono::steady_clock::time_point sentAtWall_, activityAtWall_, spanAtWall_;
    std::uint64_t spanStartBytes_ = 0;
};

}  // namespace engine::detail
