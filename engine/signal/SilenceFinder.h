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
struct SilenceRules {
    /// A click or crackle of at most this many milliseconds does not break a gap (0: no click
    /// is bridged). Lying anywhere on the millisecond grid, it makes a loud run of up to
    /// maxClickMs + 1 blocks, and runs that short are bridged...
    int maxClickMs = 3;
    /// ...when at least this many quiet milliseconds lie right before it and right after it.
    int clickGuardMs = 50;
};

/// The portions of a sound that stay quiet for at least minimumLengthMs (0 counts like 1).
///
/// A millisecond is quiet when its peak level is below threshold (0..32767 on the linear
/// 16-bit scale; 0 or less means nothing is quiet). A gap is not broken by an isolated click:
/// a loud run of at most maxClickMs + 1 blocks with at least clickGuardMs quiet milliseconds on
/// each side counts as quiet. The guard is measured on the raw levels, so clicks closer together
/// than the guard, and quiet low-frequency music whose peaks cross the threshold every few tens of
/// milliseconds, stay loud. A portion never starts or ends on a bridged click.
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
