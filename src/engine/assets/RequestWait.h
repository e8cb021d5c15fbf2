#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Task.h"
#include "engine/net/WebRequest.h"

namespace engine::assets {

// Sends a request and waits for its end in the caller's await chain: a caller destroyed
// (cancelled) while it waits aborts the request. Answers why the request could not be
// sent (an address that is not an absolute http(s) URL), or none.
Task<std::optional<std::string>> SendAndAwait(std::shared_ptr<WebRequest> request,
                                             const WebRequestQueue* queue = nullptr);

// A GET of a small file into memory, with a time-out and a size limit.
std::shared_ptr<WebRequest> MakeGet(const std::string& url, int timeoutSeconds, std::uint64_t maxBytes);
// What went wrong with a request that did not succeed, with its address.
std::string DescribeFailure(const WebRequest& request);

}  // namespace engine::assets
