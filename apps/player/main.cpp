// ostrin-player: runs the boot scene on the real-time frame loop, shows the boot screen
// in the terminal and ends once the sample game logic reports that it runs (see --help
// for the exit codes).
#include <unistd.h>

#include <iostream>
#include <memory>

#include "BootRun.h"
#include "PlayerHost.h"
#include "PlayerOptions.h"
#include "ScreenOutput.h"
#include "Terminal.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"

namespace {

constexpr const char* kTool = "ostrin-player: ";

// Sends the engine's log to the screen's log side while it lives.
class LogToScreen {
public:
    // The hook holds a reference to the output, so the screen must outlive this object.
    explicit LogToScreen(ostrin::player::ScreenOutput& output)
        : id_(engine::Log::AddMessageHook([&output](const std::string& text, const std::string&, engine::LogType type) {
              std::string line = "[";
              line += engine::ToString(type);
              line += "] ";
              line += text;
              output.Log(line);
          })) {
        // The engine's own console output is off meanwhile, so log lines reach the terminal
        // through the screen, which can redraw around them.
        engine::Log::SetConsoleEnabled(false);
    }
    ~LogToScreen() {
        engine::Log::RemoveMessageHook(id_);
        engine::Log::SetConsoleEnabled(true);
    }
    // A copy would remove the same hook a second time.
    LogToScreen(const LogToScreen&) = delete;
    LogToScreen& operator=(const LogToScreen&) = delete;

private:
    engine::Log::HookId id_;
};

std::unique_ptr<ostrin::player::ScreenOutput> MakeScreen(ostrin::player::ScreenMode mode) {
    using namespace ostrin::player;
    const bool live = mode == ScreenMode::Live || (mode == ScreenMode::Auto && IsTerminal(STDOUT_FILENO));
    if (!live) return std::make_unique<LinesScreen>(std::cout, std::cerr);
    // When both streams are terminals they are taken to be the same one, and log lines go above
    // the drawing. With standard error sent to a file, they are written there without a redraw.
    return std::make_unique<LiveScreen>(std::cout, std::cerr, IsTerminal(STDOUT_FILENO) && IsTerminal(STDERR_FILENO),
                                        [] { return TerminalColumns(STDOUT_FILENO); });
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ostrin::player;
    // Taken before the options are parsed, so the time to the first screen includes parsing and
    // set-up.
    const auto started = BootRun::Clock::now();
    auto parsed = ParsePlayerOptions(argc, argv, BuildTreeDefaults());
    // The int alternative means the player stops here, after --help or a usage error.
    if (const int* exit = std::get_if<int>(&parsed)) return *exit;
    const PlayerOptions& options = std::get<PlayerOptions>(parsed);

    try {
        engine::UnhandledExceptions::InstallTerminateHook();
        // The order of these objects matters, as they are destroyed in reverse: the log hook goes
        // before the screen it writes to, and the terminal settings come back before the catch
        // block prints its message.
        auto screen = MakeScreen(options.screen);
        AnswerInput input;
        LogToScreen logs(*screen);
        // Must exist before LoadBootScene, which starts the asset system on the current loop.
        engine::FrameLoop loop(engine::FrameLoop::ClockMode::RealTime);
        PrepareHost(options);
        LoadBootScene();
        BootRun run(options, *screen, input, started);
        loop.Run(60);
        // Empty when no time was recorded, and then nothing is logged.
        if (auto first = run.timeToFirstScreen()) {
            engine::Log::Info("player: first boot screen " +
                              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(*first).count()) +
                              " ms after start");
        }
        const Outcome outcome = run.Finish();
        if (!outcome.message.empty()) std::cerr << kTool << outcome.message << std::endl;
        return outcome.code;
    } catch (const std::exception& e) {
        std::cerr << kTool << e.what() << std::endl;
        return kPlayerFailed;
    }
}
