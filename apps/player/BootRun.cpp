/*
 * Drives one run of the boot from an end-of-frame callback. Each frame takes one reading of the
 * boot screen, passes its fields to the output, lets the flags or the typed letters press at most
 * one button, and then tests whether the run is over. Running game logic is tested before the
 * waiting bound; a boot that stopped early is only noted, and becomes the result when the bound
 * passes or q arrives. Once an outcome is recorded later frames do nothing, and Finish returns it
 * or, without one, reports that the boot quit.
 */
#include "BootRun.h"

#include <sstream>

#include "Boot/Booter.h"
#include "engine/app/Application.h"
#include "engine/code/CodeRuntime.h"
#include "engine/core/FrameLoop.h"
#include "engine/scene/GameObject.h"

namespace ostrin::player {
namespace {

// The answer a flag gives to a prompt: the key it presses, or none to ask.
std::optional<char> FlagKey(const Prompt& prompt, const PlayerOptions& options, std::string& flag) {
    Answer answer = Answer::Ask;
    switch (prompt.kind) {
        case PromptKind::MobileData:
            answer = options.mobileData;
            flag = answer == Answer::Yes ? "--mobile-data accept" : "--mobile-data decline";
            break;
        case PromptKind::AppUpdateNotice:
        case PromptKind::ResourceNotice:
            answer = options.notice;
            flag = answer == Answer::Yes ? "--notice confirm" : "--notice cancel";
            break;
        case PromptKind::Privacy:
            answer = options.privacy;
            flag = answer == Answer::Yes ? "--privacy agree" : "--privacy refuse";
            break;
        case PromptKind::StoreUpdate:
            // Only a refusal can be given in advance here. Its key is 'c', the one choice
            // ReadBootScreen offers for this prompt; any other setting leaves the question to the
            // user.
            if (options.storeUpdate == Answer::No) {
                flag = "--store-update cancel";
                return 'c';
            }
            return std::nullopt;
    }
    // With Ask, flag already holds the refusing text, so a caller may use flag only when a key
    // comes back.
    if (answer == Answer::Ask) return std::nullopt;
    return answer == Answer::Yes ? 'y' : 'n';
}

// The first button's address tells apart two showings of one kind that have different buttons. It
// is only compared, never dereferenced, so it may outlast the button.
std::pair<PromptKind, const void*> Identity(const Prompt& prompt) {
    const void* button = prompt.choices.empty() ? nullptr : prompt.choices.front().button.get();
    return {prompt.kind, button};
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

BootRun::BootRun(const PlayerOptions& options, ScreenOutput& output, AnswerInput& input, Clock::time_point started)
    : options_(options),
      output_(output),
      input_(input),
      started_(started),
      frames_({{engine::FrameOrder::EndOfFrame, [this] { Frame(); }}}) {
    gameLogicListener_ = engine::Application::gameLogicRunning().AddListener([this] { gameLogicRunning_ = true; });
    // Keeps the first line only, so that a stack trace does not flood the end message: "a\nb" is
    // kept as "a". Without a newline find gives npos and substr takes the whole text.
    errorHook_ = engine::Log::AddMessageHook([this](const std::string& text, const std::string&, engine::LogType type) {
        if (type == engine::LogType::Error || type == engine::LogType::Exception) lastError_ = text.substr(0, text.find('\n'));
    });
    // Attached last, so that both listeners are in place before the first Frame.
    frames_.Attach();
}

BootRun::~BootRun() {
    // Both callbacks capture this, so they must be gone before the object is.
    engine::Log::RemoveMessageHook(errorHook_);
    engine::Application::gameLogicRunning().RemoveListener(gameLogicListener_);
}

void BootRun::Frame() {
    if (outcome_) return;
    const BootScreen screen = ReadBootScreen();
    if (!firstScreen_ && screen.windowShown) firstScreen_ = Clock::now() - started_;
    // The status reads as empty while its label is hidden; keeping the last text lets the end
    // messages still name it.
    if (!screen.fields.status.empty()) lastStatus_ = screen.fields.status;
    output_.Show(screen.fields);
    Answer(screen);
    // A q in Answer may just have ended the run; going on could replace that outcome with another.
    if (outcome_) return;

    if (gameLogicRunning_) {
        output_.Say("game logic: running");
        End(kGameLogicRuns, "");
        return;
    }
    // Runs before the bound is tested, so a boot found ended in the very frame the bound passes is
    // reported as ended early, not as a passed wait.
    CheckBootEnded(screen);
    const double waited = std::chrono::duration<double>(Clock::now() - started_).count();
    if (waited >= options_.waitSeconds) {
        if (earlyEnd_) {
            End(kBootEndedEarly, *earlyEnd_);
        } else {
            std::ostringstream bound;
            bound << options_.waitSeconds;
            End(kWaitPassed, "--wait " + bound.str() + " s passed before the game logic ran (" + Where(screen) + ")");
        }
    }
}

void BootRun::Answer(const BootScreen& screen) {
    // q acts as soon as it is read, even when letters before it still wait for a prompt.
    for (char letter : input_.Poll()) {
        if (letter == 'q') {
            // After an early end the boot has already stopped; q only closes its screen.
            if (earlyEnd_) End(kBootEndedEarly, *earlyEnd_);
            else End(kBootQuit, "quit by the user (q) in " + Where(screen));
            return;
        }
        pending_.push_back(letter);
    }

    // Forget the prompts that no longer show: a prompt shown again is a new question.
    std::set<std::pair<PromptKind, const void*>> showing;
    for (const auto& prompt : screen.prompts) showing.insert(Identity(prompt));
    std::erase_if(answered_, [&](const auto& identity) { return !showing.contains(identity); });

    // One press a frame: a press runs the boot's own code, which may close or hide the
    // other prompts; the next frame reads them afresh.
    bool asked = false;  // the first prompt the flags leave open takes the keys
    for (const auto& prompt : screen.prompts) {
        if (answered_.contains(Identity(prompt))) continue;
        std::string flag;
        if (auto key = FlagKey(prompt, options_, flag)) {
            // When the window lacks the flag's button nothing was pressed, so the loop may still
            // go on to the next prompt in this frame.
            if (PressOnce(prompt, *key, flag)) return;
            continue;
        }
        // Later open prompts get no keys, but the loop runs on because a flag may answer one of
        // them.
        if (asked) continue;
        asked = true;
        // Example: with "xy" waiting and a prompt that offers y and n, the terminal drops x and
        // presses y, while piped input stops at x and keeps both letters.
        while (!pending_.empty()) {
            const char letter = pending_.front();
            if (prompt.Choice(letter)) {
                pending_.pop_front();
                PressOnce(prompt, letter, input_.fromTerminal() ? "key" : "standard input");
                return;
            }
            if (!input_.fromTerminal()) break;  // a line given in advance waits for its prompt
            pending_.pop_front();               // a key that answers nothing on show
        }
    }
    // Keys typed while no question is open are dropped, or they would answer a prompt that appears
    // later.
    if (input_.fromTerminal() && !asked) pending_.clear();
}

bool BootRun::PressOnce(const Prompt& prompt, char key, const std::string& by) {
    // Marked before the choice is looked up, so a flag without a matching button is not tried
    // again in each frame of this showing.
    answered_.insert(Identity(prompt));
    const PromptChoice* choice = prompt.Choice(key);
    if (!choice) return false;  // the window shows no such button (the resource notice cannot be cancelled)
    // Recorded before the press, because the press may quit the application and Finish then names
    // this answer.
    lastAnswer_ = Quoted(choice->caption) + " on the " + Describe(prompt.kind);
    output_.Say("answer: " + lastAnswer_ + " (" + by + ")");
    prompt.Press(key);
    return true;
}

void BootRun::CheckBootEnded(const BootScreen& screen) {
    if (earlyEnd_) return;
    const auto* driver = Ostrin::RunTime::Boot::Booter::instance();
    // Before the first counted frame a count of zero proves nothing, so it is not taken as an end.
    // After that, a missing driver counts as ended, too.
    const bool routineEnded = engine::FrameLoop::Current().frameCount() > 0 && (!driver || driver->RunningCount() == 0);
    // A "logicroot" object means the handover has begun; the run then waits for the game logic's
    // own signal.
    if (!routineEnded || engine::GameObject::Find("logicroot")) return;
    earlyEnd_ = "the boot ended early, without handing over to the game logic, in " + Where(screen);
    std::ostringstream bound;
    bound << options_.waitSeconds;
    output_.Say("boot: ended early in " + Where(screen) + "; the boot screen stays until --wait (" + bound.str() +
                " s from the start) or q");
}

// The step the boot has reached, with the last status text and error.
std::string BootRun::Where(const BootScreen& screen) const {
    std::string step;
    // An empty phase counts as the opening. The later tests go from the furthest marker back, and
    // each names the step that follows its marker: with the library loaded but no scene root yet,
    // the answer is "the scene root".
    if (!screen.fields.phase.starts_with("Version")) {
        step = "the opening";
    } else if (engine::GameObject::Find("logicroot")) {
        step = "the game logic's start";
    } else if (engine::GameObject::Find(Ostrin::RunTime::Boot::Booter::SceneRootResourceName)) {
        step = "the logic root";
    } else if (engine::CodeRuntime::FindLibrary("Assembly-CSharp")) {
        step = "the scene root";
    } else {
        step = "the update check";
    }
    std::string facts;
    if (!lastStatus_.empty()) facts = "last status " + Quoted(lastStatus_);
    if (!lastError_.empty()) facts += (facts.empty() ? "" : "; ") + std::string("last error ") + Quoted(lastError_);
    return facts.empty() ? step : step + " (" + facts + ")";
}

void BootRun::End(int code, std::string message) {
    outcome_ = Outcome{code, std::move(message)};
    engine::FrameLoop::Current().Quit(code);
}

Outcome BootRun::Finish() const {
    // No outcome means that something other than End stopped the loop; the last answer given is
    // the likeliest cause to name, and the last status stands in when there was none.
    if (outcome_) return *outcome_;
    if (!lastAnswer_.empty()) return {kBootQuit, "the boot quit the application after " + lastAnswer_};
    return {kBootQuit, "the boot quit the application" + (lastStatus_.empty() ? "" : ", last status " + Quoted(lastStatus_))};
}

}  // namespace ostrin::player
