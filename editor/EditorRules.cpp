#include "EditorRules.h"

#include "TrackListing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wavelot {

std::optional<int16_t> lineNumberFromText(const QString& text) {
    const double r = std::nearbyint(leadingNumber(text));
    if (r < std::numeric_limits<int16_t>::min() || r > std::numeric_limits<int16_t>::max())
        return std::nullopt;
    return int16_t(r);
}

namespace {
/// An entry of the "Play Tracks" list as a whole number of ms, within 32 bits.
int32_t entryMs(const QStringList& list, qsizetype i) {
    const double r = std::nearbyint(leadingNumber(list[i]));
    return r > std::numeric_limits<int32_t>::max()   ? std::numeric_limits<int32_t>::max()
           : r < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                     : int32_t(r);
}

/// [start, start + span) moved inside [0, duration) as far as it fits.
VisibleRange keptInside(double start, double span, int32_t durationMs) {
    start = std::clamp(start, 0.0, std::max(0.0, double(durationMs) - span));
    return {start, start + span};
}
} // namespace

TrackRange trackRangeAt(const QStringList& playTrackList, int32_t cursorMs) {
    if (playTrackList.isEmpty())
        return {};
    const qsizetype last = playTrackList.size() - 1;
    qsizetype start = 0;
    for (qsizetype i = 0; i < last; ++i)
        if (entryMs(playTrackList, i) <= cursorMs)
            start = i;
    if (last > 0 && cursorMs >= entryMs(playTrackList, last))
        start = 0;
    return {entryMs(playTrackList, start), entryMs(playTrackList, last)};
}

std::optional<VisibleRange> rangeShowing(double startMs, double endMs, int32_t durationMs,
                                         int32_t positionMs) {
    if (positionMs >= startMs && positionMs < endMs)
        return std::nullopt;
    const double span = endMs - startMs;
    return keptInside(positionMs - span / 2, span, durationMs);
}

std::optional<VisibleRange> followingPage(double startMs, double endMs, int32_t durationMs,
                                          int32_t positionMs) {
    const double span = endMs - startMs;
    if (positionMs < 0 || span <= 0 || span >= durationMs ||
        (positionMs >= startMs && positionMs < endMs))
        return std::nullopt;
    return keptInside(positionMs, span, durationMs);
}

TrackRange nextTrackRange(const QStringList& playTrackList, int32_t positionMs) {
    if (playTrackList.isEmpty())
        return {};
    auto valueAt = [&](qsizetype i) { return entryMs(playTrackList, i); };
    const qsizetype last = playTrackList.size() - 1;
    for (qsizetype i = 0; i <= last; ++i) {
        if (valueAt(i) > positionMs) {
            const qsizetype start = i == last ? 0 : i;
            return {valueAt(start), valueAt(last)};
        }
    }
    return {};
}

std::optional<int> playbackPercentage(int32_t positionMs, int32_t fullMarkMs) {
    if (fullMarkMs == 0)
        return std::nullopt;
    const double percent = std::nearbyint(double(int64_t(positionMs) * 100) / double(fullMarkMs));
    return int(std::min(percent, 100.0));
}

} // namespace wavelot
