/*
 * Holds a value or an error text in one variant, told apart by index and not by type, so T may
 * itself be std::string.
 */
#pragma once
#include <string>
#include <utility>
#include <variant>

namespace engine::assets {

// A value, or the text of what went wrong.
template <class T>
class Outcome {
public:
    Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    static Outcome Fail(std::string error) { return Outcome(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return state_.index() == 0; }
    // Check ok() first: reading the side that is not held throws std::bad_variant_access.
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    const std::string& error() const { return std::get<1>(state_); }

private:
    template <std::size_t I, class U>
    Outcome(std::in_place_index_t<I> at, U&& content) : state_(at, std::forward<U>(content)) {}
    std::variant<T, std::string> state_;
};

}  // namespace engine::assets
