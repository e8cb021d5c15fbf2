#include "ScreenOutput.h"

namespace ostrin::player {
namespace {

constexpr const char* kClearLine = "\x1b[2K";
constexpr const char* kClearBelow = "\x1b[J";

}  // namespace

void LinesScreen::Show(const ScreenFields& fields) {
    const auto lines = ChangedFieldLines(shown_, fields);
    shown_ = fields;
    if (lines.empty()) return;
    for (const auto& line : lines) out_ << line << '\n';
    out_.flush();
}

void LinesScreen::Say(const std::string& line) { out_ << line << std::endl; }
void LinesScreen::Log(const std::string& line) { err_ << line << std::endl; }

void LiveScreen::Show(const ScreenFields& fields) {
    if (shown_ && fields == fields_ && columns_() == width_) return;
    fields_ = fields;
    shown_ = true;
    Draw();
}

void LiveScreen::Say(const std::string& line) { Above(out_, line); }

void LiveScreen::Log(const std::string& line) {
    if (!logsShareTheTerminal_) {
        err_ << line << std::endl;
        return;
    }
    Above(err_, line);
}

void LiveScreen::Above(std::ostream& stream, const std::string& line) {
    Erase();
    out_.flush();
    stream << line << '\n';
    stream.flush();
    drawn_.clear();
    if (shown_) Draw();
}

// Moves to the first row of the screen drawn last and rewrites every row, clearing what
// the last drawing left below.
void LiveScreen::Draw() {
    width_ = columns_();
    // One cell short of the width, so that no row wraps (or leaves the cursor at the edge).
    const auto rows = LiveRows(fields_, width_ - 1);
    if (!drawn_.empty()) out_ << "\r\x1b[" << drawn_.size() << 'A';
    for (const auto& row : rows) out_ << kClearLine << row << '\n';
    out_ << kClearBelow << std::flush;
    drawn_ = rows;
}

void LiveScreen::Erase() {
    if (drawn_.empty()) return;
    out_ << "\r\x1b[" << drawn_.size() << 'A' << kClearBelow;
}

}  // namespace ostrin::player
