/*
 * Turns the ticked rows of the track table into cue sheet text, and a cue sheet on disk back into
 * table rows and split lines. Saving goes from the table through cueRowsFromTable to cueSheetText.
 * Opening comes in two steps: readCueSheetFile parses the sheet and finds its recording, and
 * listTracksFromCue, which needs that recording already loaded in the engine, checks the times
 * against its length before it replaces rows and lines. Times are milliseconds in the table and
 * frames of 1/75 s in the sheet.
 */
#include "CueListing.h"

#include "ActiveSoundEditor.h"
#include "NativePath.h"
#include "SharedState.h"
#include "TrackListing.h"
#include "TrackTable.h"
#include "TrackTableBuilder.h"
#include "WaveformView.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavelot {

namespace {
/// No cue sheet is this large; a file that is (a recording chosen by mistake) is not read
/// into memory.
constexpr qint64 LargestSheetBytes = 1 << 20;

// stat follows symbolic links, so a link to a regular file counts; a folder, a device or a missing
// path does not.
bool isFile(const QString& path) {
    struct stat st {};
    return ::stat(nativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

/// The whole file, or false with the cause in plain words.
bool readSmallFile(const QString& path, QByteArray& bytes, QString& cause) {
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        cause = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st {};
    // Asked of the open descriptor, not the path, so the file checked is the one read below even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        cause = QStringLiteral("it is not a file");
        return false;
    }
    if (st.st_size > LargestSheetBytes) {
        ::close(fd);
        cause = QStringLiteral("it is far too large for a cue sheet");
        return false;
    }
    bytes.clear();
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before it gave any data: try again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // The text is taken before close, which may change errno.
            cause = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
        // Checked again while reading, as a file can grow after fstat or report a size smaller
        // than what it yields.
        if (bytes.size() > LargestSheetBytes) {
            ::close(fd);
            cause = QStringLiteral("it is far too large for a cue sheet");
            return false;
        }
    }
    ::close(fd);
    return true;
}
} // namespace

// The folders are compared as cleaned text, without resolving symbolic links: the same folder
// reached through a link counts as another one and gives the absolute path.
QString cueFileNameFor(const QString& recordingPath, const QString& sheetPath) {
    const QFileInfo recording(recordingPath);
    const QFileInfo sheet(sheetPath);
    if (QDir::cleanPath(recording.absolutePath()) == QDir::cleanPath(sheet.absolutePath()))
        return recording.fileName();
    return QDir::cleanPath(recording.absoluteFilePath());
}

// The folder is split off first so that a dot in it is not taken for the extension:
// "/music/a.b/set.mp3" gives "/music/a.b/set.cue". A name whose only dot comes first keeps it:
// ".take" gives ".take.cue".
QString defaultCuePathFor(const QString& recordingPath) {
    const int slash = int(recordingPath.lastIndexOf(QLatin1Char('/')));
    const QString folder = recordingPath.left(slash + 1);
    const QString name = recordingPath.mid(slash + 1);
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    return folder + (dot > 0 ? name.left(dot) : name) + QStringLiteral(".cue");
}

CueRows cueRowsFromTable(const TrackTable& table, int32_t durationMs) {
    CueRows rows;
    int32_t lastEnd = 0;
    int lastRow = 0;
    for (int r = 1; r <= table.count(); ++r) {
        const TrackRow& row = table.row(r);
        if (!row.checked)
            continue;
        const int32_t start = row.number(TrackRow::StartMs);
        // Starts are compared as the sheet will hold them, rounded down to frames: 1000 ms and
        // 1010 ms are both frame 75 and clash, while 1014 ms is frame 76. A start before the
        // previous ticked one is caught too. Only the first clash is reported.
        if (!rows.entries.empty() && rows.problem.isEmpty() &&
            cueFramesFromMs(start) <= cueFramesFromMs(rows.entries.back().startMs))
            rows.problem = QStringLiteral("The ticked tracks %1 and %2 start within one frame "
                                          "(1/75 s) of each other, at %3: a cue sheet cannot "
                                          "tell them apart. Untick one of them or move its "
                                          "line.")
                               .arg(lastRow)
                               .arg(r)
                               .arg(cueTimeText(start));
        rows.entries.push_back({row.text[TrackRow::Title], start, {}});
        // Only the last ticked row's end is kept, since a sheet stores starts: with a row from 60
        // s to 90 s unticked, the track before it runs on to 90 s when the sheet is read back.
        lastEnd = row.number(TrackRow::EndMs);
        lastRow = r;
    }
    // Otherwise endMs stays -1, for which cueSheetText writes no end remark.
    if (!rows.entries.empty() && lastEnd < durationMs)
        rows.endMs = lastEnd;
    return rows;
}

QString cueSheetForTable(const QString& recordingPath, const QString& sheetPath,
                         const QString& album, const QString& artist, const TrackTable& table,
                         int32_t durationMs) {
    const CueRows rows = cueRowsFromTable(table, durationMs);
    return cueSheetText(cueFileNameFor(recordingPath, sheetPath), album, artist, rows.entries,
                        rows.endMs);
}

QString findCueRecording(const QString& sheetPath, const QString& fileName) {
    const QDir folder = QFileInfo(sheetPath).absoluteDir();
    // filePath returns an absolute name unchanged, so this covers both kinds of name.
    const QString named = folder.filePath(fileName);
    if (isFile(named))
        return QDir::cleanPath(named);
    // The last part of the name, after "/" or (from Windows) "\".
    const int cut = int(
        std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\'))));
    // Without a separator the second try would be the path that has just failed.
    if (cut < 0)
        return {};
    const QString beside = folder.filePath(fileName.mid(cut + 1));
    return isFile(beside) ? QDir::cleanPath(beside) : QString();
}

// `opened` is reset first and filled step by step, so after a failure it may hold part of the
// result; use it only when this returns true.
bool readCueSheetFile(const QString& sheetPath, OpenedCueSheet& opened, QString& error) {
    opened = OpenedCueSheet();
    opened.sheetPath = sheetPath;
    QByteArray bytes;
    QString cause;
    if (!readSmallFile(sheetPath, bytes, cause)) {
        error = QStringLiteral("cannot read it: ") + cause;
        return false;
    }
    if (!parseCueSheet(bytes, opened.sheet, error))
        return false;
    opened.recordingPath = findCueRecording(sheetPath, opened.sheet.file);
    if (opened.recordingPath.isEmpty()) {
        error = QStringLiteral("line %1: the recording \"%2\" is not there (looked for beside "
                               "the cue sheet as well)")
                    .arg(opened.sheet.fileLine)
                    .arg(opened.sheet.file);
        return false;
    }
    return true;
}

// Gives one position more than there are tracks, so that row j runs from positions[j] to
// positions[j + 1]. Tracks at frames 0 and 15000 in a recording of 300000 ms give 0, 200000,
// 300000. After a failure `positions` may be partly filled.
bool cuePositions(const CueSheet& sheet, int32_t durationMs, std::vector<int32_t>& positions,
                  QString& error) {
    positions.clear();
    if (int64_t(sheet.tracks.size()) > int64_t(MaxListedSilentPortions) + 1) {
        error = QStringLiteral("line %1: the sheet has %2 tracks, more than the %3 a listing "
                               "holds")
                    .arg(sheet.tracks[std::size_t(MaxListedSilentPortions) + 1].line)
                    .arg(sheet.tracks.size())
                    .arg(MaxListedSilentPortions + 1);
        return false;
    }
    for (const CueTrack& t : sheet.tracks) {
        // Rounded up, where saving rounds down, so a frame survives the round trip: frame 1
        // becomes 14 ms, and 14 ms is frame 1 again.
        const long long ms = msFromCueFrames(t.startFrames);
        if (ms >= durationMs) {
            error = QStringLiteral("line %1: track %2 starts at %3, at or past the end of the "
                                   "recording (%4)")
                        .arg(t.line)
                        .arg(t.number)
                        .arg(cueFramesText(t.startFrames), cueTimeText(durationMs));
            return false;
        }
        // The cast cannot overflow: ms is below durationMs, itself an int32_t.
        positions.push_back(int32_t(ms));
    }
    long long end = durationMs;
    // An end past the recording is cut to its length, not refused. parseCueSheet has made sure
    // that the end lies after the last start, so the last row is never empty.
    if (sheet.endFrames >= 0)
        end = std::min<long long>(msFromCueFrames(sheet.endFrames), durationMs);
    positions.push_back(int32_t(end));
    return true;
}

bool listTracksFromCue(const CueSheet& sheet, SharedState& state, TrackTable& table,
                       ActiveSoundEditor& engine, QString& error) {
    std::vector<int32_t> positions;
    // Must come before the first change below: a refused sheet then leaves table and lines
    // untouched.
    if (!cuePositions(sheet, engine.DurationMs(), positions, error))
        return false;
    WaveformView& view = engine.waveformView();
    const LineBatch batch(view);
    engine.SetEngineOption(1);
    view.RemoveLine(-1);
    table.clear();
    const int rows = int(sheet.tracks.size());
    for (int j = 0; j < rows; ++j) {
        const QString& title = sheet.tracks[std::size_t(j)].title;
        // The default title is numbered by the track's place in the sheet, not by its TRACK
        // number.
        table.addRow(title.isEmpty() ? defaultTitle(state, j + 1) : title,
                     positions[std::size_t(j)], positions[std::size_t(j) + 1]);
    }
    // Lines are numbered from 1 and include the start of the first track and the end of the last.
    for (std::size_t k = 0; k < positions.size(); ++k)
        view.AddLine(int(k) + 1, positions[k], LineRed, LineWidth, LineKindDraggable);
    // As every listing counts them: one more than the lines.
    state.SplitLineCount = int16_t(positions.size() + 1);
    // The boundaries between neighbouring tracks: three tracks give four lines, a SplitLineCount
    // of 5 and 2 here.
    state.SilencePortionCount = rows - 1;
    updateFromLines(state, table, engine);
    view.UpdateView();
    return true;
}

} // namespace wavelot
