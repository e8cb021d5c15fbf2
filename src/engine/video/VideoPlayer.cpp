/*
 * Plays videos on scene objects: once a frame AdvanceAll moves each player's clock and shows the
 * pictures that have come due. Prepare creates a DecodeSession, whose jobs decode ahead; Advance
 * notices when its information arrives, raises prepareCompleted and carries out a Play that was
 * asked for earlier. ShowDueFrames then takes pictures from the session by video time and draws
 * the latest into the target texture. Listeners may stop or destroy the player during an event, so
 * the code checks itself and its session again after raising one.
 */
#include "engine/video/VideoPlayer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/FrameLoop.h"
#include "engine/core/LoopService.h"
#include "engine/scene/GameObject.h"
#include "engine/video/DecodeSession.h"

namespace engine {
namespace {

// Never destroyed: players that outlive static destruction still take themselves out.
std::vector<VideoPlayer*>& players() {
    static auto* all = new std::vector<VideoPlayer*>;
    return *all;
}

LoopService& videoSystems() {
    static LoopService systems({{VideoPlayer::kFrameOrder, [] { VideoPlayer::AdvanceAll(); }}});
    return systems;
}

struct Rect {
    int x, y, width, height;
};

// Where a width x height picture lands in a target of the given size.
Rect Layout(VideoAspectRatio mode, int width, int height, int targetWidth, int targetHeight) {
    // A 200x100 picture in a 100x100 target has sx 0.5 and sy 1. FitInside takes 0.5 and gives
    // 100x50 at y 25; FitOutside takes 1 and gives 200x100 at x -50, with both sides cut off.
    const double sx = double(targetWidth) / width, sy = double(targetHeight) / height;
    double scaleX = 1, scaleY = 1;
    switch (mode) {
        case VideoAspectRatio::NoScaling: break;
        case VideoAspectRatio::FitVertically: scaleX = scaleY = sy; break;
        case VideoAspectRatio::FitHorizontally: scaleX = scaleY = sx; break;
        case VideoAspectRatio::FitInside: scaleX = scaleY = std::min(sx, sy); break;
        case VideoAspectRatio::FitOutside: scaleX = scaleY = std::max(sx, sy); break;
        case VideoAspectRatio::Stretch: scaleX = sx, scaleY = sy; break;
    }
    // Rounded to the nearest pixel and at least 1, because Draw divides by the area's width and
    // height.
    const int w = std::max(1, int(width * scaleX + 0.5)), h = std::max(1, int(height * scaleY + 0.5));
    return {(targetWidth - w) / 2, (targetHeight - h) / 2, w, h};
}

// Draws a picture into the target; what the picture does not cover is transparent.
void Draw(const detail::DecodedFrame& frame, RenderTexture& target, VideoAspectRatio mode) {
    auto out = target.pixels();
    const int tw = target.width(), th = target.height();
    // With equal sizes every mode gives scale 1, so the picture is copied whole.
    if (frame.width == tw && frame.height == th) {
        std::memcpy(out.data(), frame.rgba.data(), out.size());
        return;
    }
    std::fill(out.begin(), out.end(), std::uint8_t(0));
    const Rect area = Layout(mode, frame.width, frame.height, tw, th);
    // Only the part of the area inside the target is visited, and each pixel takes one source
    // pixel without blending. For a 200 wide picture placed at x -50 with width 200, target column
    // 0 reads source column 50.
    for (int y = std::max(0, area.y); y < std::min(th, area.y + area.height); ++y) {
        const int sy = (y - area.y) * frame.height / area.height;
        for (int x = std::max(0, area.x); x < std::min(tw, area.x + area.width); ++x) {
            const int sx = (x - area.x) * frame.width / area.width;
            std::memcpy(&out[(std::size_t(y) * tw + x) * 4], &frame.rgba[(std::size_t(sy) * frame.width + sx) * 4], 4);
        }
    }
}

}  // namespace

VideoPlayer::VideoPlayer() {
    players().push_back(this);
    videoSystems().Attach();
}

VideoPlayer::~VideoPlayer() {
    EndPlayback();
    std::erase(players(), this);
    // Listeners of an event being raised right now are not called any more.
    prepareCompleted.RemoveAllListeners();
    frameReady.RemoveAllListeners();
    loopPointReached.RemoveAllListeners();
    errorReceived.RemoveAllListeners();
}

void VideoPlayer::Awake() {
    // A player without a source stays silent here, whereas an explicit Play would lead to
    // errorReceived.
    const bool hasSource = source == VideoSource::VideoClip ? bool(clip) : !url.empty();
    if (playOnAwake && hasSource) Play();
}

void VideoPlayer::OnDestroy() { EndPlayback(); }

void VideoPlayer::EnableAudioTrack(std::uint16_t track, bool enabled) {
    if (audioTracks_.size() <= track) audioTracks_.resize(track + 1u);
    audioTracks_[track].enabled = enabled;
}

bool VideoPlayer::IsAudioTrackEnabled(std::uint16_t track) const {
    // A track beyond the list counts as enabled.
    return track >= audioTracks_.size() || audioTracks_[track].enabled;
}

void VideoPlayer::SetTargetAudioSource(std::uint16_t track, AudioSource* target) {
    if (audioTracks_.size() <= track) audioTracks_.resize(track + 1u);
    audioTracks_[track].target = target;
}

AudioSource* VideoPlayer::GetTargetAudioSource(std::uint16_t track) const {
    return track < audioTracks_.size() ? audioTracks_[track].target.get() : nullptr;
}

std::string VideoPlayer::sourceName() const {
    if (source == VideoSource::Url) return url;
    return clip ? clip->name() : std::string();
}

void VideoPlayer::Prepare() {
    const std::string address = source == VideoSource::Url ? url : clip ? clip->file().string() : std::string();
    // Preparing the same address again keeps the session, its pictures and its position.
    if (session_ && session_->address() == address) return;
    // Another source: what was prepared or playing goes.
    if (session_) Stop();
    videoSystems().Attach();
    time_ = 0;
    frame_ = -1;
    session_ = std::make_shared<detail::DecodeSession>(address, kFramesAhead);
    if (address.empty()) {
        // The error is stored in the session, so it reaches errorReceived in the next Advance,
        // like a decoding error.
        session_->Fail("video player on '" + name() + "' has no " + (source == VideoSource::Url ? "url" : "clip"));
        return;
    }
    session_->RequestFrames(isLooping);
}

void VideoPlayer::Play() {
    Prepare();
    if (!prepared_) {
        // Only noted for now: Advance calls Play again once the session's information is there.
        playRequested_ = true;
        return;
    }
    // A second Play must not start the audio tracks again.
    if (playing_) return;
    playing_ = true;
    StartAudio();
}

void VideoPlayer::Stop() {
    EndPlayback();
    time_ = 0;
    frame_ = -1;
}

// Leaves time_ and frame_ as they are, so the status line still shows where playback ended; Stop
// resets them.
void VideoPlayer::EndPlayback() {
    EndAudio();
    // A running job shares the session and would otherwise go on filling the queue after the
    // reset.
    if (session_) session_->Cancel();
    session_.reset();
    playing_ = playRequested_ = prepared_ = shownFirst_ = false;
}

void VideoPlayer::StartAudio() {
    if (audioOutputMode != VideoAudioOutputMode::AudioSource) return;
    for (std::uint16_t track = 0; track < audioTrackCount_; ++track) {
        AudioSource* target = GetTargetAudioSource(track);
        if (!IsAudioTrackEnabled(track) || !target) continue;
        target->StartVideoTrack(sourceName(), track);
        sounding_.emplace_back(track, target);
    }
}

void VideoPlayer::EndAudio() {
    for (auto& [track, target] : sounding_) {
        if (target) target->EndVideoTrack(sourceName(), track);
    }
    sounding_.clear();
}

void VideoPlayer::AdvanceAll() {
    // Works on a copy, because listeners may create or destroy players and so change the list
    // during the loop. A player created meanwhile first advances on the next frame.
    std::vector<Ref<VideoPlayer>> all(players().begin(), players().end());
    for (auto& player : all) {
        if (player) player->Advance();
    }
}

void VideoPlayer::Refill() {
    if (!session_) return;
    session_->RequestFrames(isLooping);
    // On another clock nothing waits, so a frame may find no picture and show it later.
    if (FrameLoop::Current().clockMode() == FrameLoop::ClockMode::Manual) session_->AwaitJob();
}

bool VideoPlayer::Advance() {
    if (!session_) return true;
    Ref<VideoPlayer> self(this);
    const bool wasPlaying = playing_;
    Refill();
    auto progress = session_->progress();
    if (progress.error) {
        // Ends first, so that a listener can start a new playback. Pictures still queued before
        // the error are dropped; progress is a copy and outlives the session.
        EndPlayback();
        errorReceived.Invoke(this, *progress.error);
        return bool(self);
    }
    if (!prepared_) {
        if (!progress.info) return true;
        prepared_ = true;
        width_ = progress.info->width;
        height_ = progress.info->height;
        length_ = progress.info->length;
        audioTrackCount_ = progress.info->audioTrackCount;
        prepareCompleted.Invoke(this);
        // The listener may have destroyed the player or stopped it. If it called Play itself, the
        // Play below returns early.
        if (!self || !session_) return bool(self);
        if (std::exchange(playRequested_, false)) Play();
    }
    if (playing_) {
        // The frame in which playback starts adds no time. With waitForFirstFrame the clock also
        // stands still until a picture has been shown. After that, 0.02 seconds at speed 2 add
        // 0.04.
        if (wasPlaying && !(waitForFirstFrame && !shownFirst_)) {
            time_ += FrameLoop::Current().unscaledDeltaTime() * playbackSpeed;
        }
        if (!ShowDueFrames()) return false;
    }
    // Asks again after pictures were taken, so that decoding goes on between frames.
    if (session_) session_->RequestFrames(isLooping);
    return true;
}

bool VideoPlayer::ShowDueFrames() {
    Ref<VideoPlayer> self(this);
    std::optional<detail::DecodedFrame> shown;
    while (session_ && playing_) {
        Refill();
        // The first picture shows at once; later ones once the video time reaches them.
        auto next = session_->TakeFrontIf([&](const detail::DecodedFrame& f) {
            // The end waits while a picture taken in this call is still to be drawn, so the last
            // picture is shown before loopPointReached.
            if (f.end) return !shown && time_ >= f.time;
            return !shownFirst_ || f.time <= time_;
        });
        if (!next) break;
        if (next->end) {
            if (isLooping) {
                // Carries the overshoot into the next round: time 10.02 with the end at 10 becomes
                // 0.02.
                time_ = std::max(0.0, time_ - next->time);
            } else {
                // Playback is over before the event, so a listener may call Play to start afresh;
                // the loop condition then sees playing_ false and leaves.
                EndPlayback();
            }
            loopPointReached.Invoke(this);
            if (!self) return false;
            continue;
        }
        const bool first = !shownFirst_;
        shownFirst_ = true;
        shown = std::move(next);
        // Stops here even if later pictures are due, so that the first one is really drawn.
        if (first) break;
    }
    if (!shown) return true;
    if (renderMode == VideoRenderMode::RenderTexture && targetTexture) Draw(*shown, *targetTexture, aspectRatio);
    ++frame_;
    if (sendFrameReadyEvents) frameReady.Invoke(this, frame_);
    return bool(self);
}

std::size_t VideoPlayer::framesBuffered() const { return session_ ? session_->queued() : 0; }

std::string VideoPlayer::statusLine() const {
    // The order matters, since a playing player is also prepared and has a session. A Play still
    // waiting for preparation reads "preparing", and a finished or failed player "stopped".
    const char* state = playing_ ? "playing" : prepared_ ? "prepared" : session_ ? "preparing" : "stopped";
    char times[64];
    std::snprintf(times, sizeof times, "%.1f/%.1fs", time_, length_);
    return "video " + sourceName() + " " + state + " " + times;
}

}  // namespace engine
