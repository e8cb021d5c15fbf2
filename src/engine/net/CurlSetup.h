#pragma once
#include <curl/curl.h>

#include "engine/net/HttpHeaders.h"
#include "engine/net/HttpSettings.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::detail {

// Header names compare without letter case.
bool SameHeaderName(std::string_view a, std::string_view b);

// Calls curl_global_init once per process, before the first handle is made.
void EnsureCurlInitialised();

// A curl header list, freed with its owner.
class CurlHeaders {
public:
    CurlHeaders() = default;
    CurlHeaders(const CurlHeaders&) = delete;
    CurlHeaders& operator=(const CurlHeaders&) = delete;
    ~CurlHeaders() { curl_slist_free_all(list_); }
    void Append(const std::string& line);
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// Throws std::invalid_argument when a header name is not a token or a value holds a
// line break or another control character: such a header could forge further ones.
void CheckHeader(std::string_view name, std::string_view value);

// The request headers in the order given, with curl's own defaults that the caller did
// not ask for taken out (form content type, "Expect: 100-continue").
void BuildHeaderList(const HttpHeaders& headers, CurlHeaders& out);

// Options every handle of the engine shares: http and https only, redirects not followed
// by curl (the engine follows them, see Redirects.h), TLS peer and host verification with the extra CA certificates of HttpSettings, no
// signals, an error buffer of CURL_ERROR_SIZE bytes. The handle refers to the answered
// certificates: keep them as long as the handle.
[[nodiscard]] std::shared_ptr<const HttpSettings::CertificateList> ApplyCommonOptions(CURL* easy, char* errorBuffer);

// The head of the current answer, fed line by line from curl's header callback. A
// redirect or an interim answer (100 Continue) starts a new head.
struct ResponseHead {
    long status = 0;
    std::string statusLine;  // "HTTP/1.1 404 Not Found", the error text of an error status
    HttpHeaders headers;

    // Answers true when the line began a new answer.
    bool Add(std::string_view line);
};

}  // namespace engine::detail
