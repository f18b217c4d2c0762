#include "TrackTableBuilder.h"

#include "ActiveSoundEditor.h"
#include "SharedState.h"
#include "TrackTable.h"
#include "clsHeapSort.h"

#include <cmath>

namespace wavelot {

std::optional<int32_t> roundToInt32(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = std::nearbyint(value); // the default rounding mode: halves to even
    if (r > double(INT32_MAX) || r < double(INT32_MIN))
        return std::nullopt;
    return int32_t(r);
}

QStringList toPositionList(const std::vector<int32_t>& positions) {
    QStringList list;
    list.reserve(int(positions.size()));
    for (int32_t p : positions)
        list << QString::number(p);
    return list;
}

std::vector<int32_t> fromPositionList(const QStringList& entries) {
    std::vector<int32_t> positions;
    for (const QString& e : entries) {
        bool ok = false;
        const double v = e.trimmed().toDouble(&ok);
        if (!ok)
            continue;
        // A number beyond 32 bits is no position in any recording; it is skipped like text.
        if (const auto rounded = roundToInt32(v))
            positions.push_back(*rounded);
    }
    return positions;
}

std::vector<int32_t> sortSplitPositions(const QString& splitPositionText, clsHeapSort& sorter) {
    std::vector<int32_t> values = fromPositionList(splitPositionText.split(QLatin1Char(',')));
    sorter.heapSort(values);
    return values;
}

QString defaultTitle(const SharedState& state, int rowNumber) {
    return state.TrackBaseName + QString::number(rowNumber);
}

void rebuildFromPositions(const std::vector<int32_t>& positions, SharedState& state,
                          TrackTable& table, ActiveSoundEditor& engine) {
    WaveformView& view = engine.waveformView();
    const LineBatch batch(view);
    table.clear();
    view.RemoveLine(-1);
    engine.SetEngineOption(1);

    const int n = int(positions.size());
    if (n > 0) {
        std::optional<int32_t> highlight;
        if (state.NewLineHighlight == FlagSet)
            highlight = roundToInt32(engine.DurationMs() / 2.0 - 20000.0);

        for (int i = 0; i + 1 < n; ++i) {
            table.addRow(defaultTitle(state, i + 1), positions[std::size_t(i)],
                         positions[std::size_t(i + 1)]);
            const bool blue = highlight && i >= 1 && positions[std::size_t(i)] == *highlight;
            view.AddLine(i + 1, positions[std::size_t(i)], blue ? LineBlue : LineRed, LineWidth,
                         LineKindDraggable);
        }
        // The closing line stands at the end of the last row, so committing unmoved lines
        // gives back the same table.
        const int32_t closing =
            state.EndLineAtSoundEnd != FlagClear ? engine.DurationMs() - 300 : positions.back();
        view.AddLine(n, closing, LineRed, LineWidth, LineKindDraggable);
    }
    state.EndLineAtSoundEnd = FlagClear;
}

void updateFromLines(const SharedState& state, TrackTable& table, ActiveSoundEditor& engine) {
    engine.SetEngineOption(1);
    const WaveformView& view = engine.waveformView();
    for (int k = 1; k <= state.SplitLineCount; ++k) {
        const int32_t p = view.LinePosition(k);
        if (k == 1) {
            table.setStart(1, p);
            continue;
        }
        table.setEnd(k - 1, p);
        table.setStart(k, p);
        if (table.hasRow(k - 1)) {
            const int32_t d = int32_t(int64_t(p) - table.row(k - 1).number(TrackRow::StartMs));
            table.setDuration(k - 1, d);
            table.setDuration(k, d);
        }
    }
}

QString collectLinePositions(const SharedState& state, ActiveSoundEditor& engine) {
    engine.SetEngineOption(1);
    QString text;
    const WaveformView& view = engine.waveformView();
    for (int k = 1; k <= state.SplitLineCount - 1; ++k) {
        const int32_t p = view.LinePosition(k);
        if (p > 100)
            text += QString::number(p) + QLatin1Char(',');
    }
    return text;
}

} // namespace wavelot
