// Opening, probing and decoding sound files in one sequential pass.

#include "AudioDecoder.h"
#include "ChunkedDecoder.h"
#include "FfmpegSupport.h"
#include "FileCheck.h"

#include "ErrorCodes.h"

#include <algorithm>
#include <mutex>

namespace wavelot {
namespace {

using namespace ffmpeg;

// Turns a sound file into interleaved float blocks in one pass from front to back. openAudioFile
// checks and probes the file, describes its format and offers it to the stretch decoder; when that
// declines, the codec is reopened with frame threads and this class takes over the stream.
// decodeAll then moves each packet through decoder, converter and sink, and at the end empties
// first the decoder, then the converter. Damaged packets are counted and passed over. Reading
// starts where the demuxer stands and never rewinds, so one object serves one pass.
class FfmpegDecoder final : public AudioDecoder {
public:
    FfmpegDecoder(OpenedStream opened, AudioFormat format, const CodecCalls& calls)
        : m_in(std::move(opened)), m_format(std::move(format)), m_calls(calls),
          m_converter(m_in.codec->ch_layout, m_format.sampleRate) {}

    const AudioFormat& format() const override { return m_format; }
    DecodeResult decodeAll(const DecodedBlockSink& sink, const DecodeProgress& progress,
                           const std::atomic<bool>& cancel) override;

private:
    int progressOf(const AVPacket& pkt) const;

    // Declared before m_converter, which is built from this stream's codec and from m_format;
    // members initialise in declaration order.
    OpenedStream m_in;
    AudioFormat m_format;
    // Held by reference: the calls object must outlive the decoder.
    const CodecCalls& m_calls;
    FrameConverter m_converter;
};

// Percentage by timestamp where packet and file give one, otherwise by bytes read. In a 1/44100
// time base, pts 441000 of a duration of 1764000 gives 25.
int FfmpegDecoder::progressOf(const AVPacket& pkt) const {
    const AVFormatContext* fmt = m_in.format.get();
    const AVStream* st = fmt->streams[m_in.stream];
    if (pkt.pts != AV_NOPTS_VALUE) {
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        int64_t duration = st->duration;
        // The container's duration counts microseconds and must be brought into the stream's time
        // base before pts is divided by it: 10000000 becomes 441000 at 1/44100.
        if (duration <= 0 && fmt->duration > 0)
            duration = av_rescale_q(fmt->duration, AV_TIME_BASE_Q, st->time_base);
        if (duration > 0)
            return int(std::clamp<int64_t>((pkt.pts - start) * 100 / duration, 0, 100));
    }
    // A source without a known size, such as a pipe, falls through to 0.
    if (fmt->pb) {
        const int64_t size = avio_size(fmt->pb);
        if (size > 0)
            return int(std::clamp<int64_t>(avio_tell(fmt->pb) * 100 / size, 0, 100));
    }
    return 0;
}

DecodeResult FfmpegDecoder::decodeAll(const DecodedBlockSink& sink, const DecodeProgress& progress,
                                      const std::atomic<bool>& cancel) {
    DecodeResult result;
    AVFormatContext* fmt = m_in.format.get();
    AVCodecContext* codec = m_in.codec.get();
    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!pkt || !frame) {
        result.error = ErrDecodeFailed;
        return result;
    }
    bool outOfMemory = false; // FFmpeg could not allocate: the decode cannot go on
    auto deliver = [&](int frames) {
        if (frames <= 0)
            return true;
        // Counted before the sink answers, so a sink refusing the very first block still leaves a
        // nonzero count and its ErrStorage is not replaced by ErrDecodeFailed below.
        result.frames += frames;
        return sink(m_converter.data(), frames);
    };
    // Takes every frame the decoder has ready; false when the sink asked to stop.
    auto drain = [&]() {
        for (;;) {
            const int r = m_calls.receiveFrame(codec, frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r == AVERROR(ENOMEM)) {
                outOfMemory = true;
                return false;
            }
            if (r < 0) {
                // A damaged frame: leave it out and go on with the next one.
                ++result.skippedPackets;
                return true;
            }
            // The converter reuses one buffer, so these samples must reach the sink before the
            // next convert.
            const int converted = m_converter.convert(*frame);
            av_frame_unref(frame.get());
            if (converted == 0)
                ++result.skippedPackets;
            if (!deliver(converted))
                return false;
        }
    };

    bool sinkFailed = false;
    int readErrors = 0;
    int64_t lastErrorPos = -1;
    while (!sinkFailed) {
        if (cancel.load(std::memory_order_relaxed)) {
            result.cancelled = true;
            result.error = ErrCancelled;
            return result;
        }
        const int r = av_read_frame(fmt, pkt.get());
        // A read error at the physical end of the input, as a truncated file gives, counts as a
        // normal end, so the decoder is still flushed.
        if (r == AVERROR_EOF || (r < 0 && fmt->pb && avio_feof(fmt->pb)))
            break;
        if (r < 0) {
            // A damaged stretch the demuxer could not step over by itself: try again from
            // where it stands, but stop when it no longer moves forward.
            const int64_t pos = fmt->pb ? avio_tell(fmt->pb) : -1;
            // The first failure at a new position counts 0 and each repeat there adds one, so the
            // 66th in a row at the same byte reaches 65 and ends the reading.
            readErrors = pos == lastErrorPos ? readErrors + 1 : 0;
            lastErrorPos = pos;
            if (r == AVERROR(ENOMEM)) {
                outOfMemory = sinkFailed = true;
                break;
            }
            if (readErrors > 64 || r == AVERROR_EXIT)
                break;
            continue;
        }
        readErrors = 0;
        // The demuxer may still hand out packets of other streams; each owns a reference that must
        // be dropped before the next read.
        if (pkt->stream_index != m_in.stream) {
            av_packet_unref(pkt.get());
            continue;
        }
        if (progress)
            progress(progressOf(*pkt));
        bool stopped = false;
        const int s = sendPacket(m_calls, codec, pkt.get(), drain, stopped);
        av_packet_unref(pkt.get());
        if (s == AVERROR(ENOMEM))
            outOfMemory = true;
        // A false from drain means either a sink that stopped or a failed allocation; both end the
        // pass without a flush.
        if (stopped || outOfMemory) {
            sinkFailed = true;
            break;
        }
        // The packet is lost, but frames from earlier ones may be waiting, so drain runs
        // regardless.
        if (s < 0)
            ++result.skippedPackets;
        if (!drain())
            sinkFailed = true;
    }
    // The null packet makes the decoder give up its delayed frames. They still pass through the
    // converter, so its own resampling remainder can only be taken after them.
    if (!sinkFailed) {
        bool stopped = false;
        sendPacket(m_calls, codec, nullptr, drain, stopped); // flush the decoder's delay
        if (stopped || !drain() || !deliver(m_converter.flush()))
            sinkFailed = true;
    }
    if (sinkFailed)
        result.error = ErrStorage;
    if (outOfMemory)
        result.failure = "Not enough memory to decode the sound.";
    else if (result.frames == 0)
        result.error = ErrDecodeFailed;
    else if (progress)
        progress(100);
    return result;
}

} // namespace

std::unique_ptr<AudioDecoder> makeSequentialDecoder(OpenedStream opened, AudioFormat format,
                                                    const CodecCalls& calls) {
    return std::make_unique<FfmpegDecoder>(std::move(opened), std::move(format), calls);
}

namespace {

// Takes the most specific source first: 24-bit FLAC decodes into 32-bit samples, yet its declared
// raw depth answers 24. The width of the decoded sample format is the last resort.
int sourceBitsOf(const AVCodecParameters& par, AVSampleFormat decoded) {
    // A lossy codec's floats carry no bit depth of the recording.
    const AVCodecDescriptor* codec = avcodec_descriptor_get(par.codec_id);
    if (!codec || !(codec->props & AV_CODEC_PROP_LOSSLESS))
        return 0;
    if (par.bits_per_raw_sample > 0)
        return par.bits_per_raw_sample;
    if (const int pcm = av_get_bits_per_sample(par.codec_id); pcm > 0)
        return pcm;
    switch (decoded) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
        return 8;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
        return 16;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
        return 32;
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
        return 64;
    default:
        return 0;
    }
}

} // namespace

OpenedAudio openAudioFile(const std::string& path, const DecodeOptions& options) {
    // Damaged files are expected and handled here; FFmpeg's own remarks about them would only
    // clutter the program's output.
    static std::once_flag quiet;
    // The log level is global to the process, so it is set just once.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    OpenedAudio result;
    PipeHold pipe;
    if (const int pre = checkSoundFile(path, &pipe, options.cancel); pre != 0) {
        result.error = pre;
        return result;
    }
    // The probe's decoder runs without frame threads: the stretch decoder opens copies of its
    // own, and only a single pass reopens it with them.
    OpenedStream opened;
    // The same hold goes to both calls, since openStream learns from it that the path is a pipe.
    // The cancel flag stays wired into the opened format and must outlive the returned decoder.
    if (const int r = openStream(path, false, opened, options.cancel, &pipe); r != 0) {
        result.error = r;
        return result;
    }
    const AVStream* st = opened.format->streams[opened.stream];
    const AVCodecParameters* par = st->codecpar;
    AudioFormat format;
    format.sampleRate = par->sample_rate;
    format.channels = par->ch_layout.nb_channels;
    format.codecName = opened.codec->codec->name;
    const AVSampleFormat sampleFormat = opened.codec->sample_fmt;
    // Eight-bit samples count too, as they fit into sixteen bits without loss.
    format.sixteenBitSource = sampleFormat == AV_SAMPLE_FMT_S16 ||
                              sampleFormat == AV_SAMPLE_FMT_S16P ||
                              sampleFormat == AV_SAMPLE_FMT_U8 || sampleFormat == AV_SAMPLE_FMT_U8P;
    format.sourceBits = sourceBitsOf(*par, sampleFormat);
    format.containerName = opened.format->iformat->name;
    // An unknown duration is zero or negative, hence the tests. From the container, 2500000
    // microseconds at 48000 Hz give 120000 frames.
    if (st->duration > 0)
        format.estimatedFrames = av_rescale_q(st->duration, st->time_base, {1, format.sampleRate});
    else if (opened.format->duration > 0)
        format.estimatedFrames =
            av_rescale(opened.format->duration, format.sampleRate, AV_TIME_BASE);

    // Null is no error here: the single pass below takes over and still needs both `opened` and
    // `format`.
    result.decoder = makeChunkedDecoder(path, opened, format, options);
    if (result.decoder)
        return result;
    // Replaces only the codec; the demuxer keeps its place. It must come before the decoder is
    // made, whose converter reads the channel layout from the new codec.
    if (const int r = openCodec(opened, true); r != 0) {
        result.error = r;
        return result;
    }
    result.decoder =
        makeSequentialDecoder(std::move(opened), std::move(format),
                              options.codecCalls ? *options.codecCalls : directCodecCalls());
    return result;
}

} // namespace wavelot
