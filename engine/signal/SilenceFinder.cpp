#include "SilenceFinder.h"

#include "LevelTrack.h"

#include <algorithm>

namespace wavelot {

std::vector<SilencePortion> findSilence(std::span<const uint16_t> peaks, int threshold,
                                        int minimumLengthMs, const SilenceRules& rules) {
    std::vector<SilencePortion> portions;
    if (threshold <= 0) {
        return portions;
    }
    const int64_t n = static_cast<int64_t>(peaks.size());
    const int64_t minLength = std::max<int64_t>(1, minimumLengthMs);
    const int64_t maxBurst = std::max(0, rules.maxBurstMs);
    const int64_t guard = std::max(1, rules.clickGuardMs);
    auto quiet = [&](int64_t i) {
        return static_cast<int>(peaks[static_cast<size_t>(i)]) < threshold;
    };

    int64_t i = 0;
    while (i < n) {
        while (i < n && !quiet(i)) {
            ++i;
        }
        if (i == n) {
            break;
        }
        const int64_t start = i;
        int64_t end = n;
        for (;;) {
            // The raw quiet run [i, j).
            int64_t j = i;
            while (j < n && quiet(j)) {
                ++j;
            }
            if (j == n) {
                end = n;
                break;
            }
            end = j;
            if (j - i < guard) {
                break;
            }
            // The burst from j: loud runs with quiet dips shorter than the guard between
            // them, looked at only as far as a burst may reach.
            int64_t k = j;
            bool bridged = false;
            for (;;) {
                while (k < n && !quiet(k) && k - j < maxBurst) {
                    ++k;
                }
                if (k == n || !quiet(k)) {
                    break; // runs into the end, or longer than a burst
                }
                int64_t m = k;
                while (m < n && quiet(m) && m - k < guard) {
                    ++m;
                }
                if (m - k >= guard) {
                    bridged = true; // the burst [j, k) has its guard after it
                    break;
                }
                if (m == n) {
                    break;
                }
                k = m; // a short dip: the burst goes on
            }
            if (!bridged) {
                break;
            }
            i = k; // bridged: the gap goes on after the click
        }
        if (end - start >= minLength) {
            portions.push_back(
                SilencePortion{static_cast<int32_t>(start), static_cast<int32_t>(end)});
        }
        i = end;
    }
    return portions;
}

std::vector<SilencePortion> findSilence(const LevelTrack& levels, int threshold,
                                        int minimumLengthMs, const SilenceRules& rules) {
    std::vector<SilencePortion> portions =
        findSilence(std::span<const uint16_t>(levels.peaks()), threshold, minimumLengthMs, rules);
    const int32_t duration = levels.durationMs();
    for (SilencePortion& p : portions) {
        p.endMs = std::min(p.endMs, duration);
    }
    std::erase_if(portions, [](const SilencePortion& p) { return p.endMs <= p.startMs; });
    return portions;
}

} // namespace wavelot
