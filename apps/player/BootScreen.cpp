/*
 * Turns the boot windows' scene objects into text fields and a ranked list of prompts, and lays
 * those fields out as lines or rows. ReadBootScreen takes a new snapshot on each call and keeps
 * nothing in between; a prompt carries its buttons, so Press can later click the one its key
 * stands for. FieldsInOrder fixes one order for both the change lines and the live rows. Widths
 * are counted in terminal cells, not bytes, and the wrapping, measuring and cutting functions
 * share one character walker for that.
 */
#include "BootScreen.h"

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <locale.h>

#include "Boot/Booter.h"
#include "engine/scene/Transform.h"
#include "engine/sdk/AppStore.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/RichTextLabel.h"
#include "engine/ui/Slider.h"
#include "engine/ui/TextView.h"

namespace ostrin::player {
namespace {

// Counts the row that carries the ellipsis.
constexpr int kNoticeRows = 6;
constexpr const char* kNoneValue = "(none)";

// Accepts a null start and returns null for a path that is not there, so callers can pass on a
// missing parent unchecked.
engine::GameObject* Node(const engine::Transform* from, std::string_view path) {
    if (!from) return nullptr;
    engine::Transform* node = from->Find(path);
    return node ? &node->gameObject() : nullptr;
}

// An active object may still be faded out through its groups; at zero alpha its text and buttons
// must not be reported as showing.
bool Visible(const engine::GameObject* object) {
    return object && object->activeInHierarchy() && engine::GroupAlpha(*object) > 0;
}

// The plain text of the label at the path, when it shows.
std::string LabelText(const engine::Transform* from, std::string_view path) {
    engine::GameObject* node = Node(from, path);
    if (!Visible(node)) return {};
    const auto* label = node->GetComponent<engine::RichTextLabel>();
    // The label's own colour can hide it as well. Absent, hidden and empty labels all read as an
    // empty string.
    return label && label->color.a > 0 ? label->plainText() : std::string();
}

// Skipping empty lines keeps hidden labels from leaving blank rows: "a", then "", then "b" gives
// "a\nb".
void AppendLine(std::string& text, const std::string& line) {
    if (line.empty()) return;
    if (!text.empty()) text += '\n';
    text += line;
}

std::optional<PromptChoice> ButtonChoice(char key, const engine::Transform* from, std::string_view path) {
    engine::GameObject* button = Node(from, path);
    if (!Visible(button) || !button->GetComponent<engine::Button>()) return std::nullopt;
    return PromptChoice{key, engine::ButtonCaption(*button), button};
}

// A window's prompt from its text and buttons; none when no button shows.
std::optional<Prompt> WindowPrompt(PromptKind kind, std::string text, const engine::Transform* window,
                                   std::string_view yesPath, std::string_view noPath) {
    Prompt prompt{kind, std::move(text), {}};
    // Yes goes in before no, so the front button, by which BootRun recognises a showing, is the
    // agreeing one whenever it shows.
    if (auto yes = ButtonChoice('y', window, yesPath)) prompt.choices.push_back(*yes);
    if (auto no = ButtonChoice('n', window, noPath)) prompt.choices.push_back(*no);
    if (prompt.choices.empty()) return std::nullopt;
    return prompt;
}

void ReadBootWindow(const engine::Transform& window, BootScreen& screen) {
    ScreenFields& fields = screen.fields;
    // A phase's node is active while it plays, though it may still be faded out.
    auto playing = [&](std::string_view node) {
        const engine::GameObject* object = Node(&window, node);
        return object && object->activeInHierarchy();
    };
    // The first active node in this order gives the phase; with none active the phase stays empty.
    if (playing("go_health")) {
        fields.phase = "Health";
        AppendLine(fields.notice, LabelText(&window, "go_health/text_title"));
        AppendLine(fields.notice, LabelText(&window, "go_health/text_notice"));
    } else if (playing("go_Logo")) {
        fields.phase = "Logo";
        const std::string logo = LabelText(&window, "go_Logo/logo_icon");
        if (!logo.empty()) fields.phase += " " + logo;
    } else if (playing("go_video")) {
        fields.phase = "CG";
    } else if (playing("go_def")) {
        fields.phase = "Version";
    }

    // May be null; Node and LabelText then give null and empty text, so the fields below simply
    // stay empty.
    const engine::Transform* def = window.Find("go_def");
    fields.status = LabelText(def, "ProgressBar/Content/Text_status");
    fields.detail = LabelText(def, "ProgressBar/Content/text_info");
    fields.version = LabelText(def, "Background/Text_version");
    if (engine::GameObject* bar = Node(def, "ProgressBar/Content/Progress"); Visible(bar)) {
        if (const auto* slider = bar->GetComponent<engine::Slider>()) {
            const std::string percent = LabelText(def, "ProgressBar/Content/text_percent");
            // The percent label goes before the drawn bar, so a label of "40%" gives "40% " and
            // then the bar; when it is hidden the bar stands alone.
            fields.progress = (percent.empty() ? "" : percent + " ") + engine::TextBar(slider->value());
        }
    }

    const engine::Transform* tips = window.Find("go_downloadTips");
    if (tips && Visible(&tips->gameObject())) {
        if (auto prompt = WindowPrompt(PromptKind::MobileData, LabelText(tips, "text_content"), tips,
                                       "root_btn/btn_downLoad", "root_btn/btn_exit")) {
            screen.prompts.push_back(std::move(*prompt));
        }
    }
}

void ReadUpdateNotice(const engine::Transform& window, BootScreen& screen) {
    if (!Visible(&window.gameObject())) return;
    std::string text = LabelText(&window, "Content/text_title");
    AppendLine(text, LabelText(&window, "Content/Scroll/Viewport/Content/text_content"));
    // The title goes into the notice with the body and is also the prompt's own text, because the
    // two fields are shown separately.
    AppendLine(screen.fields.notice, text);
    // The application-update notice has a cancel button; the resource notice only closes.
    const bool cancellable = Visible(Node(&window, "Content/hGrid/btn_refuse"));
    if (auto prompt = WindowPrompt(cancellable ? PromptKind::AppUpdateNotice : PromptKind::ResourceNotice,
                                   LabelText(&window, "Content/text_title"), &window, "Content/hGrid/btn_agree",
                                   "Content/hGrid/btn_refuse")) {
        screen.prompts.push_back(std::move(*prompt));
    }
}

void ReadPrivacyWindow(const engine::Transform& window, BootScreen& screen) {
    if (!Visible(&window.gameObject())) return;
    const std::string title = LabelText(&window, "Content/text");
    AppendLine(screen.fields.notice, title);
    AppendLine(screen.fields.notice, LabelText(&window, "Content/Scroll/Viewport/Content/text_content"));
    if (auto prompt = WindowPrompt(PromptKind::Privacy, title, &window, "Content/btn_agree", "Content/btn_refuse")) {
        screen.prompts.push_back(std::move(*prompt));
    }
}

// Lower ranks come first. The front prompt is the one whose keys are displayed, and BootRun offers
// typed keys to the first one in this order that is still open.
int Rank(PromptKind kind) {
    switch (kind) {
        case PromptKind::MobileData: return 0;
        case PromptKind::AppUpdateNotice: return 1;
        case PromptKind::Privacy: return 2;
        case PromptKind::StoreUpdate: return 3;
        case PromptKind::ResourceNotice: return 4;
    }
    return 5;
}

// Text "Update?" with the choices y "OK" and n "Later" gives "Update?" and below it "[y] OK  [n]
// Later  [q] quit". The q is added here because it belongs to the player, not to a window.
std::string PromptLine(const Prompt& prompt) {
    std::string line = prompt.text.empty() ? Describe(prompt.kind) : prompt.text;
    line += '\n';
    for (const auto& choice : prompt.choices) {
        line += '[';
        line += choice.key;
        line += "] " + choice.caption + "  ";
    }
    return line + "[q] quit";
}

// Joins the non-empty lines with " / " and drops a carriage return at a line's end: "a\r\n\nb"
// becomes "a / b".
std::string OneLine(const std::string& value) {
    std::string line;
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t end = std::min(value.find('\n', start), value.size());
        std::string part = value.substr(start, end - start);
        if (!part.empty() && part.back() == '\r') part.pop_back();
        if (!part.empty()) line += (line.empty() ? "" : " / ") + part;
        // With no newline left, end is the size, so start passes it and the loop stops.
        start = end + 1;
    }
    return line;
}

// Unlike OneLine this keeps blank lines inside the text: "a\n\nb" gives three lines. A final
// newline adds none, and an empty value gives no lines at all, which LiveRows relies on.
std::vector<std::string> SplitLines(const std::string& value) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < value.size()) {
        const std::size_t end = std::min(value.find('\n', start), value.size());
        lines.push_back(value.substr(start, end - start));
        if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
        start = end + 1;
    }
    return lines;
}

// Decodes UTF-8 with the C.UTF-8 locale of this thread, whatever the process's locale.
class Utf8Locale {
public:
    // uselocale changes this thread only. If newlocale fails, locale_ is null and uselocale merely
    // reports the current locale, so the text is decoded with that one.
    Utf8Locale() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0))), previous_(uselocale(locale_)) {}
    ~Utf8Locale() {
        // The previous locale goes back first, since a locale must not be freed while the thread
        // still uses it.
        uselocale(previous_);
        if (locale_) freelocale(locale_);
    }

private:
    // Must stay declared before previous_, whose initializer installs it.
    locale_t locale_;
    locale_t previous_;
};

// Calls visit(bytes, cells) for each character of the text; undecodable bytes count one cell.
template <class Visit>
void ForEachCharacter(const std::string& text, Visit visit) {
    Utf8Locale utf8;
    std::mbstate_t state{};
    std::size_t at = 0;
    while (at < text.size()) {
        wchar_t character = 0;
        std::size_t length = std::mbrtowc(&character, text.data() + at, text.size() - at, &state);
        int cells = 1;
        // mbrtowc returns 0 for a NUL, -1 for an invalid sequence and -2 for one cut off at the
        // end. Each is passed on as a single byte with a fresh state; a length of 0 would
        // otherwise never advance the loop.
        if (length == 0 || length == std::size_t(-1) || length == std::size_t(-2)) {
            length = 1;
            state = {};
        } else {
            // wcwidth gives -1 for unprintable characters, which would make the running width
            // shrink; they count 0 cells.
            cells = std::max(0, wcwidth(character));
        }
        if (!visit(std::string_view(text).substr(at, length), cells)) return;
        at += length;
    }
}

}  // namespace

// The values point into the given fields, which must outlive the list. LiveRows also compares
// these pointers to tell which field it has.
std::vector<NamedField> FieldsInOrder(const ScreenFields& fields) {
    return {{"phase", &fields.phase},   {"status", &fields.status},   {"progress", &fields.progress},
            {"detail", &fields.detail}, {"version", &fields.version}, {"notice", &fields.notice},
            {"prompt", &fields.prompt}};
}

const char* Describe(PromptKind kind) {
    switch (kind) {
        case PromptKind::MobileData: return "mobile-data prompt";
        case PromptKind::AppUpdateNotice: return "application update notice";
        case PromptKind::Privacy: return "privacy-policy window";
        case PromptKind::StoreUpdate: return "app store's update flow";
        case PromptKind::ResourceNotice: return "resource update notice";
    }
    return "prompt";
}

// The result points into this prompt's choices and is valid only as long as they are; null means
// the key is not offered.
const PromptChoice* Prompt::Choice(char key) const {
    for (const auto& choice : choices) {
        if (choice.key == key) return &choice;
    }
    return nullptr;
}

bool Prompt::Press(char key) const {
    const PromptChoice* choice = Choice(key);
    if (!choice) return false;
    // The store's page has no button object in the scene, so cancelling goes to the store service
    // instead of a click.
    if (kind == PromptKind::StoreUpdate) {
        engine::AppStore::CancelUpdate();
        return true;
    }
    engine::GameObject* button = choice->button.get();
    return button && engine::EventSystem::Click(*button);
}

BootScreen ReadBootScreen() {
    BootScreen screen;
    const auto* driver = Ostrin::RunTime::Boot::Booter::instance();
    // Without a driver or a UI root no window is read, but the store prompt below can still
    // appear.
    const engine::Transform* uiRoot = driver ? driver->uiRoot.get() : nullptr;
    if (uiRoot) {
        if (const engine::Transform* window = uiRoot->Find("BootWindow")) {
            screen.windowShown = window->gameObject().activeInHierarchy();
            if (screen.windowShown) ReadBootWindow(*window, screen);
        }
        if (const engine::Transform* notice = uiRoot->Find("GameUpdateTipsWindow")) ReadUpdateNotice(*notice, screen);
        if (const engine::Transform* privacy = uiRoot->Find("PrivacyPolicyWindow")) ReadPrivacyWindow(*privacy, screen);
    }
    if (engine::AppStore::updateShowing()) {
        screen.prompts.push_back({PromptKind::StoreUpdate, "the app store's update page is showing",
                                  {{'c', "cancel the store update", {}}}});
    }
    // The windows were read in scene order, not by rank: a resource notice (4) is added before the
    // privacy window (2), and sorting puts the privacy window first. Stable, so equal ranks keep
    // their reading order.
    std::stable_sort(screen.prompts.begin(), screen.prompts.end(),
                     [](const Prompt& a, const Prompt& b) { return Rank(a.kind) < Rank(b.kind); });
    if (!screen.prompts.empty()) screen.fields.prompt = PromptLine(screen.prompts.front());
    return screen;
}

// Both lists have the same order, so one index pairs old and new. A status that goes from
// "Checking" to empty gives "status: (none)".
std::vector<std::string> ChangedFieldLines(const ScreenFields& before, const ScreenFields& now) {
    std::vector<std::string> lines;
    const auto old = FieldsInOrder(before);
    const auto current = FieldsInOrder(now);
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (*old[i].value == *current[i].value) continue;
        const std::string value = OneLine(*current[i].value);
        lines.push_back(std::string(current[i].name) + ": " + (value.empty() ? kNoneValue : value));
    }
    return lines;
}

std::vector<std::string> LiveRows(const ScreenFields& fields, int columns) {
    // Fits the longest label, "progress:", which has 9 characters, and one space.
    constexpr int kLabelWidth = 10;
    std::vector<std::string> rows{FitToWidth("Ostrin boot", columns)};
    for (const auto& field : FieldsInOrder(fields)) {
        // Notices and prompts wrap (a prompt's keys must show) and take no row when empty;
        // the other fields keep one row each, cut to the width.
        const bool wraps = field.value == &fields.notice || field.value == &fields.prompt;
        std::vector<std::string> lines;
        for (const auto& line : SplitLines(*field.value)) {
            if (!wraps) {
                lines.push_back(line);
                continue;
            }
            // Wraps to the room beside the label: 80 columns leave 70 for the text.
            for (auto& row : WrapToWidth(line, columns - kLabelWidth)) lines.push_back(std::move(row));
        }
        if (lines.empty()) {
            if (wraps) continue;
            // A blank row keeps the rows below from moving when the field empties.
            lines.emplace_back();
        }
        if (field.value == &fields.notice && lines.size() > std::size_t(kNoticeRows)) {
            lines.resize(kNoticeRows);
            // The sixth row marks the cut. If it already fills 70 cells, adding " …" makes 72, and
            // FitToWidth brings it back to 69 cells and the ellipsis.
            lines.back() = FitToWidth(lines.back() + " …", columns - kLabelWidth);
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string label = i == 0 ? std::string(field.name) + ":" : "";
            // Continuation rows get ten spaces in place of the label, so the text stays in one
            // column.
            label.resize(kLabelWidth, ' ');
            rows.push_back(FitToWidth(label + lines[i], columns));
        }
    }
    return rows;
}

std::vector<std::string> WrapToWidth(const std::string& text, int columns) {
    columns = std::max(columns, 2);  // room for one wide character
    // Starts with one row, so empty text yields a blank row and blank lines in a notice survive.
    std::vector<std::string> rows(1);
    int width = 0;
    ForEachCharacter(text, [&](std::string_view bytes, int cells) {
        // Breaks between characters, not words: "abcde" in 4 columns gives "abcd" and "e". Testing
        // width > 0 avoids an empty row before the first character, and marks of zero cells stay
        // on the row of the character they follow.
        if (width + cells > columns && width > 0) {
            rows.emplace_back();
            width = 0;
        }
        rows.back() += bytes;
        width += cells;
        return true;
    });
    return rows;
}

// Two wide characters count 4 cells, whatever their number of bytes.
int DisplayWidth(const std::string& text) {
    int width = 0;
    ForEachCharacter(text, [&](std::string_view, int cells) {
        width += cells;
        return true;
    });
    return width;
}

std::string FitToWidth(const std::string& text, int columns) {
    if (DisplayWidth(text) <= columns) return text;
    std::string fitted;
    int width = 0;
    // "abcdef" in 4 columns leaves room for 3 cells and becomes "abc…"; text that fits was
    // returned whole above.
    const int room = std::max(columns - 1, 0);  // one cell for the ellipsis
    ForEachCharacter(text, [&](std::string_view bytes, int cells) {
        // Stops at the first character that does not fit, so a wide one may leave a cell unused.
        if (width + cells > room) return false;
        fitted += bytes;
        width += cells;
        return true;
    });
    // With no columns there is no room even for the ellipsis.
    return columns > 0 ? fitted + "…" : fitted;
}

}  // namespace ostrin::player
