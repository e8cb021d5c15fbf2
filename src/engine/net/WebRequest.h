#pragma once
#include <coroutine>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/WaitList.h"
#include "engine/crypto/Digest.h"
#include "engine/net/HttpHeaders.h"

namespace engine {

// How a download to a file treats what the file holds before the answer arrives.
enum class FileStart {
    Append,   // the body goes behind it (a resumed download)
    Replace,  // the file is emptied first
};

// How a request ended.
enum class WebRequestResult {
    InProgress,
    Success,
    ConnectionError,      // no usable answer: refused, cut, timed out, TLS refused, aborted
    ProtocolError,        // the server answered with an error status (400 and above)
    DataProcessingError,  // the answer arrived but could not be stored (file, disk)
};
std::string_view ToString(WebRequestResult result);

// The request-failure record raised by the request conversion (ThrowOnFailure). Its
// message is the error text, followed by a line feed and the response text when that
// is not blank.
class WebRequestException : public std::runtime_error {
public:
    WebRequestException(WebRequestResult result, std::string error, long responseCode, std::string text);

    WebRequestResult result;
    std::string error;
    long responseCode;
    std::string text;
};

namespace detail {
class RequestState;
struct QueueState;
}  // namespace detail

class WebRequest;

// Requests sent through one queue run at most maxConcurrent at a time. The others wait
// on the network thread and start the moment a running one ends, without waiting for a
// frame (a downloader that refilled its slots from the main thread would lose up to a
// frame per file). Their time-out and stall guard count from their start.
class WebRequestQueue {
public:
    explicit WebRequestQueue(int maxConcurrent);
    int maxConcurrent() const;

private:
    friend class WebRequest;
    std::shared_ptr<detail::QueueState> state_;
};

// The awaitable operation of a sent request. Awaited plainly, the wait ends when the
// request has ended, however it ended, and the caller inspects the request. Awaited
// through ThrowOnFailure() (the request conversion), a request that did not succeed
// raises a WebRequestException instead. Continuations run on the main thread in the
// frame update. A routine destroyed while it awaits releases the request.
class WebRequestOperation {
public:
    bool isDone() const;

    class Awaiter {
    public:
        Awaiter(std::shared_ptr<detail::RequestState> state, bool throwOnFailure);
        Awaiter(const Awaiter&) = delete;
        ~Awaiter();
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        void await_resume() const;

    private:
        std::shared_ptr<detail::RequestState> state_;
        bool throwOnFailure_;
        detail::WaitNode node_;
    };
    Awaiter operator co_await() const { return Awaiter(state_, false); }

    // The request conversion: awaiting it raises the request-failure record.
    class Raising {
    public:
        explicit Raising(std::shared_ptr<detail::RequestState> state) : state_(std::move(state)) {}
        Awaiter operator co_await() const { return Awaiter(state_, true); }

    private:
        std::shared_ptr<detail::RequestState> state_;
    };
    Raising ThrowOnFailure() const { return Raising(state_); }

private:
    friend class WebRequest;
    explicit WebRequestOperation(std::shared_ptr<detail::RequestState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::RequestState> state_;
};

// An HTTP(S) request, run by the network thread on libcurl's multi interface. It is a
// main-thread object: every state change it shows (received bytes, completion) is
// handed over through the frame loop it was sent on, which must outlive it.
//
// Set it up (method, headers in the order they are to be sent, body, where the answer
// goes, time-out), send it once, await the operation, read the result, release it
// (Dispose, or destroy the object; the destructor releases too).
class WebRequest {
public:
    WebRequest(std::string url, std::string method);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // GET and HEAD with the answer in memory; POST with a raw body.
    static std::unique_ptr<WebRequest> Get(std::string url);
    static std::unique_ptr<WebRequest> Head(std::string url);
    static std::unique_ptr<WebRequest> Post(std::string url, std::vector<std::uint8_t> body);

    const std::string& url() const;
    const std::string& method() const;

    // Time-out of the whole request in seconds; 0 sets none (the stall and low-speed
    // guards of HttpSettings still apply). A request that reaches it ends as a
    // connection error whose error text says it timed out.
    int timeout = 0;

    // The largest body kept in memory; 0 takes HttpSettings::MaxInMemoryResponseBytes().
    // A longer answer ends as a data-processing error that says so, and keeps no body.
    std::uint64_t maxResponseBytes = 0;

    // Of the body of an error status (400 and above) at most this much is kept, in
    // memory also for a download to a file; the transfer ends there.
    static constexpr std::uint64_t kErrorBodyPrefixBytes = 64 * 1024;

    // Adds a header, or replaces the value of one of the same name in its place.
    // Throws std::invalid_argument for a name or value that could forge headers, and
    // std::logic_error once the request has been sent.
    void SetRequestHeader(const std::string& name, const std::string& value);
    const HttpHeaders& requestHeaders() const;
    void SetUploadData(std::vector<std::uint8_t> body);

    // The answer's body is appended to the file (created when missing; emptied first
    // with FileStart::Replace, otherwise never truncated) instead of being kept in
    // memory. With a digest kind, fileDigest() gives the digest of the whole resulting
    // file once the request has succeeded.
    // An error status's body is kept in memory (a prefix), never written to the file.
    // With a maximum size (the expected size of the finished file, what was there
    // before included), the file never grows past it: the request ends as a
    // data-processing error that says so as soon as more bytes arrive than fit.
    void DownloadToFile(std::filesystem::path path, std::optional<DigestKind> digest = std::nullopt,
                        std::optional<std::uint64_t> maxFileSize = std::nullopt, FileStart start = FileStart::Append);

    // Sends the request; throws std::logic_error when it was sent already, and
    // std::invalid_argument when the address is not an absolute http(s) URL.
    WebRequestOperation SendWebRequest();
    WebRequestOperation SendWebRequest(const WebRequestQueue& queue);
    // Ends a running request as a connection error ("Request aborted"). No byte is
    // written to its file after Abort returns.
    void Abort();
    // Aborts the request if it runs and lets go of everything it holds.
    void Dispose();

    bool isDone() const;
    WebRequestResult result() const;
    // The status code of the answer; 0 when none arrived.
    long responseCode() const;
    // "" on success; the transport's text, or the status line of an error status.
    const std::string& error() const;
    // Body bytes received so far, as of the current frame.
    std::uint64_t downloadedBytes() const;

    // Headers of the final answer, as received.
    const HttpHeaders& GetResponseHeaders() const;
    // The first header of that name (letter case ignored).
    std::optional<std::string> GetResponseHeader(std::string_view name) const;

    // The body kept in memory (empty for a body written to a file).
    std::span<const std::uint8_t> data() const;
    // The body kept in memory, moved out of the finished request (data() is empty after):
    // a large answer can then be used, and freed, away from the main thread.
    std::vector<std::uint8_t> TakeData();
    std::string text() const;
    // Lower-case hex digest of the downloaded file, "" unless asked for and succeeded.
    const std::string& fileDigest() const;

private:
    std::shared_ptr<detail::RequestState> state_;
};

}  // namespace engine
