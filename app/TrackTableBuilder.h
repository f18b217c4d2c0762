#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace wavelot {

class ActiveSoundEditor;
class TrackTable;
class clsHeapSort;
struct SharedState;

/// Split lines are red unless highlighted blue (colours are 0x00BBGGRR).
constexpr quint32 LineRed = 255;
constexpr quint32 LineBlue = 0xFF0000;
constexpr int LineWidth = 2;
constexpr int LineKindDraggable = 4;

/// Round to the nearest whole number, halves to even, into 32 bits; nothing when the value
/// does not fit.
std::optional<int32_t> roundToInt32(double value);

/// The sort of the split-position text: every comma-separated piece that is a number, rounded
/// to a whole millisecond, in ascending order. Pieces that are not numbers (the empty piece
/// after a trailing comma among them) are skipped.
std::vector<int32_t> sortSplitPositions(const QString& splitPositionText, clsHeapSort& sorter);

/// The sorted positions as the entries of the split-position list.
QStringList toPositionList(const std::vector<int32_t>& positions);
/// The entries of the split-position list read back as numbers (entries that are none skipped).
std::vector<int32_t> fromPositionList(const QStringList& entries);

/// A row of the table as a rebuild finds it: its stretch, its tick, and its title unless that
/// is still the default one for its number (a default title follows the row's new number).
struct RowBefore {
    int32_t startMs = 0;
    int32_t endMs = 0;
    std::optional<QString> title;
    bool checked = true;
};

/// What a rebuilt row keeps of the rows before: a title (none: the default one for its number)
/// and its tick.
struct RowKept {
    std::optional<QString> title;
    bool checked = true;
};

/// The user's titles and ticks carried over to the rows between sorted positions p0 <= ... <=
/// p(n-1). A row standing exactly where a row stood keeps that row's title and tick. Otherwise
/// a row keeps the tick of the row before that it overlaps most, and a title of the rows that
/// went mostly into it (the first of them when rows were merged) or of the row it overlaps
/// most; each title goes to one row only, the first that takes it, so the second part of a
/// split row gets the default title. A row over nothing listed before is ticked and untitled.
std::vector<RowKept> keepTitlesAndTicks(const std::vector<RowBefore>& before,
                                        const std::vector<int32_t>& positions);

/// Rebuilds table and split lines from sorted positions p0 <= ... <= p(n-1): rows i+1 from p(i)
/// to p(i+1), line i+1 at p(i), and the closing line n at the last position itself (or 300 ms
/// before the end of the sound while EndLineAtSoundEnd is set). No positions leave an empty
/// table and no lines. Each row keeps the title and tick of the table before as
/// keepTitlesAndTicks says. Clears EndLineAtSoundEnd.
void rebuildFromPositions(const std::vector<int32_t>& positions, SharedState& state,
                          TrackTable& table, ActiveSoundEditor& engine);

/// Rewrites the time columns of the existing rows from the split lines 1 .. SplitLineCount:
/// row j runs from line j to line j + 1. Rows that do not exist are skipped.
void updateFromLines(const SharedState& state, TrackTable& table, ActiveSoundEditor& engine);

/// The split-position text collected from lines 1 .. SplitLineCount - 1; positions of 100 ms
/// or less are dropped.
QString collectLinePositions(const SharedState& state, ActiveSoundEditor& engine);

/// Default row title: the base name followed by the row number.
QString defaultTitle(const SharedState& state, int rowNumber);

} // namespace wavelot
