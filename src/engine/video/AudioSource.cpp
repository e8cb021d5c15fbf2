/*
 * Records what a source is told to play and tracks what sounds now: its own clip and the video
 * tracks fed to it. No clip ends by itself here; playingClip_ stays set until Stop.
 */
#include "engine/video/AudioSource.h"

#include <algorithm>

namespace engine {
namespace {

std::string TrackName(const std::string& video, int track) { return video + " track " + std::to_string(track); }

}  // namespace

void AudioSource::Awake() {
    if (playOnAwake) Play();
}

void AudioSource::Play() {
    if (clip.empty()) return;
    playingClip_ = true;
    history_.push_back("play " + clip);
}

void AudioSource::Stop() {
    playingClip_ = false;
    videoTracks_.clear();
    history_.push_back("stop");
}

void AudioSource::StartVideoTrack(const std::string& video, int track) {
    auto name = TrackName(video, track);
    history_.push_back("start " + name);
    // A track started twice is listed once but recorded twice in the history, so a single
    // EndVideoTrack silences it.
    if (std::find(videoTracks_.begin(), videoTracks_.end(), name) == videoTracks_.end()) {
        videoTracks_.push_back(std::move(name));
    }
}

void AudioSource::EndVideoTrack(const std::string& video, int track) {
    auto name = TrackName(video, track);
    history_.push_back("end " + name);
    std::erase(videoTracks_, name);
}

}  // namespace engine
