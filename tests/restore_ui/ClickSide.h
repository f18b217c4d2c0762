#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace wavelot::testing {

/// A short record side to clean: two tracks of music-like tones (a few notes with harmonics,
/// a little surface noise) around a quiet gap, with clicks added at known places: decaying
/// bursts of 1 to 2 ms whose first sample is their largest, some in the music, some in the gap.
struct ClickSide {
    static constexpr int Rate = 44100;
    static constexpr int Channels = 2;
    std::vector<int16_t> samples;     ///< interleaved
    std::vector<int64_t> clickFrames; ///< where each click starts, in order
    int64_t frames() const { return int64_t(samples.size()) / Channels; }
};

/// `seconds` long (at least 4) with `clicks` clicks spread over it; the same side for the same
/// arguments.
ClickSide makeClickSide(int seconds, int clicks, uint32_t seed = 7);

/// Writes the side as a 16-bit WAV file.
bool writeClickSide(const QString& path, const ClickSide& side);

} // namespace wavelot::testing
