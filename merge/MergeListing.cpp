/*
 * Swaps the old split lines for two near the ends of the joined sound and lists it as one row,
 * then lets the update from lines trim that row.
 */
#include "MergeListing.h"

#include "ActiveSoundEditor.h"
#include "SharedState.h"
#include "TrackTable.h"
#include "TrackTableBuilder.h"

namespace wavelot {

namespace {
constexpr int MergeLineInset = 150;
}

QStringList listMergedRecording(SharedState& state, TrackTable& table, ActiveSoundEditor& engine) {
    WaveformView& view = engine.waveformView();
    for (int i = 0; i <= state.SplitLineCount; ++i)
        view.RemoveLine(i);
    const int32_t length = engine.DurationMs();
    state.RecordingLengthMs = length;
    table.addRow(QStringLiteral("Merged Track"), 0, length);
    view.AddLine(1, MergeLineInset, LineRed, LineWidth, LineKindDraggable);
    view.AddLine(2, length - MergeLineInset, LineRed, LineWidth, LineKindDraggable);
    // A 60000 ms sound gives "150" and "59850".
    const QStringList positions = {QString::number(MergeLineInset),
                                   QString::number(length - MergeLineInset)};
    state.SplitLineCount = 3;
    state.TrackBaseName = QStringLiteral("Merged Track");
    updateFromLines(state, table, engine);
    return positions;
}

} // namespace wavelot
