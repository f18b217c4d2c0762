#pragma once

#include "SilenceFinder.h"

#include <cstdint>
#include <span>
#include <vector>

namespace wavelot {

class LevelTrack;

/// How the gaps between a known number of tracks are looked for.
struct TrackGapRules {
    /// The shortest quiet stretch that may separate two tracks.
    int minimumGapMs = 300;
    /// No two boundaries, and no boundary and either end of the recording, closer than this.
    int minimumTrackMs = 2000;
    /// Stretches at least this many dB below the music level count as quiet at all...
    double quietBelowMusicDb = 15.0;
    /// ...and they are looked for at levels this many dB apart, from just above the quietest
    /// part of the recording up.
    double levelStepDb = 1.5;
    /// The quietest level looked at lies no further than this below the music level (digital
    /// silence has no level of its own).
    double deepestBelowMusicDb = 60.0;
};

/// The gaps chosen for a known number of tracks, ascending, each a quiet stretch in
/// milliseconds; `complete` when trackCount - 1 of them were found in a recording of at least
/// trackCount seconds.
struct TrackGapChoice {
    std::vector<SilencePortion> gaps;
    /// For each gap, the whole quiet stretch that holds it at the highest level looked at (the
    /// gap is its best part by score, which under flat hiss can be any part of it).
    std::vector<SilencePortion> stretches;
    bool complete = false;
    /// The music level and the level of the quietest part, on the
    /// 16-bit scale, as the choice saw them.
    int musicLevel = 0;
    int floorLevel = 0;
};

/// Finds the trackCount - 1 quiet stretches that best separate trackCount tracks of a
/// recording given by its millisecond peak levels, without a threshold from the user.
///
/// Quiet is measured against the recording itself: the music level M is the level three
/// quarters of the millisecond peaks stay at or under (the median of the louder half, so that
/// long gaps and fade-outs do not pull it down), the floor F the level that only the quietest 0.2 %
/// of them stay under (at most deepestBelowMusicDb below M). Quiet stretches are looked for, with
/// the silence finder's rules (bursts bridged) and at least minimumGapMs long, at every level from
/// about F + levelStepDb up to M - quietBelowMusicDb on a grid of levelStepDb (multiples of it in
/// dB full scale, the same for every recording). Each stretch found at a level t scores its length
/// times its depth q = (M - t) / (M - F) in dB (1 at the floor): a long gap beats a short one, a
/// deep one a shallow one, and a quiet passage inside a track that is deeper but much shorter than
/// the gaps loses to them. The best stretches are taken in order of score, skipping one that lies
/// in the same quiet stretch (at the highest level) as a stretch taken, lies in the lead-in or the
/// lead-out (the quiet that runs from the start or to the end of the recording), or would put its
/// boundary (its middle) closer than minimumTrackMs to another boundary or to either end.
///
/// `durationMs` limits the peaks looked at (a last, partial millisecond is left out).
TrackGapChoice chooseTrackGaps(std::span<const uint16_t> peaks, int32_t durationMs, int trackCount,
                               const TrackGapRules& rules = {});

/// The same over a finished LevelTrack.
TrackGapChoice chooseTrackGaps(const LevelTrack& levels, int trackCount,
                               const TrackGapRules& rules = {});

} // namespace wavelot
