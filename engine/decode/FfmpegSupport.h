#pragma once

// Inside the decoder library only: owners for FFmpeg objects, the sample-format converter and
// the opening of a file's audio stream, shared by the sequential and the chunked decoder.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace wavelot {
class PipeHold;
}

namespace wavelot::ffmpeg {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;

/// An opened file with its chosen audio stream and an opened decoder for it.
struct OpenedStream {
    /// The reader of a named pipe, when the file is one: it outlives `format`, which reads
    /// through it.
    std::shared_ptr<AVIOContext> pipeReader;
    FormatPtr format;
    CodecPtr codec;
    int stream = -1;
};

/// Opens `path`, finds its best audio stream and opens the decoder: 0 or ErrNotAudio,
/// ErrNoAudioStream, ErrCodecUnavailable, ErrFileNotFound, ErrFileUnreadable, ErrFileDamaged.
/// `frameThreads` lets decoders that can work on several frames at once do so. A held `pipe`
/// says that `path` is a named pipe already holding data (checkSoundFile); it is released as
/// soon as FFmpeg has its own reading end. While `cancel` is set, FFmpeg's reading gives up
/// (ErrCancelled); it must outlive `out`.
int openStream(const std::string& path, bool frameThreads, OpenedStream& out,
               const std::atomic<bool>* cancel = nullptr, PipeHold* pipe = nullptr);

/// Opens (again) the decoder of the chosen stream of `in`, with or without frame threads.
int openCodec(OpenedStream& in, bool frameThreads);

/// Converts decoded frames to interleaved float at the stream's first rate and channel count,
/// whatever format later frames come in. For a frame in the first format only the sample
/// format and the interleaving change, sample for sample.
class FrameConverter {
public:
    FrameConverter(const AVChannelLayout& layout, int sampleRate);
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    /// Converts `frame`; answers the frame count now in data() (0 for a frame that cannot be
    /// converted, which is dropped like a damaged one).
    int convert(const AVFrame& frame);
    /// After the last frame: whatever a resampling converter still holds (0 when nothing).
    int flush();
    const float* data() const { return m_out.data(); }
    int channels() const { return m_outLayout.nb_channels; }

private:
    SwrPtr m_swr;
    int m_swrFormat = -1;
    int m_swrRate = 0;
    AVChannelLayout m_swrLayout{};
    AVChannelLayout m_outLayout{};
    int m_outRate;
    std::vector<float> m_out;
};

} // namespace wavelot::ffmpeg
