#pragma once

#include "SilenceFinder.h"

#include <cstdint>
#include <span>
#include <vector>

namespace wavelot {

class LevelTrack;

/// How the threshold of a recording is found without a setting.
struct AutoThresholdRules {
    /// The shortest quiet run that may separate two tracks (a live set's gaps are 0.7 s).
    int minimumGapMs = 500;
    /// The levels looked at lie this many dB apart, on a grid of dB full scale that is the same
    /// for every recording.
    double stepDb = 0.5;
    /// The quietest level looked at lies no further than this below the music level...
    double deepestBelowMusicDb = 60.0;
    /// ...and the loudest this far below it.
    double highestBelowMusicDb = 4.0;
    /// A gap's start or end may move by at most this much from one level to the next (a fade
    /// sinking below a higher level) and still be the same gap; a longer jump means the level
    /// has cut into sound (the single plucks of a quiet intro, say).
    int steadyEdgeMs = 250;
    /// The threshold chosen lies this far up the widest steady range of levels, in steps from
    /// its quietest level (just above the floor, where a user puts it).
    int stepsIntoRange = 1;
    /// A quieter steady range this many steps wide that holds as many gaps as the widest is
    /// taken before it.
    int steadySteps = 3;
    /// Quiet runs between tracks, longest first: one shorter than this share of the one before
    /// it, and shorter than pauseMs, is a pause inside a track, and so is every shorter one.
    double pauseShareOfGap = 0.35;
    int pauseMs = 1500;
};

/// The threshold a recording's own levels call for, and what it finds.
struct AutoThresholdChoice {
    /// 0 when the recording holds no gap between tracks: it is one track.
    int threshold = 0;
    /// The silent portions at that threshold, at least minimumGapMs long and no pause inside a
    /// track, ascending; lead-in and lead-out portions included, as the silence listing has
    /// them.
    std::vector<SilencePortion> portions;
    /// The gaps between tracks among them (music on both sides).
    int gaps = 0;
    /// The steady range the threshold was taken from, in dB full scale.
    double rangeLowDb = 0;
    double rangeHighDb = 0;
};

/// Chooses a silence threshold from the recording alone. Gaps between tracks (quiet runs with
/// sound on both sides) are counted at every level of a dB grid from just above the
/// recording's floor up to near its music level (music and floor as chooseTrackGaps measures
/// them). Where the gaps are real, their number and their places stay the same over a wide
/// range of levels; where a level cuts into music or noise, they change quickly. The widest
/// range of levels over which the gaps stay the same (the same number, no edge moving more than
/// steadyEdgeMs from one level to the next) sets how many gaps there are; the quietest range at
/// least steadySteps wide that holds that many is taken (a wider one above it may have taken
/// in a quiet intro), and the threshold lies stepsIntoRange steps above its quietest level. A
/// recording where no range holds a gap is one track.
AutoThresholdChoice chooseThreshold(std::span<const uint16_t> peaks, int32_t durationMs,
                                    const AutoThresholdRules& rules = {});

/// The same over a finished LevelTrack.
AutoThresholdChoice chooseThreshold(const LevelTrack& levels, const AutoThresholdRules& rules = {});

} // namespace wavelot
