// The encoder side of writing one track: the encoder, LAME, the container and the conversion
// are set up, and the converted samples are fed to the encoder and its packets to the file.
#include "TrackWriter.h"

#include "ErrorCodes.h"
#include "LoadedSound.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace wavelot::exporter {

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

ExportOutcome TrackWriter::openEncoder(const EncodingPlan& plan) {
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
    if (plan.bitsPerSample == 24) {
        // FLAC takes 24-bit samples in the high bits of 32-bit ones, as the 24-bit WAV does:
        // both are rounded from the same converted samples.
        c.sample_fmt = AV_SAMPLE_FMT_S32;
        c.bits_per_raw_sample = 24;
    } else if (plan.bitsPerSample == 16) {
        c.sample_fmt = AV_SAMPLE_FMT_S16;
    }
    if (plan.compressionLevel >= 0)
        c.compression_level = plan.compressionLevel;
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

ExportOutcome TrackWriter::openLame(const EncodingPlan& plan) {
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

ExportOutcome TrackWriter::openSink(const EncodingPlan& plan) {
    // As for LAME, the context only describes the samples; it is never opened.
    m_codec.reset(avcodec_alloc_context3(nullptr));
    if (!m_codec)
        return failure(ErrStorage, QStringLiteral("out of memory"));
    AVCodecContext& c = *m_codec;
    c.codec_type = AVMEDIA_TYPE_AUDIO;
    c.sample_rate = plan.sampleRate;
    av_channel_layout_default(&c.ch_layout, plan.channels);
    c.sample_fmt = AV_SAMPLE_FMT_FLT;
    c.time_base = AVRational{1, plan.sampleRate};
    m_anyFrameSize = true;
    m_frameSize = 4096;
    return {};
}

ExportOutcome TrackWriter::openMuxer(const EncodingPlan& plan) {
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

ExportOutcome TrackWriter::openResampler() {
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

ExportOutcome TrackWriter::encodeFromFifo(bool last) {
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
        if (m_sink) {
            if (!(*m_sink)(reinterpret_cast<const float*>(frame->extended_data[0]), length,
                           m_codec->ch_layout.nb_channels, m_codec->sample_rate))
                return failure(ErrCancelled, QStringLiteral("cancelled"));
            continue;
        }
        if (ExportOutcome r = sendFrame(frame.get()); r.error)
            return r;
    }
    if (last && !m_sink)
        return sendFrame(nullptr);
    return {};
}

ExportOutcome TrackWriter::sendFrame(AVFrame* frame) {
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

ExportOutcome TrackWriter::drainPackets() {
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

} // namespace wavelot::exporter
