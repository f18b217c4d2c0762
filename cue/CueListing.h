#pragma once

#include "CueSheet.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace wavelot {

class ActiveSoundEditor;
class TrackTable;
struct SharedState;

/// How the FILE line of a sheet saved at `sheetPath` names the recording at `recordingPath`:
/// its bare name when the sheet lies in the recording's folder, else its absolute path.
QString cueFileNameFor(const QString& recordingPath, const QString& sheetPath);

/// Where "Save Split Points as Cue Sheet" proposes to save: beside the recording, named like it
/// with ".cue" in place of its extension.
QString defaultCuePathFor(const QString& recordingPath);

/// The checked rows of `table` as the sheet's tracks (title and start), and where the last of
/// them ends: -1 when that is the end of a recording `durationMs` long (or later), so that the
/// sheet says nothing of it.
struct CueRows {
    std::vector<CueEntry> entries;
    long long endMs = -1;
    /// Why the rows cannot be one sheet (two ticked rows that start in the same frame of 1/75 s,
    /// which no sheet tells apart); empty when they can.
    QString problem;
};
CueRows cueRowsFromTable(const TrackTable& table, int32_t durationMs);

/// The sheet of the checked rows of `table` for the recording at `recordingPath`, to be saved
/// at `sheetPath`; `album` and `artist` go in as the album's TITLE and PERFORMER (and every
/// track's PERFORMER) when they are not empty.
QString cueSheetForTable(const QString& recordingPath, const QString& sheetPath,
                         const QString& album, const QString& artist, const TrackTable& table,
                         int32_t durationMs);

/// A cue sheet read from its file, with the recording its FILE names found on the disk.
struct OpenedCueSheet {
    QString sheetPath;
    QString recordingPath;
    CueSheet sheet;
};

/// The recording the sheet's FILE names: relative to the sheet's folder (or absolute); when it
/// is not there, a file of the same name beside the sheet (a folder that was moved with the
/// sheet in it, a sheet made on another system with "\" in its paths). Empty when neither is a
/// file.
QString findCueRecording(const QString& sheetPath, const QString& fileName);

/// Reads the sheet at `sheetPath` and finds its recording; false with `error` naming the line
/// that is wrong, or the file the sheet names that is not there.
bool readCueSheetFile(const QString& sheetPath, OpenedCueSheet& opened, QString& error);

/// The split positions of the sheet's tracks over a recording `durationMs` long: each track's
/// INDEX 01 in whole ms (msFromCueFrames), then where the last one ends (the end the sheet
/// gives, else the recording's end). False with `error` naming the line of a track that starts
/// at or past the recording's end.
bool cuePositions(const CueSheet& sheet, int32_t durationMs, std::vector<int32_t>& positions,
                  QString& error);

/// Lists the loaded sound by the sheet: one row per track from its start to the next one's (the
/// last to its end), titled by the sheet's TITLE (the default title where it has none), with the
/// split lines at the row boundaries as every listing lays them. False, leaving the table and
/// the lines as they were, with `error` when the sheet's tracks do not fit the sound.
bool listTracksFromCue(const CueSheet& sheet, SharedState& state, TrackTable& table,
                       ActiveSoundEditor& engine, QString& error);

} // namespace wavelot
