// ostrin-player: runs the engine's frame loop in real time, with the UI shown as text.
#include <iostream>

#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/RunOnWorker.h"
#include "engine/core/Task.h"
#include "engine/core/Wait.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Ref.h"
#include "engine/scene/SceneManager.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RichTextLabel.h"
#include "engine/ui/Slider.h"
#include "engine/ui/TextView.h"

namespace {

// Fills a progress bar over a few seconds, then ends the loop. It follows the engine's
// coroutine rules: the routine runs on this component (it stops when the component goes),
// it holds weak handles across its waits, and its worker job owns what it works on.
class DemoProgress : public engine::Component {
protected:
    void Start() override { StartRoutine(Run()); }

private:
    engine::Task<void> Run() {
        engine::Ref<engine::Slider> bar = GetComponent<engine::Slider>();
        engine::Ref<engine::RichTextLabel> label =
            gameObject().transform().Find("Status")->gameObject().GetComponent<engine::RichTextLabel>();
        // Work off the main thread; its log line reaches the hooks on the main thread.
        auto counting = engine::RunOnWorker([] {
            engine::Log::Info("demo: counted the steps on a worker thread");
            return 6;
        });
        const int steps = co_await counting;
        for (int step = 0; step <= steps; ++step) {
            if (!bar || !label) co_return;  // destroyed while this routine waited
            bar->SetValue(float(step) / steps);
            label->SetText("Running the engine demo: " + std::to_string(step * 100 / steps) + "%");
            co_await engine::Delay(0.5);
        }
        engine::FrameLoop::Current().Quit(0);
    }
};

void BuildDemoScene() {
    auto& canvas = engine::GameObject::Create("Canvas");
    canvas.AddComponent<engine::Canvas>();
    auto& bar = engine::GameObject::Create("Progress", &canvas.transform());
    bar.AddComponent<engine::Slider>();
    auto& status = engine::GameObject::Create("Status", &bar.transform());
    status.AddComponent<engine::RichTextLabel>();
    bar.AddComponent<DemoProgress>();
}

}  // namespace

int main() {
    engine::UnhandledExceptions::InstallTerminateHook();
    engine::FrameLoop loop(engine::FrameLoop::ClockMode::RealTime);
    engine::Log::Info("demo: the boot does not run end to end yet; showing a small scene for 3 s");
    engine::TextView view(std::cout);
    engine::SceneManager::LoadScene("Demo", BuildDemoScene);
    return loop.Run(60);
}
