#pragma once
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/LoopService.h"
#include "engine/scene/Ref.h"

namespace engine {

class GameObject;

// Pieces of the text view, for views of their own (the player's boot screen).
// The alpha that the canvas groups at and above the object leave it.
float GroupAlpha(const GameObject& object);
// A button's caption: the plain text of its first active label, else its object's name.
std::string ButtonCaption(const GameObject& button);
// A value from 0 to 1 as a bar of `cells` cells: "[#####---------------]".
std::string TextBar(float value, int cells = 20);

// The UI as text, for a player in a terminal: the visible labels, sliders (as a
// progress bar) and buttons (numbered, with their caption) of the active canvases,
// one canvas after the other. Once a frame, after the frame's work, it prints the
// whole view when it differs from what it printed last; make it while the frame loop
// runs. Make none, or switch it off, where nothing may be printed (tests, benchmarks).
class TextView {
public:
    explicit TextView(std::ostream& out);

    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool enabled() const { return enabled_; }

    // The view of the UI as it is now; numbers its buttons afresh.
    std::string Render();
    // Clicks the button of that number in the last rendering. False when there is none.
    bool ClickButton(int number);
    // Clicks the first button of the last rendering whose caption is that text (a flag
    // of the player names a button so). False when there is none.
    bool ClickButton(std::string_view caption);

private:
    void Refresh();

    std::ostream& out_;
    bool enabled_ = true;
    std::string printed_;
    struct ShownButton {
        Ref<GameObject> object;
        std::string caption;
    };
    std::vector<ShownButton> buttons_;
    LoopService systems_;
};

}  // namespace engine
