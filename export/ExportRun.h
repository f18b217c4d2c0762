#pragma once

#include "Exporter.h"
#include "TrackTags.h"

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

/// One row of a run, decided when the run starts: its range, its title and the file it goes
/// to. Later changes to the table do not reach a run that has started.
struct PlannedTrack {
    int row = 0;
    int startMs = 0;
    int endMs = 0;
    bool checked = false;
    QString title; ///< as the table showed it
    QString path;  ///< empty for a title that names no file
    int error = 0; ///< ErrCannotCreate for a refused name: nothing is written for it
    QString cause; ///< why the name was refused, in plain words
    /// A file of this name was there and the user chose to keep it: the track is skipped.
    bool keepExisting = false;
    /// The number a tagged file carries and the run's total (numberPlannedTracks); 0 for none.
    int trackNumber = 0;
    int trackTotal = 0;
    /// The track's and the run's ReplayGain figures, when they were measured.
    ReplayGainValues replayGain;
};

/// The rows of a run in table order (merge mode: row 1 over the whole sound), named by
/// TrackFileNamer (folder + title + extension, " (2)" for a title used before in this run).
std::vector<PlannedTrack> planExport(const SharedState& state, const TrackTable& table,
                                     const ExportRunInputs& inputs);

/// The exporter's request for one planned track at the run's rate and channels.
ExportRequest exportRequestFor(const PlannedTrack& track, const ExportRunInputs& inputs,
                               const EncoderConfig& encoder);

/// The checked rows of planExport, for writers that work on several tracks at once.
std::vector<PlannedTrack> planCheckedTracks(const SharedState& state, const TrackTable& table,
                                            const ExportRunInputs& inputs);

/// Numbers the rows that have a file of their own, in order, from `firstTrack`: every checked
/// row whose title names a file, the ones whose existing file is kept included (that file
/// stays beside the new ones and keeps its place in the set); a refused name gets none. The
/// total is firstTrack - 1 + how many were numbered.
void numberPlannedTracks(std::vector<PlannedTrack>& plan, int firstTrack);

/// The paths of the plan's checked rows whose name is taken in the folder now (by a file, a
/// link or anything else).
QStringList takenNames(const std::vector<PlannedTrack>& plan);

/// What writing one track gave.
struct RowOutcome {
    int error = 0; ///< 0 or the engine's error code
    QString cause; ///< for a failure, why, in plain words
};

/// How the loop reaches the engine and the event loop.
struct ExportRunHooks {
    /// Writes one track (its tag included); frequency and channels are the run's.
    std::function<RowOutcome(const PlannedTrack& track, int frequency, int channels)> exportTrack;
    /// Lets pending window events run (where Escape is seen). Answers false when the program
    /// is ending: the loop then stops at once and touches nothing more.
    std::function<bool()> yieldToEvents;
    /// Called before each file is written: its place among the files of the run (from 1).
    std::function<void(int number, int count, const PlannedTrack& track)> trackStarting;
};

struct ExportRowResult {
    int row = 0;
    QString title;
    QString path; ///< empty for a refused name
    int error = 0;
    QString cause;
    bool kept = false; ///< skipped to keep the file that was there
};

struct ExportRunResult {
    /// The files this run wrote, in the order written (failed rows are not on it).
    QStringList writtenFiles;
    /// Every checked row, in order, with its outcome; rows after a cancel are not on it.
    std::vector<ExportRowResult> rows;
    int checkedRows = 0;    ///< how many files the run was to write
    bool cancelled = false; ///< stopped by CancelRequested
    bool ended = false;     ///< stopped because the program is ending
    bool anyFailed() const;
};

/// The track export loop shared by the WAV and MP3 runs over a plan made when the run
/// started: one file per checked row, in order. Every row clears CancelRequested first; after
/// a row, pending events run and a set CancelRequested stops the loop. ExportStartMs and
/// ExportEndMs follow the row being written.
ExportRunResult runExportPlan(SharedState& state, const std::vector<PlannedTrack>& plan,
                              const ExportRunInputs& inputs, const ExportRunHooks& hooks);

/// planExport and runExportPlan in one.
ExportRunResult ExportCheckedTracks(SharedState& state, const TrackTable& table,
                                    const ExportRunInputs& inputs, const ExportRunHooks& hooks);

/// One line for a track that was not saved: "Track 3 "Title": /path/Title.wav: permission
/// denied (error 16)".
QString failedTrackLine(const ExportRowResult& row);

/// The message that ends a run in which a track was not saved or that was cancelled: how
/// many tracks were saved, which were not and why, and that it was cancelled. Empty when every
/// track was saved.
QString exportSummaryText(const ExportRunResult& result, const QString& folder);

/// A saved track as the play list and the cue sheet of the saved files name it.
struct SavedTrack {
    QString path;  ///< where the file is now (after the Artist/Album folder step)
    QString title; ///< its tag's title
};

/// What follows a run that wrote files: the play list `playlistFileName(album, recording)` in
/// `folder`, and with `cueOfFiles` a cue sheet of the same name ending in ".cue" that names
/// each file. Both list the tracks in row order, relative to `folder`.
struct RunListsInputs {
    std::vector<SavedTrack> tracks;
    QString folder; ///< ends in "/"
    QString album;
    QString performer;
    QString recordingPath;
    bool cueOfFiles = false;
};
struct RunListsResult {
    QString playlistPath;
    QString cuePath; ///< empty when no cue sheet was asked for
    /// One warning naming each file that could not be written and why; empty when all were.
    QString warning;
};
/// Writes them (nothing at all for a run without tracks).
RunListsResult writeRunLists(const RunListsInputs& inputs);

/// The question asked before a run when names are taken; its answers, in order.
QString takenNamesQuestion(const QStringList& takenPaths, const QString& folder);
QStringList takenNamesAnswers();
enum TakenNamesAnswer { ReplaceTaken = 0, KeepTaken = 1, CancelRun = 2 };

} // namespace wavelot
