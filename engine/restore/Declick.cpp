#include "Declick.h"

#include "ArModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace wavelot::restore {

namespace {

// The detection's analysis grid: windows of 2 hops centred on each hop of the whole timeline.
constexpr int64_t kHop = 1024;
constexpr int64_t kWindowLead = 512;
constexpr int64_t kWindow = 2048;
constexpr int kDetectOrder = 20;
// The music model under a click, and the clean stretch it is fitted on either side.
constexpr int kMusicOrder = 24;
constexpr int64_t kFitSpan = 1024;
// Samples below this residual scale count as this (about -100 dBFS): digital silence has no
// residual at all, and a stray least significant bit there is no click.
constexpr double kScaleFloor = 1e-5;
// Under the candidate thresholds a residual sample is part of the burst when its score passes
// kLowScore; a burst ends after kGapFrames quiet samples.
constexpr double kLowScore = 9.0;
constexpr int kGapFrames = 16;

struct Tuning {
    double candidate; // score (squared residual over its scale, channels averaged) of an onset
    double margin;    // log-likelihood margin of the click model over the music alone
};

Tuning tuningFor(CleanupStrength strength) {
    switch (strength) {
    case CleanupStrength::Light:
        return {60.0, 40.0};
    case CleanupStrength::Strong:
        return {20.0, 8.0};
    case CleanupStrength::Normal:
    default:
        return {30.0, 16.0};
    }
}

struct Chain {
    int64_t start = 0;  // first sample over kLowScore (local index)
    int64_t onset = -1; // first sample over the candidate threshold, -1 when none
    int64_t end = 0;    // last sample over kLowScore
    bool whole = true;  // false when it began before the scanned stretch
};

double median3(double a, double b, double c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

/// The detection residual of one channel, hop by hop on the timeline's grid, and each hop's
/// median magnitude.
void detectionResidual(const std::vector<double>& x, int64_t origin, int64_t n,
                       std::vector<double>& e, std::vector<double>& hopMedian) {
    e.assign(static_cast<std::size_t>(n), 0.0);
    const int64_t firstHop = origin / kHop;
    const int64_t lastHop = (origin + n - 1) / kHop;
    hopMedian.assign(static_cast<std::size_t>(lastHop - firstHop + 1), 0.0);
    std::vector<double> r(kDetectOrder + 1);
    std::vector<double> mags;
    for (int64_t j = firstHop; j <= lastHop; ++j) {
        const int64_t w0 = std::max<int64_t>(j * kHop - kWindowLead, origin) - origin;
        const int64_t w1 = std::min<int64_t>(j * kHop - kWindowLead + kWindow, origin + n) - origin;
        std::fill(r.begin(), r.end(), 0.0);
        addWindowedAutocorrelation(x.data() + w0, static_cast<std::size_t>(w1 - w0), kDetectOrder,
                                   r);
        const std::vector<double> a = levinson(r, kDetectOrder);
        const int64_t h0 = std::max<int64_t>(j * kHop, origin) - origin;
        const int64_t h1 = std::min<int64_t>((j + 1) * kHop, origin + n) - origin;
        mags.clear();
        for (int64_t i = h0; i < h1; ++i) {
            double acc = x[static_cast<std::size_t>(i)];
            const int kmax = static_cast<int>(std::min<int64_t>(kDetectOrder, i));
            for (int k = 1; k <= kmax; ++k)
                acc += a[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(i - k)];
            e[static_cast<std::size_t>(i)] = acc;
            mags.push_back(std::fabs(acc));
        }
        double med = 0.0;
        if (!mags.empty()) {
            auto mid = mags.begin() + static_cast<std::ptrdiff_t>(mags.size() / 2);
            std::nth_element(mags.begin(), mid, mags.end());
            med = *mid;
        }
        hopMedian[static_cast<std::size_t>(j - firstHop)] = med;
    }
}

struct ClickFit {
    double margin = -std::numeric_limits<double>::infinity();
    int64_t onset = 0;
    int length = 0;
    std::vector<std::vector<double>> shape; // per channel
};

struct MusicModel {
    std::vector<double> a;  // prediction-error filter
    std::vector<double> ra; // its autocorrelation, lags 0..order
    double variance = 0.0;  // of what it cannot predict
};

/// The music model of one channel fitted on the clean stretches [s1, e1) and [s2, e2).
MusicModel fitMusic(const std::vector<double>& x, int64_t s1, int64_t e1, int64_t s2, int64_t e2) {
    MusicModel m;
    std::vector<double> r(kMusicOrder + 1, 0.0);
    if (e1 > s1)
        addWindowedAutocorrelation(x.data() + s1, static_cast<std::size_t>(e1 - s1), kMusicOrder,
                                   r);
    if (e2 > s2)
        addWindowedAutocorrelation(x.data() + s2, static_cast<std::size_t>(e2 - s2), kMusicOrder,
                                   r);
    m.a = levinson(r, kMusicOrder);
    m.ra.assign(kMusicOrder + 1, 0.0);
    for (int lag = 0; lag <= kMusicOrder; ++lag)
        for (int t = 0; t + lag <= kMusicOrder; ++t)
            m.ra[static_cast<std::size_t>(lag)] +=
                m.a[static_cast<std::size_t>(t)] * m.a[static_cast<std::size_t>(t + lag)];
    std::vector<double> mags;
    auto residualOf = [&](int64_t from, int64_t to) {
        for (int64_t i = from + kMusicOrder; i < to; ++i) {
            double acc = 0.0;
            for (int k = 0; k <= kMusicOrder; ++k)
                acc += m.a[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(i - k)];
            mags.push_back(std::fabs(acc));
        }
    };
    residualOf(s1, e1);
    residualOf(s2, e2);
    double sigma = kScaleFloor;
    if (!mags.empty()) {
        auto mid = mags.begin() + static_cast<std::ptrdiff_t>(mags.size() / 2);
        std::nth_element(mags.begin(), mid, mags.end());
        sigma = std::max(1.4826 * *mid, kScaleFloor);
    }
    m.variance = sigma * sigma;
    return m;
}

/// The click at `onset`, `length` frames long, in every channel: the most likely decaying burst
/// under the music models and its log-likelihood margin over the music alone, for the best of a
/// few decays.
ClickFit fitClick(const Planar& raw, const std::vector<MusicModel>& music, int64_t onset,
                  int length, int sampleRate) {
    static constexpr std::array<double, 4> kDecayMs = {0.1, 0.25, 0.6, 1.5};
    const int p = kMusicOrder;
    const int rows = length + p;
    const int channels = raw.channels();
    ClickFit best;
    std::vector<std::vector<double>> resid(static_cast<std::size_t>(channels));
    std::vector<double> peak(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        const std::vector<double>& x = raw.channel[static_cast<std::size_t>(c)];
        const std::vector<double>& a = music[static_cast<std::size_t>(c)].a;
        auto& r = resid[static_cast<std::size_t>(c)];
        r.assign(static_cast<std::size_t>(rows), 0.0);
        for (int i = 0; i < rows; ++i) {
            const int64_t n = onset + i;
            if (n >= raw.frames)
                break;
            double acc = 0.0;
            for (int k = 0; k <= p; ++k)
                acc += a[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(n - k)];
            r[static_cast<std::size_t>(i)] = acc;
        }
        double v0 = 0.0;
        for (int i = 0; i < 3 && i < rows; ++i)
            v0 = std::max(v0, r[static_cast<std::size_t>(i)] * r[static_cast<std::size_t>(i)]);
        peak[static_cast<std::size_t>(c)] = 2.0 * v0;
    }
    std::vector<double> q;
    std::vector<double> b;
    for (double decayMs : kDecayMs) {
        const double tau = decayMs * 1e-3 * sampleRate;
        double margin = 0.0;
        std::vector<std::vector<double>> shape(static_cast<std::size_t>(channels));
        bool ok = true;
        for (int c = 0; c < channels && ok; ++c) {
            const MusicModel& m = music[static_cast<std::size_t>(c)];
            const auto& r = resid[static_cast<std::size_t>(c)];
            const double inv = 1.0 / m.variance;
            const double v0 = std::max(peak[static_cast<std::size_t>(c)], m.variance);
            q.assign(static_cast<std::size_t>(length) * static_cast<std::size_t>(length), 0.0);
            b.assign(static_cast<std::size_t>(length), 0.0);
            double logPrior = 0.0;
            for (int j = 0; j < length; ++j) {
                const double v = v0 * std::exp(-2.0 * j / tau) + 1e-30;
                logPrior += std::log(v);
                for (int k = std::max(0, j - p); k <= std::min(length - 1, j + p); ++k)
                    q[static_cast<std::size_t>(j) * static_cast<std::size_t>(length) +
                      static_cast<std::size_t>(k)] =
                        m.ra[static_cast<std::size_t>(std::abs(j - k))] * inv;
                q[static_cast<std::size_t>(j) * static_cast<std::size_t>(length) +
                  static_cast<std::size_t>(j)] += 1.0 / v;
                double acc = 0.0;
                for (int i = j; i <= j + p && i < rows; ++i)
                    acc += m.a[static_cast<std::size_t>(i - j)] * r[static_cast<std::size_t>(i)];
                b[static_cast<std::size_t>(j)] = acc * inv;
            }
            const std::vector<double> rhs = b;
            const double logDet = solveBanded(q, length, p, b);
            if (std::isnan(logDet)) {
                ok = false;
                break;
            }
            double quad = 0.0;
            for (int j = 0; j < length; ++j)
                quad += rhs[static_cast<std::size_t>(j)] * b[static_cast<std::size_t>(j)];
            margin += 0.5 * (quad - logDet - logPrior);
            shape[static_cast<std::size_t>(c)] = b;
        }
        if (ok && margin > best.margin) {
            best.margin = margin;
            best.onset = onset;
            best.length = length;
            best.shape = std::move(shape);
        }
    }
    return best;
}

} // namespace

int64_t declickHop() {
    return kHop;
}

int64_t declickContext(int sampleRate) {
    // The windows of three hops either side, the longest burst and the music fit on both of
    // its sides, rounded up to whole hops.
    const int64_t need = 3 * kHop + kWindow + 2 * (sampleRate * 4 / 1000) + 2 * kFitSpan;
    return (need + kHop - 1) / kHop * kHop;
}

std::vector<FoundClick> removeClicks(Planar& sound, int64_t from, int64_t to, int sampleRate,
                                     CleanupStrength strength, bool repair) {
    std::vector<FoundClick> found;
    const int channels = sound.channels();
    const int64_t n = sound.frames;
    if (channels == 0 || n <= 0 || to <= from)
        return found;
    const Tuning tuning = tuningFor(strength);
    const Planar raw = sound;

    // The combined score of every sample.
    std::vector<double> score(static_cast<std::size_t>(n), 0.0);
    {
        std::vector<double> e;
        std::vector<double> hopMedian;
        const int64_t firstHop = sound.origin / kHop;
        for (int c = 0; c < channels; ++c) {
            detectionResidual(raw.channel[static_cast<std::size_t>(c)], sound.origin, n, e,
                              hopMedian);
            const std::size_t hops = hopMedian.size();
            for (std::size_t h = 0; h < hops; ++h) {
                const double prev = hopMedian[h > 0 ? h - 1 : h];
                const double next = hopMedian[h + 1 < hops ? h + 1 : h];
                const double scale =
                    std::max(1.4826 * median3(prev, hopMedian[h], next), kScaleFloor);
                const double inv = 1.0 / (scale * scale * channels);
                const int64_t h0 =
                    std::max<int64_t>((firstHop + static_cast<int64_t>(h)) * kHop, sound.origin) -
                    sound.origin;
                const int64_t h1 = std::min<int64_t>(
                    (firstHop + static_cast<int64_t>(h) + 1) * kHop - sound.origin, n);
                for (int64_t i = h0; i < h1; ++i)
                    score[static_cast<std::size_t>(i)] +=
                        e[static_cast<std::size_t>(i)] * e[static_cast<std::size_t>(i)] * inv;
            }
        }
    }

    // Bursts: runs of samples over the low score with gaps of at most kGapFrames, found the
    // same way whatever the stretch, and those among them that pass the candidate threshold.
    const int64_t longest = static_cast<int64_t>(sampleRate) * 3 / 1000 + kDetectOrder;
    const int64_t scanFrom = std::max<int64_t>(0, from - sound.origin - 4 * longest);
    const int64_t scanTo = std::min<int64_t>(n, to - sound.origin + 4 * longest);
    std::vector<Chain> chains;
    {
        int64_t lastAbove = std::numeric_limits<int64_t>::min() / 2;
        for (int64_t i = std::max<int64_t>(0, scanFrom - kGapFrames); i < scanFrom; ++i)
            if (score[static_cast<std::size_t>(i)] > kLowScore)
                lastAbove = i;
        bool open = lastAbove > std::numeric_limits<int64_t>::min() / 2;
        Chain cur;
        cur.whole = false;
        for (int64_t i = scanFrom; i < scanTo; ++i) {
            const double s = score[static_cast<std::size_t>(i)];
            if (s <= kLowScore)
                continue;
            if (!open || i - lastAbove > kGapFrames) {
                if (open)
                    chains.push_back(cur);
                cur = Chain{i, -1, i, true};
                open = true;
            }
            if (s > tuning.candidate && cur.onset < 0)
                cur.onset = i;
            cur.end = i;
            lastAbove = i;
        }
        if (open)
            chains.push_back(cur);
    }

    std::vector<std::size_t> candidates;
    for (std::size_t k = 0; k < chains.size(); ++k)
        if (chains[k].onset >= 0)
            candidates.push_back(k);

    const int minLength = std::max(4, sampleRate * 3 / 10000);
    const int maxLength = sampleRate * 7 / 2000;
    for (std::size_t ci = 0; ci < candidates.size(); ++ci) {
        const Chain& ch = chains[candidates[ci]];
        const int64_t globalOnset = sound.origin + ch.onset;
        if (globalOnset < from || globalOnset >= to)
            continue;
        if (!ch.whole || ch.end - ch.onset + 1 > longest)
            continue; // music or a scratch
        // The clean sound either side: up to the neighbouring candidates.
        const int64_t prevEnd = ci > 0 ? chains[candidates[ci - 1]].end + 1 : 0;
        const int64_t nextStart = ci + 1 < candidates.size() ? chains[candidates[ci + 1]].start : n;
        int best = -1;
        ClickFit fit;
        for (int shift = 0; shift <= 2; ++shift) {
            const int64_t onset = ch.onset - shift;
            const int length =
                static_cast<int>(std::clamp<int64_t>(ch.end - onset + 1, minLength, maxLength));
            const int64_t s1 = std::max<int64_t>({onset - kFitSpan, prevEnd, 0});
            const int64_t e1 = onset;
            const int64_t s2 = onset + length;
            const int64_t e2 = std::min<int64_t>({onset + length + kFitSpan, nextStart, n});
            if (onset - kMusicOrder < 0 || onset + length + kMusicOrder > n)
                continue;
            if ((e1 - s1) + std::max<int64_t>(0, e2 - s2) < 6 * kMusicOrder)
                continue;
            std::vector<MusicModel> music;
            for (int c = 0; c < channels; ++c)
                music.push_back(fitMusic(raw.channel[static_cast<std::size_t>(c)], s1, e1, s2, e2));
            ClickFit f = fitClick(raw, music, onset, length, sampleRate);
            if (f.margin > fit.margin) {
                fit = std::move(f);
                best = shift;
            }
            if (shift == 0 &&
                score[static_cast<std::size_t>(std::max<int64_t>(0, ch.onset - 1))] < 1.0 &&
                score[static_cast<std::size_t>(std::max<int64_t>(0, ch.onset - 2))] < 1.0)
                break; // nothing before the onset that could be the click's first sample
        }
        if (best < 0 || !(fit.margin > tuning.margin))
            continue;
        double peak = 0.0;
        for (int c = 0; c < channels; ++c)
            peak = std::max(peak, std::fabs(fit.shape[static_cast<std::size_t>(c)][0]));
        found.push_back({sound.origin + fit.onset, fit.length, peak});
        if (repair)
            for (int c = 0; c < channels; ++c) {
                auto& y = sound.channel[static_cast<std::size_t>(c)];
                const auto& s = fit.shape[static_cast<std::size_t>(c)];
                for (int i = 0; i < fit.length; ++i)
                    y[static_cast<std::size_t>(fit.onset + i)] -= s[static_cast<std::size_t>(i)];
            }
    }
    return found;
}

} // namespace wavelot::restore
