#include "FfmpegSupport.h"

#include "ErrorCodes.h"

#include <algorithm>
#include <cerrno>

namespace wavelot::ffmpeg {
namespace {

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

int soundLimitError(int sampleRate, int channels) {
    if (channels > MaximumChannels)
        return ErrTooManyChannels;
    if (sampleRate > 0 && sampleRate < MinimumSampleRate)
        return ErrRateTooLow;
    return 0;
}

} // namespace

int CodecCalls::sendPacket(AVCodecContext* codec, const AVPacket* packet) const {
    return avcodec_send_packet(codec, packet);
}

int CodecCalls::receiveFrame(AVCodecContext* codec, AVFrame* frame) const {
    return avcodec_receive_frame(codec, frame);
}

const CodecCalls& directCodecCalls() {
    static const CodecCalls calls;
    return calls;
}

int openStream(const std::string& path, bool frameThreads, OpenedStream& out) {
    AVFormatContext* rawFmt = nullptr;
    if (const int r = avformat_open_input(&rawFmt, path.c_str(), nullptr, nullptr); r < 0)
        return openErrorCode(r);
    FormatPtr fmt(rawFmt);
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0)
        return ErrNotAudio;
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index == AVERROR_STREAM_NOT_FOUND)
        return isPictureFormat(*fmt) || fmt->nb_streams == 0 ? ErrNotAudio : ErrNoAudioStream;
    if (index < 0 || !codec)
        return ErrCodecUnavailable;
    AVStream* st = fmt->streams[index];
    const AVCodecParameters* par = st->codecpar;
    if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0)
        return ErrNotAudio;
    if (const int limit = soundLimitError(par->sample_rate, par->ch_layout.nb_channels); limit != 0)
        return limit;
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0)
        return ErrCodecUnavailable;
    ctx->pkt_timebase = st->time_base;
    if (frameThreads) {
        // Decoders that can work on several frames at once (FLAC, ALAC, WavPack...) do so, as
        // the ffmpeg tool does; the others ignore it.
        ctx->thread_count = 0;
        ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return ErrCodecUnavailable;
    // Some decoders read the true format from the stream's own header when they open.
    if (const int limit = soundLimitError(ctx->sample_rate, ctx->ch_layout.nb_channels); limit != 0)
        return limit;
    // Only the chosen stream is read; video and other audio streams are skipped unparsed.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    out.format = std::move(fmt);
    out.codec = std::move(ctx);
    out.stream = index;
    return 0;
}

FrameConverter::FrameConverter(const AVChannelLayout& layout, int sampleRate)
    : m_outRate(sampleRate) {
    usableLayout(layout, m_outLayout);
}

FrameConverter::~FrameConverter() {
    av_channel_layout_uninit(&m_swrLayout);
    av_channel_layout_uninit(&m_outLayout);
}

int FrameConverter::convert(const AVFrame& frame) {
    if (frame.nb_samples <= 0)
        return 0;
    AVChannelLayout inLayout{};
    usableLayout(frame.ch_layout, inLayout);
    const bool sameLayout = av_channel_layout_compare(&inLayout, &m_swrLayout) == 0;
    if (!m_swr || frame.format != m_swrFormat || frame.sample_rate != m_swrRate || !sameLayout) {
        // A stream that changes its format midway is converted to the first one; what the
        // old converter still holds is lost, a few samples at most, and only when resampling.
        SwrContext* raw = nullptr;
        const int fmt = frame.format;
        if (swr_alloc_set_opts2(&raw, &m_outLayout, AV_SAMPLE_FMT_FLT, m_outRate, &inLayout,
                                AVSampleFormat(fmt), frame.sample_rate, 0, nullptr) < 0 ||
            swr_init(raw) < 0) {
            swr_free(&raw);
            av_channel_layout_uninit(&inLayout);
            m_swr.reset();
            return 0;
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
        return 0;
    m_out.resize(size_t(capacity) * size_t(channels()));
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(m_out.data())};
    const int got = swr_convert(m_swr.get(), outPlanes, capacity,
                                const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    return std::max(got, 0);
}

int FrameConverter::flush() {
    if (!m_swr)
        return 0;
    const int capacity = std::max(swr_get_out_samples(m_swr.get(), 0), 0);
    if (capacity == 0)
        return 0;
    m_out.resize(size_t(capacity) * size_t(channels()));
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(m_out.data())};
    return std::max(swr_convert(m_swr.get(), outPlanes, capacity, nullptr, 0), 0);
}

} // namespace wavelot::ffmpeg
