#include "TrackGaps.h"

#include "Decibels.h"
#include "LevelTrack.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace wavelot {

namespace {

/// The smallest level that at least `fraction` of the peaks stay at or under.
int levelAtFraction(const std::vector<int64_t>& histogram, int64_t total, double fraction) {
    const int64_t wanted = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(total * fraction)));
    int64_t seen = 0;
    for (size_t level = 0; level < histogram.size(); ++level) {
        seen += histogram[level];
        if (seen >= wanted) {
            return static_cast<int>(level);
        }
    }
    return static_cast<int>(histogram.size()) - 1;
}

struct Candidate {
    SilencePortion portion;
    double score;
    size_t outer; // the stretch at the highest level that holds it
    int64_t middle() const { return (static_cast<int64_t>(portion.startMs) + portion.endMs) / 2; }
};

} // namespace

TrackGapChoice chooseTrackGaps(std::span<const uint16_t> peaks, int32_t durationMs, int trackCount,
                               const TrackGapRules& rules) {
    TrackGapChoice choice;
    const int64_t n =
        std::min<int64_t>(static_cast<int64_t>(peaks.size()), std::max<int32_t>(durationMs, 0));
    const int wanted = std::max(0, trackCount - 1);
    if (n == 0) {
        choice.complete = wanted == 0;
        return choice;
    }
    peaks = peaks.first(static_cast<size_t>(n));

    std::vector<int64_t> histogram(65536, 0);
    for (const uint16_t p : peaks) {
        ++histogram[p];
    }
    choice.musicLevel = levelAtFraction(histogram, n, 0.75);
    const double musicDb = toDb(choice.musicLevel);
    const double floorDb =
        std::max(toDb(levelAtFraction(histogram, n, 0.002)), musicDb - rules.deepestBelowMusicDb);
    choice.floorLevel = fromDb(floorDb);
    const double topDb = musicDb - rules.quietBelowMusicDb;
    const double step = std::max(0.1, rules.levelStepDb);
    const double range = std::max(musicDb - floorDb, step);

    if (wanted > 0 && topDb > floorDb) {
        // The stretches at the highest level hold those of every lower one, so the lower
        // levels are looked for only inside them.
        const int top = std::max(1, fromDb(topDb));
        const std::vector<SilencePortion> outer = findSilence(peaks, top, rules.minimumGapMs);
        // The lead-in and the lead-out: quiet running from the start or to the end.
        const int64_t musicStart =
            !outer.empty() && outer.front().startMs == 0 ? outer.front().endMs : 0;
        const int64_t musicEnd =
            !outer.empty() && outer.back().endMs == n ? outer.back().startMs : n;

        std::vector<Candidate> candidates;
        // The levels lie on a fixed grid of dB (not one that starts at the floor), so that the
        // same side in another form, with a floor a little higher or lower, is looked at on
        // the same levels and gives the same stretches.
        const double firstStep = std::floor((floorDb + step) / step);
        const double lastStep = std::floor(topDb / step);
        for (double level = firstStep; level <= lastStep; level += 1.0) {
            const double db = level * step;
            const int threshold = std::max(1, fromDb(db));
            const double depth = (musicDb - db) / range;
            for (size_t k = 0; k < outer.size(); ++k) {
                const SilencePortion& o = outer[k];
                if (o.endMs <= musicStart || o.startMs >= musicEnd) {
                    continue;
                }
                const std::span<const uint16_t> inside = peaks.subspan(
                    static_cast<size_t>(o.startMs), static_cast<size_t>(o.endMs - o.startMs));
                for (SilencePortion p : findSilence(inside, threshold, rules.minimumGapMs)) {
                    p.startMs += o.startMs;
                    p.endMs += o.startMs;
                    candidates.push_back({p, (p.endMs - p.startMs) * depth, k});
                }
            }
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

        std::vector<Candidate> taken;
        for (const Candidate& c : candidates) {
            if (static_cast<int>(taken.size()) == wanted) {
                break;
            }
            const int64_t m = c.middle();
            if (m <= musicStart || m >= musicEnd || m < rules.minimumTrackMs ||
                n - m < rules.minimumTrackMs) {
                continue;
            }
            const bool clash = std::any_of(taken.begin(), taken.end(), [&](const Candidate& t) {
                return t.outer == c.outer || std::llabs(t.middle() - m) < rules.minimumTrackMs;
            });
            if (!clash) {
                taken.push_back(c);
            }
        }
        std::sort(taken.begin(), taken.end(), [](const Candidate& a, const Candidate& b) {
            return a.portion.startMs < b.portion.startMs;
        });
        for (const Candidate& t : taken) {
            choice.gaps.push_back(t.portion);
            choice.stretches.push_back(outer[t.outer]);
        }
    }
    choice.complete = static_cast<int>(choice.gaps.size()) == wanted &&
                      static_cast<int64_t>(durationMs) >= static_cast<int64_t>(trackCount) * 1000;
    return choice;
}

TrackGapChoice chooseTrackGaps(const LevelTrack& levels, int trackCount,
                               const TrackGapRules& rules) {
    return chooseTrackGaps(std::span<const uint16_t>(levels.peaks()), levels.durationMs(),
                           trackCount, rules);
}

} // namespace wavelot
