#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace engine::assets {

// An open-addressing hash index from text keys to entry numbers 0..n-1. The keys are not
// copied: KeyOf(i) answers the key of entry i from storage that outlives the index. One
// flat array of slots, no node per entry: 100,000 entries build in a few milliseconds.
template <class KeyOf>
class FlatStringIndex {
public:
    FlatStringIndex() = default;
    FlatStringIndex(std::uint32_t expectedCount, KeyOf keyOf) : keyOf_(std::move(keyOf)) {
        capacity_ = std::bit_ceil(std::max<std::uint32_t>(16, expectedCount + expectedCount / 2 + 1));
        slots_ = std::make_unique<Slot[]>(capacity_);
    }

    // Adds entry i under KeyOf(i). Answers the entry already filed under that key
    // instead, leaving the index unchanged.
    std::optional<std::uint32_t> Insert(std::uint32_t entry) {
        const std::string_view key = keyOf_(entry);
        const std::uint32_t hash = Hash(key);
        for (std::uint32_t at = hash & (capacity_ - 1);; at = (at + 1) & (capacity_ - 1)) {
            Slot& slot = slots_[at];
            if (slot.entryPlusOne == 0) {
                slot = {hash, entry + 1};
                return std::nullopt;
            }
            if (slot.hash == hash && keyOf_(slot.entryPlusOne - 1) == key) return slot.entryPlusOne - 1;
        }
    }

    std::optional<std::uint32_t> Find(std::string_view key) const {
        if (!slots_) return std::nullopt;
        const std::uint32_t hash = Hash(key);
        for (std::uint32_t at = hash & (capacity_ - 1);; at = (at + 1) & (capacity_ - 1)) {
            const Slot& slot = slots_[at];
            if (slot.entryPlusOne == 0) return std::nullopt;
            if (slot.hash == hash && keyOf_(slot.entryPlusOne - 1) == key) return slot.entryPlusOne - 1;
        }
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entryPlusOne = 0;  // 0: empty
    };
    static std::uint32_t Hash(std::string_view key) {
        const std::size_t h = std::hash<std::string_view>{}(key);
        return std::uint32_t(h ^ (h >> 32));
    }

    KeyOf keyOf_{};
    std::uint32_t capacity_ = 0;
    std::unique_ptr<Slot[]> slots_;
};

}  // namespace engine::assets
