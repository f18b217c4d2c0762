#include "SampleStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <vector>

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

class TemporaryFileStore final : public SampleStore {
public:
    static constexpr size_t BufferBytes = 256 * 1024;

    TemporaryFileStore(int sampleRate, int channels, int fd, std::string folder,
                       int64_t expectedFrames)
        : SampleStore(sampleRate, channels), m_fd(fd), m_folder(std::move(folder)),
          m_expectedFrames(expectedFrames),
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
        if (const int e = writeAll(m_fd, reinterpret_cast<const char*>(m_buffer.data()), bytes,
                                   off_t(m_written) * off_t(ch) * off_t(sizeof(float)));
            e != 0) {
            tellWriteFailure(e);
            return false;
        }
        m_written += int64_t(m_buffer.size()) / ch;
        m_buffer.clear();
        return true;
    }

    void tellWriteFailure(int error) {
        const int64_t frameBytes = int64_t(channels()) * int64_t(sizeof(float));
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
    int64_t m_bufferFrames;
    int64_t m_written = 0; ///< frames in the file
    std::vector<float> m_buffer;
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
                                                    int64_t expectedFrames, std::string* whyNot) {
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
    return std::make_unique<TemporaryFileStore>(sampleRate, channels, fd, folder, expectedFrames);
}

} // namespace wavelot
