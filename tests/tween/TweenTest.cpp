/*
 * Checks when tweens move their target, finish and release the coroutines that await them. The
 * frame loop is stepped by hand, so each expected end is an exact frame number: seconds times 60,
 * divided by the time scale. A helper coroutine writes the frame count once its await ends, and -1
 * means that it has not ended.
 */
#include "engine/core/RoutineHost.h"
#include "engine/scene/GameObject.h"
#include "engine/tween/Tween.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RawImage.h"
#include "support/EngineTest.h"

using namespace engine;
using ostrin::test::EngineTest;

namespace {

class TweenTest : public EngineTest {
protected:
    CanvasGroup& group = GameObject::Create("Logo").AddComponent<CanvasGroup>();

    // Awaits a tween and records the frame in which the await ended.
    static Task<void> AwaitTween(Tween tween, std::int64_t& endedAt) {
        // The tween is a by-value parameter and so lives in the coroutine's frame, but endedAt is
        // a reference: the caller's variable must outlive the routine.
        co_await tween;
        endedAt = Time::frameCount();
    }
};

TEST_F(TweenTest, AFadeReachesItsTargetAtTheRightFrameAndEndsItsAwaitThere) {
    group.SetAlpha(0);
    Tween fade = DOFade(group, 1, 0.5);  // 30 frames of 1/60 s
    std::int64_t endedAt = -1;
    RoutineHost host;
    host.StartRoutine(AwaitTween(fade, endedAt));

    // 15 frames are 0.25 s, half of the fade; the 14 after them stop one frame short of its end.
    loop->StepFrames(15);
    EXPECT_FLOAT_EQ(group.alpha(), DefaultEase(0.5f));  // halfway in time, three quarters of the way
    EXPECT_FLOAT_EQ(group.alpha(), 0.75f);
    loop->StepFrames(14);
    EXPECT_LT(group.alpha(), 1.0f);
    EXPECT_TRUE(fade.IsActive());
    EXPECT_EQ(endedAt, -1);

    loop->Step(1.0 / 60);
    EXPECT_EQ(group.alpha(), 1.0f);
    EXPECT_TRUE(fade.IsComplete());
    EXPECT_EQ(endedAt, 30);
}

TEST_F(TweenTest, AFadeGivenInSinglePrecisionEndsOnTheFrameThatReachesIt) {
    // 0.1f is a hair over 0.1 s: six frames of 1/60 s still reach it.
    Tween fade = DOFade(group, 1, 0.1f);
    std::int64_t endedAt = -1;
    RoutineHost host;
    host.StartRoutine(AwaitTween(fade, endedAt));
    // Five frames are about 0.083 s, still short of the duration.
    loop->StepFrames(5);
    EXPECT_TRUE(fade.IsActive());
    loop->Step(1.0 / 60);
    EXPECT_TRUE(fade.IsComplete());
    EXPECT_EQ(group.alpha(), 1.0f);
    EXPECT_EQ(endedAt, 6);
}

TEST_F(TweenTest, KillingEveryTweenOfATargetLeavesItsValueAndEndsTheAwaits) {
    auto& image = GameObject::Create("rt").AddComponent<RawImage>();
    image.color.a = 0;
    // Two tweens run on the group at once, and one on the image shows that a kill stays with its
    // target.
    Tween first = DOFade(group, 0, 1.0);
    Tween second = DOFade(group, 0.5f, 2.0);
    Tween other = DOFade(image, 1, 0.5);
    std::int64_t firstEnded = -1, secondEnded = -1;
    RoutineHost host;
    host.StartRoutine(AwaitTween(first, firstEnded));
    host.StartRoutine(AwaitTween(second, secondEnded));
    loop->StepFrames(10);
    const float reached = group.alpha();

    EXPECT_EQ(DOKill(group), 2);
    // No frame is stepped between the kill and these checks, so the awaits end inside DOKill,
    // still in frame 10. A killed tween is neither active nor complete.
    EXPECT_EQ(firstEnded, 10);
    EXPECT_EQ(secondEnded, 10);
    EXPECT_FALSE(first.IsActive() || first.IsComplete() || second.IsComplete());
    loop->StepFrames(60);
    EXPECT_EQ(group.alpha(), reached);
    EXPECT_EQ(image.color.a, 1.0f);  // another target's tween ran on
    EXPECT_TRUE(other.IsComplete());
    EXPECT_EQ(DOKill(group), 0);
}

TEST_F(TweenTest, TweensRunOnScaledTimeAndStopWhenTheirTargetIsDestroyed) {
    loop->SetTimeScale(0.5);
    Tween slow = DOFade(group, 0, 0.5);
    // At half speed 0.5 s of tween needs 1 s of frames: 59 frames give about 0.492 s and the 60th
    // reaches the end.
    loop->StepFrames(59);
    EXPECT_TRUE(slow.IsActive());
    loop->Step(1.0 / 60);
    EXPECT_TRUE(slow.IsComplete());

    Tween orphan = DOFade(group, 1, 1.0);
    std::int64_t endedAt = -1;
    RoutineHost host;
    host.StartRoutine(AwaitTween(orphan, endedAt));
    Object::DestroyImmediate(&group.gameObject());
    // The target went after frame 60, and one further step is enough to drop the tween and end its
    // await, hence 61.
    loop->Step(1.0 / 60);
    EXPECT_FALSE(orphan.IsActive());
    EXPECT_FALSE(orphan.IsComplete());
    EXPECT_EQ(endedAt, 61);
}

TEST_F(TweenTest, AStoppedAwaitIsNeverResumedAndAZeroDurationLandsAtOnce) {
    std::int64_t endedAt = -1;
    RoutineHost host;
    auto routine = host.StartRoutine(AwaitTween(DOFade(group, 0, 0.1), endedAt));
    host.StopRoutine(routine);  // its frame, with its wait on the tween, is gone
    // Ten frames outlast the six the fade needs: it finishes although nobody awaits it any more.
    loop->StepFrames(10);
    EXPECT_EQ(endedAt, -1);
    EXPECT_EQ(group.alpha(), 0.0f);

    Tween instant = DOFade(group, 0.25f, 0);
    EXPECT_EQ(group.alpha(), 0.25f);
    EXPECT_TRUE(instant.IsComplete());
    host.StartRoutine(AwaitTween(instant, endedAt));
    EXPECT_EQ(endedAt, 10);  // no frame spent waiting
}

}  // namespace
