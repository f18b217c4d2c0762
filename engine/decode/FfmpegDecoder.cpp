// The one place FFmpeg types live: opening, probing and decoding sound files.

#include "AudioDecoder.h"
#include "FileCheck.h"

#include "ErrorCodes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace wavelot {
namespace {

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

/// Image demuxers open a picture as a one-stream "video"; for the user that is simply not a
/// sound file, unlike a real video without sound.
bool isPictureFormat(const AVFormatContext& ctx) {
    const std::string name = ctx.iformat ? ctx.iformat->name : "";
    const bool pipe = name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0;
    return pipe || name.rfind("image2", 0) == 0;
}

/// A layout the converter accepts: decoders that only know a channel count get the usual
/// layout for that count, so the converter just interleaves.
void usableLayout(const AVChannelLayout& in, AVChannelLayout& out) {
    av_channel_layout_uninit(&out);
    if (in.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&in) == 0)
        av_channel_layout_default(&out, in.nb_channels);
    else
        av_channel_layout_copy(&out, &in);
}

int openErrorCode(int averror) {
    if (averror == AVERROR(ENOENT))
        return ErrFileNotFound;
    if (averror == AVERROR(EACCES) || averror == AVERROR(EPERM))
        return ErrFileUnreadable;
    return ErrNotAudio;
}

class FfmpegDecoder final : public AudioDecoder {
public:
    FfmpegDecoder(FormatPtr fmt, CodecPtr codec, int streamIndex, AudioFormat format)
        : m_fmt(std::move(fmt)), m_codec(std::move(codec)), m_stream(streamIndex),
          m_format(std::move(format)) {
        usableLayout(m_codec->ch_layout, m_outLayout);
    }
    ~FfmpegDecoder() override {
        av_channel_layout_uninit(&m_swrLayout);
        av_channel_layout_uninit(&m_outLayout);
    }
    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

    const AudioFormat& format() const override { return m_format; }
    DecodeResult decodeAll(const DecodedBlockSink& sink, const DecodeProgress& progress,
                           const std::atomic<bool>& cancel) override;

private:
    bool convertAndDeliver(const AVFrame& frame, const DecodedBlockSink& sink);
    bool flushConverter(const DecodedBlockSink& sink);
    int progressOf(const AVPacket& pkt) const;

    FormatPtr m_fmt;
    CodecPtr m_codec;
    int m_stream;
    AudioFormat m_format;
    SwrPtr m_swr;
    // What the converter was set up for; a stream may change its format midway.
    int m_swrFormat = -1;
    int m_swrRate = 0;
    AVChannelLayout m_swrLayout{};
    AVChannelLayout m_outLayout{};
    std::vector<float> m_out;
    DecodeResult m_result;
};

int FfmpegDecoder::progressOf(const AVPacket& pkt) const {
    const AVStream* st = m_fmt->streams[m_stream];
    if (pkt.pts != AV_NOPTS_VALUE) {
        int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        int64_t duration = st->duration;
        if (duration <= 0 && m_fmt->duration > 0)
            duration = av_rescale_q(m_fmt->duration, AV_TIME_BASE_Q, st->time_base);
        if (duration > 0)
            return int(std::clamp<int64_t>((pkt.pts - start) * 100 / duration, 0, 100));
    }
    if (m_fmt->pb) {
        const int64_t size = avio_size(m_fmt->pb);
        if (size > 0)
            return int(std::clamp<int64_t>(avio_tell(m_fmt->pb) * 100 / size, 0, 100));
    }
    return 0;
}

bool FfmpegDecoder::convertAndDeliver(const AVFrame& frame, const DecodedBlockSink& sink) {
    if (frame.nb_samples <= 0)
        return true;
    AVChannelLayout inLayout{};
    usableLayout(frame.ch_layout, inLayout);
    const bool sameLayout = av_channel_layout_compare(&inLayout, &m_swrLayout) == 0;
    if (!m_swr || frame.format != m_swrFormat || frame.sample_rate != m_swrRate || !sameLayout) {
        // Flush what the old converter still holds before a format change.
        if (m_swr && !flushConverter(sink))
            return false;
        SwrContext* raw = nullptr;
        const int fmt = frame.format;
        if (swr_alloc_set_opts2(&raw, &m_outLayout, AV_SAMPLE_FMT_FLT, m_format.sampleRate,
                                &inLayout, AVSampleFormat(fmt), frame.sample_rate, 0,
                                nullptr) < 0 ||
            swr_init(raw) < 0) {
            swr_free(&raw);
            av_channel_layout_uninit(&inLayout);
            m_swr.reset();
            ++m_result.skippedPackets;
            return true; // a frame we cannot convert is dropped like a damaged one
        }
        m_swr.reset(raw);
        m_swrFormat = fmt;
        m_swrRate = frame.sample_rate;
        av_channel_layout_uninit(&m_swrLayout);
        m_swrLayout = inLayout; // takes over what inLayout owns
    } else {
        av_channel_layout_uninit(&inLayout);
    }
    const int capacity = swr_get_out_samples(m_swr.get(), frame.nb_samples);
    if (capacity <= 0)
        return true;
    m_out.resize(size_t(capacity) * size_t(m_format.channels));
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(m_out.data())};
    const int got = swr_convert(m_swr.get(), outPlanes, capacity,
                                const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    if (got <= 0)
        return true;
    m_result.frames += got;
    return sink(m_out.data(), got);
}

bool FfmpegDecoder::flushConverter(const DecodedBlockSink& sink) {
    if (!m_swr)
        return true;
    for (;;) {
        const int capacity = std::max(swr_get_out_samples(m_swr.get(), 0), 0);
        if (capacity == 0)
            return true;
        m_out.resize(size_t(capacity) * size_t(m_format.channels));
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(m_out.data())};
        const int got = swr_convert(m_swr.get(), outPlanes, capacity, nullptr, 0);
        if (got <= 0)
            return true;
        m_result.frames += got;
        if (!sink(m_out.data(), got))
            return false;
    }
}

DecodeResult FfmpegDecoder::decodeAll(const DecodedBlockSink& sink, const DecodeProgress& progress,
                                      const std::atomic<bool>& cancel) {
    m_result = DecodeResult{};
    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!pkt || !frame) {
        m_result.error = ErrDecodeFailed;
        return m_result;
    }
    bool sinkFailed = false;
    // Takes every frame the decoder has ready; false when the sink asked to stop.
    auto drain = [&]() {
        for (;;) {
            const int r = avcodec_receive_frame(m_codec.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                // A damaged frame: leave it out and go on with the next one.
                ++m_result.skippedPackets;
                return true;
            }
            const bool ok = convertAndDeliver(*frame, sink);
            av_frame_unref(frame.get());
            if (!ok)
                return false;
        }
    };

    int readErrors = 0;
    int64_t lastErrorPos = -1;
    while (!sinkFailed) {
        if (cancel.load(std::memory_order_relaxed)) {
            m_result.cancelled = true;
            m_result.error = ErrCancelled;
            return m_result;
        }
        const int r = av_read_frame(m_fmt.get(), pkt.get());
        if (r == AVERROR_EOF || (r < 0 && m_fmt->pb && avio_feof(m_fmt->pb)))
            break;
        if (r < 0) {
            // A damaged stretch the demuxer could not step over by itself: try again from
            // where it stands, but stop when it no longer moves forward.
            const int64_t pos = m_fmt->pb ? avio_tell(m_fmt->pb) : -1;
            readErrors = pos == lastErrorPos ? readErrors + 1 : 0;
            lastErrorPos = pos;
            if (readErrors > 64 || r == AVERROR(ENOMEM) || r == AVERROR_EXIT)
                break;
            continue;
        }
        readErrors = 0;
        if (pkt->stream_index != m_stream) {
            av_packet_unref(pkt.get());
            continue;
        }
        if (progress)
            progress(progressOf(*pkt));
        const int s = avcodec_send_packet(m_codec.get(), pkt.get());
        av_packet_unref(pkt.get());
        if (s < 0 && s != AVERROR(EAGAIN)) {
            ++m_result.skippedPackets;
        }
        if (!drain())
            sinkFailed = true;
    }
    if (!sinkFailed) {
        avcodec_send_packet(m_codec.get(), nullptr); // flush the decoder's delay
        if (!drain() || !flushConverter(sink))
            sinkFailed = true;
    }
    if (sinkFailed)
        m_result.error = ErrStorage;
    else if (m_result.frames == 0)
        m_result.error = ErrDecodeFailed;
    else if (progress)
        progress(100);
    return m_result;
}

} // namespace

OpenedAudio openAudioFile(const std::string& path) {
    // Damaged files are expected and handled here; FFmpeg's own remarks about them would only
    // clutter the program's output.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    OpenedAudio result;
    if (const int pre = checkSoundFile(path); pre != 0) {
        result.error = pre;
        return result;
    }
    AVFormatContext* rawFmt = nullptr;
    if (const int r = avformat_open_input(&rawFmt, path.c_str(), nullptr, nullptr); r < 0) {
        result.error = openErrorCode(r);
        return result;
    }
    FormatPtr fmt(rawFmt);
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0) {
        result.error = ErrNotAudio;
        return result;
    }
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) {
        result.error =
            isPictureFormat(*fmt) || fmt->nb_streams == 0 ? ErrNotAudio : ErrNoAudioStream;
        return result;
    }
    if (index < 0 || !codec) {
        result.error = ErrCodecUnavailable;
        return result;
    }
    AVStream* st = fmt->streams[index];
    const AVCodecParameters* par = st->codecpar;
    if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) {
        result.error = ErrNotAudio;
        return result;
    }
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) {
        result.error = ErrCodecUnavailable;
        return result;
    }
    ctx->pkt_timebase = st->time_base;
    // Decoders that can work on several frames at once (FLAC, ALAC, WavPack...) do so, as the
    // ffmpeg tool does; the others ignore it.
    ctx->thread_count = 0;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        result.error = ErrCodecUnavailable;
        return result;
    }
    // Only the chosen stream is read; video and other audio streams are skipped unparsed.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    AudioFormat format;
    format.sampleRate = par->sample_rate;
    format.channels = par->ch_layout.nb_channels;
    format.codecName = codec->name;
    format.containerName = fmt->iformat->name;
    if (st->duration > 0)
        format.estimatedFrames = av_rescale_q(st->duration, st->time_base, {1, format.sampleRate});
    else if (fmt->duration > 0)
        format.estimatedFrames = av_rescale(fmt->duration, format.sampleRate, AV_TIME_BASE);

    auto decoder =
        std::make_unique<FfmpegDecoder>(std::move(fmt), std::move(ctx), index, std::move(format));
    result.decoder = std::move(decoder);
    return result;
}

} // namespace wavelot
