/*
 * Plays short clips through VideoPlayer and checks its events, state, pixels and sound. MakePlayer
 * hooks a player's events to counters on the fixture; a test then changes settings, calls Play or
 * Prepare, and moves time on with Until or the loop's step calls. Preparation is not finished when
 * Play returns, so results are read after stepping. Players made in one test share the counters,
 * so expected values are totals for that test.
 */
#include <sstream>
#include <thread>

#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/TextView.h"
#include "engine/video/AudioSource.h"
#include "engine/video/RenderTexture.h"
#include "engine/video/VideoPlayer.h"
#include "loopback/LoopbackServer.h"
#include "support/VideoTest.h"
#include "engine/core/FileIo.h"

using namespace engine;

namespace {

class VideoPlayerTest : public ostrin::test::VideoTest {
protected:
    // A player of clip into a texture of its size, not started.
    VideoPlayer& MakePlayer(const std::string& clipName) {
        GameObject& object = GameObject::Create("video");
        VideoPlayer& player = object.AddComponent<VideoPlayer>();
        player.clip = Clip(clipName);
        // The texture takes its size from the clip, so the name passed in must be one that Clip
        // can find.
        player.targetTexture = RenderTexture::GetTemporary(player.clip->width(), player.clip->height());
        player.prepareCompleted.AddListener([this](VideoPlayer*) { ++prepared; });
        player.loopPointReached.AddListener([this](VideoPlayer*) { ++loopPoints; });
        player.errorReceived.AddListener([this](VideoPlayer*, const std::string& message) { errors.push_back(message); });
        return player;
    }
    // One non-zero byte in any channel is enough, so a black picture with opaque alpha still
    // counts as drawn.
    static bool Drawn(const RenderTexture& texture) {
        for (auto byte : texture.pixels()) {
            if (byte) return true;
        }
        return false;
    }

    int prepared = 0;
    int loopPoints = 0;
    std::vector<std::string> errors;
};

TEST_F(VideoPlayerTest, ClipsAreProbedFromTheBuiltInResources) {
    struct Case {
        const char* name;
        int width, height;
        std::uint16_t tracks;
    } cases[] = {{"one_track_64x48", 64, 48, 1}, {"silent_64x48", 64, 48, 0}, {"three_tracks_32x24", 32, 24, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clip = Clip(c.name);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->width(), c.width);
        EXPECT_EQ(clip->height(), c.height);
        EXPECT_NEAR(clip->length(), 1.0, 0.05);
        EXPECT_EQ(clip->audioTrackCount(), c.tracks);
    }
    // The demo's opening clip.
    auto logo = VideoClip::Open("logo", std::filesystem::path(OSTRIN_SOURCE_DIR) / "demo/resources/logo.mp4");
    ASSERT_TRUE(logo);
    EXPECT_NEAR(logo->length(), 3.0, 0.05);
    EXPECT_EQ(logo->audioTrackCount(), 1u);
    EXPECT_LT(logo->width(), 1920);

    // Two ways to fail: a file that exists but holds plain text, and a name with no clip behind
    // it. Both give an empty result and log one error naming the file or clip.
    std::filesystem::path notVideo = temp / "notes.mp4";
    engine::WriteFileBytes(notVideo, "not a video");
    EXPECT_FALSE(VideoClip::Open("notes", notVideo));
    EXPECT_FALSE(VideoClip::Load("absent"));
    EXPECT_EQ(log.Count(LogType::Error, "notes.mp4"), 1u);
    EXPECT_EQ(log.Count(LogType::Error, "'absent'"), 1u);
}

TEST_F(VideoPlayerTest, TemporaryTexturesAreReusedByKind) {
    auto a = RenderTexture::GetTemporary(8, 4);
    EXPECT_EQ(a->width(), 8);
    // Four bytes a pixel: 8 x 4 pixels take 128 bytes.
    EXPECT_EQ(a->pixels().size(), 8u * 4 * 4);
    RenderTexture::ReleaseTemporary(a);
    RenderTexture::ReleaseTemporary(a);  // given back once only
    // The free texture has the right size but was requested without the third argument, so it must
    // not be handed out here.
    auto other = RenderTexture::GetTemporary(8, 4, 24);
    EXPECT_NE(other, a);
    EXPECT_EQ(RenderTexture::GetTemporary(8, 4), a);
    // Had the second release put the texture in the pool twice, this request would get it as well
    // and two holders would draw into one texture.
    EXPECT_NE(RenderTexture::GetTemporary(8, 4), a);
}

TEST_F(VideoPlayerTest, PlaysToTheEndOnTheFrameClockWithItsEventsInOrder) {
    VideoPlayer& player = MakePlayer("one_track_64x48");
    player.playbackSpeed = 2;
    player.sendFrameReadyEvents = true;
    std::vector<std::int64_t> frames;
    player.frameReady.AddListener([&](VideoPlayer*, std::int64_t frame) { frames.push_back(frame); });
    player.Play();
    // Play starts the preparation itself but returns before it is done.
    EXPECT_FALSE(player.isPrepared());

    ASSERT_TRUE(Until([&] { return !frames.empty(); }));
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(player.width(), 64);
    EXPECT_EQ(player.audioTrackCount(), 1u);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(Drawn(*player.targetTexture));
    // Video time waits for the first picture, then runs at twice the frame clock.
    EXPECT_EQ(player.time(), 0);
    // Timing starts at the first picture, since the number of frames spent preparing is not part
    // of the playing time.
    const double firstShown = loop->unscaledTime();

    // Never more than a few pictures wait decoded.
    ASSERT_TRUE(Until([&] {
        // Checked each time the condition is evaluated, so the limit is tested throughout playback
        // and not just at the end.
        EXPECT_LE(player.framesBuffered(), VideoPlayer::kFramesAhead);
        return loopPoints > 0;
    }));
    // 1 s of video at speed 2: the end comes within a frame of 0.5 s after the first picture.
    EXPECT_NEAR(loop->unscaledTime() - firstShown, 0.5, 1.0 / 60 + 1e-9);
    EXPECT_FALSE(player.isPlaying());
    // Ten pictures in 1 s lie 0.1 s apart. At speed 2 one falls due every 0.05 s, three steps of
    // 1/60 s, so none is skipped and the numbers run from 0 to 9.
    EXPECT_EQ(frames.size(), 10u);
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], std::int64_t(i));
    // Further frames after the end must not raise the loop point again.
    loop->StepFrames(30);
    EXPECT_EQ(loopPoints, 1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(VideoPlayerTest, APreparedPlayerDecodesOnlyAFewPicturesAhead) {
    VideoPlayer& player = MakePlayer("one_track_64x48");
    player.Prepare();
    loop->StepFrames(30);
    EXPECT_EQ(prepared, 1);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.framesBuffered(), VideoPlayer::kFramesAhead);
    // -1 means that no picture has been shown; the first one is number 0.
    EXPECT_EQ(player.frame(), -1);
}

TEST_F(VideoPlayerTest, PlayingAgainAfterTheEndOrAnErrorOrWithAnotherClipStartsOver) {
    VideoPlayer& player = MakePlayer("one_track_64x48");
    player.playbackSpeed = 4;
    player.Play();
    ASSERT_TRUE(Until([&] { return loopPoints == 1; }));
    player.Play();
    ASSERT_TRUE(Until([&] { return loopPoints == 2; }));
    // Playing again after the end prepares afresh, so the second run adds a second
    // prepareCompleted.
    EXPECT_EQ(prepared, 2);

    // Prepared for one clip, then told to play another.
    player.Prepare();
    loop->Step(1.0 / 60);
    EXPECT_EQ(prepared, 3);
    player.clip = Clip("three_tracks_32x24");
    player.Play();
    ASSERT_TRUE(Until([&] { return player.isPlaying(); }));
    // The width belongs to the new clip: what was prepared for the 64-pixel one has been dropped.
    EXPECT_EQ(player.width(), 32);

    player.source = VideoSource::Url;
    player.url = "/nonexistent/clip.mp4";
    player.Play();
    ASSERT_TRUE(Until([&] { return !errors.empty(); }));
    // The clip field still holds the three-track clip, so switching the source back is enough to
    // recover.
    player.source = VideoSource::VideoClip;
    player.Play();
    ASSERT_TRUE(Until([&] { return player.isPlaying(); }));
    // Two full runs, the explicit Prepare, the changed clip and the recovery make five; the failed
    // address adds none.
    EXPECT_EQ(prepared, 5);
}

TEST_F(VideoPlayerTest, TheAspectRatioModeLaysThePictureIntoAWiderTarget) {
    struct Case {
        VideoAspectRatio mode;
        bool cornerCovered;  // the 64 x 48 picture in a 128 x 48 target
    } cases[] = {{VideoAspectRatio::NoScaling, false},      {VideoAspectRatio::FitVertically, false},
                 {VideoAspectRatio::FitInside, false},      {VideoAspectRatio::FitHorizontally, true},
                 {VideoAspectRatio::FitOutside, true},      {VideoAspectRatio::Stretch, true}};
    // The target is as high as the picture and twice as wide. At scale 1 the picture stays 64 wide
    // and, centred, leaves 32 empty columns on each side. Fitting the width needs scale 2, giving
    // 128 x 96, which covers the corners and overflows in height. Stretch scales the width alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        VideoPlayer& player = MakePlayer("silent_64x48");
        player.targetTexture = std::make_shared<RenderTexture>(RenderTexture::Descriptor{128, 48});
        player.aspectRatio = c.mode;
        player.Play();
        loop->Step(1.0 / 60);
        ASSERT_EQ(player.frame(), 0);
        // Alpha is the fourth byte of a pixel in rows of 128: (64, 24) is pixel 24 * 128 + 64 =
        // 3136, so byte 12547. It tells an untouched pixel from a black one.
        auto alpha = [&](int x, int y) { return player.targetTexture->pixels()[(std::size_t(y) * 128 + x) * 4 + 3]; };
        EXPECT_EQ(alpha(0, 0) != 0, c.cornerCovered);
        EXPECT_EQ(alpha(64, 24), 255);
    }
}

TEST_F(VideoPlayerTest, LoopingGoesOnPastEachLoopPoint) {
    VideoPlayer& player = MakePlayer("silent_64x48");
    player.isLooping = true;
    player.playbackSpeed = 4;
    player.Play();
    ASSERT_TRUE(Until([&] { return loopPoints >= 3; }));
    EXPECT_TRUE(player.isPlaying());
    // Time starts again with each pass; if it added up, it would be near 3 s by now.
    EXPECT_LT(player.time(), 1.0);
}

TEST_F(VideoPlayerTest, ErrorsArriveOnTheMainThreadAndStopThePlayer) {
    struct Case {
        const char* what;
        std::function<void(VideoPlayer&)> setUp;
        const char* fragment;
    } cases[] = {
        {"missing address", [](VideoPlayer& p) { p.source = VideoSource::Url, p.url = "/nonexistent/clip.mp4"; },
         "/nonexistent/clip.mp4"},
        {"no clip", [](VideoPlayer& p) { p.clip = nullptr; }, "has no clip"},
        {"file gone", [this](VideoPlayer& p) { p.clip = VanishedClip(); }, "vanishing.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The list is shared by the players of all three cases, so the previous case's message has
        // to go first.
        errors.clear();
        VideoPlayer& player = MakePlayer("one_track_64x48");
        // The source is spoilt after MakePlayer, because that helper needs a working clip to size
        // the texture.
        c.setUp(player);
        player.Play();
        ASSERT_TRUE(Until([&] { return !errors.empty(); }));
        EXPECT_NE(errors[0].find(c.fragment), std::string::npos) << errors[0];
        EXPECT_FALSE(player.isPlaying());
        // Ten more frames would bring out a repeated report of the same failure.
        loop->StepFrames(10);
        EXPECT_EQ(errors.size(), 1u);
    }
    EXPECT_EQ(prepared, 0);
}

TEST_F(VideoPlayerTest, EnabledTracksSoundInTheirSourcesWhilePlaying) {
    VideoPlayer& player = MakePlayer("three_tracks_32x24");
    auto& first = player.gameObject().AddComponent<AudioSource>();
    auto& second = GameObject::Create("speaker").AddComponent<AudioSource>();
    player.SetTargetAudioSource(0, &first);
    player.SetTargetAudioSource(1, &second);
    // Tracks 1 and 2 share one source, and track 1 is switched off below, so that source should
    // list track 2 alone.
    player.SetTargetAudioSource(2, &second);
    player.EnableAudioTrack(1, false);
    player.playbackSpeed = 4;
    player.Play();
    ASSERT_TRUE(Until([&] { return player.isPlaying(); }));
    EXPECT_EQ(first.videoTracks(), std::vector<std::string>{"three_tracks_32x24 track 0"});
    EXPECT_EQ(second.videoTracks(), std::vector<std::string>{"three_tracks_32x24 track 2"});
    EXPECT_TRUE(second.isPlaying());
    ASSERT_TRUE(Until([&] { return loopPoints > 0; }));
    // Reaching the end of the clip stops the sources along with the player.
    EXPECT_FALSE(first.isPlaying());
    EXPECT_FALSE(second.isPlaying());
}

TEST_F(VideoPlayerTest, DestroyingThePlayerWhileItDecodesIsSafe) {
    // Destroyed at once, mid-preparation, mid-playback and from its own event.
    for (int framesBefore : {0, 1, 3, 20}) {
        SCOPED_TRACE(framesBefore);
        VideoPlayer& player = MakePlayer("one_track_64x48");
        player.isLooping = true;
        player.Play();
        loop->StepFrames(framesBefore);
        Object::DestroyImmediate(&player.gameObject());
        // Stepping on after the player is gone gives decoding work still under way a chance to
        // deliver its result.
        loop->StepFrames(5);
    }
    VideoPlayer& player = MakePlayer("one_track_64x48");
    player.sendFrameReadyEvents = true;
    int calls = 0;
    player.frameReady.AddListener([&](VideoPlayer* p, std::int64_t) { Object::DestroyImmediate(&p->gameObject()); });
    // Added after the listener that destroys the player, so it would run next; destruction during
    // the event must cut the remaining calls off.
    player.frameReady.AddListener([&](VideoPlayer*, std::int64_t) { ++calls; });
    // The plain reference dangles once the player is destroyed, while the handle turns false and
    // can be tested.
    Ref<VideoPlayer> handle(player);
    player.Play();
    ASSERT_TRUE(Until([&] { return !handle; }));
    loop->StepFrames(5);
    EXPECT_EQ(calls, 0);
}

TEST_F(VideoPlayerTest, AddressesPlayOverHttpAndAGonePlayerStopsWaitingOnASilentServer) {
    ostrin::loopback::LoopbackServer server;
    server.ServeFile("/clip.mp4", fixtures() / "three_tracks_32x24.mp4");
    // The delay outlasts the 10 s deadline below, so the players cannot be released by an answer
    // arriving in time.
    server.Serve("/silent.mp4", "", {.delaySeconds = 60});
    // Players waiting on the silent server hold every decoding thread: each must give
    // its thread back when it goes.
    std::vector<VideoPlayer*> waiting;
    for (int i = 0; i < 2; ++i) {
        // Built without MakePlayer, so these players' events stay out of the counters checked at
        // the end.
        waiting.push_back(&GameObject::Create("waiting").AddComponent<VideoPlayer>());
        waiting.back()->source = VideoSource::Url;
        waiting.back()->url = server.Url("/silent.mp4");
        waiting.back()->Prepare();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The requests arrive in real time, not on the frame clock, so this polls with a deadline
    // instead of stepping the loop.
    while (server.RequestCount("/silent.mp4") < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(server.RequestCount("/silent.mp4"), 2u);
    for (VideoPlayer* player : waiting) Object::DestroyImmediate(&player->gameObject());
    VideoPlayer& player = MakePlayer("one_track_64x48");
    player.source = VideoSource::Url;
    player.url = server.Url("/clip.mp4");
    player.Play();
    // One step has to be enough, which needs a decoding thread given back by the destroyed
    // players.
    loop->Step(1.0 / 60);
    EXPECT_EQ(prepared, 1);
    // 32 is the width of the served file; the clip set by MakePlayer is 64 wide, so the address
    // was the one used.
    EXPECT_EQ(player.width(), 32);
    EXPECT_EQ(player.audioTrackCount(), 3u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(VideoPlayerTest, TheTextViewShowsThePlayersStateAndTime) {
    GameObject& canvas = GameObject::Create("BootWindow");
    canvas.AddComponent<Canvas>();
    GameObject& video = GameObject::Create("rt", &canvas.transform());
    VideoPlayer& player = video.AddComponent<VideoPlayer>();
    player.clip = Clip("one_track_64x48");
    std::ostringstream out;
    TextView view(out);
    // The length reads 0.0 before preparation, even though the clip is already assigned.
    EXPECT_EQ(view.Render(), "== BootWindow ==\nvideo one_track_64x48 stopped 0.0/0.0s\n");
    player.Play();
    // Stops at the first step to reach 0.5 s. One step adds about 0.017 s at normal speed, so the
    // time still prints as 0.5.
    ASSERT_TRUE(Until([&] { return player.time() >= 0.5; }));
    EXPECT_EQ(view.Render(), "== BootWindow ==\nvideo one_track_64x48 playing 0.5/1.0s\n");
}

}  // namespace
