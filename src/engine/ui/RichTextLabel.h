#pragma once
#include <span>
#include <string>
#include <vector>

#include "engine/ui/Graphic.h"
#include "engine/ui/RichText.h"

namespace engine {

class Camera;

// A text label with colour and link tags (see ParseRichText). Its characters are laid
// out on a simple grid inside the label's rectangle: each code point takes a cell
// fontSize / 2 wide and fontSize high (times the object's scale), left to right from
// the upper-left corner, wrapping at the right edge; a line feed starts a new line.
class RichTextLabel : public Graphic {
public:
    float fontSize = 24;

    const std::string& text() const { return text_; }
    void SetText(std::string text);
    // The text without its tags.
    const std::string& plainText() const { return markup_.plainText; }
    std::span<const RichTextCharacter> characters() const { return markup_.characters; }
    // The links of the current text, with their ids.
    std::span<const RichTextLink> links() const { return markup_.links; }
    Color CharacterColor(std::size_t index) const { return markup_.characters[index].color.value_or(color); }

    // The cell of each character in the pixels of the label's canvas; a line feed gets
    // an empty cell.
    std::vector<Rect> CharacterCells() const;
    // The index of the link under a screen point seen through camera (null for a
    // canvas drawn over the screen), or -1 when no link is there.
    int FindIntersectingLink(Vector2 screenPoint, const Camera* camera) const;

private:
    std::string text_;
    RichTextMarkup markup_;
};

}  // namespace engine
