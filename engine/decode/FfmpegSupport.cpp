#include "FfmpegSupport.h"

#include "ErrorCodes.h"
#include "FileCheck.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace wavelot::ffmpeg {
namespace {

/// Image demuxers open a picture as a one-stream "video", and the text demuxer shows any text
/// as a "video" of its characters; for the user that is simply not a sound file, unlike a real
/// video without sound.
bool isPictureFormat(const AVFormatContext& ctx) {
    const std::string name = ctx.iformat ? ctx.iformat->name : "";
    const bool pipe = name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0;
    return pipe || name.rfind("image2", 0) == 0 || name == "tty";
}

/// A file with streams but none of sound or pictures (subtitles, data) is no sound file either.
bool hasVideo(const AVFormatContext& ctx) {
    for (unsigned i = 0; i < ctx.nb_streams; ++i)
        if (ctx.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return true;
    return false;
}

int interruptRequested(void* cancel) {
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

/// Reads a named pipe without ever blocking for long: a stalled writer leaves the reader
/// waiting in short polls that look at the cancel flag, so a stopped load ends at once.
struct PipeSource {
    int fd = -1;
    const std::atomic<bool>* cancel = nullptr;

    static int read(void* opaque, uint8_t* buffer, int size) {
        auto* self = static_cast<PipeSource*>(opaque);
        for (;;) {
            if (self->cancel && self->cancel->load())
                return AVERROR_EXIT;
            const ssize_t got = ::read(self->fd, buffer, size_t(size));
            if (got > 0)
                return int(got);
            if (got == 0)
                return AVERROR_EOF; // the writer left and everything was read
            if (errno == EAGAIN) {
                pollfd p{self->fd, POLLIN, 0};
                ::poll(&p, 1, 20);
            } else if (errno != EINTR) {
                return AVERROR(errno);
            }
        }
    }
};

/// Opens the reading end of a named pipe as FFmpeg input; null when it cannot be opened.
std::shared_ptr<AVIOContext> openPipeReader(const std::string& path,
                                            const std::atomic<bool>* cancel) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    constexpr int BufferSize = 65536;
    auto* source = new PipeSource{fd, cancel};
    auto* buffer = static_cast<unsigned char*>(av_malloc(BufferSize));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, BufferSize, 0, source, &PipeSource::read,
                                                  nullptr, nullptr)
                             : nullptr;
    auto close = [source](AVIOContext* c) {
        if (c) {
            av_freep(&c->buffer);
            avio_context_free(&c);
        }
        ::close(source->fd);
        delete source;
    };
    if (!io) {
        av_free(buffer);
        close(nullptr);
        return nullptr;
    }
    return std::shared_ptr<AVIOContext>(io, close);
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

/// True when the first bytes of `path` are those of a format FFmpeg knows, by content alone
/// (not by the name's extension).
bool recognisedByContent(const std::string& path) {
    std::vector<unsigned char> head(4096 + AVPROBE_PADDING_SIZE, 0);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t got = ::read(fd, head.data(), 4096);
    ::close(fd);
    if (got <= 0)
        return false;
    AVProbeData probe{"", head.data(), int(got), nullptr};
    int score = 0;
    return av_probe_input_format3(&probe, 1, &score) != nullptr && score > AVPROBE_SCORE_EXTENSION;
}

/// What an FFmpeg open error means here. The file itself was already opened by
/// checkSoundFile, so a permission error is rare: a bare -1 (which equals AVERROR(EPERM)) is
/// what several demuxers answer for a header they cannot make sense of. A file whose content
/// a demuxer recognises but cannot open is damaged; anything else is not a sound file.
int openErrorCode(int averror, const std::string& path, bool pipe) {
    if (averror == AVERROR(ENOENT))
        return ErrFileNotFound;
    if (averror == AVERROR(EACCES))
        return ErrFileUnreadable;
    if (averror == AVERROR(ENOMEM))
        return ErrStorage;
    if (averror == AVERROR_EXIT)
        return ErrCancelled;
    if (averror == AVERROR(EPERM) || (!pipe && recognisedByContent(path)))
        return ErrFileDamaged;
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

int openCodec(OpenedStream& in, bool frameThreads) {
    AVStream* st = in.format->streams[in.stream];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return ErrCodecUnavailable;
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0)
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
    in.codec = std::move(ctx);
    return 0;
}

int openStream(const std::string& path, bool frameThreads, OpenedStream& out,
               const std::atomic<bool>* cancel, PipeHold* pipeHold) {
    const bool pipe = pipeHold && pipeHold->held();
    AVFormatContext* rawFmt = avformat_alloc_context();
    if (!rawFmt)
        return ErrStorage;
    if (cancel) {
        rawFmt->interrupt_callback.callback = interruptRequested;
        rawFmt->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(cancel);
    }
    std::shared_ptr<AVIOContext> pipeReader;
    if (pipe) {
        // While the hold keeps a writing end open, opening the reading end cannot wait for a
        // writer; the hold goes at once, so the pipe ends when its real writer leaves.
        pipeReader = openPipeReader(path, cancel);
        pipeHold->release();
        if (!pipeReader) {
            avformat_free_context(rawFmt);
            return ErrFileUnreadable;
        }
        rawFmt->pb = pipeReader.get();
        rawFmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // A failed open frees the context; the pipe reader goes with `pipeReader`.
    if (const int r = avformat_open_input(&rawFmt, path.c_str(), nullptr, nullptr); r < 0)
        return openErrorCode(r, path, pipe);
    FormatPtr fmt(rawFmt);
    if (const int r = avformat_find_stream_info(fmt.get(), nullptr); r < 0)
        return r == AVERROR_EXIT ? ErrCancelled : ErrFileDamaged;
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index == AVERROR_STREAM_NOT_FOUND)
        return isPictureFormat(*fmt) || !hasVideo(*fmt) ? ErrNotAudio : ErrNoAudioStream;
    if (index < 0 || !codec)
        return ErrCodecUnavailable;
    const AVCodecParameters* par = fmt->streams[index]->codecpar;
    if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0)
        return ErrNotAudio;
    if (const int limit = soundLimitError(par->sample_rate, par->ch_layout.nb_channels); limit != 0)
        return limit;
    // Only the chosen stream is read; video and other audio streams are skipped unparsed.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    out.pipeReader = std::move(pipeReader);
    out.format = std::move(fmt);
    out.stream = index;
    if (const int r = openCodec(out, frameThreads); r != 0) {
        out.format.reset();
        out.pipeReader.reset();
        out.stream = -1;
        return r;
    }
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
