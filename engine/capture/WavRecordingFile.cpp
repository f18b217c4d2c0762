// A take as PCM WAV: the RIFF and data sizes are brought up to date at every sync, so the file
// read at any moment (or left by a crash) holds all the sound synced so far.
#include "RecordingFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace wavelot {

namespace {

/// A RIFF chunk size holds 32 bits.
constexpr uint64_t MaxRiffBytes = 0xFFFFFFFFu;

// Lowest byte first, as RIFF wants it, whatever the byte order of the machine: 0x1234 goes out as
// 34 12.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void putTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(tag[i]));
}

// Goes on after a short write or an interrupting signal. `written` is right on failure too, so the
// caller can count the bytes that did reach the file.
bool writeAll(int fd, const uint8_t* data, size_t n, size_t& written, int& error) {
    written = 0;
    while (written < n) {
        const ssize_t w = ::write(fd, data + written, n - written);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        written += size_t(w);
    }
    return true;
}

// Writes at a fixed place without moving the file position, so the sizes in the header can be
// changed between two appends.
bool pwriteAll(int fd, const uint8_t* data, size_t n, off_t at, int& error) {
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd, data + done, n - done, at + off_t(done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        done += size_t(w);
    }
    return true;
}

// Owns the descriptor and appends sound behind a header whose length never changes. start() must
// succeed before the first write(), and finish() closes the file, so nothing may be written or
// synced after it.
class WavRecordingFile final : public RecordingFile {
public:
    WavRecordingFile(int fd, int sampleRate, int bits, int channels)
        : m_fd(fd), m_bytesPerSample(bits / 8), m_channels(channels) {
        const uint32_t frameBytes = uint32_t(m_bytesPerSample * channels);
        // Above 16 bits the longer, extensible format chunk is used. The header is 44 bytes in the
        // plain form and 68 in the extensible one.
        const bool extensible = bits > 16;
        putTag(m_header, "RIFF");
        put32(m_header, 0); // filled in by sync()
        putTag(m_header, "WAVE");
        putTag(m_header, "fmt ");
        put32(m_header, extensible ? 40 : 16);
        put16(m_header, extensible ? 0xFFFE : 1);
        put16(m_header, uint32_t(channels));
        put32(m_header, uint32_t(sampleRate));
        // Bytes per second, then bytes per frame: 44100 Hz stereo at 16 bits gives 176400 and 4.
        put32(m_header, uint32_t(sampleRate) * frameBytes);
        put16(m_header, frameBytes);
        put16(m_header, uint32_t(bits));
        if (extensible) {
            put16(m_header, 22);
            put16(m_header, uint32_t(bits));            // valid bits
            put32(m_header, channels == 1 ? 0x4 : 0x3); // front centre / front left and right
            // KSDATAFORMAT_SUBTYPE_PCM
            static const uint8_t pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
            for (uint8_t b : pcm)
                m_header.push_back(b);
        }
        putTag(m_header, "data");
        // The data size has to be the last four bytes of the header: writeSizes() finds it by
        // counting back from the end.
        put32(m_header, 0);
    }
    ~WavRecordingFile() override {
        // Closes the file of a take that was never finished; finish() leaves -1 here, so it isn't
        // closed twice.
        if (m_fd >= 0)
            ::close(m_fd);
    }

    FileOutcome start() {
        size_t written = 0;
        int error = 0;
        if (!writeAll(m_fd, m_header.data(), m_header.size(), written, error))
            return FileOutcome::fromErrno(error);
        // Puts a valid file without sound on disk before the first block arrives.
        return sync();
    }

    FileOutcome write(const int32_t* frames, int64_t count) override {
        if (!m_broken.ok())
            return m_broken;
        const size_t frameBytes = size_t(m_bytesPerSample * m_channels);
        // Checked before anything is written, so a block that doesn't fit is refused as a whole.
        // The extra 1 leaves room for the pad byte.
        if (m_header.size() + (m_frames + uint64_t(count)) * frameBytes + 1 > MaxRiffBytes) {
            m_broken = {
                FileOutcome::Kind::Full,
                QStringLiteral("a WAV file holds at most 4 GB (record long takes as FLAC)")};
            return m_broken;
        }
        m_bytes.resize(size_t(count) * frameBytes);
        uint8_t* out = m_bytes.data();
        const int64_t samples = count * m_channels;
        for (int64_t i = 0; i < samples; ++i) {
            // As unsigned, the low bytes are the two's complement sample: -2 at 24 bits goes out
            // as FE FF FF.
            const uint32_t v = uint32_t(frames[i]);
            *out++ = uint8_t(v);
            *out++ = uint8_t(v >> 8);
            if (m_bytesPerSample == 3)
                *out++ = uint8_t(v >> 16);
        }
        size_t written = 0;
        int error = 0;
        const bool ok = writeAll(m_fd, m_bytes.data(), m_bytes.size(), written, error);
        // Counts the bytes that arrived even if the write failed, while m_frames counts the whole
        // block; sync() and finish() go by the bytes.
        m_dataBytes += written;
        m_frames += uint64_t(count);
        if (!ok)
            m_broken = FileOutcome::fromErrno(error);
        return m_broken;
    }

    FileOutcome sync() override {
        // Whole frames only: a write cut short by a full disk leaves part of one.
        const uint64_t frameBytes = uint64_t(m_bytesPerSample * m_channels);
        // With frames of 6 bytes, 1000 bytes on disk are announced as 996.
        const FileOutcome sizes = writeSizes(m_dataBytes / frameBytes * frameBytes);
        if (!sizes.ok())
            return sizes;
        if (::fdatasync(m_fd) != 0)
            return FileOutcome::fromErrno(errno);
        // An earlier failed write is reported again here, although the sizes and the data were
        // synced.
        return m_broken;
    }

    FileOutcome finish(int64_t keepFrames, int64_t& framesInFile) override {
        const uint64_t frameBytes = uint64_t(m_bytesPerSample * m_channels);
        uint64_t frames = m_dataBytes / frameBytes;
        // Asking for more frames than the file holds keeps them all.
        if (keepFrames >= 0)
            frames = std::min<uint64_t>(frames, uint64_t(keepFrames));
        uint64_t data = frames * frameBytes;
        // A chunk of odd length carries a pad byte. Where the disk has no room for it, one
        // frame less (3 bytes, mono 24 bits) makes the length even.
        if (data % 2 != 0 && ::ftruncate(m_fd, off_t(m_header.size() + data + 1)) != 0) {
            --frames;
            data -= frameBytes;
        }
        // Cutting here drops a partial last frame and the sound beyond `keepFrames`. With 9 bytes
        // of sound the file ends after a tenth, the pad.
        const off_t end = off_t(m_header.size() + data + data % 2);
        FileOutcome result;
        if (::ftruncate(m_fd, end) != 0)
            result = FileOutcome::fromErrno(errno);
        // Done even if the cut failed, so the header still names the frames kept; the first error
        // is the one returned.
        const FileOutcome sizes = writeSizes(data);
        if (result.ok())
            result = sizes;
        if (::fdatasync(m_fd) != 0 && result.ok())
            result = FileOutcome::fromErrno(errno);
        ::close(m_fd);
        m_fd = -1;
        framesInFile = int64_t(frames);
        return result;
    }

    int64_t framesWritten() const override { return int64_t(m_frames); }

private:
    FileOutcome writeSizes(uint64_t dataBytes) {
        std::vector<uint8_t> riff, data;
        // The RIFF size leaves out its own tag and size field but counts the pad: a 44-byte header
        // and 999 bytes of sound give 1036. The data size stays 999, without the pad.
        put32(riff, uint32_t(m_header.size() - 8 + dataBytes + dataBytes % 2));
        put32(data, uint32_t(dataBytes));
        int error = 0;
        if (!pwriteAll(m_fd, riff.data(), 4, 4, error) ||
            !pwriteAll(m_fd, data.data(), 4, off_t(m_header.size() - 4), error))
            return FileOutcome::fromErrno(error);
        return {};
    }

    int m_fd;
    int m_bytesPerSample;
    int m_channels;
    std::vector<uint8_t> m_header;
    std::vector<uint8_t> m_bytes;
    uint64_t m_dataBytes = 0; // bytes of sound on disk
    uint64_t m_frames = 0;    // frames handed over
    FileOutcome m_broken;     // the first failed write; nothing is written after it
};

} // namespace

// Takes over `fd` in either case: if start() fails, the object is destroyed and closes it. The
// caller has only the path left to remove.
std::unique_ptr<RecordingFile> makeWavFile(int fd, int sampleRate, int bits, int channels,
                                           FileOutcome& error) {
    auto file = std::make_unique<WavRecordingFile>(fd, sampleRate, bits, channels);
    error = file->start();
    if (!error.ok())
        return nullptr;
    return file;
}

} // namespace wavelot
