#pragma once
// The boot screen as the terminal shows it: read each frame from the boot windows'
// widgets under "UIRoot" (the boot window, the update notice, the privacy window) and
// from the app store's update flow, as text fields and the prompts that wait for the
// player.
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/GameObject.h"
#include "engine/scene/Ref.h"

namespace ostrin::player {

// What the screen shows, field by field; an empty field shows nothing.
struct ScreenFields {
    std::string phase;     // the boot window's phase: CG, Logo, Health, Version
    std::string status;    // status text of the update steps
    std::string progress;  // percent text and a bar of the progress slider
    std::string detail;    // detail text: retries, sizes downloaded, speed
    std::string version;   // the version line
    std::string notice;    // notices on show: the health notice, the update notice text
    std::string prompt;    // the prompt that the keys answer; its keys on a line of their own

    bool operator==(const ScreenFields&) const = default;
};

// The fields by name, in screen order.
struct NamedField {
    const char* name;
    const std::string* value;
};
std::vector<NamedField> FieldsInOrder(const ScreenFields& fields);

enum class PromptKind { MobileData, AppUpdateNotice, Privacy, StoreUpdate, ResourceNotice };
const char* Describe(PromptKind kind);

// One way to answer a prompt: its key, and the window's own button that the key presses
// (none for the store's update flow, which the key cancels through the store).
struct PromptChoice {
    char key;  // 'y', 'n' or 'c'
    std::string caption;
    engine::Ref<engine::GameObject> button;
};

struct Prompt {
    PromptKind kind;
    std::string text;
    std::vector<PromptChoice> choices;

    const PromptChoice* Choice(char key) const;
    // Clicks the button of the key's choice (or cancels the store's flow). False when
    // the prompt has no such choice or its button is gone.
    bool Press(char key) const;
};

struct BootScreen {
    ScreenFields fields;
    std::vector<Prompt> prompts;  // every prompt on show, the most pressing first
    bool windowShown = false;     // the boot window is on the screen
};

// Reads the screen as it is now. Everything it reads may be missing (no driver yet,
// windows closed); it never makes a window.
BootScreen ReadBootScreen();

// Lines mode: one line per field that changed, "<field>: <value>" (multi-line values
// joined by " / "; a field that went empty reads "(none)").
std::vector<std::string> ChangedFieldLines(const ScreenFields& before, const ScreenFields& now);

// Live mode: the rows of the screen, each at most `columns` terminal cells wide.
std::vector<std::string> LiveRows(const ScreenFields& fields, int columns);

// Terminal cells of a UTF-8 text (wide characters take two); the text cut to fit, or
// wrapped into rows that fit (a wide character is never split).
int DisplayWidth(const std::string& text);
std::string FitToWidth(const std::string& text, int columns);
std::vector<std::string> WrapToWidth(const std::string& text, int columns);

}  // namespace ostrin::player
