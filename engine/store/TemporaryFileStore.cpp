#include "SampleStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wavelot {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string homeFolder() {
    std::string home = environment("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
    }
    return home;
}

/// Makes `folder` and its missing parents (for the user only); true when it is a folder now.
bool makeFolders(const std::string& folder) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// A file in `folder` that never has a name: O_TMPFILE where the file system has it,
/// otherwise a mkstemp name removed at once.
int openNamelessFile(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0)
        return fd;
    std::string name = folder + "/wavelot-samples-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}

/// Free bytes for this user on the disk holding `folder`; -1 when unknown.
int64_t freeBytes(const std::string& folder) {
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0)
        return -1;
    return int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
}

/// 0, or the errno of the write that failed.
int writeAll(int fd, const char* data, size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= size_t(n);
        at += n;
    }
    return 0;
}

/// `samples` as 16-bit integers in `out`; true when each of them is exact in 16 bits (a
/// sample of a 16-bit source, scaled by 1/32768), bit for bit: -0.0 and NaN are not. Runs on
/// every sample a 16-bit source gives, so it does eight at a time where the processor can.
bool toSixteenBits(const float* samples, size_t count, int16_t* out) {
    size_t k = 0;
    uint32_t mismatch = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 unscale = _mm_set1_ps(1.0f / 32768.0f);
    const __m128 lowest = _mm_set1_ps(-32768.0f);
    const __m128 highest = _mm_set1_ps(32767.0f);
    __m128i bad = _mm_setzero_si128();
    auto four = [&](const float* at) {
        const __m128 v = _mm_loadu_ps(at);
        // max answers its second operand for NaN, so NaN becomes -32768 and mismatches.
        const __m128i q =
            _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(v, scale), lowest), highest));
        const __m128 back = _mm_mul_ps(_mm_cvtepi32_ps(q), unscale);
        bad = _mm_or_si128(bad, _mm_xor_si128(_mm_castps_si128(back), _mm_castps_si128(v)));
        return q;
    };
    for (; k + 8 <= count; k += 8) {
        const __m128i a = four(samples + k);
        const __m128i b = four(samples + k + 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(a, b));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(bad, _mm_setzero_si128())) != 0xFFFF)
        mismatch = 1;
#endif
    for (; k < count; ++k) {
        const float v = samples[k];
        float s = v * 32768.0f;
        s = !(s >= -32768.0f) ? -32768.0f : s; // NaN too
        s = s > 32767.0f ? 32767.0f : s;
        const auto q = static_cast<int16_t>(s);
        out[k] = q;
        const float back = static_cast<float>(q) * (1.0f / 32768.0f);
        mismatch |= std::bit_cast<uint32_t>(back) ^ std::bit_cast<uint32_t>(v);
    }
    return mismatch == 0;
}

class TemporaryFileStore final : public SampleStore {
public:
    /// Appends reach the file through the page cache in writes of this size. Measured on an
    /// hour of 32-bit float: writes of 2 MB took twice as long as these while other processes
    /// filled and freed the page cache; writing past the page cache (O_DIRECT, also from two
    /// threads) or starting write-back behind the end (sync_file_range) cost 0.3 to 0.6 s more
    /// per load, as the sound then reaches the disk (and a disk mounted with discard frees the
    /// written blocks slowly at the last close), and stalled for many seconds behind another
    /// process's write-back.
    static constexpr size_t BufferBytes = 256 * 1024;

    TemporaryFileStore(int sampleRate, int channels, int fd, std::string folder,
                       int64_t expectedFrames, bool sixteenBit)
        : SampleStore(sampleRate, channels), m_fd(fd), m_folder(std::move(folder)),
          m_expectedFrames(expectedFrames), m_sixteenBit(sixteenBit),
          m_bufferFrames(
              std::max<int64_t>(1, int64_t(BufferBytes / sizeof(float)) / std::max(channels, 1))) {
        m_buffer.reserve(size_t(m_bufferFrames) * size_t(std::max(channels, 1)));
    }
    ~TemporaryFileStore() override { ::close(m_fd); }

    bool append(const float* interleaved, int64_t frames) override {
        if (!m_failure.empty() || wouldBeTooLong(frames))
            return false;
        const int ch = channels();
        while (frames > 0) {
            const int64_t room = m_bufferFrames - int64_t(m_buffer.size()) / ch;
            const int64_t n = std::min(frames, room);
            m_buffer.insert(m_buffer.end(), interleaved, interleaved + n * ch);
            interleaved += n * ch;
            frames -= n;
            m_frames += n;
            if (int64_t(m_buffer.size()) / ch == m_bufferFrames && !flush())
                return false;
        }
        return true;
    }

    bool finish() override { return m_failure.empty() && flush(); }

    int64_t read(int64_t firstFrame, int64_t frames, float* out) const override {
        if (firstFrame < 0 || frames <= 0 || firstFrame >= m_frames)
            return 0;
        const int ch = channels();
        const size_t sampleBytes = m_sixteenBit ? sizeof(int16_t) : sizeof(float);
        frames = std::min(frames, m_frames - firstFrame);
        // Frames already in the file, then any still waiting in the append buffer.
        const int64_t fromFile = std::clamp<int64_t>(m_written - firstFrame, 0, frames);
        const size_t samples = size_t(fromFile) * size_t(ch);
        // 16-bit samples are read into the upper half of `out` and widened from the front:
        // each float written lies below every 16-bit sample still to be read.
        char* dst = reinterpret_cast<char*>(out) +
                    (m_sixteenBit ? samples * (sizeof(float) - sizeof(int16_t)) : 0);
        if (!readAll(dst, samples * sampleBytes,
                     off_t(firstFrame) * off_t(ch) * off_t(sampleBytes)))
            return 0;
        if (m_sixteenBit) {
            for (size_t k = 0; k < samples; ++k) {
                int16_t v = 0;
                std::memcpy(&v, dst + k * sizeof(int16_t), sizeof v);
                out[k] = float(v) * (1.0f / 32768.0f);
            }
        }
        if (fromFile < frames) {
            const int64_t bufferFirst = firstFrame + fromFile - m_written;
            std::memcpy(out + fromFile * ch, m_buffer.data() + bufferFirst * ch,
                        size_t(frames - fromFile) * size_t(ch) * sizeof(float));
        }
        return frames;
    }

private:
    bool readAll(char* dst, size_t want, off_t at) const {
        while (want > 0) {
            const ssize_t n = ::pread(m_fd, dst, want, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            dst += n;
            want -= size_t(n);
            at += n;
        }
        return true;
    }

    bool flush() {
        if (m_buffer.empty())
            return true;
        if (m_sixteenBit) {
            m_narrow.resize(m_buffer.size());
            if (toSixteenBits(m_buffer.data(), m_buffer.size(), m_narrow.data()))
                return writeBuffer(m_narrow.data(), m_narrow.size() * sizeof(int16_t));
            // A sample 16 bits cannot hold exactly (a stream that changed its format): the
            // file goes over to 32-bit float, what it holds included.
            if (!widen())
                return false;
        }
        return writeBuffer(m_buffer.data(), m_buffer.size() * sizeof(float));
    }

    /// Writes the append buffer's frames (as `bytes` at `data`) after those in the file.
    bool writeBuffer(const void* data, size_t bytes) {
        const int ch = channels();
        const off_t at = off_t(m_written) * off_t(ch) * off_t(bytesPerSample());
        if (const int e = writeAll(m_fd, static_cast<const char*>(data), bytes, at); e != 0) {
            tellWriteFailure(e);
            return false;
        }
        m_written += int64_t(m_buffer.size()) / ch;
        m_buffer.clear();
        return true;
    }

    /// Rewrites the 16-bit file as 32-bit float into a new nameless file beside it.
    bool widen() {
        const int fd = openNamelessFile(m_folder);
        if (fd < 0) {
            tellWriteFailure(errno);
            return false;
        }
        const int64_t total = m_written * channels();
        std::vector<int16_t> narrow(64 * 1024);
        std::vector<float> wide(narrow.size());
        for (int64_t done = 0; done < total;) {
            const size_t n = size_t(std::min<int64_t>(int64_t(narrow.size()), total - done));
            int e = 0;
            if (!readAll(reinterpret_cast<char*>(narrow.data()), n * sizeof(int16_t),
                         off_t(done) * off_t(sizeof(int16_t))))
                e = EIO;
            for (size_t k = 0; e == 0 && k < n; ++k)
                wide[k] = float(narrow[k]) * (1.0f / 32768.0f);
            if (e == 0)
                e = writeAll(fd, reinterpret_cast<const char*>(wide.data()), n * sizeof(float),
                             off_t(done) * off_t(sizeof(float)));
            if (e != 0) {
                ::close(fd);
                m_sixteenBit = false; // the space needed is that of float samples
                tellWriteFailure(e);
                return false;
            }
            done += int64_t(n);
        }
        ::close(m_fd);
        m_fd = fd;
        m_sixteenBit = false;
        std::vector<int16_t>().swap(m_narrow);
        return true;
    }

    int64_t bytesPerSample() const {
        return m_sixteenBit ? int64_t(sizeof(int16_t)) : int64_t(sizeof(float));
    }

    void tellWriteFailure(int error) {
        const int64_t frameBytes = int64_t(channels()) * bytesPerSample();
        const int64_t needed = std::max(m_expectedFrames, m_frames) * frameBytes;
        if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
            m_failure = "The disk holding " + m_folder +
                        " filled up while decoding: the decoded sound needs " +
                        (m_expectedFrames > m_frames ? "" : "more than ") + sizeText(needed) +
                        " there.";
        } else {
            m_failure = "Cannot write the decoded sound to a temporary file in " + m_folder + " (" +
                        std::strerror(error) + "); it needs " + sizeText(needed) + ".";
        }
    }

    int m_fd;
    std::string m_folder;
    int64_t m_expectedFrames;
    /// The file holds 16-bit integers (a source of 16 bits or fewer, every sample so far
    /// exact in them); reads widen them to float again, exactly.
    bool m_sixteenBit;
    int64_t m_bufferFrames;
    int64_t m_written = 0; ///< frames in the file
    std::vector<float> m_buffer;
    std::vector<int16_t> m_narrow; // the append buffer as 16-bit samples, for writing
};

} // namespace

std::string temporaryStoreFolder(std::string* whyNot) {
    if (std::string tmp = environment("TMPDIR"); !tmp.empty())
        return tmp;
    std::string cache = environment("XDG_CACHE_HOME");
    if (cache.empty() || cache[0] != '/') { // relative values are to be ignored
        const std::string home = homeFolder();
        if (home.empty()) {
            if (whyNot)
                *whyNot = "There is no home folder to keep the decoded sound in.";
            return {};
        }
        cache = home + "/.cache";
    }
    const std::string folder = cache + "/Brindle/Wavelot";
    if (!makeFolders(folder)) {
        if (whyNot)
            *whyNot = "Cannot create the folder " + folder + " for the decoded sound (" +
                      std::strerror(errno) + ").";
        return {};
    }
    return folder;
}

std::unique_ptr<SampleStore> makeTemporaryFileStore(int sampleRate, int channels,
                                                    int64_t expectedFrames, std::string* whyNot,
                                                    bool sixteenBitSource) {
    std::string why;
    const std::string folder = temporaryStoreFolder(&why);
    if (folder.empty()) {
        if (whyNot)
            *whyNot = why;
        return nullptr;
    }
    const int64_t needed =
        std::max<int64_t>(expectedFrames, 0) * std::max(channels, 1) * int64_t(sizeof(float));
    if (const int64_t room = freeBytes(folder); room >= 0 && needed > room) {
        if (whyNot)
            *whyNot = "Not enough free space for the decoded sound in " + folder + ": it needs " +
                      sizeText(needed) + ", " + sizeText(room) + " are free.";
        return nullptr;
    }
    const int fd = openNamelessFile(folder);
    if (fd < 0) {
        if (whyNot)
            *whyNot = "Cannot make a temporary file for the decoded sound in " + folder + " (" +
                      std::strerror(errno) + ").";
        return nullptr;
    }
    return std::make_unique<TemporaryFileStore>(sampleRate, channels, fd, folder, expectedFrames,
                                                sixteenBitSource);
}

} // namespace wavelot
