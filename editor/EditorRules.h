#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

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

/// The playback percentage of the editor's status: position * 100 / full mark, rounded to the
/// nearest whole number (halves to even), at most 100; nothing for a full mark of 0. Formed
/// in 64 bits, so no position overflows it.
std::optional<int> playbackPercentage(int32_t positionMs, int32_t fullMarkMs);

} // namespace wavelot
