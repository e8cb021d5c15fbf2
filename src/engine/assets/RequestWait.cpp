#include "engine/assets/RequestWait.h"

#include "engine/assets/DoneSignal.h"

namespace engine::assets {
namespace {

Task<void> Watch([[maybe_unused]] std::shared_ptr<WebRequest> request, WebRequestOperation operation,
                 std::shared_ptr<DoneSignal> ending) {
    co_await operation;
    ending->Set();
}

}  // namespace

Task<std::optional<std::string>> SendAndAwait(RoutineHost& routines, std::shared_ptr<WebRequest> request,
                                             const WebRequestQueue* queue) {
    auto ending = std::make_shared<DoneSignal>();
    try {
        auto operation = queue ? request->SendWebRequest(*queue) : request->SendWebRequest();
        routines.StartRoutine(Watch(request, operation, ending));
    } catch (const std::invalid_argument& e) {
        co_return std::string(e.what());
    }
    SignalAwaiter awaiter(ending, *ending);
    co_await awaiter;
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
