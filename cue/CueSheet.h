#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace wavelot {

/// One track of a cue sheet: where it starts in its file, in CD frames of 1/75 s.
struct CueTrack {
    int number = 0;            ///< the sheet's TRACK number
    QString title;             ///< TITLE, empty when the sheet has none
    QString performer;         ///< PERFORMER of the track, empty when none
    QString file;              ///< the FILE this track is in, as the sheet names it
    long long startFrames = 0; ///< INDEX 01, in 1/75 s
    int line = 0;              ///< the sheet's line of the TRACK command, for messages
};

/// A cue sheet: the album's title and performer, the one recording its tracks are in, and its
/// tracks in order.
struct CueSheet {
    QString title;
    QString performer;
    QString file;      ///< the FILE the tracks are in, as the sheet names it
    int fileLine = 0;  ///< the line of that FILE command
    int lineCount = 0; ///< the lines the sheet has
    /// Where the last track ends, in 1/75 s, when the sheet says so (a sheet this program wrote
    /// for tracks that do not run to the end of the recording); -1: at the end of the recording.
    long long endFrames = -1;
    int endLine = 0; ///< the line that gave endFrames
    std::vector<CueTrack> tracks;
};

/// CD frames per second: the unit of every time in a cue sheet.
constexpr long long CueFramesPerSecond = 75;

/// Milliseconds as whole frames of 1/75 s, rounded down (a negative time counts as 0).
long long cueFramesFromMs(long long ms);
/// Frames of 1/75 s as whole milliseconds, rounded up: the only rounding that gives back the
/// same frames when written again (cueFramesFromMs(msFromCueFrames(f)) == f), and it stays
/// within one frame of the time that was written.
long long msFromCueFrames(long long frames);
/// Frames as the sheet's minutes:seconds:frames ("03:12:40"); minutes take more than two digits
/// past 99.
QString cueFramesText(long long frames);
/// Milliseconds as the sheet's minutes:seconds:frames of 1/75 s, rounded down ("03:12:40").
QString cueTimeText(long long ms);

/// The text of a cue sheet for one recording named `fileName` (as the FILE line gives it: the
/// bare name when the sheet lies beside the recording, else its absolute path): one TRACK nn
/// AUDIO per entry, numbered from 01, with TITLE, PERFORMER (the album's performer) and INDEX 01
/// at its start, in UTF-8 with CRLF line ends.
struct CueEntry {
    QString title;
    long long startMs = 0;
    QString file; ///< for a sheet of the saved files: the file of this track, else empty
};
/// `endMs` is where the last entry ends; a time past its start is written as a REM line that
/// this program reads back (other readers skip it), -1 for none: the last track runs to the end.
QString cueSheetText(const QString& fileName, const QString& albumTitle, const QString& performer,
                     const std::vector<CueEntry>& entries, long long endMs = -1);

/// A cue sheet that names each saved file: one FILE ... WAVE (MP3 for .mp3, AIFF for .aif and
/// .aiff) per track with INDEX 01 at 00:00:00. Each entry's `file` is its name relative to the
/// sheet's folder.
QString cueSheetOfFilesText(const QString& albumTitle, const QString& performer,
                            const std::vector<CueEntry>& entries);

/// An M3U8 play list of the written files in the given order, as paths relative to `folder`.
QString playlistText(const QStringList& files, const QString& folder);

/// The play list's file name for a run: the album's name + ".m3u8", or, without an album (or
/// with one that cannot be one file name), the recording's file name without its extension.
QString playlistFileName(const QString& album, const QString& recordingPath);

/// Writes `text` as UTF-8 to `path` as a whole (a temporary file renamed over it); false with
/// `cause` in plain words when it cannot.
bool writeTextFileWhole(const QString& path, const QString& text, QString& cause);

/// Reads a cue sheet: UTF-8 with or without a byte-order mark, or Windows-1252 when the bytes
/// are not UTF-8 (UTF-16 with its byte-order mark too). False with `error` saying which line
/// is wrong ("line 7: ...").
bool parseCueSheet(const QByteArray& bytes, CueSheet& sheet, QString& error);

} // namespace wavelot
