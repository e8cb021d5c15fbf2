/*
 * Runs HTTP transfers on one thread through curl's multi interface, from a queued command to a
 * posted outcome. Each pass of the loop takes the waiting commands, lets curl move data through
 * the header and body callbacks, and settles the transfers that ended. The end of an answer's head
 * decides where its body goes; a finished transfer is then either sent on to its redirect target
 * on the same easy handle or turned into an outcome and removed, which frees its queue slot for a
 * waiting request. Other threads reach this work through the command lists and the stop flag under
 * mutex_, and each request's stopped flag is read under its own writeMutex.
 */
#include "engine/net/NetworkThread.h"

#include <algorithm>
#include <stdexcept>
#include <variant>

#include "engine/net/CurlSetup.h"
#include "engine/net/FileSink.h"
#include "engine/net/Redirects.h"
#include "engine/net/RequestState.h"

namespace engine::detail {

// A running transfer: network thread only.
struct Transfer {
    // Shared ownership keeps the request body in memory for as long as curl may read from it.
    std::shared_ptr<RequestState> request;
    CURL* easy = nullptr;
    Hop hop;  // the request of the redirect chain being sent
    // curl does not copy a header list, so it has to live until the handle gets another one or is
    // cleaned up.
    std::unique_ptr<CurlHeaders> headers;
    std::shared_ptr<const HttpSettings::CertificateList> certificates;
    // curl writes to this address during the transfer, so a Transfer must stay where it is in
    // memory; active_ therefore holds pointers.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::unique_ptr<FileSink> sink;
    // The reason a callback or a redirect check ended the transfer. curl itself reports no more
    // than a write error, or even success, so Outcome looks at these texts before curl's code.
    std::string sinkError;
    std::string limitError;
    std::string redirectError;

    // Where the body of the current answer goes, known once its head has arrived.
    enum class Body { Memory, File, ErrorPrefix, Redirect };
    ResponseHead head;
    Body body = Body::Memory;
    // The write callback ended a body that was not wanted in full (a redirect's, or an
    // error status's past its prefix): not a failure of the transfer.
    bool cutOnPurpose = false;
    // Redirect bodies are counted here and not in received, so they show neither in the progress
    // nor in downloadedBytes.
    std::uint64_t discarded = 0;
    std::vector<std::uint8_t> data;
    std::uint64_t received = 0;

    ~Transfer() {
        // Runs before the members are destroyed, so the header list and error buffer still exist
        // while curl lets go of them. The handle must have left the multi handle by then.
        if (easy) curl_easy_cleanup(easy);
    }
};

namespace {

// Memory reserved ahead for a body whose length the answer announces.
constexpr curl_off_t kMaxReserve = curl_off_t(64) << 20;
// Receive buffer per transfer: fewer, larger writes to files.
constexpr long kReceiveBuffer = 256 * 1024;

void SetTooLarge(Transfer& transfer) {
    // A cut-off body is not handed out as if it were the answer.
    transfer.data = {};
    transfer.limitError = "Response too large: more than " + std::to_string(transfer.request->maxResponseBytes) +
                          " bytes for an answer kept in memory";
}

// curl calls this once for each header line; a return value other than size makes it abort the
// transfer.
std::size_t OnHeader(char* line, std::size_t, std::size_t size, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::string_view text(line, size);
    if (transfer.head.Add(text)) transfer.data.clear();
    // A blank line ends each header block, interim 1xx answers included, so this may run more than
    // once in a transfer, and the choice made for the last block holds.
    if (text == "\r\n" || text == "\n") {
        // The head is complete: the status says where the body goes. Bodies of error
        // statuses stay in memory (a prefix) so that a partial file is never spoiled.
        const long status = transfer.head.status;
        using Body = Transfer::Body;
        // The order matters: with a sink set, a 302 with a Location is a redirect, a 302 without
        // one goes to the file, and a 404 goes to memory.
        transfer.body = IsRedirectStatus(status) && LocationOf(transfer.head.headers) ? Body::Redirect
                        : status >= 400                                              ? Body::ErrorPrefix
                        : transfer.sink                                              ? Body::File
                                                                                     : Body::Memory;
        // An answer that announces more than memory may hold is refused before its body.
        curl_off_t announced = -1;
        // An unknown length leaves -1 and passes this test; KeepInMemory then enforces the limit
        // as the bytes arrive.
        curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (transfer.body == Body::Memory && announced > 0 &&
            std::uint64_t(announced) > transfer.request->maxResponseBytes) {
            SetTooLarge(transfer);
            return 0;
        }
    }
    return size;
}

// Keeps what fits of the block in memory, up to the limit; false when the block did not fit.
bool KeepInMemory(Transfer& transfer, const char* bytes, std::size_t size, std::uint64_t limit) {
    // Reserves once, on the first block, and never more than the limit allows: 100 MiB announced
    // under a 1 GiB limit reserves 64 MiB, and the vector grows from there.
    if (transfer.data.empty()) {
        curl_off_t announced = -1;
        curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0) transfer.data.reserve(std::size_t(std::min({announced, kMaxReserve, curl_off_t(limit)})));
    }
    // The inner min keeps the unsigned subtraction from wrapping. With a limit of 10 and 8 bytes
    // held, a block of 5 has room for 2: those are kept and the result is false. A block of
    // exactly 2 fits and gives true.
    const std::size_t room = std::size_t(limit - std::min<std::uint64_t>(limit, transfer.data.size()));
    transfer.data.insert(transfer.data.end(), bytes, bytes + std::min(size, room));
    return size <= room;
}

std::size_t OnBody(char* bytes, std::size_t, std::size_t size, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    RequestState& request = *transfer.request;
    switch (transfer.body) {
        case Transfer::Body::Redirect:
            // Read on while it is small, so that the connection can serve the next hop.
            transfer.discarded += size;
            if (transfer.discarded <= WebRequest::kErrorBodyPrefixBytes) return size;
            transfer.cutOnPurpose = true;
            return CURL_WRITEFUNC_ERROR;
        case Transfer::Body::ErrorPrefix:
            if (!KeepInMemory(transfer, bytes, size, WebRequest::kErrorBodyPrefixBytes)) {
                // Tells Outcome that the write error curl will report is intended, so the result
                // follows from the HTTP status instead.
                transfer.cutOnPurpose = true;
                return CURL_WRITEFUNC_ERROR;
            }
            break;
        case Transfer::Body::File: {
            // Held across the write, so code that sets stopped under this mutex knows that no
            // block is being written then and none will follow.
            std::lock_guard lock(request.writeMutex);
            if (request.stopped) return CURL_WRITEFUNC_ERROR;
            if (!transfer.sink->Write(bytes, size, transfer.sinkError)) return CURL_WRITEFUNC_ERROR;
            break;
        }
        case Transfer::Body::Memory:
            if (!KeepInMemory(transfer, bytes, size, request.maxResponseBytes)) {
                SetTooLarge(transfer);
                return CURL_WRITEFUNC_ERROR;
            }
            break;
    }
    transfer.received += size;
    // Passes the running total, not the size of this block; it carries on across redirects.
    request.PostProgress(transfer.received);
    return size;
}

// The options of the request that the current hop sends.
void ApplyHop(Transfer& transfer) {
    const Hop& hop = transfer.hop;
    const RequestState& request = *transfer.request;
    CURL* easy = transfer.easy;
    curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
    // Back to a plain GET first: the handle may carry the method of the previous hop.
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    // HTTPGET leaves a custom method in place, so without this a PUT answered with 303 would go
    // out as PUT again on its GET hop.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    if (hop.method == "HEAD") {
        // With NOBODY curl knows that no body follows; HEAD set as a custom method would leave it
        // waiting for the announced bytes.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (hop.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
    } else if (hop.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }
    if (hop.withBody) {
        // The length is given explicitly because the body may hold zero bytes, at which curl would
        // otherwise stop counting.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        // Never a null pointer: curl would then read the body from standard input.
        static const char empty[] = "";
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                         request.body.empty() ? empty : reinterpret_cast<const char*>(request.body.data()));
    }
    auto headers = std::make_unique<CurlHeaders>();
    BuildHeaderList(hop.headers, *headers);
    // The handle gets the new list before the move below frees the previous hop's list, so it
    // never points to freed memory.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers->get());
    transfer.headers = std::move(headers);
}

void Configure(Transfer& transfer) {
    const RequestState& request = *transfer.request;
    CURL* easy = transfer.easy;
    transfer.certificates = ApplyCommonOptions(easy, transfer.errorBuffer);
    // Lets Run find the Transfer again from the easy handle of a finished message.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    // A POST counts as having a body even when none was given, so ApplyHop sends it with length 0.
    transfer.hop = Hop{request.url, request.method, request.hasBody || request.method == "POST", request.headers};
    ApplyHop(transfer);
}

// Picks one cause, the most specific first. A body past the memory limit, for example, ends in
// curl with a write error but is reported as DataProcessingError with the limit's text. Headers
// and data are moved out, so this is called once, at the very end.
TransferOutcome Outcome(Transfer& transfer, CURLcode code) {
    TransferOutcome outcome;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &outcome.responseCode);
    outcome.headers = std::move(transfer.head.headers);
    outcome.data = std::move(transfer.data);
    outcome.downloadedBytes = transfer.received;
    if (!transfer.sinkError.empty() || !transfer.limitError.empty()) {
        outcome.result = WebRequestResult::DataProcessingError;
        outcome.error = transfer.sinkError.empty() ? transfer.limitError : transfer.sinkError;
    } else if (!transfer.redirectError.empty()) {
        outcome.result = WebRequestResult::ConnectionError;
        outcome.error = transfer.redirectError;
    } else if (code != CURLE_OK && !transfer.cutOnPurpose) {
        outcome.result = code == CURLE_BAD_CONTENT_ENCODING ? WebRequestResult::DataProcessingError
                                                            : WebRequestResult::ConnectionError;
        // curl does not fill the buffer for every failure; the general text for the code stands in
        // then.
        outcome.error = transfer.errorBuffer[0] ? transfer.errorBuffer : curl_easy_strerror(code);
    } else if (outcome.responseCode >= 400) {
        outcome.result = WebRequestResult::ProtocolError;
        outcome.error = transfer.head.statusLine;
    } else {
        outcome.result = WebRequestResult::Success;
    }
    return outcome;
}

}  // namespace

NetworkThread& NetworkThread::Instance() {
    static NetworkThread instance;
    return instance;
}

NetworkThread::NetworkThread() {
    EnsureCurlInitialised();
    multi_ = curl_multi_init();
    if (!multi_) throw std::runtime_error("curl_multi_init failed");
    // Started last, since Run uses the multi handle at once.
    thread_ = std::thread([this] { Run(); });
}

NetworkThread::~NetworkThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The flag is set before the wake-up, so the thread sees it on its next pass instead of
    // sleeping out the poll. Once joined, the multi handle may be used from here; transfers still
    // active end without a completion.
    curl_multi_wakeup(multi_);
    thread_.join();
    for (auto& transfer : active_) curl_multi_remove_handle(multi_, transfer->easy);
    active_.clear();
    curl_multi_cleanup(multi_);
}

void NetworkThread::Start(std::shared_ptr<RequestState> request) { Command(toStart_, std::move(request)); }

void NetworkThread::Cancel(std::shared_ptr<RequestState> request) { Command(toCancel_, std::move(request)); }

void NetworkThread::Command(std::vector<std::shared_ptr<RequestState>>& list, std::shared_ptr<RequestState> request) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // Commands given before the thread took the last ones have woken it already:
        // a frame that sends many requests wakes it once.
        wake = toStart_.empty() && toCancel_.empty();
        list.push_back(std::move(request));
    }
    // curl_multi_wakeup may be called from another thread, unlike most calls on a multi handle. It
    // comes after the unlock so that the woken thread does not run into a held mutex.
    if (wake) curl_multi_wakeup(multi_);
}

void NetworkThread::Run() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        TakeCommands();
        int running = 0;
        curl_multi_perform(multi_, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            // The message becomes invalid once Finish removes the handle, so its result code is
            // copied into the call first.
            Finish(*transfer, message->data.result);
        }
        // Sleeps until a socket is ready, a wake-up comes or a second has passed. A wake-up sent
        // while the thread was busy above makes this return at once, so no command waits out the
        // second.
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
}

void NetworkThread::TakeCommands() {
    std::vector<std::shared_ptr<RequestState>> starts, cancels;
    {
        std::lock_guard lock(mutex_);
        // Emptying the shared lists makes the next Command wake the thread again, and the work
        // below runs without the lock.
        starts.swap(toStart_);
        cancels.swap(toCancel_);
    }
    // Starts go first, so a request started and cancelled in the same batch is found by Drop.
    for (auto& request : starts) Begin(request);
    for (auto& request : cancels) Drop(request.get());
}

void NetworkThread::Begin(const std::shared_ptr<RequestState>& request) {
    // A request without a queue has no limit. With a limit of 2 and 2 running, the third waits
    // until Remove frees a slot.
    if (QueueState* queue = request->queue.get(); queue && queue->running >= queue->limit) {
        queue->waiting.push_back(request);
        return;
    }
    Launch(request);
}

bool NetworkThread::Launch(const std::shared_ptr<RequestState>& request) {
    {
        std::lock_guard lock(request->writeMutex);
        // The request may have been stopped while it waited in its queue; it ends here without a
        // completion.
        if (request->stopped) return false;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->request = request;
    TransferOutcome failure;
    failure.result = WebRequestResult::DataProcessingError;
    if (request->file) {
        transfer->sink = std::make_unique<FileSink>(*request->file, request->fileStart, request->fileDigestKind,
                                                    request->maxFileSize, worker_);
        if (!transfer->sink->Open(failure.error)) {
            request->PostCompletion(std::move(failure));
            return false;
        }
    }
    transfer->easy = curl_easy_init();
    if (!transfer->easy) {
        failure.result = WebRequestResult::ConnectionError;
        failure.error = "curl_easy_init failed";
        request->PostCompletion(std::move(failure));
        return false;
    }
    Configure(*transfer);
    curl_multi_add_handle(multi_, transfer->easy);
    active_.push_back(std::move(transfer));
    // Counted only once the transfer is active, to match the decrement in Remove; the early
    // returns above take no slot.
    if (request->queue) ++request->queue->running;
    request->PostStarted();
    return true;
}

void NetworkThread::StartWaiting(QueueState& queue) {
    // A Launch that fails takes no slot, so the loop goes on to the next one: with one slot free
    // and a stopped request in front, the second in line gets it.
    while (queue.running < queue.limit && !queue.waiting.empty()) {
        auto next = std::move(queue.waiting.front());
        queue.waiting.pop_front();
        Launch(next);
    }
}

void NetworkThread::Drop(const RequestState* request) {
    auto it = std::find_if(active_.begin(), active_.end(), [&](auto& t) { return t->request.get() == request; });
    // Only active transfers are searched. A request still waiting in its queue stays there until
    // Launch looks at its stopped flag, and one that has already finished is not found.
    if (it != active_.end()) Remove(**it);
}

bool NetworkThread::FollowRedirect(Transfer& transfer) {
    auto next = NextHop(transfer.hop, transfer.head.status, LocationOf(transfer.head.headers).value_or(""));
    if (auto* refused = std::get_if<std::string>(&next)) {
        transfer.redirectError = std::move(*refused);
        return false;
    }
    // The handle has to leave the multi handle before its options change; adding it again below
    // starts the next hop.
    curl_multi_remove_handle(multi_, transfer.easy);
    transfer.hop = std::move(std::get<Hop>(next));
    // State of the answer just handled is cleared, while received and the sink carry on. A
    // cutOnPurpose left set, for instance, would make Outcome ignore a real failure of the next
    // hop.
    transfer.head = {};
    transfer.body = Transfer::Body::Memory;
    transfer.cutOnPurpose = false;
    transfer.discarded = 0;
    transfer.errorBuffer[0] = '\0';
    ApplyHop(transfer);
    curl_multi_add_handle(multi_, transfer.easy);
    transfer.request->PostProgress(transfer.received);  // an answer came: the stall guard starts again
    return true;
}

void NetworkThread::Finish(Transfer& transfer, CURLcode code) {
    // A redirect is followed only when its body ended normally or was cut on purpose; a connection
    // that broke in the middle is reported as an error. A refusal leaves redirectError for
    // Outcome.
    if (transfer.body == Transfer::Body::Redirect && (code == CURLE_OK || transfer.cutOnPurpose) &&
        FollowRedirect(transfer)) {
        return;
    }
    TransferOutcome outcome = Outcome(transfer, code);
    // Request and sink are taken out first because Remove destroys the transfer; Outcome ran
    // before it because it still needs the easy handle.
    std::shared_ptr<RequestState> request = transfer.request;
    std::unique_ptr<FileSink> sink = std::move(transfer.sink);
    Remove(transfer);
    if (!sink) {
        request->PostCompletion(std::move(outcome));
        return;
    }
    // The file is closed before the main thread hears of the end, so that a caller may
    // read or move it at once.
    sink->Close();
    if (outcome.result != WebRequestResult::Success || !sink->digesting()) {
        request->PostCompletion(std::move(outcome));
        return;
    }
    // The callback may run on the worker after this function has returned, so it owns the request
    // and the outcome. A failed digest turns the success into a DataProcessingError.
    sink->FinishDigest([request, outcome = std::move(outcome)](std::string hex, std::string error) mutable {
        if (error.empty()) {
            outcome.fileDigest = std::move(hex);
        } else {
            outcome.result = WebRequestResult::DataProcessingError;
            outcome.error = std::move(error);
        }
        request->PostCompletion(std::move(outcome));
    });
}

void NetworkThread::Remove(Transfer& transfer) {
    // Copied first, since erasing the transfer may release the last reference to the request and
    // its queue.
    std::shared_ptr<QueueState> queue = transfer.request->queue;
    curl_multi_remove_handle(multi_, transfer.easy);
    // Destroys the transfer and cleans up its easy handle, hence the removal from the multi handle
    // before; the reference passed in is dead from here on.
    std::erase_if(active_, [&](auto& t) { return t.get() == &transfer; });
    if (queue) {
        --queue->running;
        // Comes last because Launch adds to active_ and counts on the slot just freed.
        StartWaiting(*queue);
    }
}

}  // namespace engine::detail
