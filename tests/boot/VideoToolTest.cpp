/*
 * Plays small fixture clips through a VideoTool on a loop that advances frame by frame, and checks
 * what reaches the texture, the audio source and the callbacks. PlayOnRT sets the player up and
 * returns; the prepared callback and the playing state come with later frames, so tests check
 * before stepping and again after. The callbacks write to counters in the fixture, which a test
 * sets back to zero by hand where a later play is to be counted afresh. Texture reuse is judged by
 * pointer equality and by differences in the pooled count.
 */
#include "Boot/VideoTool.h"

#include <algorithm>
#include <span>

#include "engine/video/RenderTexture.h"
#include "support/VideoTest.h"

using namespace engine;
using Ostrin::RunTime::Boot::VideoTool;

namespace {

// Members initialise in declaration order, so object must stay declared above tool, which is added
// to it. Both are references to what the engine created; the fixture deletes neither.
class VideoToolTest : public ostrin::test::VideoTest {
protected:
    VideoToolTest() : object(GameObject::Create("rt")), tool(object.AddComponent<VideoTool>()) {}

    // The boot window's call, with callbacks that count.
    std::shared_ptr<RenderTexture> Play(const std::string& clipName, bool isLoop = false, float playDuration = 1,
                                        float volume = 1) {
        // The 1920x1080 passed here does not size the texture in the clip form: a 64x48 clip still
        // gets a 64x48 texture.
        return tool.PlayOnRT(Clip(clipName), isLoop, 1920, 1080, playDuration, 1, 1, PreparedCB(), CompleteCB(),
                             volume);
    }
    // Records the state at the moment of the call, since later frames would draw into the texture
    // anyway. Without a target the span is empty, any_of answers false, and drawnAtPrepared stays
    // false instead of a null pointer being read.
    VideoTool::PreparedCallback PreparedCB() {
        return [this](VideoPlayer* player) {
            ++prepared;
            targetAtPrepared = player->targetTexture;
            const auto pixels = targetAtPrepared ? targetAtPrepared->pixels() : std::span<const std::uint8_t>();
            drawnAtPrepared = std::any_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b != 0; });
        };
    }
    VideoTool::CompleteCallback CompleteCB() {
        return [this] { ++completed; };
    }

    GameObject& object;
    VideoTool& tool;
    int prepared = 0;
    int completed = 0;
    std::shared_ptr<RenderTexture> targetAtPrepared;
    bool drawnAtPrepared = false;
};

TEST_F(VideoToolTest, TheClipFormDrawsIntoATextureOfTheClipsSizeAndReportsTheFirstFrameOnce) {
    ASSERT_TRUE(tool.aud);  // added at creation
    auto texture = Play("one_track_64x48");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width(), 64);
    EXPECT_EQ(texture->height(), 48);
    ASSERT_TRUE(tool.vdo);
    EXPECT_EQ(tool.vdo->targetTexture, texture);
    // Preparation finishes on a frame of the loop, so nothing plays until the first Step.
    EXPECT_FALSE(tool.isPlaying);
    EXPECT_EQ(tool.vdo->aspectRatio, VideoAspectRatio::FitHorizontally);
    EXPECT_TRUE(tool.vdo->waitForFirstFrame);
    EXPECT_FALSE(tool.vdo->playOnAwake);

    loop->Step(1.0 / 60);
    EXPECT_TRUE(tool.isPlaying);
    // The timer holds real time since startup as a float; the double is narrowed the same way
    // before comparing.
    EXPECT_FLOAT_EQ(tool.timer, float(loop->realtimeSinceStartup()));
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(targetAtPrepared, texture);
    EXPECT_TRUE(drawnAtPrepared);  // the first picture is in the texture
    // Frame-ready events stay on after the first; preparedCB does not run again.
    EXPECT_TRUE(tool.vdo->sendFrameReadyEvents);
    ASSERT_TRUE(Until([&] { return completed > 0; }));
    EXPECT_EQ(prepared, 1);
    // One second more of frames would show a second completion if the end were reported again.
    loop->StepFrames(60);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(tool.vdo->prepareCompleted.ListenerCount(), 1u);
}

TEST_F(VideoToolTest, TheTextureIsKeptForASameSizeClipAndReplacedForAnotherSize) {
    auto first = Play("one_track_64x48");
    loop->StepFrames(3);
    // The pool is shared by all tests in the process, so its count is compared with this earlier
    // value and not with a fixed number.
    const std::size_t pooled = RenderTexture::pooledCount();
    EXPECT_EQ(Play("silent_64x48"), first);
    EXPECT_EQ(RenderTexture::pooledCount(), pooled);

    // The first clip has already counted one. The second was replaced before a frame could prepare
    // it, so after this reset the count of 1 below belongs to the third clip.
    prepared = 0;
    auto other = Play("three_tracks_32x24");
    EXPECT_NE(other, first);
    EXPECT_EQ(other->width(), 32);
    EXPECT_EQ(RenderTexture::pooledCount(), pooled + 1);  // the old one went back
    EXPECT_EQ(tool.vdo->targetTexture, other);
    // However often it plays, each handler listens once.
    EXPECT_EQ(tool.vdo->prepareCompleted.ListenerCount(), 1u);
    EXPECT_EQ(tool.vdo->loopPointReached.ListenerCount(), 1u);
    EXPECT_EQ(tool.vdo->errorReceived.ListenerCount(), 1u);
    ASSERT_TRUE(Until([&] { return prepared == 1; }));
    EXPECT_EQ(targetAtPrepared, other);
}

TEST_F(VideoToolTest, LoopModeCompletesOnEveryFrameAfterTheDurationAndNeverAtTheLoopPoint) {
    loop->SetTimeScale(0.25);  // the duration is counted in real time
    Play("silent_64x48", true, 1.5f);
    // The first step prepares the clip and sets the timer, so the frames counted below start from
    // the moment of playing.
    loop->Step(0.1);
    ASSERT_TRUE(tool.isPlaying);
    int loopPoints = 0;
    // Added beside the tool's own listener, this one shows that the loop point is really reached
    // while the tool stays quiet about it.
    tool.vdo->loopPointReached.AddListener([&](VideoPlayer*) { ++loopPoints; });
    const float started = tool.timer;
    std::vector<int> completedAt;
    // Thirty steps of 0.1 s are 3 s of real time but 0.75 s of scaled time. Were the duration of
    // 1.5 s counted in scaled time, it would never pass within this loop.
    for (int frame = 0; frame < 30; ++frame) {
        const int before = completed;
        loop->Step(0.1);
        if (completed > before) {
            EXPECT_EQ(completed, before + 1);
            completedAt.push_back(frame);
        }
        // The comparison is strict. Frame 14 ends about 1.5 s after the start and does not
        // complete; frame 15 ends at about 1.6 s and does, which leaves frames 15 to 29, fifteen
        // in all.
        EXPECT_EQ(completed > 0, float(loop->realtimeSinceStartup()) - started > 1.5f) << frame;
    }
    // 1.5 s after the start, the check passes on every one of the last 15 frames; the
    // clip (1 s) looped twice without completing.
    EXPECT_EQ(completedAt.front(), 15);
    EXPECT_EQ(completedAt.size(), 15u);
    EXPECT_EQ(loopPoints, 2);
    EXPECT_TRUE(tool.vdo->isPlaying());
}

TEST_F(VideoToolTest, EveryAudioTrackGoesToTheOneAudioSourceAndASilentClipLeavesItAlone) {
    AudioSource* source = tool.aud;
    // Set away from 0 so that the reset made by PlayOnRT can be seen.
    source->spatialBlend = 1;
    Play("three_tracks_32x24", false, 1, 0.5f);
    EXPECT_EQ(tool.aud.get(), source);
    EXPECT_FALSE(source->playOnAwake);
    EXPECT_EQ(source->spatialBlend, 0);
    EXPECT_EQ(source->volume, 0.5f);
    for (std::uint16_t track = 0; track < 3; ++track) {
        EXPECT_TRUE(tool.vdo->IsAudioTrackEnabled(track));
        EXPECT_EQ(tool.vdo->GetTargetAudioSource(track), source);
    }
    loop->Step(1.0 / 60);
    EXPECT_EQ(source->videoTracks(), (std::vector<std::string>{"three_tracks_32x24 track 0", "three_tracks_32x24 track 1",
                                                               "three_tracks_32x24 track 2"}));

    // A fresh tool on an object of its own plays a clip without audio.
    GameObject& other = GameObject::Create("silent");
    VideoTool& silentTool = other.AddComponent<VideoTool>();
    AudioSource* untouched = silentTool.aud;
    silentTool.PlayOnRT(Clip("silent_64x48"), false, 1920, 1080, 1, 1, 1, nullptr, nullptr, 0.5f);
    EXPECT_FALSE(silentTool.vdo->IsAudioTrackEnabled(0));
    EXPECT_FALSE(silentTool.vdo->GetTargetAudioSource(0));
    // The 0.5 passed above is not applied: volume and playOnAwake are changed when there is a
    // track to route.
    EXPECT_EQ(untouched->volume, 1);
    EXPECT_TRUE(untouched->playOnAwake);
    loop->Step(1.0 / 60);
    ASSERT_TRUE(silentTool.isPlaying);
    // Only BeginPlay's stop reached it: no track was routed or started.
    EXPECT_EQ(untouched->history(), std::vector<std::string>{"stop"});
}

TEST_F(VideoToolTest, APlaybackErrorCompletesLikeTheEnd) {
    struct Case {
        const char* what;
        std::function<void()> play;
    } cases[] = {
        {"clip whose file is gone",
         [&] { tool.PlayOnRT(VanishedClip(), false, 1920, 1080, 1, 1, 1, PreparedCB(), CompleteCB(), 1); }},
        {"address that does not open",
         [&] { tool.PlayOnRT("/nonexistent/video.mp4", false, 1920, 1080, 1, 1, 1, PreparedCB(), CompleteCB(), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted per case, while prepared runs on over both cases and is checked once at the end.
        completed = 0;
        c.play();
        loop->StepFrames(3);
        EXPECT_EQ(completed, 1);
        EXPECT_FALSE(tool.isPlaying);
        // Drops the failed player, so the next case starts with a new one.
        tool.OnRelease();
    }
    EXPECT_EQ(prepared, 0);
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(VideoToolTest, TheAddressFormMakesItsTextureAtPrepareWithTheVideosSize) {
    // Gives the tool a texture first, to show that the address form lets go of it at once and
    // returns null, as the video's size is not known before prepare.
    auto clipTexture = Play("one_track_64x48");
    const auto address = (fixtures() / "three_tracks_32x24.mp4").string();
    EXPECT_EQ(tool.PlayOnRT(address, false, 1920, 1080, 1, 1, 1, PreparedCB(), CompleteCB(), 1), nullptr);
    EXPECT_EQ(tool.url, address);
    EXPECT_FALSE(tool.rt);
    EXPECT_FALSE(tool.vdo->targetTexture);
    // The clip form leaves this false.
    EXPECT_TRUE(tool.vdo->playOnAwake);
    loop->Step(1.0 / 60);
    ASSERT_EQ(prepared, 1);
    ASSERT_TRUE(targetAtPrepared);
    EXPECT_EQ(targetAtPrepared, tool.rt);
    EXPECT_EQ(targetAtPrepared->width(), 32);
    EXPECT_EQ(targetAtPrepared->height(), 24);
    // Without a clip, one track is routed.
    EXPECT_EQ(tool.vdo->GetTargetAudioSource(0), tool.aud.get());
}

TEST_F(VideoToolTest, ReleaseStopsEverythingAndNoCallbackFollows) {
    // In loop mode a passed duration completes on frame after frame, so a check that outlived the
    // release would raise the count during the 120 frames below.
    auto texture = Play("one_track_64x48", true, 0.2f);
    loop->StepFrames(5);
    ASSERT_TRUE(tool.isPlaying);
    ASSERT_FALSE(tool.aud->videoTracks().empty());
    const std::size_t pooled = RenderTexture::pooledCount();
    // A Ref turns empty when its object is destroyed, which tells a destroyed player from one the
    // tool merely forgot.
    Ref<VideoPlayer> player = tool.vdo;

    tool.OnRelease();
    EXPECT_FALSE(tool.vdo);
    EXPECT_FALSE(tool.rt);
    EXPECT_FALSE(tool.isPlaying);
    EXPECT_FALSE(player);
    EXPECT_EQ(RenderTexture::pooledCount(), pooled + 1);
    ASSERT_TRUE(tool.aud);
    EXPECT_FALSE(tool.aud->isPlaying());
    // Taken after the release, because completions before it are allowed.
    const int completedBefore = completed;
    loop->StepFrames(120);
    EXPECT_EQ(completed, completedBefore);
    EXPECT_EQ(prepared, 1);

    // Playing again adds a new player and takes the pooled texture back.
    EXPECT_EQ(Play("one_track_64x48"), texture);
    EXPECT_TRUE(tool.vdo);
    EXPECT_NE(tool.vdo.get(), nullptr);
}

TEST_F(VideoToolTest, ReleaseFromTheCompletionCallbackAndDestructionMidPlaybackAreSafe) {
    tool.PlayOnRT(Clip("one_track_64x48"), false, 1920, 1080, 1, 1, 4, nullptr, [this] {
        ++completed;
        // The release destroys the player while the player's own event is still being handled; the
        // ten frames afterwards would show a second completion.
        tool.OnRelease();
    }, 1);
    ASSERT_TRUE(Until([&] { return completed > 0; }));
    loop->StepFrames(10);
    EXPECT_EQ(completed, 1);

    // Destroys the object before any frame, right after the first one, and some frames into
    // playback. The callbacks are set, and five more frames run so that leftover work gets its
    // chance to touch the destroyed tool.
    for (int framesBefore : {0, 1, 4}) {
        GameObject& doomed = GameObject::Create("doomed");
        doomed.AddComponent<VideoTool>().PlayOnRT(Clip("one_track_64x48"), true, 1920, 1080, 0.1f, 1, 1, PreparedCB(),
                                                  CompleteCB(), 1);
        loop->StepFrames(framesBefore);
        Object::DestroyImmediate(&doomed);
        loop->StepFrames(5);
    }
}

}  // namespace
