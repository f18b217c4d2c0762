#pragma once

// Inside the decoder library only: the calls into the decoder, the sample-format converter and
// the opening of a file's audio stream, shared by the sequential and the chunked decoder.

#include "FfmpegOwners.h"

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

/// The calls into an opened decoder. The decoders make them through this, so that a test can
/// stand between them and FFmpeg (for example to answer EAGAIN as a busy decoder does).
class CodecCalls {
public:
    virtual ~CodecCalls() = default;
    virtual int sendPacket(AVCodecContext* codec, const AVPacket* packet) const;
    virtual int receiveFrame(AVCodecContext* codec, AVFrame* frame) const;
};
/// FFmpeg's own calls.
const CodecCalls& directCodecCalls();

/// Sends `packet` (null: the end of the stream) to the decoder. A decoder whose output is full
/// answers EAGAIN: then `drain` takes the frames it holds and the same packet is sent again.
/// `drain` answers false to stop; then `stopped` is set and the packet may not have gone in.
/// Answers what the last send answered: 0 when the packet went in, or the decoder's error.
template <class Drain>
int sendPacket(const CodecCalls& calls, AVCodecContext* codec, const AVPacket* packet,
               Drain&& drain, bool& stopped) {
    stopped = false;
    int r = calls.sendPacket(codec, packet);
    // A decoder must take the packet once its frames are out; one that keeps refusing is
    // broken, and its packet is given up after a while.
    for (int tries = 0; r == AVERROR(EAGAIN) && tries < 64; ++tries) {
        if (!drain()) {
            stopped = true;
            return r;
        }
        r = calls.sendPacket(codec, packet);
    }
    return r;
}

/// An opened file with its chosen audio stream and an opened decoder for it.
struct OpenedStream {
    /// The reader of a named pipe, when the file is one: it outlives `format`, which reads
    /// through it.
    std::shared_ptr<AVIOContext> pipeReader;
    FormatPtr format;
    CodecPtr codec;
    int stream = -1;
};

/// The lowest sample rate and the most channels a sound may have: below 1000 Hz a header is
/// damaged rather than real, and the converter takes at most 64 channels. Both are checked
/// before anything is allocated for the sound.
constexpr int MinimumSampleRate = 1000;
constexpr int MaximumChannels = 64;

/// Opens `path`, finds its best audio stream and opens the decoder: 0 or ErrNotAudio,
/// ErrNoAudioStream, ErrCodecUnavailable, ErrFileNotFound, ErrFileUnreadable, ErrFileDamaged,
/// ErrRateTooLow, ErrTooManyChannels.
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
