#pragma once
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/ThreadPool.h"

namespace engine::detail {

class RequestState;
struct QueueState;
struct Transfer;

// The one thread that runs every transfer of the process on one libcurl multi handle,
// which nothing else touches. The main thread hands it requests to start and to cancel
// and wakes it; it hands back received-byte counts and completions through the frame
// loop of each request. It never waits for a frame: sockets are served as soon as they
// are ready.
class NetworkThread {
public:
    static NetworkThread& Instance();

    void Start(std::shared_ptr<RequestState> request);
    // Drops a running transfer without a completion (the main thread has ended it).
    void Cancel(std::shared_ptr<RequestState> request);

    ThreadPool& worker() { return worker_; }

private:
    NetworkThread();
    ~NetworkThread();
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    // Adds a command to the list and wakes the thread unless a wake is pending already.
    void Command(std::vector<std::shared_ptr<RequestState>>& list, std::shared_ptr<RequestState> request);
    void Run();
    void TakeCommands();
    // Starts the request, or queues it when its queue is at its limit.
    void Begin(const std::shared_ptr<RequestState>& request);
    // Adds the transfer to the multi handle; false when it ended before (stopped, or
    // its file could not be opened).
    bool Launch(const std::shared_ptr<RequestState>& request);
    void StartWaiting(QueueState& queue);
    void Drop(const RequestState* request);
    // Sends the transfer on to the target of its redirect answer; false when the
    // redirect is refused (the transfer then ends with that error).
    bool FollowRedirect(Transfer& transfer);
    void Finish(Transfer& transfer, CURLcode code);
    void Remove(Transfer& transfer);

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::vector<std::shared_ptr<RequestState>> toStart_;
    std::vector<std::shared_ptr<RequestState>> toCancel_;
    bool stopping_ = false;

    // Network thread only.
    std::vector<std::unique_ptr<Transfer>> active_;

    ThreadPool worker_;
    std::thread thread_;
};

}  // namespace engine::detail
