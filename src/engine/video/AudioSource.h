#pragma once
#include <string>
#include <vector>

#include "engine/scene/Component.h"

namespace engine {

// A sound output on a scene object. There is no audio device on this host: the source
// keeps its settings and records what it was told to play, in order, so that callers can
// be checked. A video player feeds its audio tracks into a source while it plays them.
class AudioSource : public Component {
public:
    // The sound it plays itself, by name; empty for none (a source fed by a video).
    std::string clip;
    bool playOnAwake = true;
    // 0 is plain two-dimensional sound, 1 fully positional.
    float spatialBlend = 0;
    float volume = 1;
    bool mute = false;

    // Plays clip from its start; nothing when there is no clip.
    void Play();
    // Stops its clip and every video track it is fed.
    void Stop();
    bool isPlaying() const { return playingClip_ || !videoTracks_.empty(); }

    // Called by a video player: one of its tracks starts or stops sounding here.
    void StartVideoTrack(const std::string& video, int track);
    void EndVideoTrack(const std::string& video, int track);
    // The video tracks sounding now, as "<video> track <n>".
    const std::vector<std::string>& videoTracks() const { return videoTracks_; }

    // Everything the source was told, in order: "play <clip>", "stop",
    // "start <video> track <n>", "end <video> track <n>".
    const std::vector<std::string>& history() const { return history_; }

protected:
    void Awake() override;

private:
    bool playingClip_ = false;
    std::vector<std::string> videoTracks_;
    std::vector<std::string> history_;
};

}  // namespace engine
