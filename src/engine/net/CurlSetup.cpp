/*
 * Prepares requests for libcurl and reads the head of the answer. Request headers go through
 * CheckHeader, then BuildHeaderList turns them into curl's list; the latter checks nothing itself,
 * so the order matters. ApplyCommonOptions sets up a handle, and ResponseHead collects the header
 * lines that come back.
 */
#include "engine/net/CurlSetup.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>
#include <stdexcept>

#include "engine/net/CertificateList.h"
#include "engine/net/HttpSettings.h"

namespace engine::detail {
namespace {

bool IsTokenChar(unsigned char c) {
    // Together with letters and digits, these are the characters HTTP allows in a token.
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return std::isalnum(c) || extra.find(char(c)) != std::string_view::npos;
}

std::string_view Trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Curl calls this while it sets up a TLS context; the last argument is the pointer given as
// CURLOPT_SSL_CTX_DATA.
CURLcode AddExtraCertificates(CURL*, void* sslContext, void* certificates) {
    static_cast<const HttpSettings::CertificateList*>(certificates)->AddTo(static_cast<SSL_CTX*>(sslContext));
    return CURLE_OK;
}

}  // namespace

bool SameHeaderName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter because tolower is undefined for negative char values.
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

void EnsureCurlInitialised() {
    static std::once_flag once;
    // When the initialisation throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init failed");
    });
}

void CurlHeaders::Append(const std::string& line) {
    // On failure curl answers null and leaves the old list as it was, so list_ changes only after
    // the check and the destructor can still free it.
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (!grown) throw std::bad_alloc();
    list_ = grown;
}

void CheckHeader(std::string_view name, std::string_view value) {
    if (name.empty()) throw std::invalid_argument("empty request header name");
    for (unsigned char c : name) {
        if (!IsTokenChar(c)) throw std::invalid_argument("invalid character in request header name: " + std::string(name));
    }
    for (unsigned char c : value) {
        // Tab is allowed, and so are bytes from 0x80 up, which lets UTF-8 text through.
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            throw std::invalid_argument("invalid character in the value of request header " + std::string(name));
        }
    }
}

void BuildHeaderList(const HttpHeaders& headers, CurlHeaders& out) {
    bool contentType = false;
    for (const auto& [name, value] : headers) {
        contentType = contentType || SameHeaderName(name, "Content-Type");
        // "Name;" is curl's form of a header sent with an empty value.
        out.Append(value.empty() ? name + ";" : name + ": " + value);
    }
    // A name with nothing after the colon tells curl to leave out the header it would add itself.
    if (!contentType) out.Append("Content-Type:");
    out.Append("Expect:");
}

std::shared_ptr<const HttpSettings::CertificateList> ApplyCommonOptions(CURL* easy, char* errorBuffer) {
    // Curl may leave the buffer untouched, so it is emptied first; an empty text then means no
    // message.
    errorBuffer[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    auto certificates = HttpSettings::ExtraCertificates();
    if (certificates) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, AddExtraCertificates);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, certificates.get());
    }
    return certificates;
}

bool ResponseHead::Add(std::string_view line) {
    line = Trim(line);
    // For "HTTP/1.1 404 Not Found" the number is read after the first space and ends at the next,
    // giving 404. Without a readable number the status stays 0.
    if (line.starts_with("HTTP/")) {
        statusLine = std::string(line);
        headers.clear();
        status = 0;
        const auto space = line.find(' ');
        if (space != std::string_view::npos) std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
        return true;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        headers.emplace_back(std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
    }
    return false;
}

}  // namespace engine::detail
