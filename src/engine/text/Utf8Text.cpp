/*
 * Decodes UTF-8 by hand where invalid bytes must be replaced, and leaves pure validation to
 * simdjson. DecodeOne is the shared step: repair calls it directly, while length and order go
 * through Utf16Units, which turns each decoded character into one or two code units. Text is
 * decoded as it is walked, so measuring and comparing need no converted copy.
 */
#include "engine/text/Utf8Text.h"

#include <cstdint>

#include <simdjson.h>

namespace engine {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at the start of [p, p + n), n > 0. An invalid sequence decodes to
// U+FFFD and consumes its maximal subpart: the lead byte and the continuation bytes that
// could still have begun a valid character.
std::size_t DecodeOne(const std::uint8_t* p, std::size_t n, char32_t& cp, bool& valid) {
    const std::uint8_t lead = p[0];
    valid = false;
    cp = kReplacement;
    if (lead < 0x80) {
        cp = lead;
        valid = true;
        return 1;
    }
    std::size_t need;
    // The allowed range of the second byte, narrowed below for leads where the full range would
    // admit invalid characters.
    std::uint8_t low = 0x80, high = 0xBF;
    char32_t value;
    // Covers stray continuation bytes as well as C0 and C1, which could only begin overlong forms.
    if (lead < 0xC2) return 1;
    if (lead < 0xE0) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead < 0xF0) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead < 0xF5) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 1;
    }
    if (n < 2 || p[1] < low || p[1] > high) return 1;
    value = (value << 6) | (p[1] & 0x3F);
    std::size_t used = 2;
    for (; used <= need; ++used) {
        // The offending byte is not consumed, since it may begin a valid character of its own.
        if (used >= n || (p[used] & 0xC0) != 0x80) return used;
        value = (value << 6) | (p[used] & 0x3F);
    }
    cp = value;
    valid = true;
    return used;
}

const std::uint8_t* Bytes(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// Walks a text's UTF-16 code units one at a time.
class Utf16Units {
public:
    explicit Utf16Units(std::string_view text) : p_(Bytes(text)), n_(text.size()) {}
    bool Next(char16_t& unit) {
        // The second half of a surrogate pair goes out before more input is read. Zero can mean
        // none, because a low surrogate is at least 0xDC00.
        if (pendingLow_) {
            unit = pendingLow_;
            pendingLow_ = 0;
            return true;
        }
        if (n_ == 0) return false;
        char32_t cp;
        bool valid;
        const std::size_t used = DecodeOne(p_, n_, cp, valid);
        p_ += used;
        n_ -= used;
        if (cp < 0x10000) {
            unit = static_cast<char16_t>(cp);
        } else {
            // U+1F600 less 0x10000 is 0xF600: its upper bits give 0xD83D, its lower ten bits
            // 0xDE00.
            unit = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            pendingLow_ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        return true;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
    char16_t pendingLow_ = 0;
};

}  // namespace

bool IsValidUtf8(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

// The bytes must not be a view into out, because appending may move its buffer.
void AppendUtf8Repaired(std::string& out, std::string_view bytes) {
    const std::uint8_t* p = Bytes(bytes);
    std::size_t n = bytes.size();
    while (n > 0) {
        char32_t cp;
        bool valid;
        const std::size_t used = DecodeOne(p, n, cp, valid);
        if (valid) {
            out.append(reinterpret_cast<const char*>(p), used);
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD
        }
        p += used;
        n -= used;
    }
}

std::size_t Utf16Length(std::string_view utf8) {
    Utf16Units units(utf8);
    std::size_t length = 0;
    for (char16_t unit; units.Next(unit);) ++length;
    return length;
}

bool Utf16Less(std::string_view a, std::string_view b) {
    Utf16Units left(a), right(b);
    while (true) {
        char16_t x, y;
        const bool hasX = left.Next(x), hasY = right.Next(y);
        // When one text runs out, the shorter comes first, so "ab" precedes "abc". If both end
        // together the answer is false, as a sort's comparison requires for equal texts.
        if (!hasX || !hasY) return !hasX && hasY;
        if (x != y) return x < y;
    }
}

}  // namespace engine
