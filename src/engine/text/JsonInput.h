#pragma once
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace engine {

// Deepest nesting of arrays and objects accepted in JSON read from outside the program.
// Real documents (records, preferences, templates) stay far below it; the limit keeps
// the recursive walks over a document (copies, conversions, dumps) off the end of the stack.
inline constexpr int kMaxJsonInputDepth = 128;

// A JSON text that does not parse or nests too deeply. what() says which, and where
// for a syntax error; byte() is then the position at fault (counted from 1, as the
// parser counts) and reason() the parser's text without its position.
class JsonInputError : public std::runtime_error {
public:
    explicit JsonInputError(const std::string& what, std::size_t byte = 0, std::string reason = {})
        : std::runtime_error(what), byte_(byte), reason_(reason.empty() ? what : std::move(reason)) {}
    std::size_t byte() const { return byte_; }
    const std::string& reason() const { return reason_; }

private:
    std::size_t byte_;
    std::string reason_;
};

// Parses JSON read from outside (a server's answer, a stored file, a tool's input): any
// input nlohmann's parse takes. Nesting deeper than kMaxJsonInputDepth is refused as the
// parser meets it, before a value of that depth is built. Throws JsonInputError.
template <class Json = nlohmann::json, class Input>
Json ParseJsonInput(Input&& input) {
    bool tooDeep = false;
    const typename Json::parser_callback_t limitDepth = [&tooDeep](int depth, typename Json::parse_event_t event, Json&) {
        // depth is that of the container's parent: the new container sits at depth + 1.
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= kMaxJsonInputDepth) tooDeep = true;
        return !tooDeep;  // once too deep, nothing more is kept
    };
    Json document;
    try {
        document = Json::parse(std::forward<Input>(input), limitDepth);
    } catch (const typename Json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 5: <reason>"
        const std::string what = e.what();
        const auto position = what.find(", column ");
        const auto colon = position == std::string::npos ? position : what.find(": ", position);
        throw JsonInputError(std::string("not valid JSON: ") + what, e.byte,
                             colon == std::string::npos ? what : what.substr(colon + 2));
    } catch (const typename Json::exception& e) {
        throw JsonInputError(std::string("not valid JSON: ") + e.what());
    }
    if (tooDeep) {
        throw JsonInputError("JSON nests deeper than " + std::to_string(kMaxJsonInputDepth) + " levels of arrays and objects");
    }
    return document;
}

}  // namespace engine
