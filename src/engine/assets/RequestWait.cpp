/*
 * Wraps sending a web request so that a refused address comes back as text rather than as an
 * exception.
 */
#include "engine/assets/RequestWait.h"

#include <stdexcept>

namespace engine::assets {

// An answer of none means the request has ended, not that it succeeded; the caller must still look
// at the request.
Task<std::optional<std::string>> SendAndAwait(std::shared_ptr<WebRequest> request, const WebRequestQueue* queue) {
    std::optional<WebRequestOperation> operation;
    try {
        operation.emplace(queue ? request->SendWebRequest(*queue) : request->SendWebRequest());
    } catch (const std::invalid_argument& e) {
        co_return std::string(e.what());
    }
    // Awaited outside the try block, so only errors of sending become an answer.
    co_await *operation;
    co_return std::nullopt;
}

std::shared_ptr<WebRequest> MakeGet(const std::string& url, int timeoutSeconds, std::uint64_t maxBytes) {
    auto request = std::make_shared<WebRequest>(url, "GET");
    request->timeout = timeoutSeconds;
    request->maxResponseBytes = maxBytes;
    return request;
}

std::string DescribeFailure(const WebRequest& request) {
    return "GET " + request.url() + " failed: " + request.error();
}

}  // namespace engine::assets
