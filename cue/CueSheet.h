#pragma once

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

/// A cue sheet: the album's title and performer and its tracks in order.
struct CueSheet {
    QString title;
    QString performer;
    std::vector<CueTrack> tracks;
};

/// Milliseconds as the sheet's minutes:seconds:frames of 1/75 s, rounded down ("03:12:40").
QString cueTimeText(long long ms);

/// The text of a cue sheet for one recording named `fileName` (as the FILE line gives it, the
/// file beside the sheet): one TRACK nn AUDIO per entry, with TITLE, PERFORMER and INDEX 01 at
/// its start, in UTF-8.
struct CueEntry {
    QString title;
    long long startMs = 0;
    QString file; ///< for a sheet of the saved files: the file of this track, else empty
};
QString cueSheetText(const QString& fileName, const QString& albumTitle, const QString& performer,
                     const std::vector<CueEntry>& entries);

/// A cue sheet that names each saved file: one FILE ... WAVE (or MP3) per track with INDEX 01
/// at 00:00:00.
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
/// are not UTF-8. False with `error` saying which line is wrong.
bool parseCueSheet(const QByteArray& bytes, CueSheet& sheet, QString& error);

} // namespace wavelot
