#include "CueSheet.h"

#include "NativePath.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavelot {

namespace {
QString errnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

/// Writes all of `data` to `fd`, through interrupted and partial writes.
bool writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}
} // namespace

bool writeTextFileWhole(const QString& path, const QString& text, QString& cause) {
    cause.clear();
    const QByteArray target = nativePath(path);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder =
        slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : target.left(slash));
    if (target.isEmpty() || slash == target.size() - 1) {
        cause = QStringLiteral("no file name was given");
        return false;
    }
    // A file that is replaced keeps its permissions; a new one gets the usual ones (the umask's).
    struct stat existing {};
    const bool replacing = ::stat(target.constData(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode)) {
        cause = QStringLiteral("a folder of that name is there");
        return false;
    }
    // The temporary file lies in the same folder, so the rename is atomic: the name shows the
    // old text or the whole new text, never a part.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + "/.wavelot-" +
                    QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            cause = errnoText(errno);
            return false;
        }
    }
    if (fd < 0) {
        cause = errnoText(EEXIST);
        return false;
    }
    auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        cause = errnoText(code);
        return false;
    };
    if (replacing && ::fchmod(fd, existing.st_mode & 07777) != 0)
        return abandon(errno);
    if (!writeAll(fd, text.toUtf8()))
        return abandon(errno);
    if (::fsync(fd) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        cause = errnoText(code);
        return false;
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        cause = errnoText(code);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace wavelot
