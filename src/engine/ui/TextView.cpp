/*
 * Turns the active canvases into plain text and clicks buttons by the numbers given in it. Render
 * walks the canvas objects, puts each canvas under a heading and refills buttons_; both
 * ClickButton forms look their button up in that list. Refresh, run by the loop service, renders
 * and prints only a changed view. A number or caption therefore refers to the latest rendering,
 * whoever asked for it.
 */
#include "engine/ui/TextView.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/RichTextLabel.h"
#include "engine/ui/Slider.h"
#include "engine/ui/StatusLine.h"

namespace engine {
namespace {

// Searches depth first, the object before its children, and skips an inactive object with all
// below it. The first label found wins even when its text is empty; ButtonCaption then gives an
// empty caption, not the object's name.
const RichTextLabel* FirstLabel(const GameObject& object) {
    if (!object.activeSelf()) return nullptr;
    if (const auto* label = object.GetComponent<RichTextLabel>()) return label;
    const Transform& transform = object.transform();
    for (std::size_t i = 0; i < transform.childCount(); ++i) {
        if (const auto* label = FirstLabel(transform.GetChild(i).gameObject())) return label;
    }
    return nullptr;
}

}  // namespace

float GroupAlpha(const GameObject& object) {
    float alpha = 1;
    for (const Transform* node = &object.transform(); node; node = node->parent()) {
        if (const auto* group = node->GetComponent<CanvasGroup>()) alpha *= group->alpha();
    }
    return alpha;
}

std::string ButtonCaption(const GameObject& button) {
    const RichTextLabel* label = FirstLabel(button);
    return label ? label->plainText() : button.name();
}

std::string TextBar(float value, int cells) {
    cells = std::max(cells, 1);
    // 0.25 of 20 cells fills 5, and 0.5 of 5 cells rounds 2.5 up to 3. The clamp keeps a value
    // outside 0 to 1 from filling past the bar.
    const int filled = std::clamp(int(std::lround(value * cells)), 0, cells);
    std::string bar(std::size_t(cells) + 2, '-');
    bar.front() = '[';
    bar.back() = ']';
    std::fill_n(bar.begin() + 1, filled, '#');
    return bar;
}

// systems_ is the last member declared, so all that Refresh uses is built before it and destroyed
// after it.
TextView::TextView(std::ostream& out)
    : out_(out), systems_({{FrameOrder::TextView, [this] { Refresh(); }}}) {
    systems_.Attach();
}

std::string TextView::Render() {
    buttons_.clear();
    std::string view;
    std::string section;
    const Canvas* current = nullptr;
    auto closeSection = [&] {
        // A canvas that showed nothing gets no heading. On the first call section is empty too, so
        // the null current is not followed.
        if (!section.empty()) view += "== " + current->name() + " ==\n" + section;
        section.clear();
    };
    ForEachCanvasObject([&](GameObject& object, Canvas& canvas) {
        if (&canvas != current) {
            closeSection();
            current = &canvas;
        }
        const float alpha = GroupAlpha(object);
        if (alpha <= 0) return false;
        if (object.GetComponent<Button>()) {
            buttons_.push_back({&object, ButtonCaption(object)});
            section += '(';
            section += std::to_string(buttons_.size());
            section += ") ";
            section += buttons_.back().caption;
            section += '\n';
            return false;  // its caption is part of the button
        }
        if (const auto* slider = object.GetComponent<Slider>()) section += TextBar(slider->value()) + "\n";
        if (const auto* label = object.GetComponent<RichTextLabel>()) {
            if (!label->plainText().empty() && label->color.a * alpha > 0) section += label->plainText() + "\n";
        }
        for (const auto& component : object.components()) {
            if (const auto* status = dynamic_cast<const StatusLine*>(component.get())) {
                section += status->statusLine() + "\n";
            }
        }
        return true;
    });
    closeSection();
    return view;
}

bool TextView::ClickButton(int number) {
    // Numbers start at 1, so button 1 is buttons_[0].
    if (number < 1 || number > int(buttons_.size())) return false;
    GameObject* button = buttons_[number - 1].object;
    return button && EventSystem::Click(*button);
}

bool TextView::ClickButton(std::string_view caption) {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i].caption == caption) return ClickButton(int(i + 1));
    }
    return false;
}

void TextView::Refresh() {
    // While switched off nothing is rendered here, so buttons_ keeps the last rendering.
    if (!enabled_) return;
    std::string view = Render();
    if (view == printed_) return;
    printed_ = std::move(view);
    out_ << printed_ << '\n' << std::flush;
}

}  // namespace engine
