// A take as FLAC through libFLAC. Frames go straight to the file as the encoder makes them
// and are synced about every second, so a take cut short (a crash, kill -9, a lost disk)
// decodes up to its last second: STREAMINFO says "length unknown" (total samples 0, no MD5)
// until finish() writes the real values. Every frame's place in the file is kept, so the take
// can be shortened afterwards by cutting the file at a frame boundary (the silence after the
// side, or the part of a frame a full disk cut short) and mending STREAMINFO to match.
#include "RecordingFile.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <QCryptographicHash>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace wavelot {

namespace {

/// STREAMINFO starts after "fLaC" and its 4-byte block header and holds 34 bytes.
constexpr off_t StreamInfoAt = 8;
constexpr size_t StreamInfoBytes = 34;

struct FrameStart {
    uint64_t offset;
    int64_t sample;
};

class FlacRecordingFile final : public RecordingFile {
public:
    FlacRecordingFile(int fd, int bits, int channels)
        : m_fd(fd), m_bits(bits), m_channels(channels) {}
    ~FlacRecordingFile() override {
        if (m_encoder)
            FLAC__stream_encoder_delete(m_encoder);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    FileOutcome start(int sampleRate) {
        m_encoder = FLAC__stream_encoder_new();
        if (!m_encoder)
            return FileOutcome::failed(QStringLiteral("the FLAC encoder could not be made"));
        FLAC__stream_encoder_set_channels(m_encoder, uint32_t(m_channels));
        FLAC__stream_encoder_set_bits_per_sample(m_encoder, uint32_t(m_bits));
        FLAC__stream_encoder_set_sample_rate(m_encoder, uint32_t(sampleRate));
        FLAC__stream_encoder_set_compression_level(m_encoder, 5);
        FLAC__stream_encoder_set_streamable_subset(m_encoder, true);
        const auto status = FLAC__stream_encoder_init_stream(
            m_encoder, &FlacRecordingFile::onWrite, &FlacRecordingFile::onSeek,
            &FlacRecordingFile::onTell, nullptr, this);
        if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            return m_broken.ok() ? FileOutcome::failed(QString::fromLatin1(
                                       FLAC__StreamEncoderInitStatusString[status]))
                                 : m_broken;
        m_ends = {m_fileEnd, 0}; // the metadata: the file's shortest whole form
        return sync();
    }

    FileOutcome write(const int32_t* frames, int64_t count) override {
        if (!m_broken.ok())
            return m_broken;
        m_frames += count;
        if (!FLAC__stream_encoder_process_interleaved(m_encoder, frames, uint32_t(count)))
            return encoderFailure();
        return {};
    }

    FileOutcome sync() override {
        if (::fdatasync(m_fd) != 0)
            return FileOutcome::fromErrno(errno);
        return m_broken;
    }

    FileOutcome finish(int64_t keepFrames, int64_t& framesInFile) override {
        // The outcome is the completion's: a write that failed before was reported then.
        FileOutcome result;
        const bool failedBefore = !m_broken.ok();
        if (!failedBefore) {
            // The encoder writes its last frame and goes back to fill in STREAMINFO.
            if (!FLAC__stream_encoder_finish(m_encoder))
                result = encoderFailure();
        }
        FLAC__stream_encoder_delete(m_encoder);
        m_encoder = nullptr;

        // What the file holds for sure: up to the end of the last frame written whole.
        FrameStart end = m_ends;
        if (keepFrames >= 0 && keepFrames < end.sample) {
            // The first frame boundary at or after the frames asked for.
            for (const FrameStart& f : m_frameStarts)
                if (f.sample >= keepFrames && f.sample < end.sample) {
                    end = f;
                    break;
                }
        }
        const bool whole = !failedBefore && result.ok() && end.sample == m_ends.sample;
        if (!whole) {
            if (::ftruncate(m_fd, off_t(end.offset)) != 0 && result.ok())
                result = FileOutcome::fromErrno(errno);
            const FileOutcome mended = mendStreamInfo(end);
            if (result.ok())
                result = mended;
        }
        if (::fdatasync(m_fd) != 0 && result.ok())
            result = FileOutcome::fromErrno(errno);
        ::close(m_fd);
        m_fd = -1;
        framesInFile = end.sample;
        return result;
    }

    int64_t framesWritten() const override { return m_frames; }

private:
    static FLAC__StreamEncoderWriteStatus onWrite(const FLAC__StreamEncoder*,
                                                  const FLAC__byte buffer[], size_t bytes,
                                                  uint32_t samples, uint32_t, void* self) {
        return static_cast<FlacRecordingFile*>(self)->put(buffer, bytes, samples);
    }
    static FLAC__StreamEncoderSeekStatus onSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                void* self) {
        auto* me = static_cast<FlacRecordingFile*>(self);
        return ::lseek(me->m_fd, off_t(offset), SEEK_SET) < 0
                   ? FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR
                   : FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamEncoderTellStatus onTell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                void* self) {
        const off_t at = ::lseek(static_cast<FlacRecordingFile*>(self)->m_fd, 0, SEEK_CUR);
        if (at < 0)
            return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
        *offset = FLAC__uint64(at);
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    FLAC__StreamEncoderWriteStatus put(const FLAC__byte* buffer, size_t bytes, uint32_t samples) {
        const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
        if (at < 0) {
            m_broken = FileOutcome::fromErrno(errno);
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        // A native FLAC frame comes in one piece and starts with its sync code.
        const bool frame =
            samples > 0 && bytes >= 2 && buffer[0] == 0xFF && (buffer[1] & 0xFE) == 0xF8;
        size_t done = 0;
        while (done < bytes) {
            const ssize_t w = ::write(m_fd, buffer + done, bytes - done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                m_broken = FileOutcome::fromErrno(errno);
                return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
            }
            done += size_t(w);
        }
        if (samples > 0) {
            if (frame)
                m_frameStarts.push_back({uint64_t(at), m_ends.sample});
            m_ends = {uint64_t(at) + bytes, m_ends.sample + samples};
        }
        m_fileEnd = std::max<uint64_t>(m_fileEnd, uint64_t(at) + bytes);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }

    FileOutcome encoderFailure() {
        if (m_broken.ok())
            m_broken = FileOutcome::failed(QString::fromLatin1(
                FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(m_encoder)]));
        return m_broken;
    }

    /// STREAMINFO for a file that ends at `end`: its length, its frame sizes and the MD5 of
    /// the sound it now holds.
    FileOutcome mendStreamInfo(const FrameStart& end) {
        uint8_t info[StreamInfoBytes];
        if (::pread(m_fd, info, sizeof info, StreamInfoAt) != ssize_t(sizeof info))
            return FileOutcome::fromErrno(errno ? errno : EIO);
        uint32_t minFrame = 0, maxFrame = 0;
        for (size_t i = 0; i < m_frameStarts.size() && m_frameStarts[i].sample < end.sample; ++i) {
            const uint64_t next =
                i + 1 < m_frameStarts.size() ? m_frameStarts[i + 1].offset : m_ends.offset;
            const uint32_t size = uint32_t(std::min(next, end.offset) - m_frameStarts[i].offset);
            minFrame = minFrame == 0 ? size : std::min(minFrame, size);
            maxFrame = std::max(maxFrame, size);
        }
        const auto put24 = [&](size_t at, uint32_t v) {
            info[at] = uint8_t(v >> 16);
            info[at + 1] = uint8_t(v >> 8);
            info[at + 2] = uint8_t(v);
        };
        put24(4, minFrame);
        put24(7, maxFrame);
        // 36 bits of total samples: the low 4 bits of byte 13 and bytes 14 to 17.
        const uint64_t total = uint64_t(end.sample);
        info[13] = uint8_t((info[13] & 0xF0) | ((total >> 32) & 0x0F));
        for (int i = 0; i < 4; ++i)
            info[14 + i] = uint8_t(total >> (24 - 8 * i));
        std::memset(info + 18, 0, 16); // unknown, unless the sound is read back below
        if (::pwrite(m_fd, info, sizeof info, StreamInfoAt) != ssize_t(sizeof info))
            return FileOutcome::fromErrno(errno ? errno : EIO);
        QByteArray md5;
        if (soundMd5(md5)) {
            std::memcpy(info + 18, md5.constData(), 16);
            if (::pwrite(m_fd, info, sizeof info, StreamInfoAt) != ssize_t(sizeof info))
                return FileOutcome::fromErrno(errno ? errno : EIO);
        }
        return {};
    }

    /// The MD5 of the file's sound as FLAC defines it (the samples interleaved, little-endian,
    /// in whole bytes), read back from the file.
    bool soundMd5(QByteArray& md5) {
        const int copy = ::dup(m_fd);
        FILE* in = copy >= 0 ? ::fdopen(copy, "rb") : nullptr;
        if (!in) {
            if (copy >= 0)
                ::close(copy);
            return false;
        }
        std::rewind(in);
        struct Reader {
            QCryptographicHash hash{QCryptographicHash::Md5};
            std::vector<char> bytes;
            int bytesPerSample = 2;
            bool failed = false;
        } reader;
        reader.bytesPerSample = (m_bits + 7) / 8;
        FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
        if (!decoder) {
            std::fclose(in);
            return false;
        }
        const auto onFrame = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                const FLAC__int32* const buffer[],
                                void* data) -> FLAC__StreamDecoderWriteStatus {
            auto* r = static_cast<Reader*>(data);
            const uint32_t n = frame->header.blocksize, ch = frame->header.channels;
            r->bytes.resize(size_t(n) * ch * size_t(r->bytesPerSample));
            char* out = r->bytes.data();
            for (uint32_t i = 0; i < n; ++i)
                for (uint32_t c = 0; c < ch; ++c) {
                    const uint32_t v = uint32_t(buffer[c][i]);
                    for (int b = 0; b < r->bytesPerSample; ++b)
                        *out++ = char(v >> (8 * b));
                }
            r->hash.addData(QByteArrayView(r->bytes.data(), qsizetype(r->bytes.size())));
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };
        const auto onError = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus,
                                void* data) { static_cast<Reader*>(data)->failed = true; };
        // The decoder takes the stream over and closes it.
        bool ok = FLAC__stream_decoder_init_FILE(decoder, in, onFrame, nullptr, onError, &reader) ==
                      FLAC__STREAM_DECODER_INIT_STATUS_OK &&
                  FLAC__stream_decoder_process_until_end_of_stream(decoder) && !reader.failed;
        FLAC__stream_decoder_finish(decoder);
        FLAC__stream_decoder_delete(decoder);
        if (ok)
            md5 = reader.hash.result();
        return ok;
    }

    int m_fd;
    int m_bits;
    int m_channels;
    FLAC__StreamEncoder* m_encoder = nullptr;
    int64_t m_frames = 0;
    std::vector<FrameStart> m_frameStarts;
    /// The end of the last frame written whole: its byte offset and the samples up to it.
    FrameStart m_ends{0, 0};
    uint64_t m_fileEnd = 0;
    FileOutcome m_broken;
};

} // namespace

std::unique_ptr<RecordingFile> makeFlacFile(int fd, int sampleRate, int bits, int channels,
                                            FileOutcome& error) {
    auto file = std::make_unique<FlacRecordingFile>(fd, bits, channels);
    error = file->start(sampleRate);
    if (!error.ok())
        return nullptr;
    return file;
}

} // namespace wavelot
