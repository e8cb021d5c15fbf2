/*
 * Plays a video in two stages. Both PlayOnRT forms take the player, set its source and end in
 * Prepare; playback starts only when the player reports that it is prepared. From then on the
 * player's events, and Update for looping videos, lead to the stored callbacks. The listener ids
 * in subscriptions_ belong to one player and are removed before new ones are added, so playing
 * again does not report twice.
 */
#include "Boot/VideoTool.h"

#include <utility>

#include "engine/core/FrameLoop.h"

namespace Ostrin::RunTime::Boot {

using engine::AudioSource;
using engine::RenderTexture;
using engine::VideoPlayer;

void VideoTool::Awake() {
    // An audio source that is already assigned is kept.
    if (!aud) aud = &gameObject().AddComponent<AudioSource>();
}

std::shared_ptr<RenderTexture> VideoTool::PlayOnRT(std::shared_ptr<engine::VideoClip> clip, bool isLoop,
                                                   std::int32_t, std::int32_t, float playDuration, float alpha,
                                                   float speed, PreparedCallback preparedCB,
                                                   CompleteCallback completeCB, float volume) {
    VideoPlayer& player = TakePlayer(isLoop, playDuration, std::move(preparedCB), std::move(completeCB));
    player.source = engine::VideoSource::VideoClip;
    player.clip = clip;
    player.renderMode = engine::VideoRenderMode::RenderTexture;
    // Needs vdo, which TakePlayer has just set, to hand the texture to the player. A clip knows
    // its size before preparation, so the caller gets the texture at once.
    if (clip) EnsureRenderTexture(clip->width(), clip->height());
    StartPlayer(player, alpha, speed, volume, clip.get(), false);
    return rt;
}

std::shared_ptr<RenderTexture> VideoTool::PlayOnRT(const std::string& url, bool isLoop, std::int32_t, std::int32_t,
                                                   float playDuration, float alpha, float speed,
                                                   PreparedCallback preparedCB, CompleteCallback completeCB,
                                                   float volume) {
    VideoPlayer& player = TakePlayer(isLoop, playDuration, std::move(preparedCB), std::move(completeCB));
    this->url = url;
    player.source = engine::VideoSource::Url;
    player.url = url;
    player.renderMode = engine::VideoRenderMode::RenderTexture;
    // The size behind an address is unknown until the player is prepared, so the texture of the
    // previous video is given back and the player is detached from it. OnPrepareCompleted then
    // makes one of the right size.
    if (rt) {
        ReleaseTexture();
        player.targetTexture = nullptr;
    }
    StartPlayer(player, alpha, speed, volume, nullptr, true);
    return rt;
}

VideoPlayer& VideoTool::TakePlayer(bool isLoop, float playDuration, PreparedCallback preparedCB,
                                   CompleteCallback completeCB) {
    VideoPlayer& player = AddMissingComponent<VideoPlayer>(gameObject());
    vdo = &player;
    this->completeCB = std::move(completeCB);
    this->preparedCB = std::move(preparedCB);
    this->playDuration = playDuration;
    this->isLoop = isLoop;
    // Keeps Update from measuring the new playDuration against the previous video's timer;
    // OnPrepareCompleted sets both flag and timer anew.
    isPlaying = false;
    return player;
}

void VideoTool::StartPlayer(VideoPlayer& player, float alpha, float speed, float volume, const engine::VideoClip* clip,
                            bool playOnAwake) {
    player.targetCameraAlpha = alpha;
    player.aspectRatio = engine::VideoAspectRatio::FitHorizontally;
    SetupAudioOutput(player, volume, clip);
    player.playbackSpeed = speed;
    player.isLooping = isLoop;
    player.waitForFirstFrame = true;
    BeginPlay(player, playOnAwake);
}

void VideoTool::EnsureRenderTexture(int width, int height) {
    if (width < 1 || height < 1) return;
    // A texture of the same size is kept, so the one already returned for a clip stays valid when
    // preparation reports that same size. With 1280x720 held and 1920x1080 asked for, the old one
    // goes back to the pool first.
    if (rt && (rt->width() != width || rt->height() != height)) ReleaseTexture();
    if (!rt) rt = RenderTexture::GetTemporary(width, height, 0, engine::RenderTextureFormat::Default, 1);
    if (vdo) vdo->targetTexture = rt;
}

void VideoTool::ReleaseTexture() {
    RenderTexture::ReleaseTemporary(rt);
    rt = nullptr;
}

void VideoTool::SetupAudioOutput(VideoPlayer& player, float volume, const engine::VideoClip* clip) {
    player.audioOutputMode = engine::VideoAudioOutputMode::AudioSource;
    // Without a clip the track count is not known here, so one track is assumed. A clip with no
    // tracks leaves before the audio source is touched.
    const std::uint16_t count = clip ? clip->audioTrackCount() : 1;
    if (count == 0) {
        player.EnableAudioTrack(0, false);
        return;
    }
    aud = &AddMissingComponent<AudioSource>(gameObject());
    aud->playOnAwake = false;
    aud->spatialBlend = 0;
    aud->volume = volume;
    aud->mute = false;
    aud->Stop();
    for (std::uint16_t track = 0; track < count; ++track) {
        player.EnableAudioTrack(track, true);
        player.SetTargetAudioSource(track, aud);
    }
}

void VideoTool::BeginPlay(VideoPlayer& player, bool playOnAwake) {
    // Must run before the ids below are overwritten: without them the old listeners could no
    // longer be removed, and each event would arrive twice.
    UnregisterVideoEvents(&player);
    if (player.isPlaying()) player.Stop();
    if (aud) aud->Stop();
    player.playOnAwake = playOnAwake;

    // The handlers reach the tool through a handle: the tool may go before its player.
    engine::Ref<VideoTool> self(this);
    subscriptions_.player = &player;
    subscriptions_.prepareCompleted = player.prepareCompleted.AddListener([self](VideoPlayer* p) {
        if (self) self->OnPrepareCompleted(p);
    });
    subscriptions_.loopPointReached = player.loopPointReached.AddListener([self](VideoPlayer* p) {
        if (self) self->OnLoopPointReached(p);
    });
    subscriptions_.errorReceived = player.errorReceived.AddListener([self](VideoPlayer* p, const std::string& message) {
        if (self) self->OnErrored(p, message);
    });
    player.Prepare();
}

void VideoTool::UnregisterVideoEvents(VideoPlayer* player) {
    // The ids mean something only on the player that issued them, so another player is left alone.
    if (!player || subscriptions_.player.get() != player) return;
    player->prepareCompleted.RemoveListener(subscriptions_.prepareCompleted);
    player->frameReady.RemoveListener(subscriptions_.frameReady);
    player->loopPointReached.RemoveListener(subscriptions_.loopPointReached);
    player->errorReceived.RemoveListener(subscriptions_.errorReceived);
    subscriptions_ = {};
}

// Runs after Prepare succeeds. The texture is set before Play, so that the first frame already has
// its target, and the timer starts here so that loading time does not count towards playDuration.
void VideoTool::OnPrepareCompleted(VideoPlayer* player) {
    if (!player) return;
    EnsureRenderTexture(player->width(), player->height());
    player->sendFrameReadyEvents = true;
    // A player that prepares again (played anew by someone else) keeps one subscription.
    player->frameReady.RemoveListener(subscriptions_.frameReady);
    engine::Ref<VideoTool> self(this);
    subscriptions_.frameReady = player->frameReady.AddListener([self](VideoPlayer* p, std::int64_t frame) {
        if (self) self->OnFirstFrameReady(p, frame);
    });
    player->Play();
    isPlaying = true;
    timer = float(engine::Time::realtimeSinceStartup());
}

void VideoTool::OnFirstFrameReady(VideoPlayer* player, std::int64_t) {
    if (!player) return;
    // Removed before the callback, so preparedCB hears of one frame per preparation; the id
    // returns to 0 because it is spent.
    player->frameReady.RemoveListener(std::exchange(subscriptions_.frameReady, 0));
    if (preparedCB) preparedCB(player);
}

void VideoTool::OnLoopPointReached(VideoPlayer*) {
    // In loop mode the end of a pass is not the end of playback; Update decides that by time.
    if (isLoop) return;
    if (completeCB) completeCB();
}

// Ends playback for the caller in loop mode too. completeCB gets no argument, so it cannot tell an
// error from a normal end.
void VideoTool::OnErrored(VideoPlayer*, const std::string&) {
    if (completeCB) completeCB();
}

void VideoTool::Update() {
    if (!isLoop || !isPlaying || !vdo) return;
    // With timer 12 and playDuration 5, the first frame later than 17 reports completion; exactly
    // 17 does not.
    if (float(engine::Time::realtimeSinceStartup()) - timer > playDuration) {
        if (completeCB) completeCB();
    }
}

void VideoTool::OnRelease() {
    // Dropped first, so that nothing raised while the player is being stopped can reach the
    // caller.
    completeCB = nullptr;
    preparedCB = nullptr;
    isPlaying = false;
    if (rt) ReleaseTexture();
    if (VideoPlayer* player = vdo) {
        UnregisterVideoEvents(player);
        if (player->isPlaying()) player->Stop();
        // The next PlayOnRT finds no player on the object and adds a new one.
        engine::Object::DestroyImmediate(player);
    }
    vdo = nullptr;
    if (aud) aud->Stop();
}

// The player is a separate component and may outlive the tool, so its listeners are taken off
// here.
void VideoTool::OnDestroy() {
    if (VideoPlayer* player = vdo) UnregisterVideoEvents(player);
}

}  // namespace Ostrin::RunTime::Boot
