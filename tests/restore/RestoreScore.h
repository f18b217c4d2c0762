#pragma once

// Scores of a cleaned side against its clean versions, as the clean-up's targets state them.

#include "ArModel.h"
#include "RestoreSides.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace wavelot::testsides {

struct ClickScore {
    int found = 0;             // clicks with a listed onset within 2 ms
    double medianGainDb = 0.0; // error inside the clicks, before over after
    double worstGainDb = 0.0;
    double outsideDb = 0.0; // error outside the clicks against the music's energy
    int buried = 0;         // clicks whose first sample the music's own residual hides
    int foundBuried = 0;    // and how many of them were found all the same
};

/// How far a click's first sample stands over what a short-term prediction of the side without
/// its clicks leaves around it: the first sample's energy (the channels summed) over the mean
/// energy of the click-free side's residual in the kSpan frames either side (an AR(14) model
/// fitted on the 2048 frames around the onset, as the remover's detection has it). Under 1 the
/// click is no larger than the music's own unpredictable part there (a cymbal, a note's attack):
/// no detection can tell it from the music.
inline double clickStandOut(const Side& side, const TrueClick& click) {
    constexpr int kOrder = 14;
    constexpr int64_t kWindow = 2048;
    constexpr int64_t kSpan = 32;
    const int64_t w0 = std::max<int64_t>(0, click.onset - kWindow / 2);
    const int64_t w1 = std::min<int64_t>(side.frames, w0 + kWindow);
    double first = 0.0, residual = 0.0;
    int counted = 0;
    std::vector<double> x(static_cast<std::size_t>(w1 - w0));
    for (int ch = 0; ch < side.channels; ++ch) {
        for (int64_t i = w0; i < w1; ++i)
            x[static_cast<std::size_t>(i - w0)] =
                side.reference[static_cast<std::size_t>(i * side.channels + ch)];
        std::vector<double> r(kOrder + 1, 0.0);
        restore::addWindowedAutocorrelation(x.data(), x.size(), kOrder, r);
        const std::vector<double> a = restore::levinson(r, kOrder);
        for (int64_t i = std::max(w0 + kOrder, click.onset - kSpan);
             i < std::min(w1, click.onset + kSpan); ++i, ++counted) {
            double e = 0.0;
            for (int k = 0; k <= kOrder; ++k)
                e += a[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(i - w0 - k)];
            residual += e * e;
        }
        const std::size_t k = static_cast<std::size_t>(click.onset * side.channels + ch);
        first += std::pow(double(side.noisy[k]) - side.reference[k], 2);
    }
    const double mean = counted > 0 ? residual / counted * side.channels : 0.0;
    return first / std::max(mean, 1e-30);
}

inline double energyDb(double num, double den) {
    return 10.0 * std::log10(std::max(num, 1e-30) / std::max(den, 1e-30));
}

/// `listed`: the onsets the remover listed.
inline ClickScore scoreClicks(const Side& side, const std::vector<float>& cleaned,
                              const std::vector<int64_t>& listed) {
    ClickScore score;
    const int64_t tolerance = side.rate * 2 / 1000;
    std::vector<int64_t> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    std::vector<char> inside(static_cast<std::size_t>(side.frames), 0);
    std::vector<double> gains;
    for (const TrueClick& c : side.clicks) {
        auto it = std::lower_bound(sorted.begin(), sorted.end(), c.onset - tolerance);
        const bool found = it != sorted.end() && *it <= c.onset + tolerance;
        score.found += found ? 1 : 0;
        if (clickStandOut(side, c) < 1.0) {
            ++score.buried;
            score.foundBuried += found ? 1 : 0;
        }
        double before = 0.0, after = 0.0;
        for (int64_t i = c.onset; i < c.onset + c.length && i < side.frames; ++i) {
            inside[static_cast<std::size_t>(i)] = 1;
            for (int ch = 0; ch < side.channels; ++ch) {
                const std::size_t k = static_cast<std::size_t>(i * side.channels + ch);
                before += std::pow(double(side.noisy[k]) - side.reference[k], 2);
                after += std::pow(double(cleaned[k]) - side.reference[k], 2);
            }
        }
        gains.push_back(energyDb(before, after));
    }
    if (!gains.empty()) {
        std::sort(gains.begin(), gains.end());
        score.medianGainDb = gains[gains.size() / 2];
        score.worstGainDb = gains.front();
    }
    double err = 0.0, music = 0.0;
    for (int64_t i = 0; i < side.frames; ++i) {
        if (inside[static_cast<std::size_t>(i)])
            continue;
        for (int ch = 0; ch < side.channels; ++ch) {
            const std::size_t k = static_cast<std::size_t>(i * side.channels + ch);
            err += std::pow(double(cleaned[k]) - side.reference[k], 2);
            music += double(side.music[k]) * side.music[k];
        }
    }
    score.outsideDb = energyDb(err, music);
    return score;
}

struct HissScore {
    double gapFallDb = 0.0;   // level in the gaps, before over after
    double closerDb = 0.0;    // error against the music in the tracks, before over after
    double worstBandDb = 0.0; // the largest rise of a third-octave band's error (<= 0 is good)
};

inline bool inRanges(const std::vector<Range>& ranges, int64_t i) {
    for (const Range& r : ranges)
        if (i >= r.first && i < r.first + r.count)
            return true;
    return false;
}

/// An in-place radix-2 transform of (re, im), n a power of two; im is set to 0 first.
inline void fft(std::vector<double>& re, std::vector<double>& im, int n) {
    std::fill(im.begin(), im.end(), 0.0);
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[static_cast<std::size_t>(i)], re[static_cast<std::size_t>(j)]);
            std::swap(im[static_cast<std::size_t>(i)], im[static_cast<std::size_t>(j)]);
        }
    }
    for (int len = 2; len <= n; len <<= 1) {
        const double ang = -2 * std::numbers::pi / len;
        for (int i = 0; i < n; i += len)
            for (int k = 0; k < len / 2; ++k) {
                const double c = std::cos(ang * k), s = std::sin(ang * k);
                const std::size_t a = static_cast<std::size_t>(i + k);
                const std::size_t b = static_cast<std::size_t>(i + k + len / 2);
                const double tr = re[b] * c - im[b] * s, ti = re[b] * s + im[b] * c;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
    }
}

/// The third-octave bands from 125 Hz to 8 kHz of the error in the loud passages, by a plain
/// DFT of 4096-frame windows (Hann), before and after.
inline HissScore scoreHiss(const Side& side, const std::vector<float>& cleaned) {
    HissScore score;
    double gapBefore = 0, gapAfter = 0, trackBefore = 0, trackAfter = 0;
    std::vector<char> gap(static_cast<std::size_t>(side.frames), 0);
    for (const Range& r : side.gaps)
        for (int64_t i = r.first; i < r.first + r.count && i < side.frames; ++i)
            gap[static_cast<std::size_t>(i)] = 1;
    for (int64_t i = 0; i < side.frames; ++i)
        for (int ch = 0; ch < side.channels; ++ch) {
            const std::size_t k = static_cast<std::size_t>(i * side.channels + ch);
            if (gap[static_cast<std::size_t>(i)]) {
                gapBefore += double(side.noisy[k]) * side.noisy[k];
                gapAfter += double(cleaned[k]) * cleaned[k];
            } else {
                trackBefore += std::pow(double(side.noisy[k]) - side.music[k], 2);
                trackAfter += std::pow(double(cleaned[k]) - side.music[k], 2);
            }
        }
    score.gapFallDb = energyDb(gapBefore, gapAfter);
    score.closerDb = energyDb(trackBefore, trackAfter);

    // Third-octave bands of the loud passages' error.
    const int n = 4096;
    std::vector<double> centres;
    for (double f = 125.0; f <= 8001.0; f *= std::pow(2.0, 1.0 / 3.0))
        centres.push_back(f);
    std::vector<double> before(centres.size(), 0.0), after(centres.size(), 0.0);
    std::vector<double> win(n);
    for (int i = 0; i < n; ++i)
        win[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
    std::vector<double> eb(n), ea(n), eImag(n), aImag(n);
    for (const Range& r : side.loud) {
        for (int64_t w0 = r.first; w0 + n <= r.first + r.count && w0 + n <= side.frames; w0 += n) {
            for (int ch = 0; ch < side.channels; ++ch) {
                for (int i = 0; i < n; ++i) {
                    const std::size_t k = static_cast<std::size_t>((w0 + i) * side.channels + ch);
                    eb[static_cast<std::size_t>(i)] =
                        (double(side.noisy[k]) - side.music[k]) * win[static_cast<std::size_t>(i)];
                    ea[static_cast<std::size_t>(i)] =
                        (double(cleaned[k]) - side.music[k]) * win[static_cast<std::size_t>(i)];
                }
                fft(eb, eImag, n);
                fft(ea, aImag, n);
                for (std::size_t b = 0; b < centres.size(); ++b) {
                    const double lo = centres[b] / std::pow(2.0, 1.0 / 6.0);
                    const double hi = centres[b] * std::pow(2.0, 1.0 / 6.0);
                    const int k0 = static_cast<int>(std::ceil(lo * n / side.rate));
                    const int k1 = static_cast<int>(std::floor(hi * n / side.rate));
                    for (int kk = k0; kk <= k1; ++kk) {
                        const std::size_t q = static_cast<std::size_t>(kk);
                        before[b] += eb[q] * eb[q] + eImag[q] * eImag[q];
                        after[b] += ea[q] * ea[q] + aImag[q] * aImag[q];
                    }
                }
            }
        }
    }
    score.worstBandDb = -1e9;
    for (std::size_t b = 0; b < centres.size(); ++b)
        score.worstBandDb = std::max(score.worstBandDb, energyDb(after[b], before[b]));
    return score;
}

} // namespace wavelot::testsides
