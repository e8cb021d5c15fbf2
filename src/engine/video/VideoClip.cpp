/*
 * Makes clips from built-in resources or from files. Load finds the file and hands it to Open,
 * which probes it before a clip exists, so a clip that is returned has its size and length filled
 * in. A VideoError becomes a log entry and null; other exceptions pass through.
 */
#include "engine/video/VideoClip.h"

#include "engine/app/Resources.h"
#include "engine/core/Log.h"
#include "engine/video/VideoDecoder.h"

namespace engine {

std::shared_ptr<VideoClip> VideoClip::Load(const std::string& name) {
    auto file = Resources::Find(name);
    if (!file) {
        Log::Error("VideoClip: there is no built-in video '" + name + "'");
        return nullptr;
    }
    return Open(name, *file);
}

std::shared_ptr<VideoClip> VideoClip::Open(std::string name, std::filesystem::path file) {
    try {
        const detail::VideoInfo info = detail::ProbeVideo(file.string());
        // The constructor is private, so std::make_shared could not call it.
        std::shared_ptr<VideoClip> clip(new VideoClip);
        clip->name_ = std::move(name);
        clip->file_ = std::move(file);
        clip->width_ = info.width;
        clip->height_ = info.height;
        clip->length_ = info.length;
        clip->audioTrackCount_ = info.audioTrackCount;
        return clip;
    } catch (const detail::VideoError& e) {
        Log::Error(std::string("VideoClip: ") + e.what());
        return nullptr;
    }
}

}  // namespace engine
