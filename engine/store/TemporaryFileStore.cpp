#include "SampleStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace wavelot {
namespace {

std::string temporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? std::string(dir) : std::string("/tmp");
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

bool writeAll(int fd, const char* data, size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
        at += n;
    }
    return true;
}

class TemporaryFileStore final : public SampleStore {
public:
    static constexpr size_t BufferBytes = 256 * 1024;

    TemporaryFileStore(int sampleRate, int channels, int fd)
        : SampleStore(sampleRate, channels), m_fd(fd),
          m_bufferFrames(
              std::max<int64_t>(1, int64_t(BufferBytes / sizeof(float)) / std::max(channels, 1))) {
        m_buffer.reserve(size_t(m_bufferFrames) * size_t(std::max(channels, 1)));
    }
    ~TemporaryFileStore() override { ::close(m_fd); }

    bool append(const float* interleaved, int64_t frames) override {
        if (m_failed)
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

    bool finish() override { return !m_failed && flush(); }

    int64_t read(int64_t firstFrame, int64_t frames, float* out) const override {
        if (firstFrame < 0 || frames <= 0 || firstFrame >= m_frames)
            return 0;
        const int ch = channels();
        const size_t frameBytes = size_t(ch) * sizeof(float);
        frames = std::min(frames, m_frames - firstFrame);
        // Frames already in the file, then any still waiting in the append buffer.
        const int64_t fromFile = std::clamp<int64_t>(m_written - firstFrame, 0, frames);
        size_t want = size_t(fromFile) * frameBytes;
        char* dst = reinterpret_cast<char*>(out);
        off_t at = off_t(firstFrame) * off_t(frameBytes);
        while (want > 0) {
            const ssize_t n = ::pread(m_fd, dst, want, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return 0;
            dst += n;
            want -= size_t(n);
            at += n;
        }
        if (fromFile < frames) {
            const int64_t bufferFirst = firstFrame + fromFile - m_written;
            std::memcpy(out + fromFile * ch, m_buffer.data() + bufferFirst * ch,
                        size_t(frames - fromFile) * frameBytes);
        }
        return frames;
    }

private:
    bool flush() {
        if (m_buffer.empty())
            return true;
        const int ch = channels();
        const size_t bytes = m_buffer.size() * sizeof(float);
        if (!writeAll(m_fd, reinterpret_cast<const char*>(m_buffer.data()), bytes,
                      off_t(m_written) * off_t(ch) * off_t(sizeof(float)))) {
            m_failed = true;
            return false;
        }
        m_written += int64_t(m_buffer.size()) / ch;
        m_buffer.clear();
        return true;
    }

    int m_fd;
    int64_t m_bufferFrames;
    int64_t m_written = 0; ///< frames in the file
    std::vector<float> m_buffer;
    bool m_failed = false;
};

} // namespace

std::unique_ptr<SampleStore> makeTemporaryFileStore(int sampleRate, int channels) {
    const int fd = openNamelessFile(temporaryFolder());
    if (fd < 0)
        return nullptr;
    return std::make_unique<TemporaryFileStore>(sampleRate, channels, fd);
}

} // namespace wavelot
