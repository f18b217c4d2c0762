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
/// burst that spans at most maxBurstMs milliseconds, has at least clickGuardMs quiet
/// milliseconds right before it and right after it, and has the shape of a click counts as
/// quiet: a gap goes on through it.
///
/// Why these numbers: a record click lasts 1 to 3 ms in the master, so it makes up to 4 loud
/// blocks on the millisecond grid. A lossy codec (AAC, MP3, Vorbis, AC-3, WMA) spreads the click's
/// energy over its transform block, a codec frame of about 20-25 ms at 44.1 and 48 kHz and up
/// to about 30 ms at 22 kHz, and often leaves it as a few loud runs with quiet dips between
/// them. 40 ms holds such a smeared click with room to spare. Quiet low-frequency music (a soft
/// 40 Hz line, say) crosses the threshold at every crest, a few tens of milliseconds apart or
/// closer: its quiet runs between the crests are shorter than the guard, so its bursts never
/// end, never get their guard, and it stays loud. Crackle denser than the guard stays loud for
/// the same reason.
///
/// Length alone does not tell a click from a note: the single plucks of a quiet intro over
/// tape hiss rise above the threshold for only 20 to 40 ms. The shape does. A click leaves
/// few loud milliseconds (at most clickCoreMs), or loud ones scattered over fewer than half
/// of the burst's milliseconds (a click's smear, or the hiss around it crossing the threshold
/// here and there); or its energy sits in a few milliseconds: the clickCoreMs loudest hold at
/// least clickCoreShare of the energy (the sum of the squared levels) of all its loud ones, as
/// one sharp peak with a codec frame of smear around it does; or it stops: its last loud
/// millisecond stands clickStopRatio times or more above every level of the clickStopLookMs
/// milliseconds after it, as a squared-off burst does. A note keeps the threshold over most
/// of its burst, spreads its energy over all of it and decays into the floor: its last loud
/// millisecond is barely above the threshold and the levels after it fall only gradually.
struct SilenceRules {
    /// The longest burst bridged, from its first loud millisecond to its last (0: no burst is
    /// bridged).
    int maxBurstMs = 40;
    /// The quiet a burst needs right before it and right after it (at least 1).
    int clickGuardMs = 50;
    /// The loudest milliseconds that hold a click's energy...
    int clickCoreMs = 5;
    /// ...and the share of the burst's energy they hold at least.
    double clickCoreShare = 0.6;
    /// A burst stops when its last loud millisecond is this many times every level of the
    /// milliseconds just after it (12 dB)...
    double clickStopRatio = 4.0;
    /// ...looked at over this many milliseconds (at most the guard).
    int clickStopLookMs = 10;
};

/// Whether `burst` (levels from its first loud millisecond to its last, at `threshold`), with
/// `after` the quiet levels that follow it, has the shape of a click under `rules`.
bool isClickShaped(std::span<const uint16_t> burst, int threshold, std::span<const uint16_t> after,
                   const SilenceRules& rules = {});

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

/// Whether `peaks` hold sound at `threshold`: a loud millisecond that is not part of a click
/// (a burst bridged by the rules above, the stretch's own ends standing in for the quiet
/// around it). A stretch of quiet and clicks alone holds none.
bool holdsSound(std::span<const uint16_t> peaks, int threshold, const SilenceRules& rules = {});

} // namespace wavelot
