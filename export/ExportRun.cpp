/*
 * Turns the track table into a plan, writes the planned rows one after another, and words the
 * questions, reports and list files around that run. Planning settles each row's range, path and
 * refusal up front; numbering and the choice to keep existing files then alter the plan, which the
 * loop takes as constant. The loop writes audio and lets events run through hooks, and shares the
 * cancel flag and the current range through SharedState. Numbers have to be set before the loop
 * starts, because the export hook is handed the planned track itself.
 */
#include "ExportRun.h"

#include "CueSheet.h"
#include "ErrorCodes.h"
#include "SharedState.h"
#include "TrackFileNamer.h"
#include "TrackTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

namespace wavelot {

// Counts every row with a nonzero error, so a track skipped to keep an existing file makes the run
// report too.
bool ExportRunResult::anyFailed() const {
    return std::any_of(rows.begin(), rows.end(), [](const ExportRowResult& r) { return r.error; });
}

namespace {

/// Why a title names no file, in plain words.
QString refusedTitleCause(const QString& title) {
    // A well-formed title can only have been refused for the file it would replace, so this test
    // comes first. The tests below narrow the rest down, leaving the slash as the last cause.
    if (TrackFileNamer::isSingleName(title))
        return QStringLiteral("this is the recording that is open");
    if (title.isEmpty())
        return QStringLiteral("the title is empty");
    if (title == QLatin1String(".") || title == QLatin1String(".."))
        return QStringLiteral("the title \"%1\" names no file").arg(title);
    return QStringLiteral("the title holds \"/\", which a file name cannot hold");
}

} // namespace

std::vector<PlannedTrack> planExport(const SharedState& state, const TrackTable& table,
                                     const ExportRunInputs& in) {
    std::vector<PlannedTrack> plan;
    // One namer serves the whole plan, because it has to remember the titles already used. Only
    // checked rows ask it for a name, so an unchecked row with the same title does not cause a "
    // (2)".
    TrackFileNamer namer(state.TargetFolder, in.extension, in.protectedFiles);
    auto add = [&](int k, int startMs, int endMs) {
        const TrackRow& r = table.row(k);
        PlannedTrack t;
        t.row = k;
        t.startMs = startMs;
        t.endMs = endMs;
        t.checked = r.checked;
        t.title = r.text[TrackRow::Title];
        if (t.checked) {
            const TrackFileNamer::Name name = namer.nameFor(t.title);
            t.path = name.path;
            t.error = name.error;
            if (name.error) {
                t.cause = refusedTitleCause(t.title);
                // The recording that is open is named in the report: the file it would be.
                if (TrackFileNamer::isSingleName(t.title))
                    t.path = state.TargetFolder + t.title + in.extension;
            }
        }
        plan.push_back(std::move(t));
    };
    if (state.MergeMode == FlagSet) {
        // The file takes its title and check mark from row 1 alone; without that row the plan is
        // empty.
        if (table.hasRow(1))
            add(1, 0, in.durationMs);
        return plan;
    }
    // Five split lines give rows 1 to 3. Converting to int before subtracting makes a count of 0
    // or 1 negative, so the loop does not run.
    const int last = int(state.SplitLineCount) - 2;
    for (int k = 1; k <= last && table.hasRow(k); ++k) {
        const TrackRow& r = table.row(k);
        add(k, r.number(TrackRow::StartMs), r.number(TrackRow::EndMs));
    }
    return plan;
}

std::vector<PlannedTrack> planCheckedTracks(const SharedState& state, const TrackTable& table,
                                            const ExportRunInputs& in) {
    // Filters after naming, so paths match those of the full plan and each track keeps its table
    // row number.
    std::vector<PlannedTrack> plan = planExport(state, table, in);
    plan.erase(
        std::remove_if(plan.begin(), plan.end(), [](const PlannedTrack& t) { return !t.checked; }),
        plan.end());
    return plan;
}

void numberPlannedTracks(std::vector<PlannedTrack>& plan, int firstTrack) {
    auto numbered = [](const PlannedTrack& t) { return t.checked && t.error == 0; };
    // Counted in a pass of its own because the first track already carries the total. With
    // firstTrack 5 and three numbered rows, the numbers are 5, 6 and 7 and each total is 7.
    const int count = int(std::count_if(plan.begin(), plan.end(), numbered));
    int next = firstTrack;
    for (PlannedTrack& t : plan) {
        t.trackNumber = numbered(t) ? next++ : 0;
        t.trackTotal = numbered(t) ? firstTrack - 1 + count : 0;
    }
}

// Does not look at the track's error. A track refused for the open recording still carries that
// recording's path, so the error must be checked before a request is made.
ExportRequest exportRequestFor(const PlannedTrack& track, const ExportRunInputs& inputs,
                               const EncoderConfig& encoder) {
    ExportRequest request;
    request.sampleRate = inputs.frequency;
    request.channels = inputs.channels;
    request.startMs = track.startMs;
    request.endMs = track.endMs;
    request.path = track.path;
    request.encoder = encoder;
    return request;
}

QStringList takenNames(const std::vector<PlannedTrack>& plan) {
    QStringList taken;
    for (const PlannedTrack& t : plan) {
        // lstat does not follow links, so a link whose target is gone still counts as a taken
        // name.
        struct stat st {};
        if (t.checked && t.error == 0 && !t.path.isEmpty() &&
            ::lstat(QFile::encodeName(t.path).constData(), &st) == 0)
            taken << t.path;
    }
    return taken;
}

// exportTrack and yieldToEvents must be set, as they are called without a test; trackStarting may
// be empty.
ExportRunResult runExportPlan(SharedState& state, const std::vector<PlannedTrack>& plan,
                              const ExportRunInputs& in, const ExportRunHooks& hooks) {
    ExportRunResult result;
    const bool merge = state.MergeMode == FlagSet;
    if (merge && in.mp3Run)
        state.CancelRequested = FlagClear;
    // Leaves out refused and kept rows, while checkedRows below includes them. Of five checked
    // rows with one refused and one kept, progress counts to 3 and the summary says "of 5".
    int toWrite = 0;
    for (const PlannedTrack& t : plan)
        if (t.checked && !t.error && !t.keepExisting)
            ++toWrite;
    result.checkedRows = int(
        std::count_if(plan.begin(), plan.end(), [](const PlannedTrack& t) { return t.checked; }));
    int number = 0;
    for (const PlannedTrack& t : plan) {
        if (!merge)
            state.CancelRequested = FlagClear;
        state.ExportStartMs = t.startMs;
        state.ExportEndMs = t.endMs;
        if (t.checked) {
            // Starts from the plan's error and cause, so a refused row is recorded without
            // reaching the exporter.
            ExportRowResult row{t.row, t.title, t.path, t.error, t.cause, false};
            if (t.error == 0 && t.keepExisting) {
                row.error = ErrFileExists;
                row.cause = QStringLiteral("kept the file that was there");
                row.kept = true;
            } else if (t.error == 0) {
                if (hooks.trackStarting)
                    hooks.trackStarting(++number, toWrite, t);
                const RowOutcome o = hooks.exportTrack(t, in.frequency, in.channels);
                row.error = o.error;
                row.cause = o.cause;
                if (o.error == 0)
                    result.writtenFiles << t.path;
            }
            result.rows.push_back(row);
        } else if (in.mp3Run && !merge) {
            continue;
        }
        if (!merge || t.checked) {
            if (!hooks.yieldToEvents()) {
                // The program is ending, so the return comes before state is read again.
                result.ended = true;
                return result;
            }
        }
        // A cancel is honoured in merge mode too: the one file was abandoned.
        if (state.CancelRequested != FlagClear &&
            (!merge || (!result.rows.empty() && result.rows.back().error == ErrCancelled))) {
            // Checked after the yield, where Escape is seen. With separate files the flag alone
            // stops the run; in merge mode the row must also have ended with ErrCancelled.
            result.cancelled = true;
            return result;
        }
    }
    return result;
}

ExportRunResult ExportCheckedTracks(SharedState& state, const TrackTable& table,
                                    const ExportRunInputs& in, const ExportRunHooks& hooks) {
    // The plan is passed on without asking about taken names, so keepExisting stays false for each
    // row.
    return runExportPlan(state, planExport(state, table, in), in, hooks);
}

QString failedTrackLine(const ExportRowResult& r) {
    // The title is filled in last, so a "%1" inside it is not mistaken for a placeholder.
    QString line = QStringLiteral("Track %1 \"%2\"").arg(r.row).arg(r.title);
    if (!r.path.isEmpty())
        line += QStringLiteral(": ") + r.path;
    line += QStringLiteral(": ") + (r.cause.isEmpty() ? errorMeaning(r.error) : r.cause);
    if (!r.kept)
        line += QStringLiteral(" (error %1)").arg(r.error);
    return line;
}

QString exportSummaryText(const ExportRunResult& result, const QString& folder) {
    if (!result.anyFailed() && !result.cancelled)
        return {};
    // Reached, for example, when a cancel arrives while leading unchecked rows are being passed
    // over.
    if (result.cancelled && result.rows.empty() && result.writtenFiles.isEmpty())
        return QStringLiteral("The export was cancelled before any track was written: no track "
                              "was saved in %1.")
            .arg(folder);
    const int saved = int(result.writtenFiles.size());
    QString text = QStringLiteral("%1 of %2 tracks were saved in %3.")
                       .arg(saved)
                       .arg(result.checkedRows)
                       .arg(folder);
    QStringList failed;
    QStringList kept;
    for (const ExportRowResult& r : result.rows) {
        // The abandoned track is covered by the closing cancel paragraph, so it is not listed as a
        // failure.
        if (r.error == ErrCancelled)
            continue;
        // Tested before the error, since a kept row carries an error code as well.
        if (r.kept)
            kept << failedTrackLine(r);
        else if (r.error)
            failed << failedTrackLine(r);
    }
    if (!failed.isEmpty())
        text += QStringLiteral("\n\nNot saved:\n") + failed.join(QLatin1Char('\n'));
    if (!kept.isEmpty())
        text += QStringLiteral("\n\nSkipped, the file that was there kept:\n") +
                kept.join(QLatin1Char('\n'));
    if (result.cancelled)
        text += QStringLiteral("\n\nThe export was cancelled: the track being written was "
                               "abandoned and no later track was written.");
    return text;
}

RunListsResult writeRunLists(const RunListsInputs& in) {
    RunListsResult result;
    if (in.tracks.empty())
        return result;
    const QDir folder(in.folder);
    QStringList files;
    std::vector<CueEntry> entries;
    for (const SavedTrack& t : in.tracks) {
        files << t.path;
        CueEntry e;
        e.title = t.title;
        // A track moved to a subfolder keeps that part: /music/A/B/One.wav in folder /music
        // becomes A/B/One.wav.
        e.file = folder.relativeFilePath(t.path);
        entries.push_back(e);
    }
    const QString name = playlistFileName(in.album, in.recordingPath);
    // Set before writing, so a filled path does not prove the file exists; the warning tells. A
    // failed play list does not stop the cue sheet.
    result.playlistPath = folder.filePath(name);
    QStringList problems;
    QString cause;
    if (!writeTextFileWhole(result.playlistPath, playlistText(files, in.folder), cause))
        problems << result.playlistPath + QStringLiteral(": ") + cause;
    if (in.cueOfFiles) {
        // "Album.m3u8" gives "Album.cue"; a name without that ending just gets ".cue" added.
        const QString base = name.endsWith(QLatin1String(".m3u8"))
                                 ? name.left(name.size() - int(qstrlen(".m3u8")))
                                 : name;
        result.cuePath = folder.filePath(base + QStringLiteral(".cue"));
        if (!writeTextFileWhole(result.cuePath,
                                cueSheetOfFilesText(in.album, in.performer, entries), cause))
            problems << result.cuePath + QStringLiteral(": ") + cause;
    }
    if (!problems.isEmpty())
        result.warning =
            QStringLiteral("The tracks were saved, but this could not be written:\n\n") +
            problems.join(QLatin1Char('\n'));
    return result;
}

QString takenNamesQuestion(const QStringList& takenPaths, const QString& folder) {
    constexpr int Shown = 12;
    QStringList names;
    // With 15 taken names, 12 are shown and the text adds "... and 3 more"; exactly 12 add no such
    // line.
    for (int i = 0; i < takenPaths.size() && i < Shown; ++i)
        names << QFileInfo(takenPaths[i]).fileName();
    QString text = takenPaths.size() == 1
                       ? QStringLiteral("A file of this name is already in %1:").arg(folder)
                       : QStringLiteral("Files of these names are already in %1:").arg(folder);
    text += QStringLiteral("\n\n") + names.join(QLatin1Char('\n'));
    if (takenPaths.size() > Shown)
        text += QStringLiteral("\n... and %1 more").arg(takenPaths.size() - Shown);
    text += QStringLiteral("\n\nReplace them with the new tracks, keep them (those tracks are "
                           "not saved), or cancel the export?");
    return text;
}

QStringList takenNamesAnswers() {
    // The order must match TakenNamesAnswer, whose values are positions in this list.
    return {QStringLiteral("Replace"), QStringLiteral("Keep"), QStringLiteral("Cancel")};
}

} // namespace wavelot
