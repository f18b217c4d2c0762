#pragma once

// Synthesised sounds with known features for the signal tests: tones, music-like noise with an
// envelope, gaps with a noise floor, clicks at known frames. All deterministic.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace wavelot::test {

/// A small deterministic generator (xorshift), so every run and every library builds the same
/// sound.
class Noise {
public:
    explicit Noise(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    /// Uniform in [-1, 1).
    float next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<float>(static_cast<double>(m_state >> 11) * 0x1.0p-52 - 1.0);
    }
    /// A value on the 16-bit grid (k / 32768) in [-amplitude, amplitude].
    float next16(float amplitude) { return std::round(next() * amplitude * 32768.0f) / 32768.0f; }

private:
    uint64_t m_state;
};

/// Interleaved float frames being put together stretch by stretch.
struct SoundBuilder {
    int rate;
    int channels;
    std::vector<float> samples;
    Noise noise{7};

    int64_t frames() const { return static_cast<int64_t>(samples.size()) / channels; }
    int64_t framesFor(double ms) const {
        return static_cast<int64_t>(std::llround(ms * rate / 1000.0));
    }

    /// Appends `ms` of sound whose sample at frame f (counted from the stretch's start) and
    /// channel c is fn(f, c).
    void add(double ms, const std::function<float(int64_t, int)>& fn) {
        const int64_t n = framesFor(ms);
        for (int64_t f = 0; f < n; ++f) {
            for (int c = 0; c < channels; ++c) {
                samples.push_back(fn(f, c));
            }
        }
    }
    /// Loud, music-like noise: amplitude swelling between 0.1 and 0.6.
    void music(double ms) {
        add(ms, [this](int64_t f, int) {
            const double t = static_cast<double>(f) / rate;
            const double env = 0.35 + 0.25 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
            return static_cast<float>(env * noise.next());
        });
    }
    /// A gap with a noise floor of the given peak (on the 16-bit scale).
    void gap(double ms, float floorPeak) {
        add(ms, [this, floorPeak](int64_t, int) { return noise.next() * floorPeak / 32768.0f; });
    }
    /// A sine of `hz` with the given peak on the 16-bit scale, over a noise floor.
    void sine(double ms, double hz, float peak16, float floorPeak = 0.0f) {
        add(ms, [this, hz, peak16, floorPeak](int64_t f, int) {
            const double s = std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(f) / rate);
            return static_cast<float>(s * peak16 / 32768.0) + noise.next() * floorPeak / 32768.0f;
        });
    }
    /// Overwrites `ms` of sound from `atMs` on with a full-scale-ish click (alternating +-0.8).
    void click(double atMs, double ms) {
        const int64_t f0 = framesFor(atMs);
        const int64_t f1 = std::min(frames(), f0 + std::max<int64_t>(1, framesFor(ms)));
        for (int64_t f = f0; f < f1; ++f) {
            for (int c = 0; c < channels; ++c) {
                samples[static_cast<size_t>(f * channels + c)] = (f % 2 == 0) ? 0.8f : -0.8f;
            }
        }
    }
};

/// Feeds `samples` to a builder in pieces of `piece` frames (0: all at once).
template <class Builder>
void feed(Builder& builder, const std::vector<float>& samples, int channels, int64_t piece) {
    const int64_t total = static_cast<int64_t>(samples.size()) / channels;
    const int64_t step = piece > 0 ? piece : std::max<int64_t>(total, 1);
    for (int64_t f = 0; f < total; f += step) {
        builder.append(samples.data() + f * channels, std::min(step, total - f));
    }
    builder.finish();
}

} // namespace wavelot::test
