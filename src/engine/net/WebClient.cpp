#include "engine/net/WebClient.h"

#include <cmath>
#include <memory>
#include <stdexcept>

#include "engine/net/CurlSetup.h"
#include "engine/net/HttpSettings.h"
#include "engine/net/Uri.h"
#include "engine/net/WebRequest.h"
#include "engine/text/CodePage.h"

namespace engine {
namespace {

struct Download {
    detail::ResponseHead head;
    std::vector<std::uint8_t> body;
};

std::size_t OnHeader(char* line, std::size_t, std::size_t size, void* context) {
    auto& download = *static_cast<Download*>(context);
    if (download.head.Add(std::string_view(line, size))) download.body.clear();
    return size;
}

std::size_t OnBody(char* bytes, std::size_t, std::size_t size, void* context) {
    auto& body = static_cast<Download*>(context)->body;
    body.insert(body.end(), bytes, bytes + size);
    return size;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

}  // namespace

std::vector<std::uint8_t> WebClient::DownloadData(const std::string& url) {
    auto uri = Uri::TryParse(url);
    if (!uri || (uri->scheme() != "http" && uri->scheme() != "https")) {
        throw std::invalid_argument("not an absolute http(s) address: " + url);
    }
    for (const auto& [name, value] : headers) detail::CheckHeader(name, value);
    detail::EnsureCurlInitialised();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw std::runtime_error("curl_easy_init failed");
    char errorBuffer[CURL_ERROR_SIZE];
    const auto certificates = detail::ApplyCommonOptions(easy.get(), errorBuffer);
    detail::CurlHeaders headerList;
    detail::BuildHeaderList(headers, headerList);
    Download download;
    const long stall = long(std::ceil(HttpSettings::StallTimeoutSeconds()));
    curl_easy_setopt(easy.get(), CURLOPT_URL, uri->AbsoluteUri().c_str());
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &download);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, stall);
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, stall);

    const CURLcode code = curl_easy_perform(easy.get());
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        throw WebRequestException(WebRequestResult::ConnectionError,
                                  errorBuffer[0] ? errorBuffer : curl_easy_strerror(code), status, "");
    }
    if (status >= 400) {
        throw WebRequestException(WebRequestResult::ProtocolError, download.head.statusLine, status,
                                  std::string(download.body.begin(), download.body.end()));
    }
    return std::move(download.body);
}

std::string WebClient::DownloadString(const std::string& url, std::string_view codePage) {
    CodePage page(codePage);  // an unknown code page fails before anything is sent
    return page.ToUtf8(DownloadData(url));
}

}  // namespace engine
