#include "OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace wavelot {

bool isDiskFullError(int error) {
    return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::create(const std::string& target) {
    m_target = target;
    const size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // The temporary name is longer than the target's; keep it within the 255 bytes a name
    // may have.
    if (name.size() > 200)
        name.resize(200);
    // A dot in front hides the unfinished file from file lists; the random part keeps several
    // exports of one name (several processes) apart.
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        for (int i = 0; i < 6; ++i)
            suffix += alphabet[random() % (sizeof alphabet - 1)];
        std::string temp = folder + "." + name + "." + suffix + ".part";
        // 0666 and the user's umask: the finished file gets the permissions any new file gets.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_temp = std::move(temp);
            return true;
        }
        if (errno != EEXIST) {
            fail(errno);
            return false;
        }
    }
    fail(EEXIST);
    return false;
}

bool OutputFile::write(const uint8_t* data, int size) {
    if (m_fd < 0)
        return false;
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
            return false;
        }
        data += n;
        size -= int(n);
    }
    return true;
}

int64_t OutputFile::seek(int64_t offset, int whence) {
    if (m_fd < 0)
        return -1;
    const off_t r = ::lseek(m_fd, off_t(offset), whence);
    if (r < 0)
        fail(errno);
    return r;
}

int64_t OutputFile::size() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return st.st_size;
}

bool OutputFile::commit() {
    if (m_fd < 0)
        return false;
    struct stat st {};
    const bool replacing = ::stat(m_target.c_str(), &st) == 0;
    if (replacing && S_ISDIR(st.st_mode)) {
        fail(EISDIR);
        return false;
    }
    // A new file needs no flush: a crash can only lose the new file. A file that replaces
    // another must be on the disk before the rename, or a crash could leave neither.
    if (replacing && ::fsync(m_fd) != 0) {
        fail(errno);
        return false;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        fail(errno);
        return false;
    }
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        fail(errno);
        return false;
    }
    m_temp.clear();
    return true;
}

void OutputFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

} // namespace wavelot
