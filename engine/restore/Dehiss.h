#pragma once

#include "Planar.h"

#include <cstdint>
#include <vector>

namespace wavelot::restore {

/// The hiss as learned from a quiet stretch: its mean power in each frequency bin of the
/// reducer's transform, per channel.
struct NoiseProfile {
    int fftSize = 0;
    std::vector<std::vector<double>> power;
    bool empty() const { return power.empty(); }
};

/// The transform size the reducer uses at `sampleRate` (about 46 ms).
int hissFftSize(int sampleRate);
/// The frames a stretch needs on each side for its reduced hiss to come out as on the whole
/// timeline.
int64_t hissContext(int sampleRate);

/// Learns the hiss from `stretch` (its frames on the timeline's transform grid that lie wholly
/// inside it). The median power of each bin over the frames stands for the hiss, so a click or
/// a breath in the stretch does not raise it. Empty when the stretch holds no whole frame.
NoiseProfile learnNoise(const Planar& stretch, int sampleRate);

/// The quietest stretch of a recording from its level track (one peak per millisecond): the
/// `spanMs` window with the smallest sum of peaks that holds no digital silence (a peak of 0),
/// as frames [first, first + count). count is 0 when the sound is shorter than the window.
struct Stretch {
    int64_t first = 0;
    int64_t count = 0;
};
Stretch quietestStretch(const std::vector<uint16_t>& peaks, int sampleRate, int64_t totalFrames,
                        int spanMs);

/// Reduces the hiss of frames [from, to) of `sound` (which holds hissContext() frames either
/// side unless the stretch meets the sound's edge at 0 or `totalFrames`) by up to `amountDb`:
/// short-time spectra on a fixed grid of the timeline (sqrt-Hann windows, 75 % overlap), each
/// bin's gain from its power smoothed over neighbouring frames and bins against the profile
/// (a Wiener-like gain with a floor of -amountDb), overlap-added back in place. No delay.
void removeHiss(Planar& sound, int64_t from, int64_t to, int64_t totalFrames, int sampleRate,
                const NoiseProfile& profile, double amountDb);

} // namespace wavelot::restore
