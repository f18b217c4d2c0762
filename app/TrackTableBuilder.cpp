#include "TrackTableBuilder.h"

#include "ActiveSoundEditor.h"
#include "SharedState.h"
#include "TrackTable.h"
#include "clsHeapSort.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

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

namespace {

/// The best overlap seen so far for one row: more overlap wins, then the shorter partner
/// (the closer fit), then the earlier one.
struct BestOverlap {
    int index = -1;
    int64_t overlap = 0;
    int64_t partnerLength = 0;

    void offer(int candidate, int64_t amount, int64_t length) {
        if (amount <= 0)
            return;
        if (index < 0 || amount > overlap ||
            (amount == overlap &&
             (length < partnerLength || (length == partnerLength && candidate < index)))) {
            index = candidate;
            overlap = amount;
            partnerLength = length;
        }
    }
};

} // namespace

std::vector<RowKept> keepTitlesAndTicks(const std::vector<RowBefore>& before,
                                        const std::vector<int32_t>& positions) {
    const int rows = positions.size() < 2 ? 0 : int(positions.size()) - 1;
    std::vector<RowKept> kept(static_cast<std::size_t>(rows));
    if (rows == 0 || before.empty())
        return kept;
    const int oldCount = int(before.size());
    auto oldStart = [&](int i) { return int64_t(before[std::size_t(i)].startMs); };
    // A row whose end lies before its start (a line dragged past its neighbour and listed so)
    // covers nothing.
    auto oldEnd = [&](int i) {
        return std::max(oldStart(i), int64_t(before[std::size_t(i)].endMs));
    };
    auto newStart = [&](int j) { return int64_t(positions[std::size_t(j)]); };
    auto newEnd = [&](int j) { return int64_t(positions[std::size_t(j + 1)]); };

    std::vector<char> used(std::size_t(oldCount), 0);
    std::vector<int> exact(std::size_t(rows), -1);
    // A row where a row stood keeps that row, whatever else changed around it.
    std::map<std::pair<int64_t, int64_t>, std::vector<int>> byPlace;
    for (int i = oldCount - 1; i >= 0; --i)
        byPlace[{oldStart(i), oldEnd(i)}].push_back(i);
    for (int j = 0; j < rows; ++j) {
        const auto found = byPlace.find({newStart(j), newEnd(j)});
        if (found == byPlace.end() || found->second.empty())
            continue;
        exact[std::size_t(j)] = found->second.back();
        found->second.pop_back();
        used[std::size_t(exact[std::size_t(j)])] = 1;
    }

    // One sweep over both tables in order of position: the new rows are sorted and follow
    // each other, so a row before that ends at a new row's start overlaps no later one.
    std::vector<int> byStart(static_cast<std::size_t>(oldCount));
    std::iota(byStart.begin(), byStart.end(), 0);
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](int a, int b) { return oldStart(a) < oldStart(b); });
    std::vector<BestOverlap> mostOverlapped(
        static_cast<std::size_t>(rows)); // per new row: a row before
    std::vector<BestOverlap> mostlyInto(
        static_cast<std::size_t>(oldCount)); // per row before: a new row
    std::vector<int> active;
    std::size_t next = 0;
    for (int j = 0; j < rows; ++j) {
        while (next < byStart.size() && oldStart(byStart[next]) < newEnd(j))
            active.push_back(byStart[next++]);
        std::erase_if(active, [&](int i) { return oldEnd(i) <= newStart(j); });
        for (int i : active) {
            const int64_t overlap =
                std::min(oldEnd(i), newEnd(j)) - std::max(oldStart(i), newStart(j));
            mostOverlapped[std::size_t(j)].offer(i, overlap, oldEnd(i) - oldStart(i));
            mostlyInto[std::size_t(i)].offer(j, overlap, newEnd(j) - newStart(j));
        }
    }

    std::vector<std::vector<int>> goneInto(
        static_cast<std::size_t>(rows)); // rows before, in their order
    for (int i = 0; i < oldCount; ++i)
        if (const int j = mostlyInto[std::size_t(i)].index; j >= 0)
            goneInto[std::size_t(j)].push_back(i);
    std::vector<char> overlappedMostBefore(std::size_t(oldCount), 0);
    for (int j = 0; j < rows; ++j) {
        RowKept& row = kept[std::size_t(j)];
        if (const int i = exact[std::size_t(j)]; i >= 0) {
            row.title = before[std::size_t(i)].title;
            row.checked = before[std::size_t(i)].checked;
            continue;
        }
        const int most = mostOverlapped[std::size_t(j)].index;
        if (most >= 0)
            row.checked = before[std::size_t(most)].checked;
        // The rows that went mostly into this one (merged rows: the first of them), else the
        // row it overlaps most, when no earlier part of that row has its title already.
        std::vector<int> candidates = goneInto[std::size_t(j)];
        if (most >= 0 && !overlappedMostBefore[std::size_t(most)])
            candidates.push_back(most);
        if (most >= 0)
            overlappedMostBefore[std::size_t(most)] = 1;
        int source = -1;
        for (int i : candidates)
            if (!used[std::size_t(i)] && (source < 0 || i < source))
                source = i;
        if (source >= 0) {
            used[std::size_t(source)] = 1;
            row.title = before[std::size_t(source)].title;
        }
    }
    return kept;
}

void rebuildFromPositions(const std::vector<int32_t>& positions, SharedState& state,
                          TrackTable& table, ActiveSoundEditor& engine) {
    WaveformView& view = engine.waveformView();
    const LineBatch batch(view);
    std::vector<RowBefore> before;
    before.reserve(std::size_t(table.count()));
    for (int k = 1; k <= table.count(); ++k) {
        const TrackRow& r = table.row(k);
        RowBefore b{r.number(TrackRow::StartMs), r.number(TrackRow::EndMs), std::nullopt,
                    r.checked};
        if (r.text[TrackRow::Title] != defaultTitle(state, k))
            b.title = r.text[TrackRow::Title];
        before.push_back(std::move(b));
    }
    const std::vector<RowKept> kept = keepTitlesAndTicks(before, positions);
    table.clear();
    view.RemoveLine(-1);
    engine.SetEngineOption(1);

    const int n = int(positions.size());
    if (n > 0) {
        std::optional<int32_t> highlight;
        if (state.NewLineHighlight == FlagSet)
            highlight = roundToInt32(engine.DurationMs() / 2.0 - 20000.0);

        for (int i = 0; i + 1 < n; ++i) {
            const RowKept& k = kept[std::size_t(i)];
            table.addRow(k.title.value_or(defaultTitle(state, i + 1)), positions[std::size_t(i)],
                         positions[std::size_t(i + 1)]);
            if (!k.checked)
                table.setChecked(i + 1, false);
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
