/*
 * Finds a time in milliseconds inside a silent portion, at a given fraction of its quietest
 * stretch. The portion is cut into blocks, each reduced to its median peak, and the run with the
 * most blocks under a limit is sought. The limit rises until that run is long enough, then the
 * run's block indices are turned back into milliseconds. The calls share no state.
 */
#include "GapPlacement.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace wavelot {

int32_t quietestMiddle(std::span<const uint16_t> peaks, const SilencePortion& portion,
                       const QuietestStretchRules& rules) {
    return quietestPoint(peaks, portion, 0.5, rules);
}

int32_t quietestPoint(std::span<const uint16_t> peaks, const SilencePortion& portion,
                      double fraction, const QuietestStretchRules& rules) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    auto point = [fraction](int64_t from, int64_t to) {
        // Halving in integers truncates where llround would round up: from 0 to 5 the middle is 2,
        // not 3.
        return fraction == 0.5 ? static_cast<int32_t>((from + to) / 2)
                               : static_cast<int32_t>(from + std::llround((to - from) * fraction));
    };
    const int64_t start = portion.startMs;
    const int64_t end = std::min<int64_t>(portion.endMs, static_cast<int64_t>(peaks.size()));
    const int32_t plainMiddle = point(portion.startMs, portion.endMs);
    const int64_t block = std::max(1, rules.blockMs);
    // At least three blocks also keeps count / 2 from being 0; a portion starting past the end of
    // the peaks leaves here too.
    if (start < 0 || end - start < 3 * block) {
        return plainMiddle;
    }
    // Block levels; the last block takes the remainder.
    const int64_t count = (end - start) / block;
    std::vector<uint16_t> level(static_cast<size_t>(count));
    std::vector<uint16_t> scratch;
    for (int64_t b = 0; b < count; ++b) {
        const int64_t from = start + b * block;
        const int64_t to = b + 1 == count ? end : from + block;
        // Copied because nth_element reorders its input.
        scratch.assign(peaks.begin() + from, peaks.begin() + to);
        const auto mid = scratch.begin() + static_cast<std::ptrdiff_t>(scratch.size() / 2);
        std::nth_element(scratch.begin(), mid, scratch.end());
        level[static_cast<size_t>(b)] = *mid;
    }
    const uint16_t lowest = *std::min_element(level.begin(), level.end());
    const uint16_t loudest = *std::max_element(level.begin(), level.end());
    // At least lowest + 1, so the limit is above 0 and multiplying it can raise it. A lowest level
    // of 100 gives about 199.5 by default, and 0 gives 8.
    double limit = std::max<double>(lowest * std::pow(10.0, rules.withinDb / 20.0),
                                    std::max(rules.absoluteQuiet, lowest + 1));
    const int64_t bridge = std::max<int64_t>(0, rules.bridgeMs / block);
    const int64_t shortest =
        std::min<int64_t>(std::max<int64_t>(1, rules.shortestRunMs / block), count / 2);
    int64_t bestFrom = 0, bestTo = 0, bestQuiet = -1;
    for (;;) {
        auto quiet = [&](int64_t b) { return level[static_cast<size_t>(b)] <= limit; };
        // The run with the most quiet blocks, louder stretches up to bridgeMs inside it.
        bestQuiet = -1;
        int64_t b = 0;
        while (b < count) {
            while (b < count && !quiet(b)) {
                ++b;
            }
            if (b == count) {
                break;
            }
            const int64_t from = b;
            int64_t to = b;
            int64_t quietBlocks = 0;
            for (;;) {
                while (b < count && quiet(b)) {
                    ++b;
                    ++quietBlocks;
                }
                // Set before looking past the louder blocks, so a run never ends in a bridged
                // stretch.
                to = b;
                int64_t c = b;
                while (c < count && !quiet(c) && c - b <= bridge) {
                    ++c;
                }
                if (c == count || c - b > bridge) {
                    break;
                }
                b = c;
            }
            // Bridged blocks don't count here, and on a tie the earliest run stays.
            if (quietBlocks > bestQuiet) {
                bestQuiet = quietBlocks;
                bestFrom = from;
                bestTo = to;
            }
            b = to;
        }
        // A stretch too short to be a gap (the end of a fade, quieter than the noise of the
        // room between the tracks) is not the quietest part yet: widen the limit.
        if (bestTo - bestFrom >= shortest || limit >= loudest) {
            // Once the limit reaches the loudest block, the whole portion is one run, which ends
            // the widening.
            break;
        }
        limit *= std::pow(10.0, rules.withinDb / 20.0);
    }
    const int64_t runStart = start + bestFrom * block;
    // The last block holds the remainder: 1030 ms makes 20 blocks of 50, and a run reaching the
    // last ends at 1030, not 1000.
    const int64_t runEnd = bestTo == count ? end : start + bestTo * block;
    return point(runStart, runEnd);
}

} // namespace wavelot
