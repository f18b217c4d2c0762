/*
 * Names, writes and removes the list of files handed to a CD writer program, and decides what an
 * audio hand-off does. cdListFolder picks the folder and cdListFilePath the file in it;
 * writeCdList opens that folder as a private one and then works through its descriptor, so the
 * folder that was checked is the folder written to. removeCdList works through a descriptor too,
 * but makes no folder. Failures of writing come back as text in CdListResult, and no state is kept
 * between calls.
 */
#include "CdHandOff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavelot {

namespace {

const char ListName[] = "burn.dat";

/// An environment variable that names an absolute path; relative values are ignored.
QString absolutePathFrom(const char* variable) {
    const QString value = qEnvironmentVariable(variable);
    // An unset variable gives an empty text, which fails the test as well. cleanPath drops a
    // trailing slash, so "/run/user/1000/" becomes "/run/user/1000" and callers can append
    // "/Wavelot".
    return value.startsWith(QLatin1Char('/')) ? QDir::cleanPath(value) : QString();
}

// HOME wins; without a usable one the password entry of the effective user is asked. Empty when
// neither gives a folder, which cdListFolder passes on as "no folder".
QString homeFolder() {
    QString home = absolutePathFrom("HOME");
    if (home.isEmpty()) {
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir)
            home = QFile::decodeName(pw->pw_dir);
    }
    return home;
}

QString reasonOf(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

/// Makes the missing folders of `folder`, each for the user alone.
bool makeFolders(const QByteArray& folder) {
    // Stops at each slash after the first character and once more at the end: "/a/b" makes "/a",
    // then "/a/b".
    for (qsizetype at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        // EEXIST also comes back for a plain file of that name; the O_DIRECTORY open in
        // openPrivateFolder finds that out.
        if (::mkdir(folder.left(at).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

/// Opens the list's folder without following a link: a folder of this user, open to nobody
/// else (a looser one of ours is made private). -1 with `why` set otherwise.
int openPrivateFolder(const QByteArray& folder, QString* why) {
    const QString shown = QFile::decodeName(folder);
    if (!makeFolders(folder)) {
        *why = QStringLiteral("the folder %1 cannot be created (%2)").arg(shown, reasonOf(errno));
        return -1;
    }
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Kept at once, because building the texts below may change errno.
        const int e = errno;
        *why = e == ENOTDIR || e == ELOOP
                   ? QStringLiteral("%1 is not a folder").arg(shown)
                   : QStringLiteral("the folder %1 cannot be opened (%2)").arg(shown, reasonOf(e));
        return -1;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the answer holds for this folder even if the path
    // is changed meanwhile.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        *why = QStringLiteral("the folder %1 belongs to another user").arg(shown);
        ::close(fd);
        return -1;
    }
    // 077 picks the rights of group and others: 0755 leaves 055 and is tightened to 0700, while
    // 0700 leaves 0 and stays as it is.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        *why =
            QStringLiteral("the folder %1 cannot be made private (%2)").arg(shown, reasonOf(errno));
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and has to close it.
    return fd;
}

// write may take only a part: of 100 bytes perhaps 60, and the next turn offers the other 40. On
// false, errno holds the reason; a write of 0 bytes sets none, so EIO stands in for it.
bool writeWhole(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

QString cdListFolder() {
    const QString runtime = absolutePathFrom("XDG_RUNTIME_DIR");
    // The runtime folder has to exist already, whereas a missing cache folder is fine, as
    // makeFolders creates it.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/Wavelot");
    QString cache = absolutePathFrom("XDG_CACHE_HOME");
    if (cache.isEmpty()) {
        const QString home = homeFolder();
        if (home.isEmpty())
            return {};
        cache = home + QStringLiteral("/.cache");
    }
    return cache + QStringLiteral("/Brindle/Wavelot");
}

QString cdListFilePath() {
    const QString folder = cdListFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(ListName);
}

QString audioWriterPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Orvalo");
}

QString dataWriterPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Quenfel");
}

void removeCdList(const QString& listFile) {
    const QByteArray path = QFile::encodeName(listFile);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return;
    // Only in the user's own folder, reached without a link; a link at the list's place is
    // removed itself, never what it points to.
    const QByteArray folder = slash == 0 ? QByteArray("/") : path.left(slash);
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    struct stat st {};
    if (::fstat(dir, &st) == 0 && st.st_uid == ::geteuid())
        ::unlinkat(dir, path.mid(slash + 1).constData(), 0);
    ::close(dir);
}

CdListResult writeCdList(const QString& listFile, const QString& folder, const QStringList& names) {
    CdListResult result;
    const QByteArray path = QFile::encodeName(listFile);
    const qsizetype slash = path.lastIndexOf('/');
    // Refuses an empty path, a bare name such as "burn.dat" and a path ending in a slash. The
    // empty one is what cdListFilePath gives when no folder can be named.
    if (listFile.isEmpty() || slash < 0 || slash == path.size() - 1) {
        result.error = QStringLiteral("there is no folder to keep it in");
        return result;
    }
    const QByteArray listFolder = slash == 0 ? QByteArray("/") : path.left(slash);
    const QByteArray name = path.mid(slash + 1);
    const int dir = openPrivateFolder(listFolder, &result.error);
    if (dir < 0)
        return result;

    QByteArray text;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QString& n : names)
        text += QFile::encodeName(prefix + n) + "\r\n";

    // Whatever is at the list's place is taken away (a link itself, never its target), and the
    // list is created afresh: a file that appears in between makes the creation fail.
    ::unlinkat(dir, name.constData(), 0);
    const int fd =
        ::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        result.error = QStringLiteral("%1 cannot be created (%2)").arg(listFile, reasonOf(errno));
        ::close(dir);
        return result;
    }
    // The umask can take bits out of the mode given at creation; fchmod sets exactly 0600.
    bool ok = ::fchmod(fd, 0600) == 0 && writeWhole(fd, text);
    int e = ok ? 0 : errno;
    // Closing can report a write error that came late, so it counts as a failure too, but does not
    // replace an earlier reason.
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlinkat(dir, name.constData(), 0);
        result.error = QStringLiteral("%1 cannot be written (%2)").arg(listFile, reasonOf(e));
    }
    ::close(dir);
    result.written = ok;
    return result;
}

AudioHandOff decideAudioHandOff(const QString& lastExportFormat, bool wavExportCdFormat) {
    const QString mp3 = QStringLiteral("MP3");
    const QString wav = QStringLiteral("WAV");
    // Anything but exactly "WAV" or "MP3", the empty text included, counts as nothing exported.
    // mnuAudioWriter_Click clears the format after a refusal, so the next click ends up here.
    if (lastExportFormat != wav && lastExportFormat != mp3)
        return AudioHandOff::StartAtOnce;
    if (lastExportFormat == mp3 || wavExportCdFormat)
        return AudioHandOff::ListThenStart;
    return AudioHandOff::RejectWavFormat;
}

QString wavFormatRejection() {
    return QStringLiteral("INFO: The CD Writer only supports the writing of 44100 freq, stereo, "
                          "16-bit sample rate.\r\n\r\n"
                          "ERROR: Cancelled this action. due to wrong WAV sample rate.");
}

QString listNotWrittenMessage(const QString& why) {
    return QStringLiteral("The list of files for the CD writer could not be written: %1.\r\n\r\n"
                          "The CD writer was not started.")
        .arg(why);
}

} // namespace wavelot
