#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace wavelot {

class LevelTrack;

/// A silent stretch of a sound in milliseconds: from startMs (included) to endMs (excluded).
struct SilencePortion {
    int32_t startMs;
    int32_t endMs;

    bool operator==(const SilencePortion&) const = default;
};

/// How the finder treats short noises inside a gap.
///
/// The rule: a burst is a stretch that starts and ends with a loud millisecond and holds no
/// run of clickGuardMs quiet milliseconds or more (short quiet dips inside it belong to it). A
/// burst that spans at most maxBurstMs milliseconds and has at least clickGuardMs quiet
/// milliseconds right before it and right after it counts as quiet: a gap goes on through it.
///
/// Why these numbers: a record click lasts 1 to 3 ms in the master, so it makes up to 4 loud
/// blocks on the millisecond grid. A lossy codec (AAC, MP3, Vorbis, AC-3, WMA) spreads the click's
/// energy over its transform block, a codec frame of about 20-25 ms at 44.1 and 48 kHz and up
/// to about 30 ms at 22 kHz, and often leaves it as a few loud runs with quiet dips between
/// them. 40 ms holds such a smeared click with room to spare. A note, even a short one, sounds
/// for longer than that (attack and decay together last well over 50 ms), so a lone short note
/// between quiet stretches stays loud. Quiet low-frequency music (a soft 40 Hz line, say)
/// crosses the threshold at every crest, a few tens of milliseconds apart or closer: its quiet
/// runs between the crests are shorter than the guard, so its bursts never end, never get
/// their guard, and it stays loud. Crackle denser than the guard stays loud for the same
/// reason.
struct SilenceRules {
    /// The longest burst bridged, from its first loud millisecond to its last (0: no burst is
    /// bridged).
    int maxBurstMs = 40;
    /// The quiet a burst needs right before it and right after it (at least 1).
    int clickGuardMs = 50;
};

/// The portions of a sound that stay quiet for at least minimumLengthMs (0 counts like 1).
///
/// A millisecond is quiet when its peak level is below threshold (0..32767 on the linear
/// 16-bit scale; 0 or less means nothing is quiet). A gap is not broken by an isolated burst
/// (SilenceRules above). The guard is measured on the raw levels. A portion never starts or
/// ends on a bridged burst.
///
/// Portions come in ascending order and do not overlap; endMs is exclusive, so the portion
/// covers endMs - startMs milliseconds.
std::vector<SilencePortion> findSilence(std::span<const uint16_t> peaks, int threshold,
                                        int minimumLengthMs, const SilenceRules& rules = {});

/// The same over a finished LevelTrack. A portion that runs into the sound's last, partial
/// millisecond ends at durationMs().
std::vector<SilencePortion> findSilence(const LevelTrack& levels, int threshold,
                                        int minimumLengthMs, const SilenceRules& rules = {});

} // namespace wavelot
