#include "OutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace wavelot {

namespace {

std::string randomSuffix() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::string suffix;
    for (int i = 0; i < 6; ++i)
        suffix += alphabet[random() % (sizeof alphabet - 1)];
    return suffix;
}

/// `name` cut to at most `bytes` bytes without splitting a UTF-8 character.
std::string cutName(const std::string& name, size_t bytes) {
    if (name.size() <= bytes)
        return name;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

/// True for the errors with which a file system says it has no unnamed files.
bool unnamedFilesUnsupported(int e) {
    return e == EOPNOTSUPP || e == EISDIR || e == EINVAL || e == ENOTSUP;
}

std::string procPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

/// Makes the folder's new entry durable; a failure changes nothing of the file itself.
void syncFolder(const std::string& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

/// rename() that never replaces: the kernel's own no-replace rename where the file system has
/// it, else a hard link (which fails on a taken name) and the old name's removal, else a look
/// before the rename.
int renameWithoutReplacing(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    struct stat st {};
    if (::lstat(to, &st) == 0)
        return EEXIST;
    return ::rename(from, to) == 0 ? 0 : errno;
}

} // namespace

bool isDiskFullError(int error) {
    return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

std::string fileErrorCause(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "permission denied";
    case ENAMETOOLONG:
        return "the name is longer than the file system allows";
    case EROFS:
        return "the file system is read-only";
    case ENOENT:
        return "the folder does not exist";
    case ENOTDIR:
        return "a part of the folder's path is not a folder";
    case EEXIST:
        return "already exists";
    case EISDIR:
        return "a folder of that name is there";
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EFBIG:
        return "the file is larger than the file system allows";
    case EIO:
        return "the disk reported an input/output error";
    case 0:
        return "the file could not be written";
    default:
        return std::strerror(error);
    }
}

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::create(const std::string& target) {
    m_target = target;
    const size_t slash = target.rfind('/');
    m_folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // A name the folder cannot hold fails now, not after the whole track is encoded.
    const long nameMax = ::pathconf(m_folder.empty() ? "." : m_folder.c_str(), _PC_NAME_MAX);
    if (name.size() > size_t(nameMax > 0 ? nameMax : NAME_MAX)) {
        fail(ENAMETOOLONG);
        return false;
    }
    // The temporary name is longer than the target's; keep it within what a name may hold.
    m_name = cutName(name, 200);
    // 0666 and the user's umask: the finished file gets the permissions any new file gets.
    // The unnamed file needs /proc to be given its name later.
    if (::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::open(m_folder.empty() ? "." : m_folder.c_str(),
                              O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_unnamed = true;
            return true;
        }
        if (!unnamedFilesUnsupported(errno)) {
            fail(errno);
            return false;
        }
    }
    return createNamed();
}

bool OutputFile::takeFreshName(const std::function<int(const std::string&)>& make) {
    // A dot in front hides the unfinished file from file lists; the random part keeps several
    // exports of one name (several processes) apart.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = m_folder + "." + m_name + "." + randomSuffix() + ".part";
        const int e = make(temp);
        if (e == 0) {
            m_temp = std::move(temp);
            return true;
        }
        if (e != EEXIST) {
            fail(e);
            return false;
        }
    }
    fail(EEXIST);
    return false;
}

bool OutputFile::createNamed() {
    return takeFreshName([this](const std::string& temp) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return errno;
        m_fd = fd;
        return 0;
    });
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

bool OutputFile::nameUnnamed() {
    if (!takeFreshName([this](const std::string& temp) {
            return ::linkat(AT_FDCWD, procPath(m_fd).c_str(), AT_FDCWD, temp.c_str(),
                            AT_SYMLINK_FOLLOW) == 0
                       ? 0
                       : errno;
        }))
        return false;
    m_unnamed = false;
    return true;
}

bool OutputFile::closeDescriptor() {
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

bool OutputFile::commit(bool replace) {
    if (m_fd < 0 || m_errno != 0)
        return false;
    struct stat taken {};
    const bool exists = ::lstat(m_target.c_str(), &taken) == 0;
    if (exists && S_ISDIR(taken.st_mode)) {
        fail(EISDIR);
        return false;
    }
    if (exists && !replace) {
        fail(EEXIST);
        return false;
    }
    if (exists) {
        // The replaced file's permissions (through a link, the file it pointed to) carry over.
        struct stat old {};
        if (::stat(m_target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            ::fchmod(m_fd, old.st_mode & 07777);
    }
    // On the disk before it takes the name, so that a crash never leaves a name on a file
    // that is not whole.
    if (::fsync(m_fd) != 0) {
        fail(errno);
        return false;
    }
    if (m_unnamed && !replace) {
        // The name is given only when it is free: no window in which another file of that
        // name could be replaced.
        if (::linkat(AT_FDCWD, procPath(m_fd).c_str(), AT_FDCWD, m_target.c_str(),
                     AT_SYMLINK_FOLLOW) != 0) {
            fail(errno);
            return false;
        }
        m_unnamed = false;
        if (!closeDescriptor()) {
            ::unlink(m_target.c_str());
            return false;
        }
        syncFolder(m_folder);
        return true;
    }
    if (m_unnamed && !nameUnnamed())
        return false;
    if (!closeDescriptor())
        return false;
    const int r = replace ? (::rename(m_temp.c_str(), m_target.c_str()) == 0 ? 0 : errno)
                          : renameWithoutReplacing(m_temp.c_str(), m_target.c_str());
    if (r != 0) {
        fail(r);
        return false;
    }
    m_temp.clear();
    syncFolder(m_folder);
    return true;
}

void OutputFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_unnamed = false;
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

} // namespace wavelot
