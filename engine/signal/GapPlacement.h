#pragma once

#include "SilenceFinder.h"

#include <cstdint>
#include <span>

namespace wavelot {

/// How the quietest stretch of a silent portion is found.
struct QuietestStretchRules {
    /// The portion is looked at in blocks of this many milliseconds, each at the median of its
    /// millisecond peaks (so that a click does not raise it).
    int blockMs = 50;
    /// A block is as quiet as the quietest when its level lies within this many dB of the
    /// lowest block level...
    double withinDb = 6.0;
    /// ...or below this level (about -72 dBFS), where near digital silence has no dB to speak of.
    int absoluteQuiet = 8;
    /// Louder stretches up to this long inside the quietest stretch belong to it.
    int bridgeMs = 100;
    /// The quietest stretch is at least this long (or half the portion): a shorter one, such
    /// as the very end of a fade below the noise of a live room, widens the limit by withinDb
    /// until a stretch that long is quiet.
    int shortestRunMs = 300;
};

/// The middle of the quietest stretch of `portion` (milliseconds of `peaks`): the longest run
/// of blocks whose level stays within a few dB of the portion's lowest (widened in steps of
/// withinDb until it is at least shortestRunMs long). When a track fades into
/// the gap, the portion begins where the fade sinks below the threshold, seconds before the gap
/// itself; the quietest stretch is the gap. A portion too short to be looked at in blocks (or
/// one that lies outside `peaks`) gives its plain middle, (startMs + endMs) / 2.
int32_t quietestMiddle(std::span<const uint16_t> peaks, const SilencePortion& portion,
                       const QuietestStretchRules& rules = {});

/// The point `fraction` (0 to 1) of the way through the quietest stretch of `portion`, as
/// quietestMiddle finds it (which is the point 0.5); a portion too short to be looked at in
/// blocks gives the point that far through the portion itself.
int32_t quietestPoint(std::span<const uint16_t> peaks, const SilencePortion& portion,
                      double fraction, const QuietestStretchRules& rules = {});

} // namespace wavelot
