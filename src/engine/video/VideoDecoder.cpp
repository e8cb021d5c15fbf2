/*
 * Opens a video with FFmpeg and turns its main video stream into RGBA pictures timed from 0. Next
 * drives the decoder: it asks for a picture, feeds packets when the decoder needs input, drains it
 * at the end of the file and then gives the end marker. Convert makes the picture, and Rewind
 * resets the demuxer, the decoder and the time state together for another pass. Failures are
 * thrown as VideoError with the address in the text.
 */
#include "engine/video/VideoDecoder.h"

#include <algorithm>
#include <mutex>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace engine::detail {
namespace {

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

[[noreturn]] void Fail(const std::string& address, const std::string& what, int code) {
    throw VideoError("video '" + address + "': " + what + ": " + ErrorText(code));
}

// FFmpeg's own messages stay off the terminal: failures reach the player as errors.
void QuietLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// FFmpeg calls this while it waits; a result of 1 makes it give up. The flag must outlive the
// opened container, which keeps the pointer.
int Interrupted(void* stop) { return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0; }

// An opened container with its stream information read; FFmpeg's waits end once stop is set.
AVFormatContext* OpenInput(const std::string& address, const std::atomic<bool>* stop = nullptr) {
    QuietLibraryLog();
    AVFormatContext* format = avformat_alloc_context();
    if (!format) throw VideoError("video '" + address + "': out of memory");
    // Set before opening, so that a stop also ends a wait during the opening itself.
    if (stop) format->interrupt_callback = {Interrupted, const_cast<std::atomic<bool>*>(stop)};
    // avformat_open_input frees the context when it fails, so nothing is closed here; a failure of
    // the next step does need the close.
    if (int r = avformat_open_input(&format, address.c_str(), nullptr, nullptr); r < 0) Fail(address, "cannot open", r);
    if (int r = avformat_find_stream_info(format, nullptr); r < 0) {
        avformat_close_input(&format);
        Fail(address, "cannot read its streams", r);
    }
    return format;
}

VideoInfo ReadInfo(const AVFormatContext& format, int videoStream) {
    VideoInfo info;
    if (videoStream >= 0) {
        const AVStream& stream = *format.streams[videoStream];
        info.width = stream.codecpar->width;
        info.height = stream.codecpar->height;
        // The container's duration counts in AV_TIME_BASE units: 12500000 is 12.5 seconds. Without
        // it the stream's own duration is used, in its time base: 180000 ticks of 1/90000 are 2
        // seconds. With neither, length stays 0.
        if (format.duration > 0) {
            info.length = double(format.duration) / AV_TIME_BASE;
        } else if (stream.duration > 0) {
            info.length = double(stream.duration) * av_q2d(stream.time_base);
        }
    }
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++info.audioTrackCount;
    }
    return info;
}

}  // namespace

VideoInfo ProbeVideo(const std::string& address) {
    AVFormatContext* format = OpenInput(address);
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    VideoInfo info = ReadInfo(*format, stream);
    // Closed before the check, so the throw below does not leak the container. The stream index is
    // a plain number and stays usable.
    avformat_close_input(&format);
    if (stream < 0) throw VideoError("video '" + address + "': no video stream");
    return info;
}

VideoDecoder::VideoDecoder(const std::string& address, const std::atomic<bool>& stop) : address_(address) {
    format_ = OpenInput(address, &stop);
    // The destructor does not run for an object whose constructor throws, so what was opened so
    // far is released here.
    try {
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream_ < 0) Fail(address, "no video stream", stream_);
        info_ = ReadInfo(*format_, stream_);
        codec_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!codec_ || !frame_ || !packet_) throw VideoError("video '" + address + "': out of memory");
        if (int r = avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar); r < 0) {
            Fail(address, "bad codec parameters", r);
        }
        if (int r = avcodec_open2(codec_, codec, nullptr); r < 0) Fail(address, "cannot open its decoder", r);
        const AVRational rate = format_->streams[stream_]->avg_frame_rate;
        // Seconds per picture: 25 pictures a second give 0.04. An unknown rate gives 0.
        frameLength_ = rate.num > 0 && rate.den > 0 ? 1 / av_q2d(rate) : 0;
    } catch (...) {
        Close();
        throw;
    }
}

VideoDecoder::~VideoDecoder() { Close(); }

// Works on a half-built decoder, since these FFmpeg calls accept null pointers. They also reset
// the pointers passed by address; sws_freeContext does not, hence the exchange.
void VideoDecoder::Close() {
    sws_freeContext(std::exchange(scaler_, nullptr));
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

// Loops until the decoder yields a picture or its end. After the end, further calls give the end
// marker again until Rewind.
DecodedFrame VideoDecoder::Next() {
    for (;;) {
        const int received = avcodec_receive_frame(codec_, frame_);
        if (received == 0) return Convert();
        if (received == AVERROR_EOF) {
            // The end comes at the container's length, or after the last picture's own time.
            DecodedFrame end;
            end.end = true;
            // With a length of 10 and a last picture at 9.96 lasting 0.04, the end is at 10. With
            // an unknown length of 0, a last picture at 4.96 puts it at 5.
            end.time = std::max(info_.length, lastTime_ + frameLength_);
            return end;
        }
        if (received != AVERROR(EAGAIN)) Fail(address_, "cannot decode", received);

        // A draining decoder should answer with pictures or its end. Reading on would meet the end
        // of the file again.
        if (draining_) Fail(address_, "decoder wants input after the end", received);
        const int read = av_read_frame(format_, packet_);
        if (read == AVERROR_EOF) {
            draining_ = true;
            // A null packet starts draining: the decoder gives out the pictures it still holds
            // back, then reports its end.
            if (int r = avcodec_send_packet(codec_, nullptr); r < 0) Fail(address_, "cannot finish decoding", r);
            continue;
        }
        if (read < 0) Fail(address_, "cannot read", read);
        if (packet_->stream_index == stream_) {
            const int sent = avcodec_send_packet(codec_, packet_);
            // Released before the result is checked, so a throw leaves no packet data held.
            av_packet_unref(packet_);
            // A damaged packet loses its pictures; the stream goes on.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) Fail(address_, "cannot decode", sent);
        } else {
            av_packet_unref(packet_);
        }
    }
}

DecodedFrame VideoDecoder::Convert() {
    const AVStream& stream = *format_->streams[stream_];
    const int64_t start = stream.start_time == AV_NOPTS_VALUE ? 0 : stream.start_time;
    // A picture without a timestamp counts as being at the start, which gives it time 0.
    const int64_t pts = frame_->best_effort_timestamp == AV_NOPTS_VALUE ? start : frame_->best_effort_timestamp;

    DecodedFrame out;
    // Some streams do not start at 0: with a time base of 1/1000 and a start of 500, timestamp 540
    // becomes 0.04 seconds. Pictures before the start are raised to 0.
    out.time = std::max(0.0, double(pts - start) * av_q2d(stream.time_base));
    out.width = frame_->width;
    out.height = frame_->height;
    lastTime_ = out.time;
    // Reuses the scaler while size and pixel format stay the same and rebuilds it when they change
    // within the stream. The size is kept, so only the pixel format is converted.
    scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height, AVPixelFormat(frame_->format),
                                   frame_->width, frame_->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr,
                                   nullptr);
    if (!scaler_) {
        av_frame_unref(frame_);
        throw VideoError("video '" + address_ + "': cannot convert its pictures to RGBA");
    }
    out.rgba.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
    uint8_t* planes[4] = {out.rgba.data(), nullptr, nullptr, nullptr};
    // Rows are packed without padding: 640 pixels take 2560 bytes. RGBA uses a single plane, so
    // the others stay empty.
    int strides[4] = {out.width * 4, 0, 0, 0};
    sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
    av_frame_unref(frame_);
    return out;
}

void VideoDecoder::Rewind() {
    const AVStream& stream = *format_->streams[stream_];
    const int64_t start = stream.start_time == AV_NOPTS_VALUE ? 0 : stream.start_time;
    // The backward flag allows landing on a key frame at or before the start.
    if (int r = av_seek_frame(format_, stream_, start, AVSEEK_FLAG_BACKWARD); r < 0) Fail(address_, "cannot seek to its start", r);
    // Drops pictures of the earlier pass and ends the drained state; without it the decoder would
    // go on reporting its end. draining_ has to be cleared with it, or Next would fail on the
    // first request for input.
    avcodec_flush_buffers(codec_);
    draining_ = false;
    lastTime_ = 0;
}

}  // namespace engine::detail
