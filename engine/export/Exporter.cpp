#include "Exporter.h"

#include "EncodingPlan.h"
#include "ErrorCodes.h"
#include "FfmpegOwners.h"
#include "LameWriter.h"
#include "LoadedSound.h"
#include "OutputFile.h"
#include "SampleStore.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>
#include <sys/stat.h>
#include <vector>

namespace wavelot {

namespace {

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

ExportOutcome failure(int code, QString message) {
    return {code, std::move(message)};
}

QString avText(int averror) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, buf, sizeof buf);
    return QString::fromLocal8Bit(buf);
}

// The muxer writes through these into the temporary file, so the path never passes through
// FFmpeg's protocol layer (a name such as "a:b.wav" is just a name).
int writePacket(void* opaque, uint8_t* data, int size) {
    auto* out = static_cast<OutputFile*>(opaque);
    if (!out->write(data, size))
        return AVERROR(out->error() ? out->error() : EIO);
    return size;
}
int64_t seekPacket(void* opaque, int64_t offset, int whence) {
    auto* out = static_cast<OutputFile*>(opaque);
    if (whence & AVSEEK_SIZE)
        return out->size();
    const int64_t r = out->seek(offset, whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(out->error() ? out->error() : EIO) : r;
}

/// The report for a failure to create, write or name the file: its cause in plain words
/// and the code that goes with it (disk full, a taken name, or the file cannot be created).
ExportOutcome fileFailure(const OutputFile& out) {
    const int e = out.error();
    const QString cause = QString::fromStdString(fileErrorCause(e));
    if (isDiskFullError(e))
        return failure(ErrDiskFull, cause);
    if (e == EEXIST)
        return failure(ErrFileExists, cause);
    return failure(ErrCannotCreate, cause);
}

AVSampleFormat chooseSampleFormat(const AVCodec* codec) {
    if (!codec->sample_fmts)
        return AV_SAMPLE_FMT_S16;
    // Float in the encoder's own layout when it takes float: no rounding before the encoder.
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT)
            return *f;
    return codec->sample_fmts[0];
}

/// Writes samples [offset, offset + count) of a converted buffer into the FIFO.
bool fifoWrite(AVAudioFifo* fifo, uint8_t** data, AVSampleFormat format, int channels, int offset,
               int count) {
    if (count <= 0)
        return true;
    const int bytes = av_get_bytes_per_sample(format);
    const bool planar = av_sample_fmt_is_planar(format);
    std::vector<void*> planes(size_t(planar ? channels : 1));
    for (size_t i = 0; i < planes.size(); ++i)
        planes[i] = data[i] + size_t(offset) * size_t(bytes) * size_t(planar ? 1 : channels);
    return av_audio_fifo_write(fifo, planes.data(), count) == count;
}

/// Writes `count` samples of silence into the FIFO.
bool fifoSilence(AVAudioFifo* fifo, AVSampleFormat format, int channels, int count) {
    uint8_t** data = nullptr;
    if (av_samples_alloc_array_and_samples(&data, nullptr, channels, count, format, 0) < 0)
        return false;
    av_samples_set_silence(data, 0, count, channels, format);
    const bool written = fifoWrite(fifo, data, format, channels, 0, count);
    av_freep(&data[0]);
    av_freep(&data);
    return written;
}

/// One export run: the objects and the counts it keeps while it works.
class ExportRun {
public:
    ExportRun(const LoadedSound& sound, const ExportRequest& request,
              const std::function<void(int)>& percent, const std::atomic<bool>& cancel)
        : m_sound(sound), m_request(request), m_percent(percent), m_cancel(cancel) {}

    ExportOutcome run();

private:
    ExportOutcome openEncoder(const EncodingPlan& plan);
    ExportOutcome openLame(const EncodingPlan& plan);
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

ExportOutcome ExportRun::run() {
    if (!m_sound.store || m_sound.sampleRate <= 0 || m_sound.channels <= 0)
        return failure(ErrNoSound, QStringLiteral("no sound is loaded"));
    const int inRate = m_sound.sampleRate;
    const int64_t total = m_sound.store->frameCount();
    if (m_request.startMs < 0 || m_request.endMs <= m_request.startMs)
        return failure(ErrInvalidRange, QStringLiteral("the range %1 to %2 ms is empty")
                                            .arg(m_request.startMs)
                                            .arg(m_request.endMs));
    const int64_t startFrame = int64_t(m_request.startMs) * inRate / 1000;
    // An end past the sound is the sound's end: a row closed by the last line of a longer
    // listing still gets what there is.
    const int64_t endFrame = std::min(total, int64_t(m_request.endMs) * inRate / 1000);
    if (startFrame >= total || endFrame <= startFrame)
        return failure(ErrInvalidRange, QStringLiteral("the range %1 to %2 ms is not in the sound")
                                            .arg(m_request.startMs)
                                            .arg(m_request.endMs));

    const EncodingPlan plan = planEncoding(m_request.encoder, m_request.sampleRate,
                                           m_request.channels, inRate, m_sound.channels);
    if (plan.error)
        return failure(plan.error, QString::fromStdString(plan.message));

    // The name must be one entry of the folder.
    const QByteArray target = QFile::encodeName(m_request.path);
    const int slash = target.lastIndexOf('/');
    const QByteArray name = target.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return failure(ErrCannotCreate, QStringLiteral("the name is no file name"));
    struct stat targetStat = {};
    struct stat soundStat = {};
    if (::stat(target.constData(), &targetStat) == 0 &&
        ::stat(QFile::encodeName(m_sound.path).constData(), &soundStat) == 0 &&
        targetStat.st_dev == soundStat.st_dev && targetStat.st_ino == soundStat.st_ino)
        return failure(ErrCannotCreate, QStringLiteral("this is the recording that is open"));
    // A taken name fails before any work unless replacing was asked for (the commit checks
    // again, without a window in which another file could appear).
    struct stat taken = {};
    if (::lstat(target.constData(), &taken) == 0) {
        if (S_ISDIR(taken.st_mode))
            return failure(ErrCannotCreate, QStringLiteral("a folder of that name is there"));
        if (!m_request.replaceExisting)
            return failure(ErrFileExists, QStringLiteral("already exists"));
    }
    if (!m_request.leadingBytes.isEmpty() && m_request.encoder.format != FormatMp3)
        return failure(ErrInvalidArgument, QStringLiteral("only MP3 files take a leading tag"));

    if (ExportOutcome r = openEncoder(plan); r.error)
        return r;
    const int outRate = m_codec->sample_rate;
    const int outChannels = m_codec->ch_layout.nb_channels;
    const bool resampling = outRate != inRate;
    int64_t context = 0;
    // A whole number of rate periods, so that the context drops a whole number of output
    // samples and the track starts on the cut's own sample position.
    const int64_t period = inRate / std::gcd(inRate, outRate);
    const auto wholePeriods = [period](int64_t frames) {
        return (frames + period - 1) / period * period;
    };
    if (resampling)
        context = wholePeriods(ContextFrames);
    // The priming comes from the sound before the cut, read in front of the context.
    const int64_t primeFrames =
        m_prime > 0 ? wholePeriods(av_rescale_rnd(m_prime, inRate, outRate, AV_ROUND_UP)) : 0;
    const int64_t readStart = std::max<int64_t>(0, startFrame - context - primeFrames);
    const int64_t readEnd = std::min(total, endFrame + context);
    m_skip = av_rescale_rnd(startFrame - readStart, outRate, inRate, AV_ROUND_NEAR_INF) - m_prime;
    m_wanted = av_rescale_rnd(endFrame - startFrame, outRate, inRate, AV_ROUND_NEAR_INF) + m_prime;

    if (!m_out.create(target.toStdString()))
        return fileFailure(m_out);
    if (ExportOutcome r = openMuxer(plan); r.error)
        return r;
    if (ExportOutcome r = openResampler(); r.error)
        return r;

    m_fifo.reset(
        av_audio_fifo_alloc(m_codec->sample_fmt, outChannels, std::max(m_frameSize, 1) * 2));
    m_packet.reset(av_packet_alloc());
    if (!m_fifo || !m_packet)
        return failure(ErrStorage, QStringLiteral("out of memory"));
    if (m_skip < 0) {
        // A cut less than the priming after the sound's start: the priming starts with the
        // silence before the sound, as the encoder would have had it at the file's start.
        if (!fifoSilence(m_fifo.get(), m_codec->sample_fmt, outChannels, int(-m_skip)))
            return failure(ErrStorage, QStringLiteral("out of memory"));
        m_taken = -m_skip;
        m_skip = 0;
    }

    std::vector<float> block(size_t(BlockFrames) * size_t(m_sound.channels));
    const int maxOut =
        int(av_rescale_rnd(BlockFrames + ContextFrames * 4, outRate, inRate, AV_ROUND_UP)) + 64;
    uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, outChannels, maxOut,
                                           m_codec->sample_fmt, 0) < 0)
        return failure(ErrStorage, QStringLiteral("out of memory"));
    struct ConvertedFreer {
        uint8_t**& p;
        ~ConvertedFreer() {
            if (p)
                av_freep(&p[0]);
            av_freep(&p);
        }
    } freeConverted{converted};

    report(0);
    for (int64_t pos = readStart; pos < readEnd;) {
        if (m_cancel.load())
            return failure(ErrCancelled, QStringLiteral("cancelled"));
        const int64_t want = std::min(BlockFrames, readEnd - pos);
        const int64_t got = m_sound.store->read(pos, want, block.data());
        if (got != want)
            return failure(ErrStorage, QStringLiteral("the sound's samples cannot be read"));
        const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(block.data())};
        const int n = swr_convert(m_swr.get(), converted, maxOut, in, int(got));
        if (n < 0)
            return failure(ErrEncoderSettings,
                           QStringLiteral("conversion failed: %1").arg(avText(n)));
        if (!takeConverted(converted, n))
            return failure(ErrStorage, QStringLiteral("out of memory"));
        if (ExportOutcome r = encodeFromFifo(false); r.error)
            return r;
        pos += got;
        report(int((pos - readStart) * 99 / (readEnd - readStart)));
    }
    // What the resampler still holds: the end of the range when no context follows it.
    for (;;) {
        const int n = swr_convert(m_swr.get(), converted, maxOut, nullptr, 0);
        if (n <= 0)
            break;
        if (!takeConverted(converted, n))
            return failure(ErrStorage, QStringLiteral("out of memory"));
    }
    // Silence into the FIFO, through the conversion buffer.
    const auto addSilence = [&](int64_t count) {
        while (count > 0) {
            const int n = int(std::min<int64_t>(count, maxOut));
            if (av_samples_set_silence(converted, 0, n, outChannels, m_codec->sample_fmt) < 0 ||
                !fifoWrite(m_fifo.get(), converted, m_codec->sample_fmt, outChannels, 0, n))
                return false;
            count -= n;
        }
        return true;
    };
    // Rounding may leave the conversion a sample short of the exact length.
    if (m_taken < m_wanted) {
        if (!addSilence(m_wanted - m_taken))
            return failure(ErrStorage, QStringLiteral("out of memory"));
        m_taken = m_wanted;
    }
    if (m_cancel.load())
        return failure(ErrCancelled, QStringLiteral("cancelled"));
    if (ExportOutcome r = encodeFromFifo(true); r.error)
        return r;
    const int trailer = m_lame ? 0 : av_write_trailer(m_muxer.get());
    avio_flush(m_io.get());
    if (m_out.error() || m_io->error < 0)
        return fileFailure(m_out);
    if (trailer < 0)
        return failure(ErrEncoderSettings,
                       QStringLiteral("the file cannot be finished: %1").arg(avText(trailer)));
    if (!m_out.commit(m_request.replaceExisting))
        return fileFailure(m_out);
    report(100);
    return {};
}

ExportOutcome ExportRun::openEncoder(const EncodingPlan& plan) {
    if (plan.encoder == "lame")
        return openLame(plan);
    const AVCodec* codec = avcodec_find_encoder_by_name(plan.encoder.c_str());
    if (!codec)
        return failure(ErrEncoderSettings, QStringLiteral("the encoder %1 is not on this system")
                                               .arg(QString::fromStdString(plan.encoder)));
    m_codec.reset(avcodec_alloc_context3(codec));
    if (!m_codec)
        return failure(ErrStorage, QStringLiteral("out of memory"));
    AVCodecContext& c = *m_codec;
    // One step quieter: the encoders' notes (AAC's "Qavg", LAME's queue on a cancel) stay off
    // the terminal; what goes wrong is reported by the result.
    c.log_level_offset = 16;
    c.sample_rate = plan.sampleRate;
    av_channel_layout_default(&c.ch_layout, plan.channels);
    c.sample_fmt = chooseSampleFormat(codec);
    c.time_base = AVRational{1, plan.sampleRate};
    if (plan.bitRate > 0)
        c.bit_rate = plan.bitRate;
    if (plan.vbrQuality >= 0) {
        c.flags |= AV_CODEC_FLAG_QSCALE;
        c.global_quality = int(plan.vbrQuality * FF_QP2LAMBDA);
    }
    const AVOutputFormat* muxer = av_guess_format(plan.muxer.c_str(), nullptr, nullptr);
    if (muxer && (muxer->flags & AVFMT_GLOBALHEADER))
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (plan.blockSize > 0)
        av_dict_set_int(&options, "block_size", plan.blockSize, 0);
    const int r = avcodec_open2(&c, codec, &options);
    av_dict_free(&options);
    if (r < 0)
        return failure(
            ErrEncoderSettings,
            QStringLiteral("%1 refuses %2 Hz, %3 channel(s)%4: %5")
                .arg(QString::fromStdString(plan.encoder))
                .arg(plan.sampleRate)
                .arg(plan.channels)
                .arg(plan.bitRate > 0 ? QStringLiteral(", %1 bit/s").arg(plan.bitRate) : QString())
                .arg(avText(r)));
    m_anyFrameSize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || c.frame_size <= 0;
    m_shortLastFrame = codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    m_frameSize = m_anyFrameSize ? 4096 : c.frame_size;
    m_prime = plan.encoder == "wmav2" ? m_frameSize : 0;
    if (plan.muxer == "wav") {
        m_trimLastPacket = true;
        // The header's byte rate is the stream's bit_rate: a block codec's comes from its
        // blocks (FFmpeg would leave its default of 128 kbit/s), so that the header says what
        // the data holds.
        if (plan.bitRate == 0 && c.block_align > 0 && c.frame_size > 0)
            c.bit_rate = int64_t(c.block_align) * 8 * c.sample_rate / c.frame_size;
    }
    return {};
}

ExportOutcome ExportRun::openLame(const EncodingPlan& plan) {
    // The context only describes the samples the FIFO and the resampler hand over: float, one
    // plane a channel, as LAME takes them. It is never opened.
    m_codec.reset(avcodec_alloc_context3(nullptr));
    if (!m_codec)
        return failure(ErrStorage, QStringLiteral("out of memory"));
    AVCodecContext& c = *m_codec;
    c.codec_type = AVMEDIA_TYPE_AUDIO;
    c.codec_id = AV_CODEC_ID_MP3;
    c.sample_rate = plan.sampleRate;
    av_channel_layout_default(&c.ch_layout, plan.channels);
    c.sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.time_base = AVRational{1, plan.sampleRate};
    c.bit_rate = plan.bitRate;
    // LAME's frames go through the same I/O as every other file's bytes, after the leading
    // tag, and its header back over its first frame.
    LameWriter::Sink sink;
    sink.write = [this](const uint8_t* data, int size) {
        avio_write(m_io.get(), data, size);
        return m_io->error >= 0 && !m_out.error();
    };
    sink.tell = [this] { return avio_tell(m_io.get()); };
    sink.seek = [this](int64_t at) { return avio_seek(m_io.get(), at, SEEK_SET) == at; };
    m_lame = std::make_unique<LameWriter>();
    std::string why;
    if (!m_lame->open(plan.sampleRate, plan.channels, plan.bitRate, plan.vbrQuality,
                      std::move(sink), why))
        return failure(ErrEncoderSettings, QString::fromStdString(why));
    m_anyFrameSize = true;
    m_frameSize = 4096;
    return {};
}

ExportOutcome ExportRun::openMuxer(const EncodingPlan& plan) {
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, plan.muxer.c_str(), nullptr) < 0 || !raw)
        return failure(ErrEncoderSettings, QStringLiteral("the container %1 is not on this system")
                                               .arg(QString::fromStdString(plan.muxer)));
    m_muxer.reset(raw);
    // The muxers look at the name (the MP4 one for its extension); it is never opened.
    m_muxer->url = av_strdup(QFile::encodeName(m_request.path).constData());
    constexpr int IoBuffer = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(IoBuffer));
    if (!buffer)
        return failure(ErrStorage, QStringLiteral("out of memory"));
    AVIOContext* io =
        avio_alloc_context(buffer, IoBuffer, 1, &m_out, nullptr, writePacket, seekPacket);
    if (!io) {
        av_free(buffer);
        return failure(ErrStorage, QStringLiteral("out of memory"));
    }
    m_io.reset(io);
    m_muxer->pb = io;
    // Bit-exact: no encoder-name chunk of FFmpeg's own, so a WAV file has the plain 44-byte
    // header old players expect, and a file is the same whichever FFmpeg build wrote it.
    m_muxer->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    m_stream = avformat_new_stream(m_muxer.get(), nullptr);
    if (!m_stream || avcodec_parameters_from_context(m_stream->codecpar, m_codec.get()) < 0)
        return failure(ErrStorage, QStringLiteral("out of memory"));
    m_stream->time_base = m_codec->time_base;
    AVDictionary* options = nullptr;
    if (plan.muxer == "mp3") {
        // No tag of the muxer's own: the tag editor writes the ID3v2.3 tag; the LAME/Xing
        // header with the encoder delay and padding is written all the same.
        av_dict_set(&options, "id3v2_version", "0", 0);
    } else if (plan.muxer == "wav" && estimatedBytes() > int64_t(0xFFFFFFFFu) - (1 << 20)) {
        // A track past 4 GB (hours of 32-bit sound) is written as RF64: a plain WAV header
        // cannot state its size. Everything shorter keeps the plain 44-byte header.
        av_dict_set(&options, "rf64", "always", 0);
    }
    // The ID3v2 tag opens the file, written through the muxer's own I/O so that every offset
    // it records (the Info frame it comes back to) counts it.
    if (!m_request.leadingBytes.isEmpty())
        avio_write(io, reinterpret_cast<const unsigned char*>(m_request.leadingBytes.constData()),
                   int(m_request.leadingBytes.size()));
    if (m_lame) {
        // LAME writes the stream, frames and header, itself: the muxer only set up the I/O.
        av_dict_free(&options);
        return m_out.error() ? fileFailure(m_out) : ExportOutcome{};
    }
    const int r = avformat_write_header(m_muxer.get(), &options);
    av_dict_free(&options);
    if (m_out.error())
        return fileFailure(m_out);
    if (r < 0)
        return failure(ErrEncoderSettings, QStringLiteral("%1 does not hold this stream: %2")
                                               .arg(QString::fromStdString(plan.muxer), avText(r)));
    return {};
}

ExportOutcome ExportRun::openResampler() {
    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, m_sound.channels);
    SwrContext* raw = nullptr;
    const int inChannels = m_sound.channels;
    const int outChannels = m_codec->ch_layout.nb_channels;
    auto make = [&](bool soxr) -> bool {
        raw = nullptr;
        if (swr_alloc_set_opts2(&raw, &m_codec->ch_layout, m_codec->sample_fmt,
                                m_codec->sample_rate, &inLayout, AV_SAMPLE_FMT_FLT,
                                m_sound.sampleRate, 0, nullptr) < 0)
            return false;
        m_swr.reset(raw);
        if (soxr) {
            av_opt_set(raw, "resampler", "soxr", 0);
        } else {
            av_opt_set_int(raw, "filter_size", 64, 0);
            av_opt_set_int(raw, "phase_shift", 12, 0);
        }
        // Mono from stereo is the two channels' mean, stereo from mono the channel twice: the
        // level stays as it was and nothing clips.
        // A matrix that is not taken would leave swresample's own mix: the track fails.
        if (inChannels == 2 && outChannels == 1) {
            const double matrix[] = {0.5, 0.5};
            if (swr_set_matrix(raw, matrix, 2) < 0)
                return false;
        } else if (inChannels == 1 && outChannels == 2) {
            const double matrix[] = {1.0, 1.0};
            if (swr_set_matrix(raw, matrix, 1) < 0)
                return false;
        }
        return swr_init(raw) >= 0;
    };
    const bool ok = make(true) || make(false);
    av_channel_layout_uninit(&inLayout);
    if (!ok)
        return failure(ErrEncoderSettings,
                       QStringLiteral("%1 Hz with %2 channel(s) cannot be converted to %3 Hz "
                                      "with %4")
                           .arg(m_sound.sampleRate)
                           .arg(inChannels)
                           .arg(m_codec->sample_rate)
                           .arg(outChannels));
    return {};
}

bool ExportRun::takeConverted(uint8_t** data, int count) {
    int offset = 0;
    if (m_skip > 0) {
        offset = int(std::min<int64_t>(m_skip, count));
        m_skip -= offset;
    }
    const int keep = int(std::min<int64_t>(count - offset, m_wanted - m_taken));
    if (keep <= 0)
        return true;
    m_taken += keep;
    return fifoWrite(m_fifo.get(), data, m_codec->sample_fmt, m_codec->ch_layout.nb_channels,
                     offset, keep);
}

ExportOutcome ExportRun::encodeFromFifo(bool last) {
    for (;;) {
        const int available = av_audio_fifo_size(m_fifo.get());
        if (available == 0 || (available < m_frameSize && !last))
            break;
        const int take = std::min(available, m_frameSize);
        // The last frame of an encoder with fixed frames is filled up with silence.
        const int length =
            (take < m_frameSize && !m_anyFrameSize && !m_shortLastFrame) ? m_frameSize : take;
        FramePtr frame(av_frame_alloc());
        if (!frame)
            return failure(ErrStorage, QStringLiteral("out of memory"));
        frame->nb_samples = length;
        frame->format = m_codec->sample_fmt;
        frame->sample_rate = m_codec->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &m_codec->ch_layout) < 0 ||
            av_frame_get_buffer(frame.get(), 0) < 0)
            return failure(ErrStorage, QStringLiteral("out of memory"));
        if (av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->extended_data),
                               take) != take)
            return failure(ErrStorage, QStringLiteral("out of memory"));
        if (length > take)
            av_samples_set_silence(frame->extended_data, take, length - take,
                                   m_codec->ch_layout.nb_channels, m_codec->sample_fmt);
        frame->pts = m_sent;
        m_sent += length;
        if (ExportOutcome r = sendFrame(frame.get()); r.error)
            return r;
    }
    if (last)
        return sendFrame(nullptr);
    return {};
}

ExportOutcome ExportRun::sendFrame(AVFrame* frame) {
    if (m_lame) {
        const bool done =
            frame ? m_lame->encode(reinterpret_cast<const float* const*>(frame->extended_data),
                                   frame->nb_samples)
                  : m_lame->finish();
        if (m_out.error() || m_io->error < 0)
            return fileFailure(m_out);
        if (!done)
            return failure(ErrEncoderSettings, frame ? QStringLiteral("LAME failed to encode")
                                                     : QStringLiteral("LAME gave no header"));
        return {};
    }
    const int r = avcodec_send_frame(m_codec.get(), frame);
    if (r < 0)
        return failure(ErrEncoderSettings, QStringLiteral("the encoder failed: %1").arg(avText(r)));
    return drainPackets();
}

ExportOutcome ExportRun::drainPackets() {
    for (;;) {
        const int r = avcodec_receive_packet(m_codec.get(), m_packet.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return {};
        if (r < 0)
            return failure(ErrEncoderSettings,
                           QStringLiteral("the encoder failed: %1").arg(avText(r)));
        if (m_trimLastPacket && m_packet->pts != AV_NOPTS_VALUE &&
            m_packet->pts + m_packet->duration > m_wanted)
            m_packet->duration = std::max<int64_t>(0, m_wanted - m_packet->pts);
        av_packet_rescale_ts(m_packet.get(), m_codec->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        const int w = av_interleaved_write_frame(m_muxer.get(), m_packet.get());
        if (m_out.error())
            return fileFailure(m_out);
        if (w < 0)
            return failure(ErrEncoderSettings,
                           QStringLiteral("the container refused a packet: %1").arg(avText(w)));
    }
}

} // namespace

ExportOutcome exportRange(const LoadedSound& sound, const ExportRequest& request,
                          const std::function<void(int)>& percent,
                          const std::atomic<bool>& cancel) {
    ExportRun run(sound, request, percent, cancel);
    try {
        return run.run();
    } catch (const std::bad_alloc&) {
        return failure(ErrStorage, QStringLiteral("out of memory"));
    }
}

} // namespace wavelot
