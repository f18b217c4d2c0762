#include "Rumble.h"

#include "Planar.h"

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

/// Both sections over `n` samples of up to two channels at once, from rest. Each section sums
/// the same products as the transposed form, y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, in an
/// order that leaves one product and one subtraction between an output and the next: the
/// recursion is what bounds the speed. The two channels ride side by side in one register.
void runCascade(const std::array<Biquad, 2>& f, double* x0, double* x1, int64_t n, int64_t step) {
    const Biquad& a = f[0];
    const Biquad& b = f[1];
    const Pair ab0 = {a.b0, a.b0}, ab1 = {a.b1, a.b1}, ab2 = {a.b2, a.b2};
    const Pair aa1 = {a.a1, a.a1}, aa2 = {a.a2, a.a2};
    const Pair bb0 = {b.b0, b.b0}, bb1 = {b.b1, b.b1}, bb2 = {b.b2, b.b2};
    const Pair ba1 = {b.a1, b.a1}, ba2 = {b.a2, b.a2};
    // The last two inputs, middles and outputs.
    Pair in1 = {0.0, 0.0}, in2 = {0.0, 0.0};
    Pair m1 = {0.0, 0.0}, m2 = {0.0, 0.0};
    Pair out1 = {0.0, 0.0}, out2 = {0.0, 0.0};
    for (int64_t i = 0; i < n; ++i) {
        double* v0 = x0 + i * step;
        double* v1 = x1 ? x1 + i * step : nullptr;
        const Pair in = {*v0, v1 ? *v1 : 0.0};
        const Pair m = ((ab0 * in + ab1 * in1) + (ab2 * in2 - aa2 * m2)) - aa1 * m1;
        const Pair out = ((bb0 * m + bb1 * m1) + (bb2 * m2 - ba2 * out2)) - ba1 * out1;
        in2 = in1;
        in1 = in;
        m2 = m1;
        m1 = m;
        out2 = out1;
        out1 = out;
        *v0 = out[0];
        if (v1)
            *v1 = out[1];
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
    for (std::size_t c = 0; c < sound.channel.size(); c += 2) {
        auto& ch0 = sound.channel[c];
        auto* ch1 = c + 1 < sound.channel.size() ? &sound.channel[c + 1] : nullptr;
        const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(ch0.size()) - first);
        if (first < 0 || n <= 0)
            continue;
        double* x0 = ch0.data() + first;
        double* x1 = ch1 ? ch1->data() + first : nullptr;
        runCascade(sections, x0, x1, n, 1);
        runCascade(sections, x0 + n - 1, x1 ? x1 + n - 1 : nullptr, n, -1);
    }
}

} // namespace wavelot::restore
