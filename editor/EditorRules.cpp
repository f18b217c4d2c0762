#include "EditorRules.h"

#include "TrackListing.h"

#include <cmath>
#include <limits>

namespace wavelot {

std::optional<int16_t> lineNumberFromText(const QString& text) {
    const double r = std::nearbyint(leadingNumber(text));
    if (r < std::numeric_limits<int16_t>::min() || r > std::numeric_limits<int16_t>::max())
        return std::nullopt;
    return int16_t(r);
}

TrackRange nextTrackRange(const QStringList& playTrackList, int32_t positionMs) {
    if (playTrackList.isEmpty())
        return {};
    auto valueAt = [&](qsizetype i) {
        const double r = std::nearbyint(leadingNumber(playTrackList[i]));
        return r > std::numeric_limits<int32_t>::max()   ? std::numeric_limits<int32_t>::max()
               : r < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                         : int32_t(r);
    };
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
