#include "engine/net/RequestState.h"

#include <algorithm>

#include "engine/core/LoopService.h"
#include "engine/net/HttpSettings.h"
#include "engine/net/NetworkThread.h"

namespace engine::detail {
namespace {

// A manual clock can be stepped far faster than the network moves. Deadlines count
// the loop's real-time clock, but never more than this many times the wall time that
// has passed, so a test that steps frames quickly does not time out a peer that is
// merely slow, while one that never answers still times out in a fraction of the time.
constexpr double kLoopLeadOverWallClock = 10;

std::string SecondsText(double seconds) {
    std::string text = std::to_string(seconds);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

// Checks the deadlines of the running requests once a frame. When the loop that carries
// it is destroyed, it tells its requests that the loop can take no more hand-overs.
class DeadlineWatch {
public:
    static DeadlineWatch& Get() {
        static DeadlineWatch watch;
        return watch;
    }

    // On the current loop.
    void Add(const std::shared_ptr<RequestState>& request) {
        service_.Attach();
        requests_.push_back(request);
    }

private:
    DeadlineWatch() : service_({{FrameOrder::RequestDeadlines, [this] { Check(); }}}, [this] { OnLoopEnded(); }) {}

    void OnLoopEnded() {
        for (auto& weak : std::exchange(requests_, {})) {
            if (auto request = weak.lock()) request->OnLoopGone();
        }
    }

    void Check() {
        // Stopping a request resumes its waiters, which may send new requests: check a
        // snapshot and keep what is still running.
        std::vector<std::weak_ptr<RequestState>> checking;
        checking.swap(requests_);
        for (auto& weak : checking) {
            auto request = weak.lock();
            if (!request || request->done) continue;
            request->CheckDeadlines();
            if (!request->done) requests_.push_back(std::move(weak));
        }
    }

    std::vector<std::weak_ptr<RequestState>> requests_;
    LoopService service_;
};

void RequestState::Send() {
    FrameLoop& loop = FrameLoop::Current();
    sent = true;
    sentOn_ = &loop;
    {
        std::lock_guard lock(postMutex_);
        loop_ = &loop;
    }
    DeadlineWatch::Get().Add(shared_from_this());
    NetworkThread::Instance().Start(shared_from_this());
}

void RequestState::Complete(TransferOutcome ending) {
    if (done) return;
    auto keep = shared_from_this();
    done = true;
    outcome = std::move(ending);
    downloadedBytes = std::max(downloadedBytes, outcome.downloadedBytes);
    waiters.ResumeAll();
}

void RequestState::Stop(std::string error) {
    if (done) return;
    if (sent) {
        {
            std::lock_guard lock(writeMutex);
            stopped = true;
        }
        NetworkThread::Instance().Cancel(shared_from_this());
    }
    TransferOutcome ending;
    ending.result = WebRequestResult::ConnectionError;
    ending.error = std::move(error);
    ending.downloadedBytes = downloadedBytes;
    Complete(std::move(ending));
}

void RequestState::Release() {
    if (released) return;
    released = true;
    Stop("Request aborted");
    // Frees the received body; the upload body stays: the network thread may still read it.
    outcome.data = {};
    std::lock_guard lock(postMutex_);
    loop_ = nullptr;
}

void RequestState::PostStarted() {
    Post([request = shared_from_this()] {
        request->started_ = true;
        request->sentAtLoop_ = request->activityAtLoop_ = request->spanAtLoop_ = request->sentOn_->realtimeSinceStartup();
        request->sentAtWall_ = request->activityAtWall_ = request->spanAtWall_ = std::chrono::steady_clock::now();
    });
}

void RequestState::PostProgress(std::uint64_t receivedBytes) {
    receivedBytes_.store(receivedBytes, std::memory_order_relaxed);
    if (progressPending_.exchange(true)) return;
    Post([request = shared_from_this()] {
        request->progressPending_ = false;
        if (request->done) return;
        request->downloadedBytes = request->receivedBytes_.load(std::memory_order_relaxed);
        request->activityAtLoop_ = request->sentOn_->realtimeSinceStartup();
        request->activityAtWall_ = std::chrono::steady_clock::now();
    });
}

void RequestState::PostCompletion(TransferOutcome ending) {
    Post([request = shared_from_this(), ending = std::move(ending)]() mutable { request->Complete(std::move(ending)); });
}

void RequestState::Post(std::function<void()> work) {
    std::lock_guard lock(postMutex_);
    if (loop_) loop_->Post(std::move(work));
}

void RequestState::OnLoopGone() {
    std::lock_guard lock(postMutex_);
    loop_ = nullptr;
}

void RequestState::CheckDeadlines() {
    if (done || !started_) return;
    const double loopNow = sentOn_->realtimeSinceStartup();
    const auto wallNow = std::chrono::steady_clock::now();
    auto since = [&](double loopFrom, std::chrono::steady_clock::time_point wallFrom) {
        const double wall = std::chrono::duration<double>(wallNow - wallFrom).count();
        return std::min(loopNow - loopFrom, wall * kLoopLeadOverWallClock);
    };
    if (timeoutSeconds > 0 && since(sentAtLoop_, sentAtWall_) >= timeoutSeconds) {
        Stop("Request timeout: timed out after " + std::to_string(timeoutSeconds) + " s");
        return;
    }
    const double stall = HttpSettings::StallTimeoutSeconds();
    if (since(activityAtLoop_, activityAtWall_) >= stall) {
        Stop("Request timeout: no data received for " + SecondsText(stall) + " s");
        return;
    }
    // The average rate of each span in turn: a drip that keeps the stall guard away
    // still ends once a whole span stays below the floor.
    const auto lowSpeed = HttpSettings::LowSpeed();
    const double span = since(spanAtLoop_, spanAtWall_);
    if (lowSpeed.bytesPerSecond <= 0 || span < lowSpeed.seconds) return;
    if (double(downloadedBytes - spanStartBytes_) / span < lowSpeed.bytesPerSecond) {
        Stop("Request timeout: fewer than " + SecondsText(lowSpeed.bytesPerSecond) + " bytes a second over " +
             SecondsText(lowSpeed.seconds) + " s");
        return;
    }
    spanAtLoop_ = loopNow;
    spanAtWall_ = wallNow;
    spanStartBytes_ = downloadedBytes;
}

}  // namespace engine::detail
