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

/// Rebuilds table and split lines from sorted positions p0 <= ... <= p(n-1): rows i+1 from p(i)
/// to p(i+1), line i+1 at p(i), and the closing line n at the last position itself (or 300 ms
/// before the end of the sound while EndLineAtSoundEnd is set). No positions leave an empty
/// table and no lines. Clears EndLineAtSoundEnd.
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
