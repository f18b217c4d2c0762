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
constexpr int64_t kSubHop = 256;
constexpr int64_t kWindow = 2048;
constexpr int kDetectOrder = 14;
// The music model under a click, and the clean stretch it is fitted on either side.
constexpr int kMusicOrder = 24;
constexpr int64_t kFitSpan = 1024;
// The music model under a click the repair takes out: up to kRepairOrder, with at least
// kRepairSamplesPerOrder clean samples each side for every order, fitted on the stretches of at
// least kRepairShortest samples within kFitSpan of the click that hold no burst (a sample whose
// score passes kRepairBurst times the candidate threshold, and the longest click after it).
constexpr int kRepairOrder = 256;
constexpr int kRepairSamplesPerOrder = 4;
constexpr int64_t kRepairShortest = 64;
constexpr double kRepairBurst = 1.0;
// Samples below this residual scale count as this (about -100 dBFS): digital silence has no
// residual at all, and a stray least significant bit there is no click.
constexpr double kScaleFloor = 1e-5;
// Under the candidate thresholds a residual sample is part of the burst when its score passes
// kLowScore; a burst ends after kGapFrames quiet samples.
constexpr double kLowScore = 9.0;
constexpr int kGapFrames = 16;
// The stretch before an onset whose mean score raises the candidate threshold, and the mean
// under which it does not: the squares of the music's residual are far from steady, and the
// mean of a few dozen of them wanders that far over 1 by chance.
constexpr int64_t kContrastSpan = 48;
constexpr double kBusyLevel = 1.3;
constexpr double kAfterRise = 3.0;
// A burst is a sound starting when the residual energy of the kOnsetSpan frames after the
// longest click is over kOnsetRise times that of those before it, unless its first sample
// stands over kStandOut times the mean of those after it too (a click before a louder note).
constexpr int64_t kOnsetSpan = 256;
constexpr double kOnsetRise = 8.0;
constexpr double kStandOut = 6.0;
// A candidate under kFaintOnset times the threshold after which that energy falls under
// kDyingAway times what it was before is a busy sound's last stir as it dies away (a cymbal
// into a quieter bar), not a click: a click leaves the music as it was.
constexpr double kFaintOnset = 1.4;
constexpr double kDyingAway = 0.4;
// An onset's score also counts a tenth of what the kTailSpan samples after it stand over the
// music's own (a click's tail), as long as none of them is larger than the onset.
constexpr int64_t kTailSpan = 16;
constexpr double kTailWeight = 0.1;
// A candidate under kTailShare of the score of a click near it does not bound the music fitted
// around that click.
constexpr double kTailShare = 0.1;
// A burst with no sample over the candidate threshold is a candidate all the same where one
// passes kFaintCandidate times it and the burst holds at least kFaintSamples samples from it.
// Such a faint one is a click only where the click model explains it by kFaintMargin times the
// strength's margin, with a burst no larger than kFaintOversize times the strength's oversize
// (a faint burst fitted as a loud one is the music's); and it bounds no other candidate's
// music, since it may be the music's own. A first fit with one decay and tail (kProbeDecayMs,
// kProbeTail) must pass the strength's margin.
constexpr double kFaintCandidate = 0.64;
constexpr int64_t kFaintSamples = 2;
constexpr double kFaintMargin = 2.0;
constexpr double kFaintOversize = 0.02;
constexpr double kProbeDecayMs = 0.25;
constexpr double kProbeTail = 0.25;

// A fitted burst whose first sample squared stands over the strength's oversize times its
// onset's score is no click (where the music's residual is that loud, a click would stand out
// more); over kSteppedShare of that, it is none when the level of the 10 ms after it is over
// kStepRise times that of the 10 ms before. Light keeps the tightest limit.
constexpr double kSteppedShare = 0.25;
constexpr double kStepRise = 2.0;
// Whatever its size, a burst after which the level is kAttackRise times what it was before is
// a note starting out of a quiet passage, as long as the note has begun by kSoonMs after it
// (its level that soon kSoonRise times what it was before): a click a few milliseconds before
// a track starts is still a click.
constexpr double kAttackRise = 100.0;
constexpr int kSoonMs = 2;
constexpr double kSoonRise = 10.0;
// How much larger than the burst at a better-fitting earlier onset the one taken may be.
constexpr double kOvershoot = 1.5;
// How much more of the burst (a share of the margin) an earlier onset must explain for that.
constexpr double kEarlierGain = 0.05;
// The onsets tried before the first sample over the threshold: kNearShifts for every burst, up
// to kShifts for a faint one (its score under kFaintShare times the threshold), whose first
// sample may hide in the music.
constexpr int kShifts = 5;
constexpr int kNearShifts = 3;
constexpr double kFaintShare = 4.0;
// The longer burst a burst of the longest length is tried against, and how much more of it
// (a share of the margin) that must explain for the burst to be a sound starting.
constexpr int kLongerMs = 5;
constexpr double kLongerGain = 0.01;
// What a click's burst must explain for each sample it is longer (log-likelihood): a free
// sample explains half a unit of noise on average.
constexpr double kLengthCost = 0.5;

struct Tuning {
    double candidate;  // score (squared residual over its scale, channels averaged) of an onset
    double margin;     // log-likelihood margin of the click model over the music alone
    double firstShare; // how near the largest sample of the shape its first must be
    double oversize;   // see kSteppedShare
};

Tuning tuningFor(CleanupStrength strength) {
    switch (strength) {
    case CleanupStrength::Light:
        return {60.0, 40.0, 0.99, 4e-4};
    case CleanupStrength::Strong:
        return {20.0, 8.0, 0.8, 1e-3};
    case CleanupStrength::Normal:
    default:
        return {22.0, 16.0, 0.95, 1e-3};
    }
}

struct Chain {
    int64_t start = 0;       // first sample over kLowScore (local index)
    int64_t onset = -1;      // first sample over the candidate threshold (see faint), or -1
    int64_t end = 0;         // last sample over kLowScore
    bool whole = true;       // false when it began before the scanned stretch
    int64_t faintOnset = -1; // first sample over the faint threshold, -1 when none
    bool faint = false;      // no sample over the candidate threshold: the faint one is the onset
};

double median3(double a, double b, double c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

/// out[i] = in[i] + sum a[k] in[i - k] (k = 1 ... kDetectOrder) for i in [0, n) with the lags
/// added in the same order as one by one, eight vectors of samples at a time in registers.
/// Answers how many samples it did (the rest of n, less than eight vectors, is left).
template <class V>
[[gnu::always_inline]] inline int64_t residualBlocks(const double* in, double* out, int64_t n,
                                                     const double* a) {
    constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
    constexpr int kVectors = 8;
    constexpr int64_t kStep = kLanes * kVectors;
    int64_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        V acc[kVectors];
        for (int t = 0; t < kVectors; ++t) {
            V v;
            std::memcpy(&v, in + i + kLanes * t, sizeof v);
            acc[t] = v;
        }
        for (int k = 1; k <= kDetectOrder; ++k) {
            const double ak = a[k];
            for (int t = 0; t < kVectors; ++t) {
                V v;
                std::memcpy(&v, in + i + kLanes * t - k, sizeof v);
                acc[t] += ak * v;
            }
        }
        for (int t = 0; t < kVectors; ++t) {
            const V v = acc[t];
            std::memcpy(out + i + kLanes * t, &v, sizeof v);
        }
    }
    return i;
}

int64_t residualPlain(const double* in, double* out, int64_t n, const double* a) {
    return residualBlocks<Pair>(in, out, n, a);
}

#if WAVELOT_HAVE_WIDE
WAVELOT_WIDE_TARGET int64_t residualWide(const double* in, double* out, int64_t n,
                                         const double* a) {
    return residualBlocks<Quad>(in, out, n, a);
}
#endif

/// The detection residual of one channel, hop by hop on the timeline's grid.
void detectionResidual(const std::vector<double>& x, int64_t origin, int64_t n,
                       std::vector<double>& e) {
    e.assign(static_cast<std::size_t>(n), 0.0);
    const int64_t firstHop = origin / kHop;
    const int64_t lastHop = (origin + n - 1) / kHop;
    std::vector<double> r(kDetectOrder + 1);
    for (int64_t j = firstHop; j <= lastHop; ++j) {
        const int64_t w0 = std::max<int64_t>(j * kHop - kWindowLead, origin) - origin;
        const int64_t w1 = std::min<int64_t>(j * kHop - kWindowLead + kWindow, origin + n) - origin;
        std::fill(r.begin(), r.end(), 0.0);
        addWindowedAutocorrelation(x.data() + w0, static_cast<std::size_t>(w1 - w0), kDetectOrder,
                                   r);
        const std::vector<double> a = levinson(r, kDetectOrder);
        const int64_t h0 = std::max<int64_t>(j * kHop, origin) - origin;
        const int64_t h1 = std::min<int64_t>((j + 1) * kHop, origin + n) - origin;
        double* out = e.data();
        const double* in = x.data();
        // Before the first sample of the stretch there is nothing.
        int64_t i = h0;
        for (; i < std::min<int64_t>(h1, kDetectOrder); ++i) {
            double acc = in[i];
            for (int k = 1; k <= i; ++k)
                acc += a[static_cast<std::size_t>(k)] * in[i - k];
            out[i] = acc;
        }
#if WAVELOT_HAVE_WIDE
        if (wideLoops())
            i += residualWide(in + i, out + i, h1 - i, a.data());
        else
#endif
            i += residualPlain(in + i, out + i, h1 - i, a.data());
        for (; i < h1; ++i) {
            double acc = in[i];
            for (int k = 1; k <= kDetectOrder; ++k)
                acc += a[static_cast<std::size_t>(k)] * in[i - k];
            out[i] = acc;
        }
    }
}

/// The k-th smallest of v[0, n) (k < n), the value std::nth_element puts at v + k; v and the
/// two spare arrays of n values are overwritten. The partitions take no branch on the values:
/// around a median every comparison is a coin toss the processor would guess wrong half the
/// time.
double kthSmallest(double* v, double* spare1, double* spare2, std::size_t n, std::size_t k) {
    while (n > 4) {
        const double pivot = median3(v[0], v[n / 2], v[n - 1]);
        std::size_t below = 0, above = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = v[i];
            spare1[below] = x;
            spare2[above] = x;
            below += x < pivot ? 1 : 0;
            above += x > pivot ? 1 : 0;
        }
        // The pivot itself is in neither part, so each round leaves fewer values.
        if (k < below) {
            std::swap(v, spare1);
            n = below;
        } else if (k < n - above) {
            return pivot;
        } else {
            k -= n - above;
            std::swap(v, spare2);
            n = above;
        }
    }
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = i; j > 0 && v[j - 1] > v[j]; --j)
            std::swap(v[j - 1], v[j]);
    return v[k];
}

/// The median magnitude of `e` over each `span` frames of the timeline's grid.
std::vector<double> medians(const std::vector<double>& e, int64_t origin, int64_t span) {
    const int64_t n = static_cast<int64_t>(e.size());
    const int64_t first = origin / span;
    const int64_t last = (origin + n - 1) / span;
    std::vector<double> out(static_cast<std::size_t>(last - first + 1), 0.0);
    std::vector<double> mags;
    std::vector<double> spare1(static_cast<std::size_t>(span / 2 + 1));
    std::vector<double> spare2(spare1.size());
    for (int64_t j = first; j <= last; ++j) {
        const int64_t h0 = std::max<int64_t>(j * span, origin) - origin;
        const int64_t h1 = std::min<int64_t>((j + 1) * span, origin + n) - origin;
        // Every other sample: the median of half the stretch is as good a scale, in half
        // the time.
        mags.clear();
        for (int64_t i = h0; i < h1; i += 2)
            mags.push_back(std::fabs(e[static_cast<std::size_t>(i)]));
        if (mags.empty())
            continue;
        out[static_cast<std::size_t>(j - first)] =
            kthSmallest(mags.data(), spare1.data(), spare2.data(), mags.size(), mags.size() / 2);
    }
    return out;
}

struct ClickFit {
    double margin = -std::numeric_limits<double>::infinity();
    int64_t onset = 0;
    int length = 0;
    std::vector<std::vector<double>> shape; // per channel
    double tau = 0.0;                       // the decay of the prior spread taken (frames)
    double tail = 0.0;                      // and the size of its tail
};

struct MusicModel {
    std::vector<double> a;  // prediction-error filter
    std::vector<double> ra; // its autocorrelation, lags 0..order
    double variance = 0.0;  // of what it cannot predict
};

/// The longest residual burst a click leaves (3 ms and the detection filter's length): longer
/// ones are music or a scratch.
int64_t longestBurst(int sampleRate) {
    return static_cast<int64_t>(sampleRate) * 3 / 1000 + kDetectOrder;
}

/// The longest click taken out (3.5 ms).
int longestClick(int sampleRate) {
    return sampleRate * 7 / 2000;
}

/// How far past a stretch the bursts are scanned: as far as the music fitted around a click at
/// its edges reaches.
int64_t scanReach(int sampleRate) {
    return 4 * longestBurst(sampleRate) + kFitSpan + longestClick(sampleRate);
}

/// The largest first sample of a click's shape over its channels, and its largest sample.
std::pair<double, double> firstAndLargest(const std::vector<std::vector<double>>& shape) {
    double first = 0.0, largest = 0.0;
    for (const auto& v : shape) {
        first = std::max(first, std::fabs(v.empty() ? 0.0 : v[0]));
        for (double x : v)
            largest = std::max(largest, std::fabs(x));
    }
    return {first, largest};
}

/// A stretch of sound [first, end).
struct Stretch {
    int64_t first = 0;
    int64_t end = 0;
};

/// The music model of one channel of order `order` fitted on the clean stretches given (their
/// autocorrelations added in turn); its variance from what it misses inside them.
MusicModel fitMusic(const std::vector<double>& x, const std::vector<Stretch>& clean, int order) {
    MusicModel m;
    std::vector<double> r(static_cast<std::size_t>(order) + 1, 0.0);
    for (const Stretch& s : clean)
        if (s.end > s.first)
            addWindowedAutocorrelation(x.data() + s.first,
                                       static_cast<std::size_t>(s.end - s.first), order, r);
    m.a = levinson(r, order);
    m.ra.assign(static_cast<std::size_t>(order) + 1, 0.0);
    for (int lag = 0; lag <= order; ++lag)
        for (int t = 0; t + lag <= order; ++t)
            m.ra[static_cast<std::size_t>(lag)] +=
                m.a[static_cast<std::size_t>(t)] * m.a[static_cast<std::size_t>(t + lag)];
    std::vector<double> mags;
    for (const Stretch& s : clean) {
        if (s.end - s.first <= order)
            continue;
        const std::size_t at = mags.size();
        mags.resize(at + static_cast<std::size_t>(s.end - s.first - order));
        predictionError(x.data() + s.first + order,
                        static_cast<std::size_t>(s.end - s.first - order), m.a, mags.data() + at);
        for (std::size_t i = at; i < mags.size(); ++i)
            mags[i] = std::fabs(mags[i]);
    }
    double sigma = kScaleFloor;
    if (!mags.empty()) {
        auto mid = mags.begin() + static_cast<std::ptrdiff_t>(mags.size() / 2);
        std::nth_element(mags.begin(), mid, mags.end());
        sigma = std::max(1.4826 * *mid, kScaleFloor);
    }
    m.variance = sigma * sigma;
    return m;
}

/// The music model of one channel fitted on the clean stretches [s1, e1) and [s2, e2).
MusicModel fitMusic(const std::vector<double>& x, int64_t s1, int64_t e1, int64_t s2, int64_t e2) {
    return fitMusic(x, {{s1, e1}, {s2, e2}}, kMusicOrder);
}

/// The sum of the logarithms of `v`. The same few prior spreads come back for every onset and
/// candidate tried, so the last ones are kept (per thread) with their sums.
double sumOfLogs(const std::vector<double>& v) {
    struct Kept {
        std::vector<double> values;
        double sum = 0.0;
    };
    constexpr std::size_t kKept = 16;
    thread_local std::array<Kept, kKept> kept;
    thread_local std::size_t next = 0;
    for (const Kept& k : kept)
        if (k.values == v)
            return k.sum;
    double sum = 0.0;
    for (double x : v)
        sum += std::log(x);
    kept[next] = {v, sum};
    next = (next + 1) % kKept;
    return sum;
}

/// One model of the click but for its prior: the click as `gains` times one shape in the
/// channels `which`, under their music models, and the right side of its equations: the same
/// for every prior spread tried on the burst. Every unknown sample has all the residuals it
/// reaches within the fit, so the matrix is Toeplitz: entry (j, k) is the sum over the channels
/// of ra[|j - k|] times the squared gain over the variance, kept once as `lags`.
struct ClickSystem {
    int length = 0;
    int band = 0;
    std::vector<double> lags;
    std::vector<double> rhs;
};

ClickSystem clickSystem(const std::vector<MusicModel>& music,
                        const std::vector<std::vector<double>>& resid,
                        const std::vector<int>& which, const std::vector<double>& gains,
                        int length) {
    ClickSystem s;
    const int p = static_cast<int>(music[0].a.size()) - 1;
    const int rows = length + p;
    s.length = length;
    s.band = p;
    s.lags.assign(static_cast<std::size_t>(p) + 1, 0.0);
    s.rhs.assign(static_cast<std::size_t>(length), 0.0);
    for (std::size_t w = 0; w < which.size(); ++w) {
        const MusicModel& m = music[static_cast<std::size_t>(which[w])];
        const auto& r = resid[static_cast<std::size_t>(which[w])];
        const double gg = gains[w] * gains[w] / m.variance;
        const double gr = gains[w] / m.variance;
        for (int t = 0; t <= p; ++t)
            s.lags[static_cast<std::size_t>(t)] += m.ra[static_cast<std::size_t>(t)] * gg;
        for (int j = 0; j < length; ++j) {
            double acc = 0.0;
            for (int i = j; i <= j + p && i < rows; ++i)
                acc += m.a[static_cast<std::size_t>(i - j)] * r[static_cast<std::size_t>(i)];
            s.rhs[static_cast<std::size_t>(j)] += acc * gr;
        }
    }
    return s;
}

/// The most likely shape `x` of the click under `system` with the prior spread `spread`, and
/// the log-likelihood margin of that model over the music alone. Answers false when the system
/// cannot be solved.
bool solveClick(const ClickSystem& system, const std::vector<double>& spread, double& margin,
                std::vector<double>& x) {
    const int length = system.length;
    const int p = system.band;
    const std::size_t ls = static_cast<std::size_t>(length);
    // The full matrix the banded solver works in, kept per thread; every entry it reads (the
    // lower band) is written below.
    thread_local std::vector<double> q;
    if (q.size() < ls * ls)
        q.resize(ls * ls);
    for (int j = 0; j < length; ++j) {
        const int k0 = std::max(0, j - p);
        double* row = q.data() + static_cast<std::size_t>(j) * ls;
        for (int k = k0; k <= j; ++k)
            row[k] = system.lags[static_cast<std::size_t>(j - k)];
        row[j] += 1.0 / spread[static_cast<std::size_t>(j)];
    }
    x = system.rhs;
    const double logDet = solveBanded(q, length, p, x);
    if (std::isnan(logDet))
        return false;
    double quad = 0.0;
    for (std::size_t j = 0; j < ls; ++j)
        quad += system.rhs[j] * x[j];
    margin = 0.5 * (quad - logDet - sumOfLogs(spread));
    return true;
}

/// The joint model under `system` (gains `gains` times one shape): its margin and the shape in
/// each channel.
bool solveJoint(const ClickSystem& system, const std::vector<double>& gains,
                const std::vector<double>& spread, double& margin,
                std::vector<std::vector<double>>& shape) {
    std::vector<double> x;
    if (!solveClick(system, spread, margin, x))
        return false;
    shape.assign(gains.size(), x);
    for (std::size_t c = 0; c < gains.size(); ++c)
        for (double& v : shape[c])
            v *= gains[c];
    return true;
}

/// A shape of its own in each channel, each free in its size: the margins summed.
bool solveOwn(const std::vector<MusicModel>& music, const std::vector<std::vector<double>>& resid,
              const std::vector<double>& spread, double& margin,
              std::vector<std::vector<double>>& shape) {
    const int length = static_cast<int>(spread.size());
    shape.assign(music.size(), {});
    margin = 0.0;
    for (std::size_t c = 0; c < music.size(); ++c) {
        double part = 0.0;
        if (!solveClick(clickSystem(music, resid, {static_cast<int>(c)}, {1.0}, length), spread,
                        part, shape[c]))
            return false;
        margin += part;
    }
    return true;
}

/// The click at `onset`, `length` frames long: the most likely decaying burst under the music
/// models and its log-likelihood margin over the music alone. The burst is one shape with a
/// size per channel (the sizes first from the residuals at the onset, then from the shape), its
/// first sample free and the rest with a spread that decays from the first; the best of a few
/// decays and tail sizes. A shape of its own per channel is taken instead where it explains the
/// burst better by more than its extra freedom.
ClickFit fitClick(const Planar& raw, const std::vector<MusicModel>& music, int64_t onset,
                  int length, int sampleRate, const ClickFit* prior = nullptr) {
    static constexpr std::array<double, 4> kDecayMs = {0.1, 0.25, 0.6, 1.5};
    static constexpr std::array<double, 3> kTail = {0.05, 0.25, 1.0};
    std::vector<double> decays, tails;
    if (prior) {
        decays.push_back(prior->tau);
        tails.push_back(prior->tail);
    } else {
        for (double d : kDecayMs)
            decays.push_back(d * 1e-3 * sampleRate);
        tails.assign(kTail.begin(), kTail.end());
    }
    const int p = static_cast<int>(music[0].a.size()) - 1;
    const int rows = length + p;
    const int channels = raw.channels();
    ClickFit best;
    std::vector<std::vector<double>> resid(static_cast<std::size_t>(channels));
    std::vector<double> gain(static_cast<std::size_t>(channels));
    double gainSize = 0.0;
    for (int c = 0; c < channels; ++c) {
        const std::vector<double>& x = raw.channel[static_cast<std::size_t>(c)];
        const std::vector<double>& a = music[static_cast<std::size_t>(c)].a;
        auto& r = resid[static_cast<std::size_t>(c)];
        r.assign(static_cast<std::size_t>(rows), 0.0);
        predictionError(x.data() + onset,
                        static_cast<std::size_t>(std::clamp<int64_t>(raw.frames - onset, 0, rows)),
                        a, r.data());
        gain[static_cast<std::size_t>(c)] = r[0];
        gainSize = std::max(gainSize, std::fabs(r[0]));
    }
    if (!(gainSize > 0.0))
        return best;
    std::vector<double> spread(static_cast<std::size_t>(length));
    std::vector<std::vector<double>> shape;
    double bestTau = 0.0, bestTail = 0.0;
    auto makeSpread = [&](double tau, double tail, double first) {
        spread[0] = first;
        for (int j = 1; j < length; ++j)
            spread[static_cast<std::size_t>(j)] = first * tail * std::exp(-2.0 * j / tau) + 1e-30;
    };
    std::vector<int> all(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        all[static_cast<std::size_t>(c)] = c;
    const ClickSystem joint = clickSystem(music, resid, all, gain, length);
    for (double tau : decays)
        for (double tail : tails) {
            makeSpread(tau, tail, 4.0);
            double margin = 0.0;
            if (!solveJoint(joint, gain, spread, margin, shape))
                continue;
            if (margin > best.margin) {
                best.margin = margin;
                best.shape = shape;
                bestTau = tau;
                bestTail = tail;
            }
        }
    if (best.shape.empty())
        return best;
    // The sizes again from the shape found, and the shape once more with them.
    {
        const std::vector<double>& s0 = best.shape[0];
        const double g0 = gain[0];
        std::vector<double> unit(s0.size());
        for (std::size_t j = 0; j < s0.size(); ++j)
            unit[j] = g0 != 0.0 ? s0[j] / g0 : 0.0;
        std::vector<double> conv(static_cast<std::size_t>(rows), 0.0);
        for (int c = 0; c < channels; ++c) {
            const auto& a = music[static_cast<std::size_t>(c)].a;
            const auto& r = resid[static_cast<std::size_t>(c)];
            std::fill(conv.begin(), conv.end(), 0.0);
            for (int j = 0; j < length; ++j)
                for (int k = 0; k <= p; ++k)
                    conv[static_cast<std::size_t>(j + k)] +=
                        a[static_cast<std::size_t>(k)] * unit[static_cast<std::size_t>(j)];
            double num = 0.0, den = 0.0;
            for (int i = 0; i < rows; ++i) {
                num += conv[static_cast<std::size_t>(i)] * r[static_cast<std::size_t>(i)];
                den += conv[static_cast<std::size_t>(i)] * conv[static_cast<std::size_t>(i)];
            }
            if (den > 0.0 && g0 != 0.0)
                gain[static_cast<std::size_t>(c)] = num / den;
        }
        makeSpread(bestTau, bestTail, 4.0);
        double margin = 0.0;
        if (solveJoint(clickSystem(music, resid, all, gain, length), gain, spread, margin, shape) &&
            margin > best.margin) {
            best.margin = margin;
            best.shape = shape;
        }
    }
    // A shape of its own in each channel, each free in its size.
    {
        double first = 0.0;
        for (int c = 0; c < channels; ++c)
            first = std::max(first, 4.0 * resid[static_cast<std::size_t>(c)][0] *
                                        resid[static_cast<std::size_t>(c)][0]);
        makeSpread(bestTau, bestTail, first);
        double margin = 0.0;
        if (channels > 1 && solveOwn(music, resid, spread, margin, shape) && margin > best.margin) {
            best.margin = margin;
            best.shape = shape;
        }
    }
    best.onset = onset;
    best.length = length;
    best.tau = bestTau;
    best.tail = bestTail;
    return best;
}

} // namespace

int64_t declickHop() {
    return kHop;
}

int64_t declickContext(int sampleRate) {
    // The windows of three hops either side, the longest burst and the music fit on both of
    // its sides; and at least the scan's reach past the stretch with the windows its scores
    // need; rounded up to whole hops.
    const int64_t need = std::max(3 * kHop + kWindow + 2 * (sampleRate * 4 / 1000) + 2 * kFitSpan,
                                  scanReach(sampleRate) + 3 * kHop + kWindow);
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
    // Every click is fitted on the sound as it came; the repairs go in at the end.
    const Planar& raw = sound;
    std::vector<ClickFit> repairs;

    // The combined score of every sample.
    // Scratch kept per thread: fresh pages for every block cost as much as the detection.
    thread_local std::vector<double> score;
    thread_local std::vector<double> energy;
    thread_local std::vector<double> e;
    score.assign(static_cast<std::size_t>(n), 0.0);
    energy.assign(static_cast<std::size_t>(n), 0.0);
    {
        std::vector<double> hopMedian;
        std::vector<double> subMedian;
        const int64_t firstHop = sound.origin / kHop;
        for (int c = 0; c < channels; ++c) {
            detectionResidual(raw.channel[static_cast<std::size_t>(c)], sound.origin, n, e);
            subMedian = medians(e, sound.origin, kSubHop);
            // A hop's median: the middle of its quarters' medians.
            constexpr std::size_t kQuarters = static_cast<std::size_t>(kHop / kSubHop);
            hopMedian.assign((subMedian.size() + kQuarters - 1) / kQuarters, 0.0);
            for (std::size_t h = 0; h < hopMedian.size(); ++h) {
                std::array<double, kQuarters> q{};
                std::size_t used = 0;
                for (std::size_t k = h * kQuarters;
                     k < std::min(subMedian.size(), (h + 1) * kQuarters); ++k)
                    q[used++] = subMedian[k];
                for (std::size_t i = 1; i < used; ++i) // four values at most: insertion
                    for (std::size_t j = i; j > 0 && q[j - 1] > q[j]; --j)
                        std::swap(q[j - 1], q[j]);
                hopMedian[h] = used % 2 ? q[used / 2] : 0.5 * (q[used / 2 - 1] + q[used / 2]);
            }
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
                // Quarter hop by quarter hop: the local scale is the running median over a
                // quarter either side, where the sound is busier than the hop as a whole (a
                // cymbal's start).
                for (int64_t q0 = h0; q0 < h1;) {
                    const std::size_t q = static_cast<std::size_t>((sound.origin + q0) / kSubHop -
                                                                   sound.origin / kSubHop);
                    const int64_t q1 = std::min<int64_t>(
                        h1, (sound.origin / kSubHop + static_cast<int64_t>(q) + 1) * kSubHop -
                                sound.origin);
                    const double lprev = subMedian[q > 0 ? q - 1 : q];
                    const double lnext = subMedian[q + 1 < subMedian.size() ? q + 1 : q];
                    const double local = 1.4826 * median3(lprev, subMedian[q], lnext);
                    double* en = energy.data();
                    double* sc = score.data();
                    const double* ev = e.data();
                    if (local > scale) {
                        const double d = local * local * channels;
                        for (int64_t i = q0; i < q1; ++i) {
                            const double ee = ev[i] * ev[i];
                            en[i] += ee;
                            sc[i] += ee / d;
                        }
                    } else {
                        for (int64_t i = q0; i < q1; ++i) {
                            const double ee = ev[i] * ev[i];
                            en[i] += ee;
                            sc[i] += ee * inv;
                        }
                    }
                    q0 = q1;
                }
            }
        }
    }

    // Bursts: runs of samples over the low score with gaps of at most kGapFrames, found the
    // same way whatever the stretch, and those among them that pass the candidate threshold.
    // The scan reaches as far either side as the music fitted around a click at the stretch's
    // edges does, since the candidates there bound that fit.
    const int64_t longest = longestBurst(sampleRate);
    const int64_t reach = scanReach(sampleRate);
    const int64_t scanFrom = std::max<int64_t>(0, from - sound.origin - reach);
    const int64_t scanTo = std::min<int64_t>(n, to - sound.origin + reach);
    // A click's first sample is its largest and its tail follows: the onset's score gathers
    // the tail's excess over the music's own, so a faint click with a long tail counts.
    auto onsetScore = [&](int64_t i) {
        const double s0 = score[static_cast<std::size_t>(i)];
        double tail = 0.0;
        for (int64_t j = i + 1; j < std::min<int64_t>(n, i + 1 + kTailSpan); ++j) {
            const double sj = score[static_cast<std::size_t>(j)];
            if (sj > s0)
                return s0;
            tail += std::max(0.0, sj - 1.0);
        }
        return s0 + kTailWeight * tail;
    };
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
                cur = Chain{.start = i, .onset = -1, .end = i, .whole = true};
                open = true;
            }
            if (cur.onset < 0 || cur.faintOnset < 0) {
                const double os = onsetScore(i);
                if (cur.onset < 0 && os > tuning.candidate)
                    cur.onset = i;
                if (cur.faintOnset < 0 && os > kFaintCandidate * tuning.candidate)
                    cur.faintOnset = i;
            }
            cur.end = i;
            lastAbove = i;
        }
        if (open)
            chains.push_back(cur);
    }

    std::vector<std::size_t> candidates;
    for (std::size_t k = 0; k < chains.size(); ++k) {
        Chain& c = chains[k];
        if (c.onset < 0 && c.faintOnset >= 0 && c.end - c.faintOnset + 1 >= kFaintSamples) {
            c.onset = c.faintOnset;
            c.faint = true;
        }
        if (c.onset >= 0)
            candidates.push_back(k);
    }

    const int minLength = std::max(4, sampleRate * 3 / 10000);
    const int maxLength = longestClick(sampleRate);
    // The lengths tried for a burst found: from the shortest up in steps of half a millisecond.
    const int lengthStep = std::max(1, sampleRate / 2000);
    for (std::size_t ci = 0; ci < candidates.size(); ++ci) {
        const Chain& ch = chains[candidates[ci]];
        // A faint burst is judged against its own threshold.
        const double threshold = (ch.faint ? kFaintCandidate : 1.0) * tuning.candidate;
        const int64_t globalOnset = sound.origin + ch.onset;
        if (globalOnset < from || globalOnset >= to)
            continue;
        if (!ch.whole || ch.end - ch.onset + 1 > longest)
            continue; // music or a scratch
        // A click stands out of what comes just before it; in a busy sound (a cymbal's
        // first milliseconds) the samples before are as wild, and the onset must stand
        // that much further out.
        {
            double before = 0.0;
            int used = 0;
            for (int64_t i = std::max<int64_t>(0, ch.onset - kContrastSpan); i < ch.onset;
                 ++i, ++used)
                before += score[static_cast<std::size_t>(i)];
            const double level = used > 0 ? before / used : 0.0;
            if (onsetScore(ch.onset) < threshold * std::max(1.0, level / kBusyLevel))
                continue;
            // And the sound after it is as before: a burst after which the residual stays up
            // is a sound starting. A click that stands far over the threshold leaves a faint
            // end of its tail over the music after its burst has ended: the rise it is allowed
            // grows with it.
            double after = 0.0;
            int counted = 0;
            for (int64_t i = ch.end + 1; i < std::min(n, ch.end + 1 + kContrastSpan);
                 ++i, ++counted)
                after += score[static_cast<std::size_t>(i)];
            const double over = score[static_cast<std::size_t>(ch.onset)] / threshold;
            const double allowed =
                kAfterRise * std::max(1.0, level) * std::max(1.0, std::log10(std::max(over, 1.0)));
            if (counted > 0 && after / counted > allowed)
                continue;
        }
        // A click leaves the music as it was: when what the prediction misses after the
        // longest click is well up on what it missed before, a sound has started (a cymbal).
        {
            double before = 0.0, after = 0.0;
            for (int64_t i = std::max<int64_t>(0, ch.onset - kOnsetSpan); i < ch.onset - 1; ++i)
                before += energy[static_cast<std::size_t>(i)];
            const int64_t a0 = ch.onset + maxLength + kDetectOrder;
            for (int64_t i = a0; i < std::min(n, a0 + kOnsetSpan); ++i)
                after += energy[static_cast<std::size_t>(i)];
            // A click that stands tens of times over the threshold is no sound's start even
            // where the music swells just after it: the rise it is allowed grows with it.
            const double over = score[static_cast<std::size_t>(ch.onset)] / threshold;
            const double allowed = kOnsetRise * std::max(1.0, std::log10(std::max(over, 1.0)));
            const double first = energy[static_cast<std::size_t>(ch.onset)];
            if (after > allowed * before && !(first * kOnsetSpan > kStandOut * after))
                continue;
            // And when it is well down on it, a busy sound has died away.
            if (after < kDyingAway * before &&
                score[static_cast<std::size_t>(ch.onset)] < kFaintOnset * threshold)
                continue;
        }
        // The clean sound either side: up to the neighbouring candidates. One that stands far
        // lower than this onset within the music fitted around the click does not bound it: it
        // is the click's own tail broken off by a few quiet samples, or a faint stir of the
        // music that would leave a loud click too little sound to be told from it.
        auto weakNeighbour = [&](std::size_t k) {
            return chains[candidates[k]].faint ||
                   score[static_cast<std::size_t>(chains[candidates[k]].onset)] <
                       kTailShare * score[static_cast<std::size_t>(ch.onset)];
        };
        std::size_t prev = ci;
        while (prev > 0 && chains[candidates[prev - 1]].end >= ch.onset - kFitSpan &&
               weakNeighbour(prev - 1))
            --prev;
        const int64_t prevEnd = prev > 0 ? chains[candidates[prev - 1]].end + 1 : 0;
        std::size_t next = ci + 1;
        while (next < candidates.size() &&
               chains[candidates[next]].start < ch.onset + maxLength + kFitSpan &&
               weakNeighbour(next))
            ++next;
        const int64_t nextStart = next < candidates.size() ? chains[candidates[next]].start : n;
        int best = -1;
        ClickFit fit;
        std::vector<MusicModel> fitMusicModels;
        double peak = 0.0;
        // The margins of the onsets whose shape was refused.
        std::array<double, kShifts + 1> refusedMargin;
        refusedMargin.fill(-std::numeric_limits<double>::infinity());
        std::array<double, kShifts + 1> refusedLargest{};
        // The first sample over the threshold may be the click's second or third: the
        // onset is where the click model fits best; for a faint click, whose first sample
        // may hide in the music, a few samples further back.
        for (int shift = 0; shift <= kShifts; ++shift) {
            const int64_t onset = ch.onset - shift;
            if (shift > kNearShifts &&
                score[static_cast<std::size_t>(ch.onset)] > kFaintShare * threshold)
                break;
            const int length =
                static_cast<int>(std::clamp<int64_t>(maxLength, minLength, maxLength));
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
            // Most faint bursts are the music's: one quick fit with a single decay tells them
            // before the onsets and decays are all tried.
            if (ch.faint && shift == 0) {
                ClickFit probe;
                probe.tau = kProbeDecayMs * 1e-3 * sampleRate;
                probe.tail = kProbeTail;
                if (!(fitClick(raw, music, onset, length, sampleRate, &probe).margin >
                      tuning.margin))
                    break;
            }
            ClickFit f = fitClick(raw, music, onset, length, sampleRate);
            if (f.shape.empty())
                continue;
            // A click's first sample is its largest: a shape that peaks later is the music's
            // own, or the onset is not this one.
            const auto [first, largest] = firstAndLargest(f.shape);
            if (!(first >= tuning.firstShare * largest)) {
                refusedMargin[static_cast<std::size_t>(shift)] = f.margin;
                refusedLargest[static_cast<std::size_t>(shift)] = largest;
                continue;
            }
            if (f.margin > fit.margin) {
                fit = std::move(f);
                best = shift;
                peak = first;
                fitMusicModels = std::move(music);
            }
        }
        if (best < 0 || !(fit.margin > (ch.faint ? kFaintMargin : 1.0) * tuning.margin))
            continue;
        // An earlier onset that explains the burst clearly better (by kEarlierGain of the
        // margin: one more free sample always explains a little more) but whose shape was
        // refused, with a burst well under the one taken: the click starts before, and the
        // larger shape one sample late leaves the click's first samples in and cuts into the
        // music. The sound stays as it was.
        {
            bool earlier = false;
            for (int shift = best + 1; shift <= kShifts; ++shift)
                earlier = earlier ||
                          (refusedMargin[static_cast<std::size_t>(shift)] >
                               fit.margin * (1.0 + kEarlierGain) &&
                           peak > kOvershoot * refusedLargest[static_cast<std::size_t>(shift)]);
            if (earlier)
                continue;
        }
        // A burst far larger than its onset's score supports is the music's own (a note's
        // attack fitted as a click), the more so where the level steps up after it and stays.
        {
            const double size =
                peak * peak / std::max(score[static_cast<std::size_t>(ch.onset)], 1.0);
            if (size > tuning.oversize * (ch.faint ? kFaintOversize : 1.0))
                continue;
            {
                double before = 0.0, after = 0.0, soon = 0.0;
                const int64_t span = sampleRate / 100;
                const int64_t soonSpan = static_cast<int64_t>(sampleRate) * kSoonMs / 1000;
                for (int c = 0; c < channels; ++c) {
                    const auto& x = raw.channel[static_cast<std::size_t>(c)];
                    for (int64_t i = std::max<int64_t>(0, fit.onset - span); i < fit.onset; ++i)
                        before += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
                    const int64_t a0 = fit.onset + fit.length;
                    for (int64_t i = a0; i < std::min<int64_t>(n, a0 + span); ++i) {
                        const double e2 =
                            x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
                        after += e2;
                        soon += i < a0 + soonSpan ? e2 : 0.0;
                    }
                }
                if (size > tuning.oversize * kSteppedShare) {
                    if (after > kStepRise * before)
                        continue;
                } else if (after > kAttackRise * before &&
                           soon * span > kSoonRise * soonSpan * before) {
                    continue;
                }
            }
        }
        // The click's own length: the shorter bursts under the same music. Each sample more
        // of a free burst explains some of the music's own noise (half a unit of
        // log-likelihood on average), so a longer burst is taken only where it gains more
        // than kLengthCost a sample: the music just after a short click is kept as it came.
        {
            const ClickFit whole = fit;
            auto worth = [](const ClickFit& f) { return f.margin - kLengthCost * f.length; };
            bool shorterExplainsMore = false;
            for (int length = minLength; length < whole.length; length += lengthStep) {
                ClickFit f = fitClick(raw, fitMusicModels, whole.onset, length, sampleRate, &whole);
                if (f.shape.empty())
                    continue;
                shorterExplainsMore = shorterExplainsMore || f.margin > whole.margin;
                if (worth(f) > worth(fit))
                    fit = std::move(f);
            }
            // A burst that no shorter one explains as well may go on past the longest length:
            // when a longer one explains it better still (by kLongerGain of its margin; a
            // click that has died away gains next to nothing), it is a sound starting, not a
            // click.
            if (!shorterExplainsMore) {
                const int longer = sampleRate * kLongerMs / 1000;
                if (whole.onset + longer + kMusicOrder <= n) {
                    const ClickFit f =
                        fitClick(raw, fitMusicModels, whole.onset, longer, sampleRate, &whole);
                    if (!f.shape.empty() && f.margin > whole.margin * (1.0 + kLongerGain))
                        continue;
                }
            }
        }
        found.push_back({sound.origin + fit.onset, fit.length, peak, fit.margin,
                         score[static_cast<std::size_t>(ch.onset)]});
        if (repair)
            repairs.push_back(std::move(fit));
    }
    // The music under a click the repair takes out: the model that told the click from the
    // music is too short to carry a chord (every harmonic of every note takes two of its
    // orders) and what it cannot predict of the music goes out with the click. The repair's
    // model is as long as the clean sound around the click bears (kRepairOrder at most); the
    // click keeps the onset, length, decay and tail the detection found.
    for (ClickFit& fit : repairs) {
        // The clean sound around the click: kFitSpan either side of the longest click at its
        // onset, less every burst in it (kRepairBurst times the candidate threshold, and the
        // longest click after it).
        const int64_t from0 = std::max<int64_t>(0, fit.onset - kFitSpan);
        const int64_t to0 = std::min<int64_t>(n, fit.onset + maxLength + kFitSpan);
        std::vector<Stretch> clean;
        int64_t total = 0;
        {
            const double burst = kRepairBurst * tuning.candidate;
            int64_t start = from0;
            auto close = [&](int64_t end) {
                if (end - start >= kRepairShortest) {
                    clean.push_back({start, end});
                    total += end - start;
                }
            };
            for (int64_t i = from0; i < to0;) {
                const bool own = i >= fit.onset && i < fit.onset + maxLength;
                if (own || score[static_cast<std::size_t>(i)] > burst) {
                    close(i);
                    i = own ? fit.onset + maxLength : i + maxLength + kDetectOrder;
                    start = i;
                } else {
                    ++i;
                }
            }
            close(to0);
        }
        const int order =
            static_cast<int>(std::min<int64_t>(kRepairOrder, total / (2 * kRepairSamplesPerOrder)));
        if (order > kMusicOrder && fit.onset - order >= 0) {
            std::vector<MusicModel> music;
            for (int c = 0; c < channels; ++c)
                music.push_back(fitMusic(raw.channel[static_cast<std::size_t>(c)], clean, order));
            ClickFit f = fitClick(raw, music, fit.onset, fit.length, sampleRate, &fit);
            // A click's first sample is its largest: where the shape under the longer model
            // is no click's, the burst is taken out as it was found.
            const auto [first, largest] = firstAndLargest(f.shape);
            if (!f.shape.empty() && first >= tuning.firstShare * largest)
                fit.shape = std::move(f.shape);
        }
    }
    for (const ClickFit& fit : repairs)
        for (int c = 0; c < channels; ++c) {
            auto& y = sound.channel[static_cast<std::size_t>(c)];
            const auto& s = fit.shape[static_cast<std::size_t>(c)];
            for (int i = 0; i < fit.length; ++i)
                y[static_cast<std::size_t>(fit.onset + i)] -= s[static_cast<std::size_t>(i)];
        }
    return found;
}

} // namespace wavelot::restore
