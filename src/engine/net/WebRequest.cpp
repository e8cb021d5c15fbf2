/*
 * Gives the caller's side of a request: setting it up, sending it, awaiting it and reading its
 * result. The objects here hold little beyond a shared RequestState, which the operation and its
 * awaiters share, so it can outlive the WebRequest that made it. Setters write into that state
 * until it is sent and throw afterwards, because the network thread may then be reading it.
 * SendWebRequest checks the address, fixes the limits and starts the transfer; when the request
 * ends, the state's outcome is filled and its waiters resume. The result getters read that
 * outcome.
 */
#include "engine/net/WebRequest.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "engine/net/CurlSetup.h"
#include "engine/net/HttpSettings.h"
#include "engine/net/RequestState.h"
#include "engine/net/Uri.h"

namespace engine {
namespace {

bool IsBlank(const std::string& text) {
    // Empty text counts as blank too, since all_of is true for an empty range.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

std::string FailureMessage(const std::string& error, const std::string& text) {
    return IsBlank(text) ? error : error + "\n" + text;
}

const std::string& EmptyText() {
    // Static, so that error() can return a reference to it while a request is still running.
    static const std::string empty;
    return empty;
}

}  // namespace

std::string_view ToString(WebRequestResult result) {
    switch (result) {
        case WebRequestResult::InProgress: return "InProgress";
        case WebRequestResult::Success: return "Success";
        case WebRequestResult::ConnectionError: return "ConnectionError";
        case WebRequestResult::ProtocolError: return "ProtocolError";
        case WebRequestResult::DataProcessingError: return "DataProcessingError";
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast.
    return "Unknown";
}

// The base class is initialised before the members, so the message is built from error and text
// before they are moved from.
WebRequestException::WebRequestException(WebRequestResult result, std::string error, long responseCode, std::string text)
    : std::runtime_error(FailureMessage(error, text)),
      result(result),
      error(std::move(error)),
      responseCode(responseCode),
      text(std::move(text)) {}

// Operation and awaiters.

bool WebRequestOperation::isDone() const { return state_->done; }

WebRequestOperation::Awaiter::Awaiter(std::shared_ptr<detail::RequestState> state, bool throwOnFailure)
    : state_(std::move(state)), throwOnFailure_(throwOnFailure) {}

WebRequestOperation::Awaiter::~Awaiter() {
    // Still waiting: the awaiting routine is being destroyed, and its request goes too.
    if (node_.Linked()) {
        // Must come before Release, which completes a running request and resumes the waiters
        // still in the list: this routine would otherwise be resumed while it is being destroyed.
        // Other routines awaiting the same request do resume.
        node_.Unlink();
        state_->Release();
    }
}

// A finished request has already resumed its waiters, so a node added now would be left waiting;
// the routine goes on without suspending instead.
bool WebRequestOperation::Awaiter::await_ready() const noexcept { return state_->done; }

void WebRequestOperation::Awaiter::await_suspend(std::coroutine_handle<> waiter) {
    node_.waiter = waiter;
    // The list links the awaiter's own node, which is why an awaiter cannot be copied and has to
    // unlink itself when destroyed early.
    state_->waiters.PushBack(node_);
}

void WebRequestOperation::Awaiter::await_resume() const {
    const auto& outcome = state_->outcome;
    if (throwOnFailure_ && outcome.result != WebRequestResult::Success) {
        // The response text is a copy, so the body can still be read from the request after the
        // exception is caught.
        throw WebRequestException(outcome.result, outcome.error, outcome.responseCode,
                                  std::string(outcome.data.begin(), outcome.data.end()));
    }
}

// Queue.

WebRequestQueue::WebRequestQueue(int maxConcurrent) {
    if (maxConcurrent < 1) throw std::invalid_argument("a request queue runs at least one request at a time");
    // Shared with the requests sent through it, so the WebRequestQueue object may be destroyed
    // while they still wait or run.
    state_ = std::make_shared<detail::QueueState>(maxConcurrent);
}

int WebRequestQueue::maxConcurrent() const { return state_->limit; }

// Request.

WebRequest::WebRequest(std::string url, std::string method) : state_(std::make_shared<detail::RequestState>()) {
    // Stored as given; the address is not checked until the request is sent.
    state_->url = std::move(url);
    state_->method = std::move(method);
}

WebRequest::~WebRequest() { Dispose(); }

std::unique_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::make_unique<WebRequest>(std::move(url), "GET");
}

std::unique_ptr<WebRequest> WebRequest::Head(std::string url) {
    return std::make_unique<WebRequest>(std::move(url), "HEAD");
}

std::unique_ptr<WebRequest> WebRequest::Post(std::string url, std::vector<std::uint8_t> body) {
    auto request = std::make_unique<WebRequest>(std::move(url), "POST");
    request->SetUploadData(std::move(body));
    return request;
}

const std::string& WebRequest::url() const { return state_->url; }
const std::string& WebRequest::method() const { return state_->method; }

void WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
    if (state_->sent) throw std::logic_error("request headers cannot change once the request is sent");
    detail::CheckHeader(name, value);
    auto& headers = state_->headers;
    auto same = std::find_if(headers.begin(), headers.end(), [&](auto& h) { return detail::SameHeaderName(h.first, name); });
    // A replaced header keeps its place and its first spelling: setting "range" after "Range"
    // changes only the value.
    if (same != headers.end()) {
        same->second = value;
    } else {
        headers.emplace_back(name, value);
    }
}

const HttpHeaders& WebRequest::requestHeaders() const { return state_->headers; }

void WebRequest::SetUploadData(std::vector<std::uint8_t> body) {
    if (state_->sent) throw std::logic_error("the body cannot change once the request is sent");
    state_->body = std::move(body);
    // Kept apart from the bytes, so that an empty body still counts as a body.
    state_->hasBody = true;
}

void WebRequest::DownloadToFile(std::filesystem::path path, std::optional<DigestKind> digest,
                                std::optional<std::uint64_t> maxFileSize, FileStart start) {
    if (state_->sent) throw std::logic_error("the download target cannot change once the request is sent");
    // Only notes the target; the file is not touched here.
    state_->file = std::move(path);
    state_->fileDigestKind = digest;
    state_->maxFileSize = maxFileSize;
    state_->fileStart = start;
}

WebRequestOperation WebRequest::SendWebRequest() {
    // done without sent is a request aborted or disposed of before it was sent; it has its ending
    // already and cannot start.
    if (state_->sent || state_->done) throw std::logic_error("the request was sent or aborted already: " + state_->url);
    auto address = Uri::TryParseAddress(state_->url);
    if (!address || (address->scheme != "http" && address->scheme != "https")) {
        throw std::invalid_argument("not an absolute http(s) address: " + state_->url);
    }
    // From here on url() gives the escaped form, in which a path of "/a b" reads "/a%20b".
    state_->url = std::move(address->absoluteUri);
    // The public timeout and maxResponseBytes are copied at this point and must be in place before
    // Send hands the state to the network thread. Changing them later does not affect this
    // request.
    state_->timeoutSeconds = timeout;
    state_->maxResponseBytes = maxResponseBytes ? maxResponseBytes : HttpSettings::MaxInMemoryResponseBytes();
    state_->Send();
    return WebRequestOperation(state_);
}

WebRequestOperation WebRequest::SendWebRequest(const WebRequestQueue& queue) {
    // A request already sent keeps its queue, which the network thread may be using; the call
    // below then throws.
    if (!state_->sent) state_->queue = queue.state_;
    return SendWebRequest();
}

// Does nothing once the request has ended. Before sending it ends the request at once, so that a
// later send throws. Routines awaiting it are resumed from within this call.
void WebRequest::Abort() { state_->Stop("Request aborted"); }

// The received body is freed, so data() is empty afterwards, but the result, error and response
// headers can still be read. A second call does nothing, which lets the destructor follow an
// explicit Dispose.
void WebRequest::Dispose() { state_->Release(); }

bool WebRequest::isDone() const { return state_->done; }

WebRequestResult WebRequest::result() const {
    // The outcome starts out as ConnectionError, so without the test on done a running request
    // would look like a failed one.
    return state_->done ? state_->outcome.result : WebRequestResult::InProgress;
}

// Stays 0 while the request runs, because the outcome is stored only when it ends.
long WebRequest::responseCode() const { return state_->outcome.responseCode; }

const std::string& WebRequest::error() const { return state_->done ? state_->outcome.error : EmptyText(); }

// Unlike the outcome, this moves while the request runs, through the progress updates handed to
// the frame loop.
std::uint64_t WebRequest::downloadedBytes() const { return state_->downloadedBytes; }

const HttpHeaders& WebRequest::GetResponseHeaders() const { return state_->outcome.headers; }

std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
    for (const auto& [key, value] : state_->outcome.headers) {
        // Returns a copy, which stays valid after the request is gone.
        if (detail::SameHeaderName(key, name)) return value;
    }
    return std::nullopt;
}

// A view into the request's own buffer: it must not be used after TakeData, Dispose or the
// destruction of the request.
std::span<const std::uint8_t> WebRequest::data() const { return state_->outcome.data; }

// Status, headers and error stay in place; a second call, or text(), gives an empty result.
std::vector<std::uint8_t> WebRequest::TakeData() { return std::exchange(state_->outcome.data, {}); }

// The bytes are copied as received, with no conversion from the answer's character set.
std::string WebRequest::text() const { return std::string(state_->outcome.data.begin(), state_->outcome.data.end()); }

const std::string& WebRequest::fileDigest() const { return state_->outcome.fileDigest; }

}  // namespace engine
