#pragma once

#include "WaveformSummary.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace wavelot::test {

/// A stretch of a synthesized sound: a sine of `amplitude` (0 = silence) on the given channels.
struct Stretch {
    int lengthMs = 0;
    float amplitude = 0;
    double hz = 440;
    int channelMask = ~0; ///< bit c set: channel c carries the tone, the others stay silent
};

/// Builds a finished summary by appending the stretches' frames in uneven blocks, as the
/// decoder does.
inline std::shared_ptr<const WaveformSummary> makeSummary(int sampleRate, int channels,
                                                          const std::vector<Stretch>& stretches) {
    auto summary = std::make_shared<WaveformSummary>(sampleRate, channels);
    std::vector<float> block;
    int64_t frame = 0;
    for (const Stretch& stretch : stretches) {
        const int64_t frames = int64_t(stretch.lengthMs) * sampleRate / 1000;
        block.assign(size_t(frames * channels), 0.0f);
        for (int64_t f = 0; f < frames; ++f) {
            const double t = double(frame + f) / sampleRate;
            const float value =
                stretch.amplitude * float(std::sin(2 * std::numbers::pi * stretch.hz * t));
            for (int c = 0; c < channels; ++c)
                block[size_t(f * channels + c)] = (stretch.channelMask >> c) & 1 ? value : 0.0f;
        }
        int64_t done = 0;
        int64_t piece = 997;
        while (done < frames) {
            const int64_t n = std::min(piece, frames - done);
            summary->append(block.data() + done * channels, n);
            done += n;
            piece = piece * 3 % 4099 + 1;
        }
        frame += frames;
    }
    summary->finish();
    return summary;
}

inline int totalMs(const std::vector<Stretch>& stretches) {
    int ms = 0;
    for (const Stretch& s : stretches)
        ms += s.lengthMs;
    return ms;
}

} // namespace wavelot::test
