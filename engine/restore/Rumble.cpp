#include "Rumble.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace wavelot::restore {

namespace {

struct Biquad {
    double b0, b1, b2, a1, a2;
};

/// A bilinear high-pass section at `hz` with quality `q` (the corner pre-warped, so the cascade
/// of the two sections of a Butterworth is exact at the corner).
Biquad highPass(int sampleRate, double hz, double q) {
    const double w = 2.0 * std::numbers::pi * hz / sampleRate;
    const double cw = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    return {(1.0 + cw) / 2.0 / a0, -(1.0 + cw) / a0, (1.0 + cw) / 2.0 / a0, -2.0 * cw / a0,
            (1.0 - alpha) / a0};
}

void run(const Biquad& f, double* x, int64_t n, int64_t step) {
    double z1 = 0.0, z2 = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        double& v = x[i * step];
        const double in = v;
        const double out = f.b0 * in + z1;
        z1 = f.b1 * in - f.a1 * out + z2;
        z2 = f.b2 * in - f.a2 * out;
        v = out;
    }
}

} // namespace

int rumbleCorner(int hz) {
    if (hz <= 15)
        return 10;
    if (hz >= 25)
        return 30;
    return 20;
}

int64_t rumbleContext(int sampleRate, int hz) {
    // The slower pole pair of a 4th-order Butterworth decays at 2 pi f sin(22.5 deg) per
    // second; 24 time constants bring a full-scale start down by over 200 dB.
    const double rate = 2.0 * std::numbers::pi * rumbleCorner(hz) * std::sin(std::numbers::pi / 8);
    return static_cast<int64_t>(std::ceil(24.0 / rate * sampleRate));
}

void removeRumble(Planar& sound, int64_t first, int64_t count, int sampleRate, int hz) {
    const double corner = rumbleCorner(hz);
    // The two sections of a 4th-order Butterworth: Q = 1 / (2 cos(pi/8)) and 1 / (2 cos(3pi/8)).
    const std::array<Biquad, 2> sections = {
        highPass(sampleRate, corner, 1.0 / (2.0 * std::cos(std::numbers::pi / 8))),
        highPass(sampleRate, corner, 1.0 / (2.0 * std::cos(3 * std::numbers::pi / 8)))};
    for (auto& ch : sound.channel) {
        const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(ch.size()) - first);
        if (first < 0 || n <= 0)
            continue;
        double* x = ch.data() + first;
        for (const Biquad& s : sections)
            run(s, x, n, 1);
        for (const Biquad& s : sections)
            run(s, x + n - 1, n, -1);
    }
}

} // namespace wavelot::restore
