#include "FileCheck.h"

#include "ErrorCodes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace wavelot {
namespace {

bool hasCdaExtension(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".cda";
}

int codeForErrno(int e) {
    return e == ENOENT || e == ENOTDIR || e == ENAMETOOLONG || e == ELOOP ? ErrFileNotFound
                                                                          : ErrFileUnreadable;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

/// Waits until the pipe holds data; false when cancelled first.
bool waitForPipeData(int fd, const std::atomic<bool>* cancel) {
    for (;;) {
        if (cancel && cancel->load())
            return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 20);
        if (r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            return true;
        if (r < 0 && errno != EINTR)
            return true; // let the open that follows report what is wrong
    }
}

} // namespace

void PipeHold::release() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void PipeHold::hold(int fd) {
    release();
    m_fd = fd;
}

int checkSoundFile(const std::string& path, PipeHold* pipe, const std::atomic<bool>* cancel) {
    if (path.empty())
        return ErrFileNotFound;
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0)
        return codeForErrno(errno);
    if (S_ISFIFO(named.st_mode) && pipe) {
        if (hasCdaExtension(path))
            return ErrCdaShortcut;
        // Opened for reading and writing, which never blocks; the writing end it also holds
        // is let go once the decoder has its own reading end.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return codeForErrno(errno);
        pipe->hold(fd);
        if (!waitForPipeData(fd, cancel)) {
            pipe->release();
            return ErrCancelled;
        }
        return 0;
    }
    // O_NONBLOCK keeps a named pipe from holding the caller; such a file is refused below.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return codeForErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return ErrFileUnreadable;
    if (!S_ISREG(st.st_mode))
        return ErrFileUnreadable;
    if (st.st_size == 0)
        return ErrFileEmpty;
    unsigned char head[12] = {};
    const ssize_t got = ::pread(fd.get(), head, sizeof head, 0);
    if (got < 0)
        return ErrFileUnreadable;
    const bool riffCdda =
        got == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "CDDA", 4) == 0;
    if (riffCdda || hasCdaExtension(path))
        return ErrCdaShortcut;
    return 0;
}

} // namespace wavelot
