#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace engine {

// A video clip among the built-in resources: the file that holds it and what probing
// its container found. A clip is shared: the players that play it keep it alive.
class VideoClip {
public:
    // The clip of that name ("logo" finds "logo.mp4"), probed. Null, with the reason in
    // the log, when there is no such resource or the file is no video FFmpeg can read.
    static std::shared_ptr<VideoClip> Load(const std::string& name);
    // The same for a file outside the resources.
    static std::shared_ptr<VideoClip> Open(std::string name, std::filesystem::path file);

    const std::string& name() const { return name_; }
    const std::filesystem::path& file() const { return file_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Length in seconds.
    double length() const { return length_; }
    std::uint16_t audioTrackCount() const { return audioTrackCount_; }

private:
    VideoClip() = default;

    std::string name_;
    std::filesystem::path file_;
    int width_ = 0;
    int height_ = 0;
    double length_ = 0;
    std::uint16_t audioTrackCount_ = 0;
};

}  // namespace engine
