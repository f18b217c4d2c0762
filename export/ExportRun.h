#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace wavelot {

struct SharedState;
class TrackTable;

/// What one run hands to the track export loop.
struct ExportRunInputs {
    QString extension = QStringLiteral(".wav");
    int frequency = 44100; ///< passed unchanged to the exporter
    int channels = 2;      ///< passed unchanged to the exporter
    /// The MP3 run's variant of the loop: CancelRequested is cleared first in merge mode, and
    /// an unchecked row goes straight to the next row without letting events run.
    bool mp3Run = false;
    int durationMs = 0; ///< length of the loaded sound: merge mode writes all of it
    /// Files no track may replace: the loaded recording.
    QStringList protectedFiles;
};

/// How the loop reaches the engine and the event loop.
struct ExportRunHooks {
    /// Writes one file; 0 or the engine's error code. The engine reports a failure itself.
    std::function<int(int frequency, int channels, int startMs, int endMs, const QString& path)>
        exportRange;
    /// Lets pending window events run (where Escape is seen). Answers false when the program
    /// is ending: the loop then stops at once and touches nothing more.
    std::function<bool()> yieldToEvents;
    /// A row refused before it reached the engine (its title names no file of the folder, or
    /// the loaded recording); `error` is ErrCannotCreate.
    std::function<void(int row, const QString& title, int error)> rowRefused;
};

struct ExportRowResult {
    int row = 0;
    QString path; ///< empty for a refused name
    int error = 0;
};

struct ExportRunResult {
    /// The files this run wrote, in the order written (failed rows are not on it).
    QStringList writtenFiles;
    /// Every row that was to be written, in order, with its outcome.
    std::vector<ExportRowResult> rows;
    bool cancelled = false; ///< stopped by CancelRequested after a row
    bool ended = false;     ///< stopped because the program is ending
    bool anyFailed() const;
};

/// The track export loop shared by the WAV and MP3 runs: one file per checked row, in table
/// order, named by TrackFileNamer (folder + title + extension, " (2)" for a title used before
/// in this run). In merge mode only row 1 is written, over the whole sound. Every row clears
/// CancelRequested first; after a row, pending events run and a set CancelRequested stops the
/// loop. ExportStartMs and ExportEndMs follow the row being written.
ExportRunResult ExportCheckedTracks(SharedState& state, const TrackTable& table,
                                    const ExportRunInputs& inputs, const ExportRunHooks& hooks);

/// One file of a run decided before anything is written, for writers that work on several
/// tracks at once (the command line's --jobs).
struct PlannedTrack {
    int row = 0;
    int startMs = 0;
    int endMs = 0;
    QString path;
    int error = 0; ///< ErrCannotCreate for a refused name: nothing is written for it
};

/// The files ExportCheckedTracks would write, with the same rows, ranges and names, when no
/// cancel comes.
std::vector<PlannedTrack> planCheckedTracks(const SharedState& state, const TrackTable& table,
                                            const ExportRunInputs& inputs);

} // namespace wavelot
