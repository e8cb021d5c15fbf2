#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace engine::detail {

// What a video's container says about it.
struct VideoInfo {
    int width = 0;
    int height = 0;
    double length = 0;  // seconds
    std::uint16_t audioTrackCount = 0;
};

// One picture of a video, or the end of the video (end set, time = the video's length).
struct DecodedFrame {
    double time = 0;  // seconds from the start
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width x height x 4 bytes, rows top to bottom
    bool end = false;
};

// Raised when FFmpeg cannot open, read or decode a video; the text says what and where.
class VideoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens a file path or URL and answers what its container says (throws VideoError).
VideoInfo ProbeVideo(const std::string& address);

// Decodes the video stream of a file or URL into RGBA pictures, one after the other.
// Used by one thread at a time.
class VideoDecoder {
public:
    // Opens the address and its video decoder; throws VideoError. Once stop is set, FFmpeg
    // gives up waiting on the source (a slow server) and the call throws.
    VideoDecoder(const std::string& address, const std::atomic<bool>& stop);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    const VideoInfo& info() const { return info_; }
    // The next picture, or the end marker once the stream is over; throws VideoError.
    DecodedFrame Next();
    // Back to the first picture; throws VideoError when the source cannot seek.
    void Rewind();

private:
    DecodedFrame Convert();
    void Close();

    std::string address_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int stream_ = -1;
    bool draining_ = false;
    double lastTime_ = 0;
    double frameLength_ = 0;
    VideoInfo info_;
};

}  // namespace engine::detail
