#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace wavelot::testing {

/// A stretch of a synthesized recording: a tone (or music-like noise) or silence.
struct Segment {
    enum Kind { Tone, Music, Silence } kind;
    int lengthMs;
    double amplitude = 0.5; ///< peak, 0..1
    double frequencyHz = 440;
};

/// Interleaved 16-bit samples of the segments, in order.
std::vector<int16_t> synthesize(const std::vector<Segment>& segments, int sampleRate, int channels,
                                uint32_t seed = 1);
/// Writes a 16-bit PCM WAV file; false on failure.
bool writeWav(const QString& path, const std::vector<int16_t>& samples, int sampleRate,
              int channels);

} // namespace wavelot::testing
