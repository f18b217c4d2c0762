#include "RecordingFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace wavelot {

FileOutcome FileOutcome::fromErrno(int error) {
    const QString text = QString::fromLocal8Bit(std::strerror(error));
    if (error == ENOSPC || error == EFBIG || error == EDQUOT)
        return {Kind::Full, text};
    return {Kind::Failed, text};
}

std::unique_ptr<RecordingFile> RecordingFile::create(RecordingKind kind, const QString& path,
                                                     int sampleRate, int bits, int channels,
                                                     FileOutcome& error) {
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL: never over a file that is there (nor through a symbolic link, which O_EXCL
    // refuses as well). Read as well as written: a shortened FLAC take is read back for the
    // MD5 of what it keeps.
    const int fd =
        ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = FileOutcome::fromErrno(errno);
        if (errno == EEXIST)
            error.message = QStringLiteral("the file is there already");
        return nullptr;
    }
    std::unique_ptr<RecordingFile> file = kind == RecordingKind::Flac
                                              ? makeFlacFile(fd, sampleRate, bits, channels, error)
                                              : makeWavFile(fd, sampleRate, bits, channels, error);
    if (!file)
        ::unlink(native.constData()); // nothing of the take is in it yet: ours to remove
    return file;
}

} // namespace wavelot
