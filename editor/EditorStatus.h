#pragma once

#include <QString>

namespace wavelot {

/// The program-wide status record of long work, written by the engine's progress events and
/// mirrored by the progress pop-up.
struct EditorStatus {
    static inline const QString Idle = QStringLiteral("Status: Idle");
    QString text = Idle;
    float percentage = 0;
    bool barShown = false;
    /// Where a run of several files stands ("Track 3 of 8: Title.mp3"); empty outside a run.
    QString runText;
};

/// The progress events the status answers.
enum class ProgressEvent {
    LoadingStarted,
    LoadingPercent,
    WaveAnalysisStarted,
    WaveAnalysisPercent,
    WaveAnalysisDone,
    ExportStarted,
    ExportPercent,
};

/// Writes one progress event into the record; true when the pop-up is to be shown.
bool applyProgressEvent(EditorStatus& status, ProgressEvent event, int percent = 0);

} // namespace wavelot
