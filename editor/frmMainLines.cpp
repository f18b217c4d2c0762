// The editor window's split-line commands: "Line - Add", "Line - Del", the quick guide, the
// window manager's close button, and undo and redo of line changes.
#include "frmMain.h"

#include "ActiveSoundEditor.h"
#include "EditorRules.h"
#include "TrackTableBuilder.h"
#include "WaveformView.h"
#include "WavelotApp.h"
#include "frmHelp.h"
#include "frmRemoveLine.h"

#include <QCloseEvent>

#include <limits>

namespace wavelot {

void frmMain::Button10_Click() {
    SharedState& s = sharedState();
    s.MergeMode = FlagClear;
    const int32_t position =
        roundToInt32(m_engine->DurationMs() / 2.0 - 20000.0).value_or(0); // 20 s before the middle
    rememberLinesBeforeChange();
    m_engine->waveformView().AddLine(s.SplitLineCount, position, LineBlue, LineWidth,
                                     LineKindDraggable);
    s.NewLineHighlight = FlagSet;
    s.PlayTrackListReady = FlagClear;
    if (s.SplitLineCount < std::numeric_limits<int16_t>::max())
        ++s.SplitLineCount;
    commitLines();
    openEditor();
    // The commit numbers the lines again: the new one is the line at its position.
    const WaveformView& view = m_engine->waveformView();
    for (const auto& [number, line] : view.lines())
        if (line.positionMs == position) {
            showLine(number);
            break;
        }
}

void frmMain::showLine(int number) {
    WaveformView& view = m_engine->waveformView();
    const auto line = view.lines().find(number);
    if (line == view.lines().end())
        return;
    if (const auto range = rangeShowing(view.viewStartMs(), view.viewEndMs(), view.durationMs(),
                                        line->second.positionMs))
        view.setVisibleRange(range->first, range->second);
}

void frmMain::Button11_Click() {
    frmRemoveLine& dialog = forms().frmRemoveLine();
    dialog.showCentred();
}

void frmMain::Button4_Click() {
    frmHelp& help = forms().frmHelp();
    help.showCentred();
}

void frmMain::closeEvent(QCloseEvent* event) {
    // The window manager's close button leaves the editor as "X" does: the lines are written
    // back and the window hides; the editor itself lives on until the program ends.
    event->ignore();
    if (!forms().unloadingAll() && isVisible())
        Label9_Click();
}

LineSnapshot frmMain::lineSnapshot() const {
    return {m_engine->waveformView().lines(), sharedState().SplitLineCount};
}

void frmMain::rememberLinesBeforeChange() {
    m_lineHistory.record(lineSnapshot());
}

void frmMain::restoreLines(const LineSnapshot& snapshot, bool commit) {
    WaveformView& view = m_engine->waveformView();
    view.RemoveLine(-1);
    for (const auto& [number, line] : snapshot.lines)
        view.AddLine(number, line.positionMs, line.colour, line.width, line.kind);
    sharedState().SplitLineCount = snapshot.splitLineCount;
    sharedState().PlayTrackListReady = FlagClear;
    // Taking back an added or removed line takes back its commit too, so that the table
    // again has a row for each pair of lines; a moved line waits for "Hide Me" as before.
    if (commit)
        commitLines();
}

void frmMain::undoLines() {
    const LineSnapshot now = lineSnapshot();
    if (const auto before = m_lineHistory.undo(now))
        restoreLines(*before, before->lines.size() != now.lines.size());
}

void frmMain::redoLines() {
    const LineSnapshot now = lineSnapshot();
    if (const auto after = m_lineHistory.redo(now))
        restoreLines(*after, after->lines.size() != now.lines.size());
}

} // namespace wavelot
