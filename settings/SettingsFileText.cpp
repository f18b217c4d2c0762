#include "SettingsFileText.h"

#include <optional>

namespace wavelot {

namespace {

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

} // namespace

// ---- the file text
// --------------------------------------------------------------------------------

QByteArray formatSettingsText(const QString& keyPath, const std::vector<StoredValue>& values) {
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

std::vector<StoredValue> parseSettingsText(const QByteArray& text) {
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
            putSettingsValue(values, std::move(*value));
    }
    // Whatever follows the last newline is a cut line and is left out.
    return values;
}

void putSettingsValue(std::vector<StoredValue>& values, StoredValue value) {
    for (StoredValue& existing : values) {
        if (existing.name == value.name) {
            existing = std::move(value);
            return;
        }
    }
    values.push_back(std::move(value));
}

} // namespace wavelot
