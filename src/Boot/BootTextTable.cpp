#include "Boot/BootTextTable.h"

#include <bit>
#include <cstring>
#include <string>

#include "engine/text/Utf8Text.h"

namespace Ostrin::RunTime::Boot {
namespace {

// Longer texts would not fit the table's 32-bit lengths once repaired.
constexpr std::size_t kMaxTextBytes = std::size_t(1) << 30;
// How many entries ahead the index build fetches its slots.
constexpr std::size_t kPrefetchDistance = 16;

std::uint8_t* FindByte(std::uint8_t* from, std::uint8_t* end, std::uint8_t byte) {
    if (from == end) return nullptr;
    return static_cast<std::uint8_t*>(std::memchr(from, byte, static_cast<std::size_t>(end - from)));
}

// Replaces "{t}", "{r}" and "{n}" by TAB, CR and LF in place; answers the new length.
std::size_t UnescapeSpecialChars(std::uint8_t* text, std::size_t length) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < length;) {
        if (i + 2 < length && text[i] == '{' && text[i + 2] == '}') {
            const std::uint8_t letter = text[i + 1];
            const std::uint8_t control = letter == 't' ? '\t' : letter == 'r' ? '\r' : letter == 'n' ? '\n' : 0;
            if (control) {
                text[out++] = control;
                i += 3;
                continue;
            }
        }
        text[out++] = text[i++];
    }
    return out;
}

std::string_view View(const std::uint8_t* bytes, std::size_t length) {
    return {reinterpret_cast<const char*>(bytes), length};
}

}  // namespace

std::optional<std::int32_t> BootTextTable::TryParseIntFromBytes(std::string_view bytes) {
    std::size_t pos = 0;
    bool negative = false;
    if (!bytes.empty() && (bytes[0] == '+' || bytes[0] == '-')) {
        negative = bytes[0] == '-';
        pos = 1;
    }
    if (pos == bytes.size()) return std::nullopt;
    std::uint32_t value = 0;  // unsigned: the wrap-around is the format's, not an overflow
    for (; pos < bytes.size(); ++pos) {
        const unsigned digit = static_cast<unsigned char>(bytes[pos]) - unsigned('0');
        if (digit > 9) return std::nullopt;
        value = value * 10 + digit;
    }
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

std::size_t BootTextTable::Home(std::int32_t key) const {
    return static_cast<std::size_t>((std::uint64_t(std::uint32_t(key)) * 0x9E3779B97F4A7C15ull) >> shift_);
}

std::optional<std::string_view> BootTextTable::Find(std::int32_t key) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Home(key); slots_[i].index != 0; i = (i + 1) & mask) {
        if (slots_[i].key == key) {
            const Entry& entry = entries_[slots_[i].index - 1];
            return View(texts_.data() + entry.offset, entry.length);
        }
    }
    return std::nullopt;
}

// Indexes the entries in file order, so that the first line of a key wins. The slots are
// fetched ahead: a table of 100,000 lines does not fit the caches.
void BootTextTable::Index(std::size_t capacity) {
    slots_.assign(capacity, Slot{0, 0});
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    const std::size_t mask = capacity - 1;
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        if (e + kPrefetchDistance < entries_.size()) __builtin_prefetch(&slots_[Home(entries_[e + kPrefetchDistance].key)]);
        const std::int32_t key = entries_[e].key;
        std::size_t i = Home(key);
        while (slots_[i].index != 0 && slots_[i].key != key) i = (i + 1) & mask;
        if (slots_[i].index != 0) continue;
        slots_[i] = Slot{key, static_cast<std::uint32_t>(e + 1)};
        ++count_;
    }
}

BootTextTable BootTextTable::Parse(std::vector<std::uint8_t> data) {
    std::uint8_t* begin = data.data();
    std::uint8_t* end = begin + data.size();
    std::uint8_t* pos = begin;
    if (data.size() >= 3 && begin[0] == 0xEF && begin[1] == 0xBB && begin[2] == 0xBF) pos += 3;
    std::uint8_t* header = FindByte(pos, end, '\n');
    if (!header) return {};
    pos = header + 1;

    BootTextTable table;
    // Texts of a valid file are valid; only a file with bad bytes is checked line by line.
    const bool allValid = engine::IsValidUtf8(View(pos, static_cast<std::size_t>(end - pos)));
    std::string repaired;  // decoded texts of lines with bad bytes; they go after the file's bytes

    while (pos < end) {
        std::uint8_t* lineFeed = FindByte(pos, end, '\n');
        std::uint8_t* lineEnd = lineFeed ? lineFeed : end;
        std::uint8_t* line = pos;
        pos = lineFeed ? lineFeed + 1 : end;
        if (lineEnd > line && lineEnd[-1] == '\r') --lineEnd;
        if (lineEnd == line) continue;

        std::uint8_t* tab = FindByte(line, lineEnd, '\t');
        if (!tab) continue;
        const auto key = TryParseIntFromBytes(View(line, static_cast<std::size_t>(tab - line)));
        if (!key) continue;
        std::uint8_t* text = tab + 1;
        std::size_t length = static_cast<std::size_t>(lineEnd - text);
        if (length > kMaxTextBytes) continue;
        if (std::uint8_t* brace = FindByte(text, text + length, '{')) {
            const auto plain = static_cast<std::size_t>(brace - text);
            length = plain + UnescapeSpecialChars(brace, length - plain);
        }
        std::uint64_t offset = static_cast<std::uint64_t>(text - begin);
        if (!allValid && !engine::IsValidUtf8(View(text, length))) {
            offset = data.size() + repaired.size();
            const std::size_t before = repaired.size();
            engine::AppendUtf8Repaired(repaired, View(text, length));
            length = repaired.size() - before;
        }
        table.entries_.push_back(Entry{offset, static_cast<std::uint32_t>(length), *key});
    }
    // At least a fifth of the slots stay free.
    const std::size_t entries = table.entries_.size();
    table.Index(std::bit_ceil(entries + entries / 4 + 2));
    data.insert(data.end(), repaired.begin(), repaired.end());
    table.texts_ = std::move(data);
    return table;
}

}  // namespace Ostrin::RunTime::Boot
