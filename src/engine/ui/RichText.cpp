/*
 * Splits tagged text into visible characters and links in one pass. ParseRichText offers each
 * bracketed piece to TagReader, which either changes the current colour or link, or refuses it.
 * Whatever is refused goes in as plain characters, stamped with the state at that moment.
 */
#include "engine/ui/RichText.h"

namespace engine {
namespace {

// Bytes of the UTF-8 sequence that starts at text[at]; a stray byte counts alone.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
    // Unsigned, because a plain char may be negative and would then shift wrongly.
    const auto lead = static_cast<unsigned char>(text[at]);
    // The high bits of the lead byte give the length: 0xE2 >> 4 is 0xE, so three bytes.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // Answering 1 for a cut-off or broken sequence keeps the parser moving forward by at least one
    // byte.
    if (at + length > text.size()) return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

std::string_view Unquote(std::string_view value) {
    // The size check keeps a lone quote from counting as both ends; unmatched quotes stay in the
    // value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Applies a tag to the parser state; false when it is not a tag this text knows.
class TagReader {
public:
    explicit TagReader(RichTextMarkup& out) : out_(out) {}

    bool Apply(std::string_view tag) {
        if (tag.starts_with("color=")) {
            auto color = ParseHexColor(Unquote(tag.substr(6)));
            // Refusing a bad colour leaves the whole tag visible as text.
            if (!color) return false;
            colors_.push_back(*color);
            return true;
        }
        if (tag == "/color") {
            // A surplus closing tag changes nothing but is still removed from the text.
            if (!colors_.empty()) colors_.pop_back();
            return true;
        }
        if (tag.starts_with("link=")) {
            out_.links.push_back({std::string(Unquote(tag.substr(5))), "", int(out_.characters.size()), 0});
            // Replacing the index ends the previous link, whose text and count simply stop
            // growing. It is an index because links may reallocate.
            link_ = int(out_.links.size()) - 1;
            return true;
        }
        if (tag == "/link") {
            link_ = -1;
            return true;
        }
        return false;
    }

    void AddCharacter(std::string_view text) {
        RichTextCharacter character{std::string(text), std::nullopt, link_};
        if (!colors_.empty()) character.color = colors_.back();
        if (link_ >= 0) {
            out_.links[link_].text += text;
            ++out_.links[link_].characterCount;
        }
        out_.plainText += text;
        out_.characters.push_back(std::move(character));
    }

private:
    RichTextMarkup& out_;
    std::vector<Color> colors_;
    int link_ = -1;
};

}  // namespace

RichTextMarkup ParseRichText(std::string_view text) {
    RichTextMarkup markup;
    TagReader reader(markup);
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '<') {
            const auto close = text.find('>', at);
            // On refusal only the '<' is taken as text and scanning resumes right after it. In
            // "<b<link=x>c" the piece "b<link=x" is refused, '<' and 'b' become characters, and
            // then the link tag is recognised.
            if (close != std::string_view::npos && reader.Apply(text.substr(at + 1, close - at - 1))) {
                at = close + 1;
                continue;
            }
        }
        const std::size_t length = SequenceLength(text, at);
        reader.AddCharacter(text.substr(at, length));
        at += length;
    }
    return markup;
}

}  // namespace engine
