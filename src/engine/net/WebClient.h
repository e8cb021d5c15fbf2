#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/HttpHeaders.h"

namespace engine {

// Blocking downloads of whole pages on the calling thread (on the main thread they hold
// up the frame loop until they answer). Sends the headers given and no credentials.
// Every failure raises: a WebRequestException for a transport failure or an error
// status, std::runtime_error for an unknown code page or text that does not decode.
// The stall guard of HttpSettings ends a download that receives nothing, the time-out
// one that takes too long in all (redirects included), and the in-memory limit of
// HttpSettings one whose page is too large. Redirects follow the rules of Redirects.h.
class WebClient {
public:
    HttpHeaders headers;
    // Time-out of a whole download in seconds; 0 sets none.
    int timeout = 10;

    std::vector<std::uint8_t> DownloadData(const std::string& url);
    // The page decoded from the named code page into UTF-8.
    std::string DownloadString(const std::string& url, std::string_view codePage);
};

}  // namespace engine
