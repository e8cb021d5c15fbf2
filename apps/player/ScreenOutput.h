#pragma once
// Where the boot screen goes: standard output, redrawn in place (live) or one line per
// change (lines); log lines go to standard error beside it.
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "BootScreen.h"

namespace ostrin::player {

class ScreenOutput {
public:
    virtual ~ScreenOutput() = default;
    // The screen as it is now; draws only what changed.
    virtual void Show(const ScreenFields& fields) = 0;
    // A line of the player's own on standard output ("game logic: running").
    virtual void Say(const std::string& line) = 0;
    // A log line on standard error.
    virtual void Log(const std::string& line) = 0;
};

// One line per changed field.
class LinesScreen : public ScreenOutput {
public:
    LinesScreen(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    void Show(const ScreenFields& fields) override;
    void Say(const std::string& line) override;
    void Log(const std::string& line) override;

private:
    std::ostream& out_;
    std::ostream& err_;
    ScreenFields shown_;
};

// The screen redrawn in place with ANSI cursor movement. When standard error is the same
// terminal, a log line is written above the screen, which is then drawn again below it.
class LiveScreen : public ScreenOutput {
public:
    // columns answers the terminal's width at each drawing.
    LiveScreen(std::ostream& out, std::ostream& err, bool logsShareTheTerminal, std::function<int()> columns)
        : out_(out), err_(err), logsShareTheTerminal_(logsShareTheTerminal), columns_(std::move(columns)) {}
    void Show(const ScreenFields& fields) override;
    void Say(const std::string& line) override;
    void Log(const std::string& line) override;

private:
    void Draw();
    void Erase();
    void Above(std::ostream& stream, const std::string& line);

    std::ostream& out_;
    std::ostream& err_;
    bool logsShareTheTerminal_;
    std::function<int()> columns_;
    int width_ = 0;  // of the last drawing
    ScreenFields fields_;
    std::vector<std::string> drawn_;  // rows on the terminal now, the cursor below them
    bool shown_ = false;
};

}  // namespace ostrin::player
