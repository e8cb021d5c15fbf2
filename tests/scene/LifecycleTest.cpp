/*
 * Fixes the order in which components wake, start, update and end, as seen through the recorded
 * calls and update counters. A component wakes when it is added, starts in the first frame in
 * which it is active, and updates from then on. The frame loop drives all of this by hand, one
 * step at a time, and also bounds the life of the scene: resetting the loop ends every object in
 * it.
 */
#include "engine/core/Wait.h"
#include "engine/scene/GameObject.h"
#include "SceneTestSupport.h"

using namespace engine;
using scenetest::Calls;
using scenetest::Recorder;
using scenetest::SceneTest;

namespace {

TEST_F(SceneTest, ComponentsWakeAtOnceStartBeforeTheirFirstUpdateAndUpdateOncePerFrame) {
    GameObject& a = GameObject::Create("a");
    a.AddComponent<Recorder>();
    GameObject& b = GameObject::Create("b");
    b.AddComponent<Recorder>();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"a:Awake", "b:Awake"}));

    loop->StepFrames(2);
    // Both components start before either one updates, so an Update may rely on what another
    // component's Start has set up.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"a:Awake", "b:Awake", "a:Start", "b:Start", "a:Update", "b:Update",
                                                 "a:Update", "b:Update"}));
}

TEST_F(SceneTest, InactiveObjectsNeitherStartNorUpdateUntilActivated) {
    GameObject& parent = GameObject::Create("parent");
    GameObject& child = GameObject::Create("child", &parent.transform());
    auto& recorder = child.AddComponent<Recorder>();
    parent.SetActive(false);
    loop->StepFrames(3);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"child:Awake"}));

    parent.SetActive(true);
    loop->StepFrames(2);
    // Three frames passed while the parent was inactive, yet only the two after its activation
    // count; nothing is made up for later.
    EXPECT_EQ(recorder.updates, 2);
    EXPECT_EQ(Calls()[1], "child:Start");
}

TEST_F(SceneTest, AComponentAddedDuringAnUpdateStartsInTheNextFrame) {
    struct Spawner : Component {
        void Update() override {
            // Spawns once only; a second spawn would replace the pointer and the counts below
            // would belong to another component.
            if (!spawned) spawned = &GameObject::Create("spawned").AddComponent<Recorder>();
        }
        Recorder* spawned = nullptr;
    };
    auto& spawner = GameObject::Create("spawner").AddComponent<Spawner>();
    loop->Step(1.0 / 60);
    ASSERT_NE(spawner.spawned, nullptr);
    // The new Recorder is awake but sits out the rest of the frame that created it.
    EXPECT_EQ(spawner.spawned->updates, 0);
    loop->Step(1.0 / 60);
    EXPECT_EQ(spawner.spawned->updates, 1);
}

TEST_F(SceneTest, AFailingUpdateIsLoggedAndTheOthersStillRun) {
    struct Failing : Component {
        void Update() override { throw std::runtime_error("update broke"); }
    };
    GameObject::Create("bad").AddComponent<Failing>();
    auto& good = GameObject::Create("good").AddComponent<Recorder>();
    loop->StepFrames(2);
    EXPECT_EQ(good.updates, 2);
    // One entry for each of the two frames: a throwing component is not switched off but called
    // again in the next frame.
    EXPECT_EQ(log.Count(LogType::Exception, "update broke"), 2u);
}

TEST_F(SceneTest, RoutinesRunOnTheirComponentAndStopWithIt) {
    int ticks = 0;
    struct Ticker : Component {
        // The counter comes in as a reference because a local struct cannot use the test's local
        // variables. The suspended coroutine holds on to that reference, so the counter must
        // outlive the routine.
        Task<void> Tick(int& ticks) {
            for (;;) {
                co_await NextFrame();
                ++ticks;
            }
        }
    };
    GameObject& object = GameObject::Create("ticker");
    auto& ticker = object.AddComponent<Ticker>();
    ticker.StartRoutine(ticker.Tick(ticks));
    loop->StepFrames(3);
    EXPECT_EQ(ticks, 3);

    Object::DestroyImmediate(&object);
    loop->StepFrames(3);
    // The loop inside the routine never ends by itself; the unchanged count shows that destroying
    // the object stopped it.
    EXPECT_EQ(ticks, 3);
}

TEST_F(SceneTest, TheSceneEndsWithItsFrameLoopAndWorksOnTheNextOne) {
    GameObject& old = GameObject::Create("old");
    Ref<Recorder> recorder = &old.AddComponent<Recorder>();
    Object::DontDestroyOnLoad(&old);  // kept across loads, but not beyond its loop
    loop->Step(1.0 / 60);

    loop.reset();
    EXPECT_FALSE(recorder);
    EXPECT_EQ(Calls().back(), "old:OnDestroy");

    // A new loop starts with an empty scene, and components added to it update as usual.
    loop = std::make_unique<FrameLoop>(FrameLoop::ClockMode::Manual);
    EXPECT_EQ(GameObject::Find("old"), nullptr);
    auto& fresh = GameObject::Create("fresh").AddComponent<Recorder>();
    loop->StepFrames(2);
    EXPECT_EQ(fresh.updates, 2);
}

}  // namespace
