/*
 * Lays parsed text out on a grid and finds the link under a point. SetText stores the markup,
 * CharacterCells derives the cells from the current layout on every call, and FindIntersectingLink
 * tests those cells.
 */
#include "engine/ui/RichTextLabel.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

namespace engine {

void RichTextLabel::SetText(std::string text) {
    // Parsed before the move, which leaves text without a dependable value.
    markup_ = ParseRichText(text);
    text_ = std::move(text);
}

std::vector<Rect> RichTextLabel::CharacterCells() const {
    const LayoutRect layout = ComputeLayout(gameObject());
    const float cellWidth = fontSize / 2 * layout.scale.x;
    const float cellHeight = fontSize * layout.scale.y;
    // A width of 100 with 12-pixel cells gives 8 columns. The minimum of 1 lets a label narrower
    // than a cell still place characters, and the check avoids dividing by zero.
    const int columns = cellWidth > 0 ? std::max(1, int(std::floor(layout.rect.width / cellWidth))) : 1;

    std::vector<Rect> cells;
    cells.reserve(markup_.characters.size());
    int line = 0, column = 0;
    for (const auto& character : markup_.characters) {
        if (character.text == "\n") {
            // The empty cell keeps cells and characters at matching indices, which
            // FindIntersectingLink relies on.
            cells.push_back({});
            ++line;
            column = 0;
            continue;
        }
        // Wrapping waits for the next character, so a line feed after a full row adds no blank
        // line.
        if (column == columns) {
            ++line;
            column = 0;
        }
        // The y axis points up, so later lines are subtracted; they may run below the rectangle.
        const float top = layout.rect.y + layout.rect.height - float(line) * cellHeight;
        cells.push_back({layout.rect.x + float(column) * cellWidth, top - cellHeight, cellWidth, cellHeight});
        ++column;
    }
    return cells;
}

int RichTextLabel::FindIntersectingLink(Vector2 screenPoint, const Camera* camera) const {
    const Vector2 point = ScreenToCanvas(screenPoint, camera);
    const std::vector<Rect> cells = CharacterCells();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int link = markup_.characters[i].link;
        if (link >= 0 && cells[i].width > 0 && cells[i].Contains(point)) return link;
    }
    return -1;
}

}  // namespace engine
