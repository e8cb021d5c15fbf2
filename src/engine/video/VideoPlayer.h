#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/FrameLoop.h"
#include "engine/scene/Component.h"
#include "engine/scene/Ref.h"
#include "engine/ui/StatusLine.h"
#include "engine/video/AudioSource.h"
#include "engine/video/RenderTexture.h"
#include "engine/video/VideoClip.h"

namespace engine {

namespace detail {
struct DecodeSession;
}

enum class VideoSource { VideoClip, Url };
// Where the pictures go: into targetTexture, or nowhere (frames are only counted).
enum class VideoRenderMode { RenderTexture, APIOnly };
// How the picture is laid into a target of another shape.
enum class VideoAspectRatio { NoScaling, FitVertically, FitHorizontally, FitInside, FitOutside, Stretch };
// Where the sound goes: nowhere, or into the audio source set for each track.
enum class VideoAudioOutputMode { None, AudioSource };

// Plays a video clip or an address FFmpeg can open (a file path or URL) into a render
// texture. A worker thread decodes a few frames ahead; the player shows them on the main
// thread as its video time passes, which advances with the frame loop's unscaled frame
// time times playbackSpeed. On the manual clock a frame waits for the pictures it needs,
// so tests see the same frames every run. Every event is raised on the main thread, in the video slot
// of the frame (kFrameOrder). A player destroyed while frames are being decoded leaves
// the decoding to finish on its own data.
class VideoPlayer : public Component, public StatusLine {
public:
    // Frames decoded ahead of the one shown, at most.
    static constexpr std::size_t kFramesAhead = 3;
    // The player's slot among the update step's systems.
    static constexpr FrameOrder kFrameOrder = FrameOrder::Video;

    VideoPlayer();
    ~VideoPlayer() override;

    VideoSource source = VideoSource::VideoClip;
    std::shared_ptr<VideoClip> clip;
    std::string url;
    VideoRenderMode renderMode = VideoRenderMode::RenderTexture;
    std::shared_ptr<RenderTexture> targetTexture;
    // Alpha of the picture when it is drawn by a camera (kept for camera targets).
    float targetCameraAlpha = 1;
    VideoAspectRatio aspectRatio = VideoAspectRatio::FitHorizontally;
    float playbackSpeed = 1;
    bool isLooping = false;
    // Video time stands still until the first frame has been shown.
    bool waitForFirstFrame = true;
    // Start playing when the component is created (with a source set).
    bool playOnAwake = true;
    VideoAudioOutputMode audioOutputMode = VideoAudioOutputMode::AudioSource;
    // Raise frameReady for every frame shown.
    bool sendFrameReadyEvents = false;

    void EnableAudioTrack(std::uint16_t track, bool enabled);
    bool IsAudioTrackEnabled(std::uint16_t track) const;
    void SetTargetAudioSource(std::uint16_t track, AudioSource* source);
    AudioSource* GetTargetAudioSource(std::uint16_t track) const;

    // Opens the source and decodes its first frames; prepareCompleted (or errorReceived)
    // follows in a later frame. Nothing when this source is prepared or preparing already;
    // a player prepared for another source stops first.
    void Prepare();
    // Plays from the current time, preparing first when needed (or when the source changed).
    void Play();
    // Stops, goes back to the start and lets go of the decoder; the target keeps its
    // last picture.
    void Stop();

    bool isPrepared() const { return prepared_; }
    bool isPlaying() const { return playing_; }
    // Size of the prepared video; 0 before.
    int width() const { return width_; }
    int height() const { return height_; }
    // Length of the prepared video in seconds; 0 before.
    double length() const { return length_; }
    std::uint16_t audioTrackCount() const { return audioTrackCount_; }
    // Video time in seconds, and the index of the frame shown last (-1 before any).
    double time() const { return time_; }
    std::int64_t frame() const { return frame_; }
    // Pictures decoded ahead and not yet shown; never more than kFramesAhead.
    std::size_t framesBuffered() const;

    Event<VideoPlayer*> prepareCompleted;
    Event<VideoPlayer*, std::int64_t> frameReady;
    Event<VideoPlayer*> loopPointReached;
    Event<VideoPlayer*, const std::string&> errorReceived;

    // "video <name> <state> <time>/<length>s" for the terminal view.
    std::string statusLine() const override;

    // Advances every player of the scene; run by the frame loop in kFrameOrder.
    static void AdvanceAll();

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    struct AudioTrack {
        bool enabled = true;
        Ref<AudioSource> target;
    };

    // One frame of this player. False when the player is gone afterwards (an event's
    // listener destroyed it).
    bool Advance();
    // Asks for the next pictures; on the manual clock, waits until they are decoded, so
    // that stepped frames never depend on how fast the worker runs.
    void Refill();
    bool CheckPrepared();
    bool ShowDueFrames();
    void StartAudio();
    void EndAudio();
    // Lets go of the decoder and the audio tracks; the player is neither prepared nor playing.
    void EndPlayback();
    std::string sourceName() const;

    std::shared_ptr<detail::DecodeSession> session_;
    bool prepared_ = false;
    bool playing_ = false;
    bool playRequested_ = false;
    bool shownFirst_ = false;
    int width_ = 0;
    int height_ = 0;
    double length_ = 0;
    std::uint16_t audioTrackCount_ = 0;
    double time_ = 0;
    std::int64_t frame_ = -1;
    std::vector<AudioTrack> audioTracks_;
    // The tracks sounding in their audio sources while the player plays.
    std::vector<std::pair<std::uint16_t, Ref<AudioSource>>> sounding_;
};

}  // namespace engine
