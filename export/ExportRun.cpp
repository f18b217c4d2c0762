#include "ExportRun.h"

#include "SharedState.h"
#include "TrackFileNamer.h"
#include "TrackTable.h"

#include <algorithm>

namespace wavelot {

bool ExportRunResult::anyFailed() const {
    return std::any_of(rows.begin(), rows.end(), [](const ExportRowResult& r) { return r.error; });
}

namespace {

/// Walks the rows as the loop does and hands each one to write(), which answers false to end
/// the walk. Merge mode gives row 1 over the whole sound.
template <class Visit>
void walkRows(const SharedState& state, const TrackTable& table, const ExportRunInputs& in,
              Visit&& visit) {
    if (state.MergeMode == FlagSet) {
        if (table.hasRow(1))
            visit(1, 0, in.durationMs, table.row(1).checked);
        return;
    }
    const int last = int(state.SplitLineCount) - 2;
    for (int k = 1; k <= last; ++k) {
        if (!table.hasRow(k))
            break;
        const TrackRow& r = table.row(k);
        if (!visit(k, r.number(TrackRow::StartMs), r.number(TrackRow::EndMs), r.checked))
            break;
    }
}

} // namespace

ExportRunResult ExportCheckedTracks(SharedState& state, const TrackTable& table,
                                    const ExportRunInputs& in, const ExportRunHooks& hooks) {
    ExportRunResult result;
    TrackFileNamer namer(state.TargetFolder, in.extension, in.protectedFiles);
    const bool merge = state.MergeMode == FlagSet;
    if (merge && in.mp3Run)
        state.CancelRequested = FlagClear;

    auto writeRow = [&](int k, const QString& title) {
        const TrackFileNamer::Name name = namer.nameFor(title);
        if (name.error) {
            result.rows.push_back({k, QString(), name.error});
            if (hooks.rowRefused)
                hooks.rowRefused(k, title, name.error);
            return;
        }
        const int error = hooks.exportRange(in.frequency, in.channels, state.ExportStartMs,
                                            state.ExportEndMs, name.path);
        result.rows.push_back({k, name.path, error});
        if (error == 0)
            result.writtenFiles << name.path;
    };

    walkRows(state, table, in, [&](int k, int startMs, int endMs, bool checked) {
        if (!merge)
            state.CancelRequested = FlagClear;
        state.ExportStartMs = startMs;
        state.ExportEndMs = endMs;
        if (checked) {
            // The title is read when the row is written: it is what the table shows now.
            writeRow(k, table.row(k).text[TrackRow::Title]);
        } else if (in.mp3Run && !merge) {
            return true;
        }
        if (!merge || checked) {
            if (!hooks.yieldToEvents()) {
                result.ended = true;
                return false;
            }
        }
        if (!merge && state.CancelRequested != FlagClear) {
            result.cancelled = true;
            return false;
        }
        return true;
    });
    return result;
}

std::vector<PlannedTrack> planCheckedTracks(const SharedState& state, const TrackTable& table,
                                            const ExportRunInputs& in) {
    std::vector<PlannedTrack> plan;
    TrackFileNamer namer(state.TargetFolder, in.extension, in.protectedFiles);
    walkRows(state, table, in, [&](int k, int startMs, int endMs, bool checked) {
        if (checked) {
            const TrackFileNamer::Name name = namer.nameFor(table.row(k).text[TrackRow::Title]);
            plan.push_back({k, startMs, endMs, name.path, name.error});
        }
        return true;
    });
    return plan;
}

} // namespace wavelot
