#pragma once
// One run of the boot scene in the player: each frame it shows the boot screen, answers
// the prompts (by the flags given in advance, or by the keys that arrive), and decides
// when the run is over and with which exit code.
#include <chrono>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "BootScreen.h"
#include "PlayerOptions.h"
#include "ScreenOutput.h"
#include "Terminal.h"
#include "engine/core/Event.h"
#include "engine/core/Log.h"
#include "engine/core/LoopService.h"

namespace ostrin::player {

// Exit codes of the player.
enum ExitCode : int {
    kGameLogicRuns = 0,
    kPlayerFailed = 1,
    kUsageError = 2,
    kBootEndedEarly = 3,
    kWaitPassed = 4,
    kBootQuit = 5,
};

struct Outcome {
    int code;
    std::string message;  // what happened and where; empty when the game logic runs
};

class BootRun {
public:
    using Clock = std::chrono::steady_clock;

    // Make it once the boot scene is loaded, with the frame loop current; started is when
    // the player started (the --wait bound counts from there).
    BootRun(const PlayerOptions& options, ScreenOutput& output, AnswerInput& input, Clock::time_point started);
    ~BootRun();
    BootRun(const BootRun&) = delete;
    BootRun& operator=(const BootRun&) = delete;

    // Once the frame loop has ended: the run's outcome, or, when something else ended the
    // loop (the boot quitting the application from a prompt), that.
    Outcome Finish() const;
    // Wall time from the player's start to the first frame that showed the boot window.
    std::optional<Clock::duration> timeToFirstScreen() const { return firstScreen_; }

private:
    void Frame();
    void Answer(const BootScreen& screen);
    // Answers the prompt with the key, once for this showing; false when it has no such
    // choice (nothing was pressed).
    bool PressOnce(const Prompt& prompt, char key, const std::string& by);
    void CheckBootEnded(const BootScreen& screen);
    void End(int code, std::string message);
    std::string Where(const BootScreen& screen) const;

    const PlayerOptions& options_;
    ScreenOutput& output_;
    AnswerInput& input_;
    Clock::time_point started_;

    std::optional<Outcome> outcome_;
    bool gameLogicRunning_ = false;
    std::optional<std::string> earlyEnd_;  // the step where the boot ended early
    std::optional<Clock::duration> firstScreen_;
    std::deque<char> pending_;  // letters read from a pipe, kept until a prompt takes them
    // Prompts answered while they still show, by kind and first button, so that one
    // showing is answered once.
    std::set<std::pair<PromptKind, const void*>> answered_;
    std::string lastAnswer_;
    std::string lastStatus_;
    std::string lastError_;

    engine::Event<>::ListenerId gameLogicListener_ = 0;
    engine::Log::HookId errorHook_ = 0;
    engine::LoopService frames_;
};

}  // namespace ostrin::player
