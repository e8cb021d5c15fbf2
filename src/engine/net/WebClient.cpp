/*
 * Downloads a page on the calling thread with one curl easy handle, which is used again for each
 * hop of a redirect chain. The address and headers are checked first; then a loop sends the
 * current hop, sorts the answer into failure, finished page or redirect, and lets NextHop build
 * the following request. OnHeader and OnBody fill a single Download record while curl_easy_perform
 * runs, and the loop reads it afterwards. Text downloads take the same path and decode the
 * complete body at the end.
 */
#include "engine/net/WebClient.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <variant>

#include "engine/net/CurlSetup.h"
#include "engine/net/HttpSettings.h"
#include "engine/net/Redirects.h"
#include "engine/net/Uri.h"
#include "engine/net/WebRequest.h"
#include "engine/text/CodePage.h"

namespace engine {
namespace {

struct Download {
    detail::ResponseHead head;
    std::vector<std::uint8_t> body;
    std::uint64_t limit = 0;
    bool tooLarge = false;
};

std::size_t OnHeader(char* line, std::size_t, std::size_t size, void* context) {
    auto& download = *static_cast<Download*>(context);
    // When Add returns true, the body bytes gathered so far are dropped, so they do not end up in
    // front of those that follow.
    if (download.head.Add(std::string_view(line, size))) download.body.clear();
    // Any count other than the one received would make curl fail the transfer.
    return size;
}

std::size_t OnBody(char* bytes, std::size_t, std::size_t size, void* context) {
    auto& download = *static_cast<Download*>(context);
    // A redirect's body is never looked at; an error's only its prefix.
    if (detail::IsRedirectStatus(download.head.status)) return size;
    const std::uint64_t limit =
        download.head.status >= 400 ? std::min(download.limit, WebRequest::kErrorBodyPrefixBytes) : download.limit;
    // With a limit of 100 and 90 bytes held, room is 10: a chunk of 25 adds 10 bytes and ends the
    // transfer, a chunk of exactly 10 passes. The inner min keeps the unsigned subtraction from
    // wrapping.
    const std::size_t room = std::size_t(limit - std::min<std::uint64_t>(limit, download.body.size()));
    download.body.insert(download.body.end(), bytes, bytes + std::min(size, room));
    if (size <= room) return size;
    download.tooLarge = true;
    return CURL_WRITEFUNC_ERROR;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

}  // namespace

std::vector<std::uint8_t> WebClient::DownloadData(const std::string& url) {
    auto uri = Uri::TryParse(url);
    // The parser also accepts schemes other than these two, so they are refused here.
    if (!uri || (uri->scheme() != "http" && uri->scheme() != "https")) {
        throw std::invalid_argument("not an absolute http(s) address: " + url);
    }
    // The headers field is public and can be filled without a check, so its entries are checked
    // here, before anything is sent.
    for (const auto& [name, value] : headers) detail::CheckHeader(name, value);
    detail::EnsureCurlInitialised();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw std::runtime_error("curl_easy_init failed");
    char errorBuffer[CURL_ERROR_SIZE];
    const auto certificates = detail::ApplyCommonOptions(easy.get(), errorBuffer);
    Download download;
    download.limit = HttpSettings::MaxInMemoryResponseBytes();
    // Rounded up because curl takes whole seconds: 2.5 becomes 3, and a fraction below 1 becomes 1
    // instead of 0, which would turn the low-speed check off.
    const long stall = long(std::ceil(HttpSettings::StallTimeoutSeconds()));
    curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &download);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, stall);
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, stall);

    // The time-out covers the whole chain of redirects.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(timeout);
    detail::Hop hop{uri->AbsoluteUri(), "GET", false, headers};
    for (;;) {
        detail::CurlHeaders headerList;
        // curl keeps a pointer to this list and no copy, so headerList has to live until the
        // transfer below has ended.
        detail::BuildHeaderList(hop.headers, headerList);
        curl_easy_setopt(easy.get(), CURLOPT_URL, hop.url.c_str());
        curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headerList.get());
        if (timeout > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // Each hop gets only what is left: with a time-out of 10 s and 4 s used, the next one
            // has about 6000 ms. At least 1 is passed because curl reads 0 as no time-out.
            curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, long(std::max<long long>(1, left)));
        }
        // Clears the previous hop's answer but keeps the limit. The record stays at the same place
        // in memory, so the pointers given to curl above remain valid.
        download = Download{{}, {}, download.limit, false};
        errorBuffer[0] = '\0';
        const CURLcode code = curl_easy_perform(easy.get());
        long status = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        // Tested before the curl code, because stopping in OnBody also makes curl report a write
        // error. An error status whose body was cut at its prefix is let through both tests and
        // reported below with its status line.
        if (download.tooLarge && status < 400) {
            throw WebRequestException(WebRequestResult::DataProcessingError,
                                      "Response too large: more than " + std::to_string(download.limit) +
                                          " bytes for an answer kept in memory",
                                      status, "");
        }
        if (code != CURLE_OK && !download.tooLarge) {
            throw WebRequestException(WebRequestResult::ConnectionError,
                                      errorBuffer[0] ? errorBuffer : curl_easy_strerror(code), status, "");
        }
        if (status >= 400) {
            throw WebRequestException(WebRequestResult::ProtocolError, download.head.statusLine, status,
                                      std::string(download.body.begin(), download.body.end()));
        }
        const auto location = detail::LocationOf(download.head.headers);
        // A redirect status without a Location ends the chain as a normal answer; its body is
        // empty, since OnBody stored none of it.
        if (!detail::IsRedirectStatus(status) || !location) return std::move(download.body);
        // The loop has no counter of its own: hop carries the number of redirects and whether the
        // chain is still within its first origin.
        auto next = detail::NextHop(hop, status, *location);
        if (auto* refused = std::get_if<std::string>(&next)) {
            throw WebRequestException(WebRequestResult::ConnectionError, *refused, status, "");
        }
        hop = std::move(std::get<detail::Hop>(next));
    }
}

std::string WebClient::DownloadString(const std::string& url, std::string_view codePage) {
    CodePage page(codePage);  // an unknown code page fails before anything is sent
    // The bytes are decoded in one piece, so a character split between two received chunks stays
    // whole.
    return page.ToUtf8(DownloadData(url));
}

}  // namespace engine
