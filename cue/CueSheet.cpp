#include "CueSheet.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <array>
#include <optional>

namespace wavelot {

namespace {

/// A cue sheet's lines end in CRLF: the format comes from DOS, Windows burning programs and
/// stand-alone players expect it, and every reader on Linux (cuetools, shntool, FFmpeg, ours)
/// takes it as well.
const QString LineEnd = QStringLiteral("\r\n");

/// The REM line this program writes for the end of the last track.
const QString EndRemark = QStringLiteral("WAVELOT_END");

/// A value for a quoted field. The format has no escape for a double quote and none for a line
/// break: a quote becomes an apostrophe, and a line break or other control character a space,
/// so that no title can end its field or start a command of its own.
QString quotedField(const QString& value) {
    QString v = value;
    for (QChar& c : v) {
        if (c == QLatin1Char('"'))
            c = QLatin1Char('\'');
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    }
    return QLatin1Char('"') + v + QLatin1Char('"');
}

QString trackNumberText(int number) {
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

void appendField(QString& out, const char* indent, const char* command, const QString& value) {
    if (value.isEmpty())
        return;
    out += QLatin1String(indent) + QLatin1String(command) + QLatin1Char(' ') + quotedField(value) +
           LineEnd;
}

void appendTrack(QString& out, int number, const CueEntry& e, const QString& albumPerformer,
                 long long startFrames) {
    out +=
        QStringLiteral("  TRACK ") + trackNumberText(number) + QStringLiteral(" AUDIO") + LineEnd;
    appendField(out, "    ", "TITLE", e.title);
    appendField(out, "    ", "PERFORMER", albumPerformer);
    out += QStringLiteral("    INDEX 01 ") + cueFramesText(startFrames) + LineEnd;
}

QString fileTypeFor(const QString& name) {
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("mp3"))
        return QStringLiteral("MP3");
    if (suffix == QLatin1String("aif") || suffix == QLatin1String("aiff"))
        return QStringLiteral("AIFF");
    return QStringLiteral("WAVE");
}

// ---- reading ----

/// Windows-1252's characters for the bytes 0x80 to 0x9F; the five bytes it leaves undefined
/// stand for the control characters of the same number, as Latin-1 has them.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString fromWindows1252(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        out += QChar(b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : char16_t(b));
    }
    return out;
}

QString decodeSheet(const QByteArray& bytes) {
    const QByteArrayView all(bytes);
    if (all.startsWith("\xFF\xFE") || all.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(all.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                        : QStringConverter::Utf16BE,
                             QStringConverter::Flag::Stateless);
        return utf16.decode(all.sliced(2));
    }
    const QByteArrayView body = all.startsWith("\xEF\xBB\xBF") ? all.sliced(3) : all;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return fromWindows1252(body);
}

/// A line's command and its values: a value in double quotes is taken whole (to the closing
/// quote, or to the end of the line when there is none), any other runs to the next blank.
QStringList splitFields(const QString& line) {
    QStringList fields;
    int i = 0;
    const int n = int(line.size());
    while (i < n) {
        while (i < n && line[i].isSpace())
            ++i;
        if (i >= n)
            break;
        if (line[i] == QLatin1Char('"')) {
            const int close = int(line.indexOf(QLatin1Char('"'), i + 1));
            const int end = close < 0 ? n : close;
            fields << line.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        const int start = i;
        while (i < n && !line[i].isSpace())
            ++i;
        fields << line.mid(start, i - start);
    }
    return fields;
}

/// minutes:seconds:frames (seconds below 60, frames below 75) as frames; nothing when the
/// text is no such time.
std::optional<long long> parseTime(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return std::nullopt;
    long long values[3] = {};
    for (int i = 0; i < 3; ++i) {
        const QString& p = parts[i];
        const int maxDigits = i == 0 ? 6 : 2;
        if (p.isEmpty() || p.size() > maxDigits)
            return std::nullopt;
        for (const QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        values[i] = p.toLongLong();
    }
    if (values[1] >= 60 || values[2] >= CueFramesPerSecond)
        return std::nullopt;
    return (values[0] * 60 + values[1]) * CueFramesPerSecond + values[2];
}

/// The reader's state between lines.
struct SheetReader {
    CueSheet& sheet;
    QString& error;
    int line = 0;
    CueTrack* track = nullptr;
    bool trackHasStart = false;
    long long trackIndex0 = -1;
    int endLine = 0;

    bool fail(const QString& what, int at = 0) {
        error = QStringLiteral("line %1: %2").arg(at > 0 ? at : line).arg(what);
        return false;
    }

    /// The track read so far is complete: it has its INDEX 01.
    bool closeTrack() {
        if (track && !trackHasStart)
            return fail(QStringLiteral("track %1 has no INDEX 01").arg(track->number), track->line);
        return true;
    }

    std::optional<long long> time(const QStringList& f, int at, const char* command) {
        const std::optional<long long> t = f.size() > at ? parseTime(f[at]) : std::nullopt;
        if (!t)
            fail(QStringLiteral("%1 needs a time as minutes:seconds:frames (frames of 1/75 s, "
                                "below 75), not \"%2\"")
                     .arg(QLatin1String(command), f.size() > at ? f[at] : QString()));
        return t;
    }

    /// One line's command; `raw` is the line as it stands.
    bool command(const QStringList& f, const QString& raw) {
        const QString c = f[0].toUpper();
        if (c == QLatin1String("REM")) {
            if (f.size() >= 3 && f[1] == EndRemark) {
                const std::optional<long long> t = time(f, 2, "REM WAVELOT_END");
                if (!t)
                    return false;
                sheet.endFrames = *t;
                endLine = line;
            }
            return true;
        }
        if (c == QLatin1String("FILE")) {
            // A name with blanks that a program wrote without quotes: all but the type.
            const bool quoted =
                raw.trimmed().mid(f[0].size()).trimmed().startsWith(QLatin1Char('"'));
            const QString name = !quoted && f.size() > 3
                                     ? f.mid(1, f.size() - 2).join(QLatin1Char(' '))
                                     : f.value(1);
            if (name.isEmpty())
                return fail(QStringLiteral("FILE needs the name of the recording"));
            if (!sheet.file.isEmpty() && name != sheet.file)
                return fail(QStringLiteral("tracks in several files are not supported (FILE "
                                           "\"%1\" after \"%2\")")
                                .arg(name, sheet.file));
            if (sheet.file.isEmpty()) {
                sheet.file = name;
                sheet.fileLine = line;
            }
            return true;
        }
        if (c == QLatin1String("TRACK")) {
            if (!closeTrack())
                return false;
            if (sheet.file.isEmpty())
                return fail(QStringLiteral("TRACK before any FILE"));
            bool ok = false;
            const int number = f.size() >= 2 ? f[1].toInt(&ok) : 0;
            if (!ok || number < 0)
                return fail(QStringLiteral("TRACK needs its number"));
            if (f.size() >= 3 && f[2].toUpper() != QLatin1String("AUDIO"))
                return fail(
                    QStringLiteral("track %1 is a %2 track, not audio").arg(number).arg(f[2]));
            sheet.tracks.push_back({number, {}, {}, sheet.file, 0, line});
            track = &sheet.tracks.back();
            trackHasStart = false;
            trackIndex0 = -1;
            return true;
        }
        if (c == QLatin1String("TITLE") || c == QLatin1String("PERFORMER")) {
            const QString value = f.size() >= 2 ? f.mid(1).join(QLatin1Char(' ')) : QString();
            const bool title = c == QLatin1String("TITLE");
            if (track)
                (title ? track->title : track->performer) = value;
            else
                (title ? sheet.title : sheet.performer) = value;
            return true;
        }
        if (c == QLatin1String("INDEX")) {
            if (!track)
                return fail(QStringLiteral("INDEX outside a TRACK"));
            bool ok = false;
            const int index = f.size() >= 2 ? f[1].toInt(&ok) : -1;
            if (!ok || index < 0 || index > 99)
                return fail(QStringLiteral("INDEX needs its number, 00 to 99"));
            const std::optional<long long> t = time(f, 2, "INDEX");
            if (!t)
                return false;
            if (index == 0) {
                trackIndex0 = *t;
                return true;
            }
            if (index != 1)
                return true;
            if (trackHasStart)
                return fail(QStringLiteral("a second INDEX 01 in track %1").arg(track->number));
            if (trackIndex0 > *t)
                return fail(QStringLiteral("times run backwards: INDEX 01 %1 before its INDEX 00 "
                                           "%2")
                                .arg(cueFramesText(*t), cueFramesText(trackIndex0)));
            if (sheet.tracks.size() >= 2) {
                const long long before = sheet.tracks[sheet.tracks.size() - 2].startFrames;
                if (*t <= before)
                    return fail(QStringLiteral("times run backwards: track %1 starts at %2, not "
                                               "after the track before it (%3)")
                                    .arg(track->number)
                                    .arg(cueFramesText(*t), cueFramesText(before)));
            }
            track->startFrames = *t;
            trackHasStart = true;
            return true;
        }
        if (c == QLatin1String("PREGAP") || c == QLatin1String("POSTGAP"))
            return time(f, 1, c == QLatin1String("PREGAP") ? "PREGAP" : "POSTGAP").has_value();
        // CATALOG, FLAGS, ISRC, SONGWRITER, CDTEXTFILE and the CD-TEXT fields some programs add
        // (COMPOSER, ARRANGER, MESSAGE, ...) say nothing about where tracks are.
        return true;
    }
};

} // namespace

long long cueFramesFromMs(long long ms) {
    return ms <= 0 ? 0 : ms * CueFramesPerSecond / 1000;
}

long long msFromCueFrames(long long frames) {
    return frames <= 0 ? 0 : (frames * 1000 + CueFramesPerSecond - 1) / CueFramesPerSecond;
}

QString cueFramesText(long long frames) {
    const long long f = frames < 0 ? 0 : frames;
    const long long seconds = f / CueFramesPerSecond;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(f % CueFramesPerSecond, 2, 10, QLatin1Char('0'));
}

QString cueTimeText(long long ms) {
    return cueFramesText(cueFramesFromMs(ms));
}

QString cueSheetText(const QString& fileName, const QString& albumTitle, const QString& performer,
                     const std::vector<CueEntry>& entries, long long endMs) {
    QString out;
    appendField(out, "", "PERFORMER", performer);
    appendField(out, "", "TITLE", albumTitle);
    out += QStringLiteral("FILE ") + quotedField(fileName) + QLatin1Char(' ') +
           fileTypeFor(fileName) + LineEnd;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CueEntry& e = entries[i];
        appendTrack(out, int(i) + 1, e, performer, cueFramesFromMs(e.startMs));
    }
    if (!entries.empty() && cueFramesFromMs(endMs) > cueFramesFromMs(entries.back().startMs))
        out += QStringLiteral("REM ") + EndRemark + QLatin1Char(' ') + cueTimeText(endMs) + LineEnd;
    return out;
}

QString cueSheetOfFilesText(const QString& albumTitle, const QString& performer,
                            const std::vector<CueEntry>& entries) {
    QString out;
    appendField(out, "", "PERFORMER", performer);
    appendField(out, "", "TITLE", albumTitle);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CueEntry& e = entries[i];
        out += QStringLiteral("FILE ") + quotedField(e.file) + QLatin1Char(' ') +
               fileTypeFor(e.file) + LineEnd;
        appendTrack(out, int(i) + 1, e, performer, 0);
    }
    return out;
}

QString playlistText(const QStringList& files, const QString& folder) {
    // Both sides absolute (against the working folder), so that a relative folder and files
    // named through it give the files' names, not the folder's path twice.
    const QDir base(QFileInfo(folder).absoluteFilePath());
    QString out = QStringLiteral("#EXTM3U\n");
    for (const QString& file : files) {
        QString entry = base.relativeFilePath(QFileInfo(file).absoluteFilePath());
        // A line that starts with "#" is a comment to every player: such a name goes in as
        // "./#...". A name with a line break cannot be one line; it goes in as a file URL.
        if (entry.startsWith(QLatin1Char('#')))
            entry.prepend(QStringLiteral("./"));
        if (entry.contains(QLatin1Char('\n')) || entry.contains(QLatin1Char('\r')))
            entry = QStringLiteral("file://") +
                    QString::fromLatin1(QUrl::toPercentEncoding(base.absoluteFilePath(file), "/"));
        out += entry + QLatin1Char('\n');
    }
    return out;
}

QString playlistFileName(const QString& album, const QString& recordingPath) {
    const QString a = album.trimmed();
    // One file name: no "/", no NUL, not "." or "..", and within the 255 bytes a name may have.
    const bool usable = !a.isEmpty() && !a.contains(QLatin1Char('/')) && !a.contains(QChar(0)) &&
                        a != QLatin1String(".") && a != QLatin1String("..") &&
                        (a + QStringLiteral(".m3u8")).toUtf8().size() <= 255;
    if (usable)
        return a + QStringLiteral(".m3u8");
    const QString name = recordingPath.mid(recordingPath.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    const QString base = dot < 0 ? name : name.left(dot);
    return (base.isEmpty() ? QStringLiteral("Playlist") : base) + QStringLiteral(".m3u8");
}

bool parseCueSheet(const QByteArray& bytes, CueSheet& sheet, QString& error) {
    sheet = CueSheet();
    error.clear();
    QString text = decodeSheet(bytes);
    // Lines end in CRLF, LF or (from old Macintosh programs) CR alone.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    SheetReader reader{sheet, error};
    for (const QString& raw : lines) {
        ++reader.line;
        const QStringList fields = splitFields(raw);
        if (fields.isEmpty())
            continue;
        if (!reader.command(fields, raw))
            return false;
    }
    sheet.lineCount = reader.line;
    if (!reader.closeTrack())
        return false;
    if (sheet.tracks.empty())
        return reader.fail(QStringLiteral("the sheet ends without a TRACK"),
                           std::max(reader.line, 1));
    if (sheet.endFrames >= 0 && sheet.endFrames <= sheet.tracks.back().startFrames)
        return reader.fail(QStringLiteral("times run backwards: the last track ends at %1, not "
                                          "after its start (%2)")
                               .arg(cueFramesText(sheet.endFrames),
                                    cueFramesText(sheet.tracks.back().startFrames)),
                           reader.endLine);
    sheet.endLine = reader.endLine;
    return true;
}

} // namespace wavelot
