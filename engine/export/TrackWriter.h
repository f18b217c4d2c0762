#pragma once

// What the exporter's two halves share: the owners of FFmpeg's objects, the failures, the FIFO
// helpers and the writer of one track.

#include "EncodingPlan.h"
#include "Exporter.h"
#include "FfmpegOwners.h"
#include "LameWriter.h"
#include "OutputFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
}

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace wavelot {

struct LoadedSound;

namespace exporter {

struct MuxerFreer {
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
struct IoFreer {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct FifoFreer {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using MuxerPtr = std::unique_ptr<AVFormatContext, MuxerFreer>;
using IoPtr = std::unique_ptr<AVIOContext, IoFreer>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFreer>;
using ffmpeg::CodecPtr;
using ffmpeg::FramePtr;
using ffmpeg::PacketPtr;
using ffmpeg::SwrPtr;

/// Frames read from the store per step.
constexpr int64_t BlockFrames = 8192;
/// Sound read on each side of the range when the rate changes, so that the resampling filter
/// sees the real neighbourhood of the cut instead of silence: the track starts and ends as
/// the recording does there, without a ramp or a click.
constexpr int64_t ContextFrames = 4096;

/// A failure with its code and its cause in plain words.
ExportOutcome failure(int code, QString message);
/// FFmpeg's words for an AVERROR.
QString avText(int averror);
// The muxer writes through these into the temporary file, so the path never passes through
// FFmpeg's protocol layer (a name such as "a:b.wav" is just a name).
int writePacket(void* opaque, uint8_t* data, int size);
int64_t seekPacket(void* opaque, int64_t offset, int whence);
/// The report for a failure to create, write or name the file: its cause in plain words
/// and the code that goes with it (disk full, a taken name, or the file cannot be created).
ExportOutcome fileFailure(const OutputFile& out);
/// The sample format the encoder is fed in.
AVSampleFormat chooseSampleFormat(const AVCodec* codec);
/// Writes samples [offset, offset + count) of a converted buffer into the FIFO.
bool fifoWrite(AVAudioFifo* fifo, uint8_t** data, AVSampleFormat format, int channels, int offset,
               int count);
/// Writes `count` samples of silence into the FIFO.
bool fifoSilence(AVAudioFifo* fifo, AVSampleFormat format, int channels, int count);

/// Writes one track: the objects and the counts it keeps while it works. run() (Exporter.cpp)
/// cuts and converts the range; the encoder, the container and the conversion are set up and
/// fed in TrackWriterCodec.cpp.
class TrackWriter {
public:
    /// With a `sink`, no file is written: the converted samples go to it (convertRange).
    TrackWriter(const LoadedSound& sound, const ExportRequest& request,
                const std::function<void(int)>& percent, const std::atomic<bool>& cancel,
                const ConvertedSink* sink = nullptr)
        : m_sound(sound), m_request(request), m_percent(percent), m_cancel(cancel), m_sink(sink) {}

    ExportOutcome run();

private:
    ExportOutcome openEncoder(const EncodingPlan& plan);
    ExportOutcome openLame(const EncodingPlan& plan);
    /// For a conversion alone: the samples handed over are interleaved float at the plan's
    /// rate and channels.
    ExportOutcome openSink(const EncodingPlan& plan);
    ExportOutcome openMuxer(const EncodingPlan& plan);
    ExportOutcome openResampler();
    /// Sends whole encoder frames from the FIFO; with `last`, also what is left (padded with
    /// silence for encoders whose frames have a fixed size), then flushes the encoder.
    ExportOutcome encodeFromFifo(bool last);
    ExportOutcome sendFrame(AVFrame* frame);
    ExportOutcome drainPackets();
    /// Converted samples into the FIFO, after the context before the cut and up to the
    /// range's length.
    bool takeConverted(uint8_t** data, int count);
    /// About how many bytes of sound the file will hold.
    int64_t estimatedBytes() const {
        const int bits = av_get_bits_per_sample(m_codec->codec_id);
        if (bits > 0)
            return m_wanted * m_codec->ch_layout.nb_channels * bits / 8;
        return m_codec->sample_rate > 0 ? m_wanted * m_codec->bit_rate / 8 / m_codec->sample_rate
                                        : 0;
    }
    void report(int p) {
        if (p != m_lastPercent && m_percent) {
            m_lastPercent = p;
            m_percent(p);
        }
    }

    const LoadedSound& m_sound;
    const ExportRequest& m_request;
    const std::function<void(int)>& m_percent;
    const std::atomic<bool>& m_cancel;
    const ConvertedSink* m_sink = nullptr;

    OutputFile m_out;
    CodecPtr m_codec;
    MuxerPtr m_muxer;
    IoPtr m_io;
    SwrPtr m_swr;
    FifoPtr m_fifo;
    PacketPtr m_packet;
    AVStream* m_stream = nullptr;
    int m_frameSize = 0;         ///< samples per encoder frame
    bool m_anyFrameSize = false; ///< the encoder takes frames of any length
    bool m_shortLastFrame = false;
    /// Samples of the recording before the cut that the encoder is primed with, because its
    /// decoder drops them: WMA keeps no gapless data and its decoder gives back one frame less
    /// than it was sent, the first. Primed with the sound that precedes the cut, the decoded
    /// track starts on the cut's own sample, as the WAV of the same row does.
    int64_t m_prime = 0;
    /// The WAV muxer counts a packet's duration in the `fact` chunk: the last block's is cut
    /// to the samples of the track it holds, so that the chunk gives the track's length, not
    /// the silence that fills the block.
    bool m_trimLastPacket = false;
    /// MP3 is LAME's own work, frames and header (the other formats go through FFmpeg).
    std::unique_ptr<LameWriter> m_lame;
    int64_t m_skip = 0;   ///< converted samples still to drop (the context before the cut)
    int64_t m_wanted = 0; ///< samples the file holds
    int64_t m_taken = 0;  ///< samples put into the FIFO so far
    int64_t m_sent = 0;   ///< samples sent to the encoder
    int m_lastPercent = -1;
};

} // namespace exporter
} // namespace wavelot
