#include "ClickSide.h"

#include "Fixtures.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace wavelot::testing {

ClickSide makeClickSide(int seconds, int clicks, uint32_t seed) {
    ClickSide side;
    const int64_t frames = int64_t(std::max(seconds, 4)) * ClickSide::Rate;
    std::vector<double> left(static_cast<std::size_t>(frames)), right(left.size());
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    // Music from 0.5 s to 45 %, a gap, music again from 55 % to the last half second.
    const int64_t gapStart = frames * 45 / 100, gapEnd = frames * 55 / 100;
    const double notes[] = {196.0, 246.9, 293.7, 392.0, 329.6, 261.6};
    const double tau = 6.283185307179586;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / ClickSide::Rate;
        double l = 0, r = 0;
        const bool music = (i > ClickSide::Rate / 2 && i < gapStart) ||
                           (i > gapEnd && i < frames - ClickSide::Rate / 2);
        if (music) {
            // A new note every half second, with its harmonics: a 5 ms attack, then fading to
            // nothing by the next note, so no note starts with a step a click finder could
            // take for a click.
            const int n = int(t * 2);
            const double f = notes[std::size_t(n) % std::size(notes)];
            const double within = t * 2 - n;
            const double envelope =
                0.35 * std::min(1.0, within / 0.01) * std::exp(-2.5 * within) * (1.0 - within);
            for (int h = 1; h <= 4; ++h) {
                l += envelope / h * std::sin(tau * f * h * t);
                r += envelope / h * std::sin(tau * f * h * t + 0.3 * h);
            }
        }
        // Surface noise, low.
        l += 0.002 * noise(random);
        r += 0.002 * noise(random);
        left[std::size_t(i)] = l;
        right[std::size_t(i)] = r;
    }
    // Clicks evenly spread with a little jitter, each 1-2 ms, first sample largest.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int64_t step = (frames - 2 * ClickSide::Rate) / std::max(clicks, 1);
    for (int c = 0; c < clicks; ++c) {
        const int64_t at = ClickSide::Rate + c * step + int64_t(unit(random) * double(step) / 3);
        const int length = int(ClickSide::Rate * (0.001 + 0.001 * unit(random)));
        const double peak = (0.25 + 0.3 * unit(random)) * (unit(random) < 0.5 ? -1 : 1);
        for (int k = 0; k < length && at + k < frames; ++k) {
            const double v = peak * std::exp(-4.0 * k / length) * (k % 2 ? -0.6 : 1.0);
            left[std::size_t(at + k)] += v;
            right[std::size_t(at + k)] += 0.8 * v;
        }
        side.clickFrames.push_back(at);
    }
    side.samples.resize(std::size_t(frames * ClickSide::Channels));
    for (int64_t i = 0; i < frames; ++i) {
        side.samples[std::size_t(2 * i)] =
            int16_t(std::lround(std::clamp(left[std::size_t(i)], -1.0, 1.0) * 32767));
        side.samples[std::size_t(2 * i + 1)] =
            int16_t(std::lround(std::clamp(right[std::size_t(i)], -1.0, 1.0) * 32767));
    }
    return side;
}

bool writeClickSide(const QString& path, const ClickSide& side) {
    return writeWav(path, side.samples, ClickSide::Rate, ClickSide::Channels);
}

} // namespace wavelot::testing
