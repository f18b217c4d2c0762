/*
 * Maps key paths to text files and serves them through numbered handles. Opening or creating a key
 * parses its file into a snapshot in m_keys, and queries answer from that snapshot until closeKey
 * drops it. A write does not trust the snapshot: storeValue reads the file again under a folder
 * lock, changes one value and replaces the whole file. m_mutex guards the handles between threads,
 * while the folder lock holds off other programs. Results are 0 or an error code, mostly taken
 * from errno.
 */
#include "FileSettingsBackend.h"

#include "SettingsFileText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace wavelot {

namespace {

constexpr quint32 ErrBadHandle = EBADF;
constexpr quint32 ErrBadPath = EINVAL;
const QString FileSuffix = QStringLiteral(".reg");

// Must not answer 0, which callers take as success, so an unset errno becomes EIO.
quint32 lastErrno() {
    return errno != 0 ? quint32(errno) : quint32(EIO);
}

// ---- files ---------------------------------------------------------------------------------

class FileDescriptor {
public:
    // Owns the descriptor and closes it on every way out; a negative number means there is nothing
    // to close.
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Gives up ownership, so the destructor does not close the same number a second time.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

/// Reads a whole regular file. ENOENT (2) when it or one of its folders does not exist.
quint32 readWholeFile(const QString& path, QByteArray& content) {
    content.clear();
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the type checks
    // below then turn it away.
    const FileDescriptor fd(
        ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return lastErrno();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return lastErrno();
    // A folder can be opened for reading, so it has to be told apart here.
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            // A signal interrupted the call before any data came; this is no failure, so read
            // again.
            if (errno == EINTR)
                continue;
            return lastErrno();
        }
        if (got == 0)
            return 0;
        content.append(buffer, got);
    }
}

/// Creates \p folder and its parents (mode 0700) and checks that files can be made in it.
quint32 ensureFolder(const QString& folder) {
    const QByteArray path = nativePath(folder);
    // Starting at 1 skips the root slash. For "/a/b/c" the prefixes are "/a", "/a/b" and, once no
    // slash is left, the whole path.
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray prefix = slash < 0 ? path : path.left(slash);
        struct stat info {};
        if (::stat(prefix.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return ENOTDIR;
        } else if (errno != ENOENT) {
            // EEXIST is accepted because another program may have made the folder between stat and
            // mkdir.
            return lastErrno();
        } else if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST) {
            return lastErrno();
        }
        if (slash < 0)
            break;
    }
    // A folder that already existed may still refuse new files, and replaceFile needs to make one
    // there.
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return lastErrno();
    return 0;
}

quint32 writeAll(int fd, const QByteArray& content) {
    qsizetype done = 0;
    // write may take just part of the data, so the loop goes on from the bytes already done.
    while (done < content.size()) {
        const ssize_t put = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return lastErrno();
        }
        done += put;
    }
    return 0;
}

/// Writes \p content to a hidden temporary file beside \p path (mode 0600) and renames it over
/// \p path, so the file is always either the old or the new one. The temporary file never
/// stays behind.
quint32 replaceFile(const QString& path, const QByteArray& content) {
    // The temporary file shares the folder because rename cannot move a file across file systems.
    const QString folder = QFileInfo(path).path();
    QByteArray temp = nativePath(folder + QStringLiteral("/.") + QFileInfo(path).fileName() +
                                 QStringLiteral(".XXXXXX"));
    // mkostemp puts the chosen name into temp itself, which rename and unlink use below.
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return lastErrno();
    quint32 code = writeAll(fd.get(), content);
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (code == 0 && ::fsync(fd.get()) != 0)
        code = lastErrno();
    // close can report a late write error, so its result counts, but an earlier error is kept.
    // release stops the destructor from closing again.
    if (::close(fd.release()) != 0 && code == 0)
        code = lastErrno();
    if (code == 0 && ::rename(temp.constData(), nativePath(path).constData()) != 0)
        code = lastErrno();
    if (code != 0)
        ::unlink(temp.constData());
    return code;
}

/// Percent-encodes one part of a key path so that it names exactly one folder or file below the
/// configuration folder, and no folder can be mistaken for a settings file.
QString encodePathPart(const QString& part) {
    // These two would otherwise mean the current and the parent folder.
    if (part == u".")
        return QStringLiteral("%2E");
    if (part == u"..")
        return QStringLiteral("%2E%2E");
    QString encoded;
    for (const QChar c : part) {
        // The percent sign is encoded too, or the parts "a/b" and "a%2Fb" would end up with the
        // same name.
        if (c == u'%')
            encoded += QStringLiteral("%25");
        else if (c == u'/')
            encoded += QStringLiteral("%2F");
        else if (c == QChar(0))
            encoded += QStringLiteral("%00");
        else
            encoded += c;
    }
    // "x.reg" becomes "x%2Ereg"; without this, the folder for a part "x.reg" would collide with
    // the file of a key "x".
    if (encoded.endsWith(FileSuffix))
        encoded = encoded.chopped(FileSuffix.size()) + QStringLiteral("%2E") + FileSuffix.mid(1);
    return encoded;
}

} // namespace

// ---- backend -------------------------------------------------------------------------------

FileSettingsBackend::FileSettingsBackend(QString configRoot)
    : m_configRoot(std::move(configRoot)) {}

QString FileSettingsBackend::configRoot() const {
    if (!m_configRoot.isEmpty())
        return m_configRoot;
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = QDir::homePath();
    return home + QStringLiteral("/.config");
}

QString FileSettingsBackend::filePathFor(const QString& keyPath) const {
    // The root is compared without regard to case, but the other parts keep theirs. "SOFTWARE"
    // alone names no file, and neither does a path with an empty part, such as "SOFTWARE\A\\B".
    const QStringList parts = keyPath.split(u'\\');
    if (parts.size() < 2 || parts.front().compare(u"SOFTWARE", Qt::CaseInsensitive) != 0)
        return QString();
    QString path = configRoot();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts.at(i).isEmpty())
            return QString();
        path += u'/' + encodePathPart(parts.at(i));
    }
    return path + FileSuffix;
}

// Unlike openKey, this makes the folders and takes a missing file as a key without values. The
// file itself first appears with the first stored value. key is set on success alone.
quint32 FileSettingsBackend::createKey(const QString& keyPath, KeyHandle& key) {
    const std::lock_guard lock(m_mutex);
    OpenKey open;
    open.keyPath = keyPath;
    open.forWriting = true;
    open.filePath = filePathFor(keyPath);
    if (open.filePath.isEmpty())
        return ErrBadPath;
    if (const quint32 code = ensureFolder(QFileInfo(open.filePath).path()))
        return code;
    QByteArray content;
    const quint32 code = readWholeFile(open.filePath, content);
    if (code != 0 && code != ENOENT)
        return code; // a folder or an unreadable file where the settings file belongs
    open.values = parseSettingsText(content);
    key = m_nextKey++;
    m_keys.emplace(key, std::move(open));
    return 0;
}

// The caller holds m_mutex. The lock is on the folder, not the file, because each write replaces
// the file and a lock on the old one would no longer keep others out. It ends when folderFd closes
// on return.
quint32 FileSettingsBackend::storeValue(const OpenKey& key, StoredValue value) {
    const QString folder = QFileInfo(key.filePath).path();
    const FileDescriptor folderFd(
        ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0)
        return lastErrno();
    // Another program may write the same file: read, change and replace it under one lock.
    while (::flock(folderFd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return lastErrno();
    }
    // The snapshot in key may be out of date: if another program has added "ST" since this key was
    // opened, writing the snapshot back would lose it.
    QByteArray content;
    const quint32 code = readWholeFile(key.filePath, content);
    if (code != 0 && code != ENOENT)
        return code;
    std::vector<StoredValue> values = parseSettingsText(content);
    putSettingsValue(values, std::move(value));
    if (const quint32 written = replaceFile(key.filePath, formatSettingsText(key.keyPath, values)))
        return written;
    ::fsync(folderFd.get()); // the rename itself; a failure here loses nothing written
    return 0;
}

quint32 FileSettingsBackend::setStringValue(KeyHandle key, const QString& name,
                                            const QString& value) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_keys.find(key);
    // Handles from openKey are for reading and are refused here.
    if (found == m_keys.end() || !found->second.forWriting)
        return ErrBadHandle;
    // The terminating NUL is part of the data, so "44100" is stored as 6 bytes and an empty text
    // as 1.
    StoredValue stored{name, RegType::String, value.toUtf8() + '\0'};
    if (const quint32 code = storeValue(found->second, stored))
        return code;
    // The snapshot follows after the file is written, so a failed write leaves queries on this
    // handle unchanged.
    putSettingsValue(found->second.values, std::move(stored));
    return 0;
}

quint32 FileSettingsBackend::setRawValue(const QString& keyPath, const QString& name, quint32 type,
                                         const QByteArray& data) {
    KeyHandle key = 0;
    if (const quint32 code = createKey(keyPath, key))
        return code;
    quint32 code = 0;
    {
        // The lock covers this block alone: createKey and closeKey take the same mutex, which is
        // not recursive, so holding it across them would deadlock.
        const std::lock_guard lock(m_mutex);
        code = storeValue(m_keys.at(key), StoredValue{name, type, data});
    }
    closeKey(key);
    return code;
}

quint32 FileSettingsBackend::openKey(const QString& keyPath, KeyHandle& key) {
    const std::lock_guard lock(m_mutex);
    OpenKey open;
    open.keyPath = keyPath;
    open.filePath = filePathFor(keyPath);
    if (open.filePath.isEmpty())
        return ErrBadPath;
    QByteArray content;
    if (const quint32 code = readWholeFile(open.filePath, content))
        return code; // ENOENT is 2, the "no such key" of the settings logic
    open.values = parseSettingsText(content);
    // Handles count up from 1 and are not reused after closing, so a stale one does not reach
    // another key.
    key = m_nextKey++;
    m_keys.emplace(key, std::move(open));
    return 0;
}

// The caller holds m_mutex. The pointer leads into the snapshot and is good until the key is
// closed or its values change. Names must match exactly, including case.
const StoredValue* FileSettingsBackend::findValue(KeyHandle key, const QString& name) const {
    const auto found = m_keys.find(key);
    if (found == m_keys.end())
        return nullptr;
    for (const StoredValue& value : found->second.values) {
        if (value.name == name)
            return &value;
    }
    return nullptr;
}

quint32 FileSettingsBackend::queryValueInfo(KeyHandle key, const QString& name, quint32& type,
                                            quint32& size) {
    const std::lock_guard lock(m_mutex);
    // An unknown handle and a missing value get different codes, though findValue answers null for
    // both.
    if (!m_keys.contains(key))
        return ErrBadHandle;
    const StoredValue* value = findValue(key, name);
    if (!value)
        return SettingsStatus::NotFound;
    type = value->type;
    size = quint32(value->data.size());
    return 0;
}

quint32 FileSettingsBackend::queryValueData(KeyHandle key, const QString& name, QByteArray& data) {
    const std::lock_guard lock(m_mutex);
    if (!m_keys.contains(key))
        return ErrBadHandle;
    const StoredValue* value = findValue(key, name);
    if (!value)
        return SettingsStatus::NotFound;
    // Comes from the same snapshot as queryValueInfo, so type, size and data agree unless this
    // handle is written in between.
    data = value->data;
    return 0;
}

quint32 FileSettingsBackend::closeKey(KeyHandle key) {
    const std::lock_guard lock(m_mutex);
    // Nothing is left to save here, as storeValue has already written the file. Closing a handle
    // twice gives ErrBadHandle.
    return m_keys.erase(key) == 1 ? 0 : ErrBadHandle;
}

} // namespace wavelot
