#pragma once

// Test sides for the clean-up: synthesized music (notes with harmonics, bright attacks,
// cymbal-like noise, a loud passage, quiet gaps between the tracks), the noise of a record
// (surface noise, rumble, clicks) or of a tape (hiss), and the clean versions to score against.
// Seeded, so every run builds the same side.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace wavelot::testsides {

struct TrueClick {
    int64_t onset = 0;
    int length = 0;
    double peakDb = 0.0;
};

struct Range {
    int64_t first = 0;
    int64_t count = 0;
};

struct Side {
    int rate = 44100;
    int channels = 2;
    int64_t frames = 0;
    std::vector<float> music;     // the music alone, interleaved
    std::vector<float> reference; // the side without its clicks (music + surface noise + rumble)
    std::vector<float> noisy;     // what the transfer gives
    std::vector<TrueClick> clicks;
    std::vector<Range> gaps; // between the tracks
    std::vector<Range> loud; // the loud passages
};

/// The gain of the loud passage [loud0, loud1): 2.5 (8 dB) inside, reached over 50 ms.
inline double loudness(int64_t i, int64_t loud0, int64_t loud1, int rate) {
    const double ramp = 0.05 * rate;
    const double up = std::clamp((i - loud0) / ramp, 0.0, 1.0);
    const double down = std::clamp((loud1 - i) / ramp, 0.0, 1.0);
    return 1.0 + 1.5 * std::min(up, down);
}

/// Music of `seconds` at 44.1 kHz stereo: tracks of notes (a few at a time, harmonics up to
/// 10 kHz, a sharp attack each, some with a noise burst like a cymbal), 2 s gaps between the
/// tracks with only the medium's own noise, the middle third of each track 8 dB louder.
inline Side makeMusic(double seconds, uint32_t seed) {
    Side side;
    side.frames = static_cast<int64_t>(seconds * side.rate);
    const int64_t n = side.frames;
    side.music.assign(static_cast<std::size_t>(n * 2), 0.0f);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double fs = side.rate;
    // Tracks of 8 to 14 s with 2 s gaps; 1 s of lead-in.
    int64_t at = static_cast<int64_t>(1.0 * fs);
    side.gaps.push_back({0, at});
    std::vector<double> left(static_cast<std::size_t>(n), 0.0), right(left);
    while (at < n) {
        const int64_t len =
            std::min<int64_t>(static_cast<int64_t>((8 + 6 * uni(rng)) * fs), n - at);
        const int64_t end = at + len;
        const int64_t loud0 = at + len / 3;
        const int64_t loud1 = at + 2 * len / 3;
        side.loud.push_back({loud0 + side.rate / 2, loud1 - loud0 - side.rate});
        for (int64_t t = at; t < end;) {
            // A chord of 1 to 3 notes.
            const int notes = 1 + static_cast<int>(uni(rng) * 3);
            const int64_t dur = static_cast<int64_t>((0.15 + 0.6 * uni(rng)) * fs);
            for (int k = 0; k < notes; ++k) {
                const double f0 = 110.0 * std::pow(2.0, std::floor(uni(rng) * 36) / 12.0);
                const double pan = uni(rng);
                const double amp = 0.05 + 0.07 * uni(rng);
                const double bright = 0.5 + 0.5 * uni(rng);
                const double decay = 1.0 + 4.0 * uni(rng);
                const int64_t stop = std::min(end, t + dur + side.rate / 4);
                std::vector<double> phase(12);
                for (auto& p : phase)
                    p = uni(rng) * 2 * std::numbers::pi;
                for (int64_t i = t; i < stop; ++i) {
                    const double s = (i - t) / fs;
                    double env = std::min(1.0, s / 0.004) * std::exp(-decay * s);
                    if (i > t + dur)
                        env *= std::exp(-(i - t - dur) / (0.03 * fs));
                    env *= std::clamp((end - i) / (0.05 * fs), 0.0, 1.0); // the track fades out
                    double v = 0.0;
                    for (int h = 1; h <= 12; ++h) {
                        const double fh = f0 * h;
                        if (fh > 10000.0)
                            break;
                        v += std::pow(bright, h - 1) / h *
                             std::sin(2 * std::numbers::pi * fh * s +
                                      phase[static_cast<std::size_t>(h - 1)]);
                    }
                    const double gain = loudness(i, loud0, loud1, side.rate);
                    left[static_cast<std::size_t>(i)] += amp * gain * env * v * (1.0 - 0.6 * pan);
                    right[static_cast<std::size_t>(i)] += amp * gain * env * v * (0.4 + 0.6 * pan);
                }
            }
            if (uni(rng) < 0.3) {
                // A cymbal: bright decaying noise, 60 ms.
                const double amp = 0.02 + 0.04 * uni(rng);
                double hp = 0.0, prev = 0.0;
                const int64_t stop = std::min<int64_t>(end, t + static_cast<int64_t>(0.06 * fs));
                for (int64_t i = t; i < stop; ++i) {
                    const double w = gauss(rng);
                    hp = w - prev;
                    prev = w;
                    const double env = std::exp(-(i - t) / (0.015 * fs)) *
                                       std::min(1.0, (i - t) / 40.0) *
                                       std::clamp((end - i) / (0.05 * fs), 0.0, 1.0);
                    const double gain = loudness(i, loud0, loud1, side.rate);
                    left[static_cast<std::size_t>(i)] += amp * gain * env * hp;
                    right[static_cast<std::size_t>(i)] += amp * gain * env * 0.8 * hp;
                }
            }
            t += dur;
        }
        at = end;
        const int64_t gap = std::min<int64_t>(static_cast<int64_t>(2.0 * fs), n - at);
        if (gap > 0)
            side.gaps.push_back({at + side.rate / 4, std::max<int64_t>(0, gap - side.rate / 4)});
        at += gap;
    }
    for (int64_t i = 0; i < n; ++i) {
        side.music[static_cast<std::size_t>(2 * i)] =
            static_cast<float>(left[static_cast<std::size_t>(i)]);
        side.music[static_cast<std::size_t>(2 * i + 1)] =
            static_cast<float>(right[static_cast<std::size_t>(i)]);
    }
    side.reference = side.music;
    side.noisy = side.music;
    return side;
}

/// A record side: the music with surface noise (about -62 dBFS, more in the highs), rumble
/// (-40 dBFS below 15 Hz) and `clickCount` clicks of 1 to 3 ms: decaying bursts whose first
/// sample is their largest, -45 to -12 dBFS, the same shape in both channels at different
/// sizes, anywhere (in the music and in the gaps), at least 30 ms apart.
inline Side makeVinylSide(double seconds, int clickCount, uint32_t seed, bool surface = true) {
    Side side = makeMusic(seconds, seed);
    const int64_t n = side.frames;
    std::mt19937 rng(seed * 7919u + 13u);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    if (surface) {
        double lp = 0.0, r1 = 0.0, r2 = 0.0;
        const double surf = std::pow(10.0, -62.0 / 20.0);
        const double rumble = std::pow(10.0, -40.0 / 20.0);
        const double a = std::exp(-2 * std::numbers::pi * 8.0 / side.rate);
        for (int64_t i = 0; i < n; ++i) {
            for (int c = 0; c < 2; ++c) {
                const double w = gauss(rng);
                lp = 0.7 * lp + 0.3 * w; // some colour: more in the highs than the lows
                const double s = surf * (0.6 * w + 0.4 * lp);
                side.reference[static_cast<std::size_t>(2 * i + c)] += static_cast<float>(s);
            }
            r1 = a * r1 + (1 - a) * gauss(rng) * 40.0;
            r2 = a * r2 + (1 - a) * r1;
            const double rr = rumble * r2;
            side.reference[static_cast<std::size_t>(2 * i)] += static_cast<float>(rr);
            side.reference[static_cast<std::size_t>(2 * i + 1)] += static_cast<float>(0.9 * rr);
        }
    }
    side.noisy = side.reference;
    // Click places: spread over the side, at least 30 ms apart.
    std::vector<int64_t> places;
    const int64_t spacing = side.rate * 30 / 1000;
    while (static_cast<int>(places.size()) < clickCount) {
        const int64_t p = side.rate / 10 + static_cast<int64_t>(uni(rng) * (n - side.rate / 5));
        bool clear = true;
        for (int64_t q : places)
            clear = clear && std::llabs(q - p) >= spacing;
        if (clear)
            places.push_back(p);
    }
    std::sort(places.begin(), places.end());
    for (int64_t p : places) {
        TrueClick click;
        click.onset = p;
        click.length = static_cast<int>((1.0 + 2.0 * uni(rng)) * side.rate / 1000.0);
        click.peakDb = -45.0 + 33.0 * uni(rng);
        const double amp = std::pow(10.0, click.peakDb / 20.0) * (uni(rng) < 0.5 ? -1.0 : 1.0);
        const double tau = click.length / (3.0 + 3.0 * uni(rng));
        double gainL = 1.0, gainR = 0.4 + 0.6 * uni(rng);
        if (uni(rng) < 0.2)
            gainR = -gainR;
        if (uni(rng) < 0.5)
            std::swap(gainL, gainR);
        double lp = 0.0;
        for (int i = 0; i < click.length && p + i < n; ++i) {
            double v = 1.0;
            if (i > 0) {
                lp = 0.5 * lp + 0.5 * std::clamp(gauss(rng), -2.0, 2.0);
                v = std::clamp(0.8 * std::exp(-i / tau) * lp, -0.8, 0.8);
            }
            side.noisy[static_cast<std::size_t>(2 * (p + i))] +=
                static_cast<float>(amp * gainL * v);
            side.noisy[static_cast<std::size_t>(2 * (p + i) + 1)] +=
                static_cast<float>(amp * gainR * v);
        }
        side.clicks.push_back(click);
    }
    return side;
}

/// A tape side: the music with hiss, a little brighter than white, whose millisecond peaks (as
/// the silence finder measures them) sit around `hissPeakDb` dBFS: its RMS is 9.5 dB lower.
inline Side makeTapeSide(double seconds, uint32_t seed, double hissPeakDb = -21.0) {
    Side side = makeMusic(seconds, seed);
    std::mt19937 rng(seed * 104729u + 7u);
    std::normal_distribution<double> gauss(0.0, 1.0);
    // 0.8 w + 0.35 lp has an RMS of about 0.95.
    const double level = std::pow(10.0, (hissPeakDb - 9.5) / 20.0) / 0.95;
    double lp = 0.0;
    for (std::size_t i = 0; i < side.noisy.size(); ++i) {
        const double w = gauss(rng);
        lp = 0.5 * lp + 0.5 * w;
        side.noisy[i] += static_cast<float>(level * (0.8 * w + 0.35 * lp));
    }
    return side;
}

} // namespace wavelot::testsides
