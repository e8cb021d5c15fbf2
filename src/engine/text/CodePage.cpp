/*
 * Converts bytes to UTF-8 through one iconv descriptor that lives as long as the object. ToUtf8
 * resets that descriptor, converts in rounds while growing the output as needed, then flushes it.
 * Since the descriptor carries state between rounds, one object must not convert on two threads at
 * once.
 */
#include "engine/text/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace engine {

CodePage::CodePage(std::string_view name) : name_(name) {
    // iconv_open takes the target first and the source second. It needs a terminated string, which
    // name_ provides and a string_view does not.
    iconv_t converter = iconv_open("UTF-8", name_.c_str());
    if (converter == iconv_t(-1)) throw std::runtime_error("unknown code page: " + name_);
    converter_ = converter;
}

CodePage::~CodePage() { iconv_close(iconv_t(converter_)); }

std::string CodePage::ToUtf8(std::span<const std::uint8_t> bytes) {
    iconv_t converter = iconv_t(converter_);
    iconv(converter, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
    // A first guess, not a limit: 10 bytes get room for 36. The added 16 keeps the size above
    // zero, so doubling it works even for empty input.
    std::string out(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    std::size_t inLeft = bytes.size();
    std::size_t written = 0;
    // The final call with no input flushes a pending shift sequence.
    for (bool flushing = false;;) {
        // Worked out afresh each round, because a resize may have moved the buffer.
        char* outAt = out.data() + written;
        std::size_t outLeft = out.size() - written;
        const std::size_t result =
            flushing ? iconv(converter, nullptr, nullptr, &outAt, &outLeft) : iconv(converter, &in, &inLeft, &outAt, &outLeft);
        written = out.size() - outLeft;
        if (result != std::size_t(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        // iconv has already advanced in and inLeft past what it converted, so the next round
        // resumes there with more room.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // iconv stops at the start of the bad sequence, so with 3 of 10 bytes left the message
        // says byte 7, counted from 0.
        const std::size_t at = bytes.size() - inLeft;
        throw std::runtime_error("invalid " + name_ + " text at byte " + std::to_string(at) + ": " +
                                 (errno == EINVAL ? "incomplete sequence at the end" : std::strerror(errno)));
    }
    out.resize(written);
    return out;
}

}  // namespace engine
