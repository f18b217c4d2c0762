#include "FileSettingsBackend.h"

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

quint32 lastErrno() {
    return errno != 0 ? quint32(errno) : quint32(EIO);
}

// ---- escaping ------------------------------------------------------------------------------

/// Length of the well-formed UTF-8 sequence starting at \p at, or 0 when it is not one.
qsizetype utf8SequenceLength(QByteArrayView bytes, qsizetype at) {
    const auto byte = [&](qsizetype i) { return quint8(bytes.at(i)); };
    const quint8 lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    quint8 low = 0x80;
    quint8 high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

void appendHexEscape(QByteArray& out, quint8 byte) {
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

/// The bytes written as a backslash and one letter, in every text and name.
constexpr std::pair<char, char> kShortEscapes[] = {
    {'\\', '\\'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}, {'\0', '0'}, {'=', '='}, {'#', '#'}};

/// The letter of \p byte's short escape, or 0. "=" and "#" are escaped in names only.
char shortEscapeLetter(char byte) {
    for (const auto& [escaped, letter] : kShortEscapes) {
        if (byte == escaped && byte != '=' && byte != '#')
            return letter;
    }
    return 0;
}

/// The byte a short escape letter stands for, or 0 (also for "\0" itself).
char shortEscapeByte(char letter) {
    for (const auto& [escaped, candidate] : kShortEscapes) {
        if (letter == candidate)
            return escaped;
    }
    return 0;
}

/// Appends \p bytes so that the line stays one line of UTF-8 and can be read back exactly.
void appendEscaped(QByteArray& out, QByteArrayView bytes, bool isName) {
    qsizetype leadingSpaces = 0;
    while (leadingSpaces < bytes.size() && bytes.at(leadingSpaces) == ' ')
        ++leadingSpaces;
    qsizetype trailingStart = bytes.size();
    while (trailingStart > leadingSpaces && bytes.at(trailingStart - 1) == ' ')
        --trailingStart;

    for (qsizetype i = 0; i < bytes.size();) {
        const quint8 byte = quint8(bytes.at(i));
        if (byte >= 0x80) {
            const qsizetype length = utf8SequenceLength(bytes, i);
            if (length == 0) {
                appendHexEscape(out, byte);
                ++i;
            } else {
                out += bytes.sliced(i, length);
                i += length;
            }
            continue;
        }
        if (const char letter = shortEscapeLetter(char(byte))) {
            out += '\\';
            out += letter;
        } else if (byte < 0x20 || byte == 0x7F) {
            appendHexEscape(out, byte);
        } else if (isName && (byte == '=' || (i == 0 && byte == '#'))) {
            out += '\\';
            out += char(byte);
        } else if (isName && byte == ' ' && (i < leadingSpaces || i >= trailingStart)) {
            appendHexEscape(out, byte);
        } else {
            out += char(byte);
        }
        ++i;
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/// Reads escaped text from \p pos up to the end of \p line or, with \p stopAtEquals, up to the
/// first "=" that is not escaped (left at \p pos). False on a broken escape.
bool readEscaped(QByteArrayView line, qsizetype& pos, bool stopAtEquals, QByteArray& out) {
    while (pos < line.size()) {
        const char c = line.at(pos);
        if (stopAtEquals && c == '=')
            return true;
        if (c != '\\') {
            out += c;
            ++pos;
            continue;
        }
        if (pos + 1 >= line.size())
            return false;
        const char code = line.at(pos + 1);
        pos += 2;
        if (const char byte = shortEscapeByte(code); byte != 0 || code == '0') {
            out += byte;
            continue;
        }
        if (code != 'x' || pos + 2 > line.size())
            return false;
        const int high = hexDigit(line.at(pos));
        const int low = hexDigit(line.at(pos + 1));
        if (high < 0 || low < 0)
            return false;
        out += char(high * 16 + low);
        pos += 2;
    }
    return !stopAtEquals; // a name must be followed by "="
}

std::optional<quint64> parseDecimal(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    bool ok = false;
    const quint64 number = QByteArray(text.data(), text.size()).toULongLong(&ok, 10);
    return ok ? std::optional<quint64>(number) : std::nullopt;
}

QByteArray littleEndian(quint64 number, int bytes) {
    QByteArray data;
    for (int i = 0; i < bytes; ++i)
        data += char((number >> (8 * i)) & 0xFF);
    return data;
}

quint64 fromLittleEndian(const QByteArray& data) {
    quint64 number = 0;
    for (qsizetype i = data.size() - 1; i >= 0; --i)
        number = (number << 8) | quint8(data.at(i));
    return number;
}

/// One complete line of a settings file (without its line end), or nothing when it is damaged.
std::optional<StoredValue> parseLine(QByteArrayView line) {
    if (!line.isValidUtf8())
        return std::nullopt;
    for (const char c : line) {
        if (quint8(c) < 0x20 || c == 0x7F) // the writer escapes every control byte
            return std::nullopt;
    }
    qsizetype pos = 0;
    QByteArray name;
    if (!readEscaped(line, pos, true, name) || !QByteArrayView(name).isValidUtf8())
        return std::nullopt;
    ++pos; // the "="
    const qsizetype colon = line.indexOf(':', pos);
    if (colon < 0)
        return std::nullopt;
    const QByteArrayView typeToken = line.sliced(pos, colon - pos);
    const QByteArrayView payload = line.sliced(colon + 1);

    StoredValue value;
    value.name = QString::fromUtf8(name);
    if (typeToken == "dword" || typeToken == "qword") {
        const bool dword = typeToken == "dword";
        const std::optional<quint64> number = parseDecimal(payload);
        if (!number || (dword && *number > 0xFFFFFFFFull))
            return std::nullopt;
        value.type = dword ? RegType::Dword : RegType::Qword;
        value.data = littleEndian(*number, dword ? 4 : 8);
        return value;
    }
    qsizetype payloadPos = 0;
    if (!readEscaped(payload, payloadPos, false, value.data))
        return std::nullopt;
    if (typeToken == "sz") {
        value.type = RegType::String;
        value.data += '\0';
        return value;
    }
    const std::optional<quint64> type = parseDecimal(typeToken);
    if (!type || *type > 0xFFFFFFFFull)
        return std::nullopt;
    value.type = quint32(*type);
    return value;
}

void putValue(std::vector<StoredValue>& values, StoredValue value) {
    for (StoredValue& existing : values) {
        if (existing.name == value.name) {
            existing = std::move(value);
            return;
        }
    }
    values.push_back(std::move(value));
}

// ---- files ---------------------------------------------------------------------------------

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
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
    const FileDescriptor fd(
        ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return lastErrno();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return lastErrno();
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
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
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray prefix = slash < 0 ? path : path.left(slash);
        struct stat info {};
        if (::stat(prefix.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return ENOTDIR;
        } else if (errno != ENOENT) {
            return lastErrno();
        } else if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST) {
            return lastErrno();
        }
        if (slash < 0)
            break;
    }
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return lastErrno();
    return 0;
}

quint32 writeAll(int fd, const QByteArray& content) {
    qsizetype done = 0;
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
    const QString folder = QFileInfo(path).path();
    QByteArray temp = nativePath(folder + QStringLiteral("/.") + QFileInfo(path).fileName() +
                                 QStringLiteral(".XXXXXX"));
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return lastErrno();
    quint32 code = writeAll(fd.get(), content);
    if (code == 0 && ::fsync(fd.get()) != 0)
        code = lastErrno();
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
    if (part == u".")
        return QStringLiteral("%2E");
    if (part == u"..")
        return QStringLiteral("%2E%2E");
    QString encoded;
    for (const QChar c : part) {
        if (c == u'%')
            encoded += QStringLiteral("%25");
        else if (c == u'/')
            encoded += QStringLiteral("%2F");
        else if (c == QChar(0))
            encoded += QStringLiteral("%00");
        else
            encoded += c;
    }
    if (encoded.endsWith(FileSuffix))
        encoded = encoded.chopped(FileSuffix.size()) + QStringLiteral("%2E") + FileSuffix.mid(1);
    return encoded;
}

} // namespace

// ---- format --------------------------------------------------------------------------------

QByteArray FileSettingsBackend::formatValues(const QString& keyPath,
                                             const std::vector<StoredValue>& values) {
    QByteArray text = "# Wavelot settings of ";
    appendEscaped(text, keyPath.toUtf8(), false);
    text += ". One value a line: name=type:data\n";
    for (const StoredValue& value : values) {
        appendEscaped(text, value.name.toUtf8(), true);
        text += '=';
        if (value.type == RegType::String && value.data.endsWith('\0')) {
            text += "sz:";
            appendEscaped(text, QByteArrayView(value.data).chopped(1), false);
        } else if (value.type == RegType::Dword && value.data.size() == 4) {
            text += "dword:" + QByteArray::number(fromLittleEndian(value.data));
        } else if (value.type == RegType::Qword && value.data.size() == 8) {
            text += "qword:" + QByteArray::number(fromLittleEndian(value.data));
        } else {
            text += QByteArray::number(value.type) + ':';
            appendEscaped(text, value.data, false);
        }
        text += '\n';
    }
    return text;
}

std::vector<StoredValue> FileSettingsBackend::parseValues(const QByteArray& text) {
    std::vector<StoredValue> values;
    QByteArrayView rest(text);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    for (qsizetype end = rest.indexOf('\n'); end >= 0; end = rest.indexOf('\n')) {
        QByteArrayView line = rest.first(end);
        rest = rest.sliced(end + 1);
        if (line.endsWith('\r')) // written on another system; the writer escapes every CR
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (std::optional<StoredValue> value = parseLine(line))
            putValue(values, std::move(*value));
    }
    // Whatever follows the last newline is a cut line and is left out.
    return values;
}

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
    open.values = parseValues(content);
    key = m_nextKey++;
    m_keys.emplace(key, std::move(open));
    return 0;
}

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
    QByteArray content;
    const quint32 code = readWholeFile(key.filePath, content);
    if (code != 0 && code != ENOENT)
        return code;
    std::vector<StoredValue> values = parseValues(content);
    putValue(values, std::move(value));
    if (const quint32 written = replaceFile(key.filePath, formatValues(key.keyPath, values)))
        return written;
    ::fsync(folderFd.get()); // the rename itself; a failure here loses nothing written
    return 0;
}

quint32 FileSettingsBackend::setStringValue(KeyHandle key, const QString& name,
                                            const QString& value) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_keys.find(key);
    if (found == m_keys.end() || !found->second.forWriting)
        return ErrBadHandle;
    StoredValue stored{name, RegType::String, value.toUtf8() + '\0'};
    if (const quint32 code = storeValue(found->second, stored))
        return code;
    putValue(found->second.values, std::move(stored));
    return 0;
}

quint32 FileSettingsBackend::setRawValue(const QString& keyPath, const QString& name, quint32 type,
                                         const QByteArray& data) {
    KeyHandle key = 0;
    if (const quint32 code = createKey(keyPath, key))
        return code;
    quint32 code = 0;
    {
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
    open.values = parseValues(content);
    key = m_nextKey++;
    m_keys.emplace(key, std::move(open));
    return 0;
}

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
    data = value->data;
    return 0;
}

quint32 FileSettingsBackend::closeKey(KeyHandle key) {
    const std::lock_guard lock(m_mutex);
    return m_keys.erase(key) == 1 ? 0 : ErrBadHandle;
}

} // namespace wavelot
