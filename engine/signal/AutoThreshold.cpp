#include "AutoThreshold.h"

#include "Decibels.h"
#include "LevelTrack.h"
#include "TrackGaps.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace wavelot {

namespace {

/// The portions at one level, pauses inside tracks left out, and how many are gaps.
struct LevelPortions {
    std::vector<SilencePortion> portions;
    std::vector<SilencePortion> gaps;
};

LevelPortions portionsAt(std::span<const uint16_t> peaks, std::span<const SilencePortion> outer,
                         int threshold, const AutoThresholdRules& rules) {
    LevelPortions out;
    const int64_t n = static_cast<int64_t>(peaks.size());
    for (const SilencePortion& o : outer) {
        const std::span<const uint16_t> inside =
            peaks.subspan(static_cast<size_t>(o.startMs), static_cast<size_t>(o.endMs - o.startMs));
        for (SilencePortion p : findSilence(inside, threshold, rules.minimumGapMs)) {
            p.startMs += o.startMs;
            p.endMs += o.startMs;
            out.portions.push_back(p);
        }
    }
    // A pause inside a track (between the plucks of a quiet intro, or a hush before a lone
    // note) is much shorter than the recording's gaps: the quiet runs between tracks, longest
    // first, end where the next is shorter than pauseShareOfGap of the one before and shorter
    // than pauseMs.
    std::vector<int32_t> lengths;
    for (const SilencePortion& p : out.portions) {
        if (p.startMs > 0 && p.endMs < n) {
            lengths.push_back(p.endMs - p.startMs);
        }
    }
    std::sort(lengths.begin(), lengths.end(), std::greater<int32_t>());
    int32_t shortestGap = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
        if (i > 0 && lengths[i] < rules.pauseMs &&
            lengths[i] < rules.pauseShareOfGap * lengths[i - 1]) {
            break;
        }
        shortestGap = lengths[i];
    }
    std::erase_if(out.portions, [&](const SilencePortion& p) {
        return p.startMs > 0 && p.endMs < n && p.endMs - p.startMs < shortestGap;
    });
    for (const SilencePortion& p : out.portions) {
        if (p.startMs > 0 && p.endMs < n) {
            out.gaps.push_back(p);
        }
    }
    return out;
}

bool sameGaps(const std::vector<SilencePortion>& a, const std::vector<SilencePortion>& b,
              int steadyEdgeMs) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::abs(a[i].startMs - b[i].startMs) > steadyEdgeMs ||
            std::abs(a[i].endMs - b[i].endMs) > steadyEdgeMs) {
            return false;
        }
    }
    return true;
}

} // namespace

AutoThresholdChoice chooseThreshold(std::span<const uint16_t> peaks, int32_t durationMs,
                                    const AutoThresholdRules& rules) {
    AutoThresholdChoice choice;
    const int64_t n =
        std::min<int64_t>(static_cast<int64_t>(peaks.size()), std::max<int32_t>(durationMs, 0));
    if (n == 0) {
        return choice;
    }
    peaks = peaks.first(static_cast<size_t>(n));
    const TrackGapChoice levels = chooseTrackGaps(peaks, static_cast<int32_t>(n), 1);
    const double musicDb = toDb(levels.musicLevel);
    const double floorDb = std::max(toDb(levels.floorLevel), musicDb - rules.deepestBelowMusicDb);
    const double step = std::max(0.1, rules.stepDb);
    const double first = std::floor(floorDb / step) + 1.0;
    const double last = std::floor((musicDb - rules.highestBelowMusicDb) / step);
    if (last < first) {
        return choice;
    }
    // The runs quiet at the highest level hold those of every lower one.
    const int top = std::max(1, fromDb(last * step));
    const std::vector<SilencePortion> outer = findSilence(peaks, top, rules.minimumGapMs);

    struct Level {
        double db;
        int threshold;
        LevelPortions found;
    };
    std::vector<Level> ladder;
    for (double k = first; k <= last; k += 1.0) {
        const int threshold = std::max(1, fromDb(k * step));
        if (!ladder.empty() && ladder.back().threshold == threshold) {
            continue;
        }
        ladder.push_back({k * step, threshold, portionsAt(peaks, outer, threshold, rules)});
    }

    // The steady ranges with gaps, quietest first.
    struct Range {
        size_t from, to;
    };
    std::vector<Range> ranges;
    size_t from = 0;
    for (size_t i = 1; i <= ladder.size(); ++i) {
        if (i < ladder.size() &&
            sameGaps(ladder[i - 1].found.gaps, ladder[i].found.gaps, rules.steadyEdgeMs)) {
            continue;
        }
        if (!ladder[from].found.gaps.empty()) {
            ranges.push_back({from, i});
        }
        from = i;
    }
    if (ranges.empty()) {
        return choice;
    }
    // The widest range, or the quietest one as wide as a few steps that holds as many gaps: a
    // level just above the floor is where a user puts the threshold, and a wider range above
    // it may have taken in a quiet intro's plucks.
    const auto widest =
        std::max_element(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
            return a.to - a.from < b.to - b.from;
        });
    const size_t enough =
        std::min(widest->to - widest->from, static_cast<size_t>(std::max(1, rules.steadySteps)));
    const size_t gapCount = ladder[widest->from].found.gaps.size();
    const auto taken = std::find_if(ranges.begin(), ranges.end(), [&](const Range& r) {
        return r.to - r.from >= enough && ladder[r.from].found.gaps.size() == gapCount;
    });
    const size_t bestFrom = taken->from;
    const size_t bestTo = taken->to;
    const size_t at =
        std::min(bestTo - 1, bestFrom + static_cast<size_t>(std::max(0, rules.stepsIntoRange)));
    const Level& chosen = ladder[at];
    choice.threshold = chosen.threshold;
    choice.portions = chosen.found.portions;
    choice.gaps = static_cast<int>(chosen.found.gaps.size());
    choice.rangeLowDb = ladder[bestFrom].db;
    choice.rangeHighDb = ladder[bestTo - 1].db;
    return choice;
}

AutoThresholdChoice chooseThreshold(const LevelTrack& levels, const AutoThresholdRules& rules) {
    return chooseThreshold(std::span<const uint16_t>(levels.peaks()), levels.durationMs(), rules);
}

} // namespace wavelot
