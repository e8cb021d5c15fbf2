#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Ostrin::RunTime::Boot {

// The boot texts by 32-bit key: a flat open-addressing index over the lines of one
// buffer that holds the texts (the file's own bytes, unescaped in place). Built from a
// boot text file: an optional byte-order mark, a header line that is never read, then
// lines of "key TAB text" ending in LF or CR LF. Lines that do not parse are skipped, the first
// line of a key wins, and "{t}", "{r}", "{n}" in a text stand for TAB, CR and LF.
// A text is at most 1 GiB long; a longer line counts as one that does not parse.
class BootTextTable {
public:
    BootTextTable() = default;

    // Takes the file's bytes as the table's text buffer.
    static BootTextTable Parse(std::vector<std::uint8_t> data);

    // The text of a key, valid until the table changes.
    std::optional<std::string_view> Find(std::int32_t key) const;
    std::size_t size() const { return count_; }

    // The key syntax: an optional sign, then ASCII digits, accumulated with wrap-around.
    static std::optional<std::int32_t> TryParseIntFromBytes(std::string_view bytes);

private:
    // One kept line: its key and where its text lies in texts_.
    struct Entry {
        std::uint64_t offset;
        std::uint32_t length;
        std::int32_t key;
    };
    // The hash index over the entries; index 0 marks a free slot.
    struct Slot {
        std::int32_t key;
        std::uint32_t index;  // entry + 1
    };
    std::size_t Home(std::int32_t key) const;
    void Index(std::size_t capacity);

    std::vector<std::uint8_t> texts_;
    std::vector<Entry> entries_;  // in the order of the file; a repeated key's later lines too
    std::vector<Slot> slots_;
    unsigned shift_ = 0;
    std::size_t count_ = 0;
};

}  // namespace Ostrin::RunTime::Boot
