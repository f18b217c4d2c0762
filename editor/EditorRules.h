#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

namespace wavelot {

/// The line number named by the remove-line dialog's text: its leading number rounded to the
/// nearest whole number (halves to even); nothing when that lies outside the 16-bit range of
/// line numbers.
std::optional<int16_t> lineNumberFromText(const QString& text);

/// Where "Play Tracks" plays: from `start` to `end` in ms.
struct TrackRange {
    int32_t start = 0;
    int32_t end = 0;
    bool operator==(const TrackRange&) const = default;
};

/// The next-track rule of "Play Tracks" over the list of track starts followed by the last
/// track's end: the first entry greater than `positionMs` starts the range, except that from
/// inside the last track (that entry is the last one) it starts again at the first entry; the
/// range ends at the last entry. No entry greater than the position gives 0 to 0.
TrackRange nextTrackRange(const QStringList& playTrackList, int32_t positionMs);

/// Where "Play Tracks" plays when its list has just been made again (after "Stop", the end of
/// playback or a change of the lines): from the start of the track that holds `cursorMs` to
/// the last entry. Before the first track it is the first track; from the last track's end on,
/// the first again. An empty list gives 0 to 0.
TrackRange trackRangeAt(const QStringList& playTrackList, int32_t cursorMs);

/// A visible range [first, second) in ms.
using VisibleRange = std::pair<double, double>;

/// The view that shows `positionMs`: nothing when it lies in [startMs, endMs) already,
/// otherwise the same span centred on it, kept inside the sound of `durationMs`.
std::optional<VisibleRange> rangeShowing(double startMs, double endMs, int32_t durationMs,
                                         int32_t positionMs);

/// The view that follows the playback cursor page by page: nothing while `positionMs` lies in
/// [startMs, endMs) (or the whole sound is in view), otherwise the page of the same span that
/// begins at the cursor, kept inside the sound.
std::optional<VisibleRange> followingPage(double startMs, double endMs, int32_t durationMs,
                                          int32_t positionMs);

/// The playback percentage of the editor's status: position * 100 / full mark, rounded to the
/// nearest whole number (halves to even), at most 100; nothing for a full mark of 0. Formed
/// in 64 bits, so no position overflows it.
std::optional<int> playbackPercentage(int32_t positionMs, int32_t fullMarkMs);

} // namespace wavelot
