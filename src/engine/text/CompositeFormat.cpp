/*
 * Expands numbered placeholders in a single pass from left to right. FormatComposite settles
 * doubled braces first, then lets ParsePlaceholder try a single opening brace, and copies any
 * other byte unchanged. Inserted arguments are not scanned again, so braces inside them stay plain
 * text.
 */
#include "engine/text/CompositeFormat.h"

#include <cstddef>
#include <optional>

#include "engine/text/Utf8Text.h"

namespace engine {
namespace {

struct Placeholder {
    std::size_t index = 0;
    long alignment = 0;
    std::size_t end = 0;  // just past the closing brace
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Up to six digits at pos, the limit of indexes and widths.
std::optional<long> Number(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    long value = 0;
    while (pos < text.size() && IsDigit(text[pos]) && pos - start < 6) value = value * 10 + (text[pos++] - '0');
    // A seventh digit makes the whole number invalid instead of splitting it: "123456" is read,
    // "1234567" is not. The limit also bounds the padding one placeholder can ask for. On failure
    // pos may have moved, which is harmless as the callers then give up.
    if (pos == start || (pos < text.size() && IsDigit(text[pos]))) return std::nullopt;
    return value;
}

void SkipBlanks(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
}

// The placeholder whose opening brace is at open: {index[,alignment][:format]}.
std::optional<Placeholder> ParsePlaceholder(std::string_view text, std::size_t open) {
    Placeholder item;
    std::size_t pos = open + 1;
    // No blank is skipped before the index, so "{ 0}" is not a placeholder, while "{0 , -8 }" is
    // one with alignment -8.
    auto index = Number(text, pos);
    if (!index) return std::nullopt;
    item.index = static_cast<std::size_t>(*index);
    SkipBlanks(text, pos);
    if (pos < text.size() && text[pos] == ',') {
        ++pos;
        SkipBlanks(text, pos);
        const bool left = pos < text.size() && text[pos] == '-';
        if (left) ++pos;
        auto width = Number(text, pos);
        if (!width) return std::nullopt;
        item.alignment = left ? -*width : *width;
        SkipBlanks(text, pos);
    }
    // The format part is skipped unread. An opening brace inside it ends the scan and fails the
    // check below, so "{0:a{b}" is no placeholder.
    if (pos < text.size() && text[pos] == ':') {
        while (pos < text.size() && text[pos] != '}' && text[pos] != '{') ++pos;
    }
    if (pos >= text.size() || text[pos] != '}') return std::nullopt;
    item.end = pos + 1;
    return item;
}

void AppendAligned(std::string& out, const std::string& value, long alignment) {
    const std::size_t width = static_cast<std::size_t>(alignment < 0 ? -alignment : alignment);
    const std::size_t length = Utf16Length(value);
    // A value wider than the field is kept whole, without padding. With alignment 8, "abc" gets
    // five blanks in front; with -8 they follow it.
    const std::size_t padding = width > length ? width - length : 0;
    if (alignment > 0) out.append(padding, ' ');
    out += value;
    if (alignment < 0) out.append(padding, ' ');
}

}  // namespace

std::string FormatComposite(std::string_view format, std::span<const std::string> args) {
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    std::size_t pos = 0;
    while (pos < format.size()) {
        const char c = format[pos];
        // Tested before placeholders, so "{{0}}" gives "{0}" in the output, and "{{{0}}}" gives
        // the argument within single braces.
        const bool doubled = (c == '{' || c == '}') && pos + 1 < format.size() && format[pos + 1] == c;
        if (doubled) {
            out += c;
            pos += 2;
            continue;
        }
        if (c == '{') {
            auto item = ParsePlaceholder(format, pos);
            if (item && item->index < args.size()) {
                AppendAligned(out, args[item->index], item->alignment);
                pos = item->end;
                continue;
            }
        }
        // Only this one byte is passed over after a failed placeholder, so a later one is still
        // found: "{x{0}" becomes "{x" followed by the argument.
        out += c;
        ++pos;
    }
    return out;
}

}  // namespace engine
