#include "Dehiss.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

namespace wavelot::restore {

namespace {

// Frames and bins either side a bin's power is smoothed over.
constexpr int kSmoothFrames = 3;
constexpr int kSmoothBins = 2;
// How far over the hiss's own power a bin's power must stand before it is let through: above 1
// the random swells of the hiss stay down (no "musical noise"); at 2 or less a bin that holds
// music never ends up further from it than the hiss alone was.
constexpr double kOverSubtraction = 2.0;
constexpr double kFloorMarginDb = 0.5;

struct FftPlans {
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;
};

/// The plans of one size, made once: FFTW's planner is not thread-safe, its execution on new
/// arrays of the same alignment is.
const FftPlans& plansFor(int n) {
    // Kept until the program ends, then given back to FFTW.
    struct PlanTable {
        std::map<int, FftPlans> plans;
        ~PlanTable() {
            for (auto& [size, p] : plans) {
                fftw_destroy_plan(p.forward);
                fftw_destroy_plan(p.inverse);
            }
        }
    };
    static std::mutex lock;
    static PlanTable table;
    auto& plans = table.plans;
    std::lock_guard<std::mutex> guard(lock);
    auto it = plans.find(n);
    if (it != plans.end())
        return it->second;
    double* in = fftw_alloc_real(static_cast<std::size_t>(n));
    fftw_complex* out = fftw_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    FftPlans p;
    p.forward = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    p.inverse = fftw_plan_dft_c2r_1d(n, out, in, FFTW_ESTIMATE);
    fftw_free(in);
    fftw_free(out);
    return plans.emplace(n, p).first->second;
}

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};
using RealBuffer = std::unique_ptr<double, FftwFree>;
using ComplexBuffer = std::unique_ptr<fftw_complex, FftwFree>;

std::vector<double> sqrtHann(int n) {
    std::vector<double> w(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        w[static_cast<std::size_t>(i)] =
            std::sqrt(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n));
    return w;
}

int64_t floorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

int hissFftSize(int sampleRate) {
    if (sampleRate <= 24000)
        return 1024;
    if (sampleRate <= 64000)
        return 2048;
    return 4096;
}

int64_t hissContext(int sampleRate) {
    const int n = hissFftSize(sampleRate);
    return n + (kSmoothFrames + 1) * (n / 4);
}

NoiseProfile learnNoise(const Planar& stretch, int sampleRate) {
    NoiseProfile profile;
    const int n = hissFftSize(sampleRate);
    const int hop = n / 4;
    const int bins = n / 2 + 1;
    const int64_t m0 = floorDiv(stretch.origin + hop - 1, hop);
    const int64_t m1 = floorDiv(stretch.origin + stretch.frames - n, hop);
    if (m1 < m0)
        return profile;
    const FftPlans& plans = plansFor(n);
    const std::vector<double> w = sqrtHann(n);
    RealBuffer in(fftw_alloc_real(static_cast<std::size_t>(n)));
    ComplexBuffer out(fftw_alloc_complex(static_cast<std::size_t>(bins)));
    profile.fftSize = n;
    for (const auto& x : stretch.channel) {
        std::vector<std::vector<double>> perBin(static_cast<std::size_t>(bins));
        for (int64_t m = m0; m <= m1; ++m) {
            const int64_t start = m * hop - stretch.origin;
            for (int i = 0; i < n; ++i)
                in.get()[i] =
                    x[static_cast<std::size_t>(start + i)] * w[static_cast<std::size_t>(i)];
            fftw_execute_dft_r2c(plans.forward, in.get(), out.get());
            for (int k = 0; k < bins; ++k)
                perBin[static_cast<std::size_t>(k)].push_back(out.get()[k][0] * out.get()[k][0] +
                                                              out.get()[k][1] * out.get()[k][1]);
        }
        std::vector<double> power(static_cast<std::size_t>(bins));
        for (int k = 0; k < bins; ++k) {
            auto& v = perBin[static_cast<std::size_t>(k)];
            auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
            std::nth_element(v.begin(), mid, v.end());
            // The power of one bin of noise is spread exponentially: its median is ln 2 of
            // its mean.
            power[static_cast<std::size_t>(k)] = *mid / std::numbers::ln2;
        }
        profile.power.push_back(std::move(power));
    }
    return profile;
}

Stretch quietestStretch(const std::vector<uint16_t>& peaks, int sampleRate, int64_t totalFrames,
                        int spanMs) {
    Stretch best;
    const int64_t count = static_cast<int64_t>(peaks.size());
    if (spanMs <= 0 || count < spanMs)
        return best;
    // Sliding sums of the peaks and of the digitally silent milliseconds.
    int64_t sum = 0;
    int64_t zeros = 0;
    int64_t bestSum = -1;
    int64_t bestStart = -1;
    for (int64_t i = 0; i < count; ++i) {
        sum += peaks[static_cast<std::size_t>(i)];
        zeros += peaks[static_cast<std::size_t>(i)] == 0 ? 1 : 0;
        if (i >= spanMs) {
            sum -= peaks[static_cast<std::size_t>(i - spanMs)];
            zeros -= peaks[static_cast<std::size_t>(i - spanMs)] == 0 ? 1 : 0;
        }
        if (i + 1 >= spanMs && zeros == 0 && (bestSum < 0 || sum < bestSum)) {
            bestSum = sum;
            bestStart = i + 1 - spanMs;
        }
    }
    if (bestStart < 0)
        return best;
    best.first = bestStart * sampleRate / 1000;
    const int64_t end = std::min(totalFrames, (bestStart + spanMs) * sampleRate / 1000);
    best.count = std::max<int64_t>(0, end - best.first);
    return best;
}

namespace {

/// One frame's squared magnitudes, power[k] = |z[k]|^2 for k in [0, bins), two or four bins at
/// a time: each lane as std::norm computes it (re * re + im * im).
template <class V>
[[gnu::always_inline]] inline void framePower(const double* z, double* power, int bins) {
    constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
    int k = 0;
    for (; k + kLanes <= bins; k += kLanes) {
        // kLanes complex values are two vectors of interleaved (re, im) pairs.
        V a, b;
        std::memcpy(&a, z + 2 * k, sizeof a);
        std::memcpy(&b, z + 2 * k + kLanes, sizeof b);
        V re, im;
        if constexpr (kLanes == 2) {
            using Index = long long __attribute__((vector_size(16)));
            re = __builtin_shuffle(a, b, Index{0, 2});
            im = __builtin_shuffle(a, b, Index{1, 3});
        } else {
            using Index = long long __attribute__((vector_size(32)));
            re = __builtin_shuffle(a, b, Index{0, 2, 4, 6});
            im = __builtin_shuffle(a, b, Index{1, 3, 5, 7});
        }
        const V p = re * re + im * im;
        std::memcpy(power + k, &p, sizeof p);
    }
    for (; k < bins; ++k)
        power[k] = z[2 * k] * z[2 * k] + z[2 * k + 1] * z[2 * k + 1];
}

/// The powers smoothed over bins inside the spectrum (where all five terms exist), a plain
/// box sum with the terms added in the same order for every bin: smooth[k] for k in
/// [kSmoothBins, bins - kSmoothBins).
template <class V>
[[gnu::always_inline]] inline void smoothInside(const double* pw, double* smooth, int bins) {
    static_assert(kSmoothBins == 2, "the loops add five bins");
    constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
    int k = kSmoothBins;
    for (; k + kLanes <= bins - kSmoothBins; k += kLanes) {
        V a, b, c, d, e;
        std::memcpy(&a, pw + k - 2, sizeof a);
        std::memcpy(&b, pw + k - 1, sizeof b);
        std::memcpy(&c, pw + k, sizeof c);
        std::memcpy(&d, pw + k + 1, sizeof d);
        std::memcpy(&e, pw + k + 2, sizeof e);
        const V v = ((((a + b) + c) + d) + e) / 5.0;
        std::memcpy(smooth + k, &v, sizeof v);
    }
    for (; k < bins - kSmoothBins; ++k)
        smooth[k] = ((((pw[k - 2] + pw[k - 1]) + pw[k]) + pw[k + 1]) + pw[k + 2]) / 5.0;
}

/// in[i] = x[i] * w[i] for i in [0, n).
template <class V>
[[gnu::always_inline]] inline void windowed(const double* x, const double* w, double* in, int n) {
    constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        V a, b;
        std::memcpy(&a, x + i, sizeof a);
        std::memcpy(&b, w + i, sizeof b);
        const V v = a * b;
        std::memcpy(in + i, &v, sizeof v);
    }
    for (; i < n; ++i)
        in[i] = x[i] * w[i];
}

/// acc[i] += y[i] * w[i] * scale for i in [0, n).
template <class V>
[[gnu::always_inline]] inline void overlapAdd(double* acc, const double* y, const double* w,
                                              double scale, int n) {
    constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        V a, b, c;
        std::memcpy(&a, acc + i, sizeof a);
        std::memcpy(&b, y + i, sizeof b);
        std::memcpy(&c, w + i, sizeof c);
        a += b * c * scale;
        std::memcpy(acc + i, &a, sizeof a);
    }
    for (; i < n; ++i)
        acc[i] += y[i] * w[i] * scale;
}

/// The gains of one frame applied to its spectrum: out = z * gain, where each bin's gain comes
/// from `rows` (the bin-smoothed powers of the frame and its neighbours, summed oldest first
/// as one after the other) against the noise `nz` (kOverSubtraction times the profile),
/// limited to [floorGain, 1]; 1 where the smoothed power is zero. In one pass over the bins,
/// each lane computed exactly as the plain code would.
template <class V, int kRows>
[[gnu::always_inline]] inline void applyGains(const double* const* rows, const double* nz,
                                              const double* z, double* out, int bins,
                                              double floorGain) {
    constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
    int k = 0;
    for (; k + kLanes <= bins; k += kLanes) {
        V s;
        std::memcpy(&s, rows[0] + k, sizeof s);
        for (int r = 1; r < kRows; ++r) {
            V a;
            std::memcpy(&a, rows[r] + k, sizeof a);
            s += a;
        }
        V noise;
        std::memcpy(&noise, nz + k, sizeof noise);
        // Branch-free: g = std::min(std::max(1 - noise / sum, floorGain), 1.0), and 1 where
        // the sum is zero. (A function giving a vector would change its calling convention
        // with the processor it is built for, so it is written out here and below.)
        const V sum = s / kRows;
        const V one = V{} + 1.0;
        const V floorV = V{} + floorGain;
        const auto some = sum > 0.0;
        V g = some ? one - noise / (some ? sum : one) : one;
        g = g < floorV ? floorV : g;
        g = one < g ? one : g;
        V a, b;
        std::memcpy(&a, z + 2 * k, sizeof a);
        std::memcpy(&b, z + 2 * k + kLanes, sizeof b);
        if constexpr (kLanes == 2) {
            using Index = long long __attribute__((vector_size(16)));
            a *= __builtin_shuffle(g, Index{0, 0});
            b *= __builtin_shuffle(g, Index{1, 1});
        } else {
            using Index = long long __attribute__((vector_size(32)));
            a *= __builtin_shuffle(g, Index{0, 0, 1, 1});
            b *= __builtin_shuffle(g, Index{2, 2, 3, 3});
        }
        std::memcpy(out + 2 * k, &a, sizeof a);
        std::memcpy(out + 2 * k + kLanes, &b, sizeof b);
    }
    for (; k < bins; ++k) {
        double s = rows[0][k];
        for (int r = 1; r < kRows; ++r)
            s += rows[r][k];
        const double sum = s / kRows;
        const bool some = sum > 0.0;
        double g = some ? 1.0 - nz[k] / sum : 1.0;
        g = g < floorGain ? floorGain : g;
        g = 1.0 < g ? 1.0 : g;
        out[2 * k] = z[2 * k] * g;
        out[2 * k + 1] = z[2 * k + 1] * g;
    }
}

constexpr int kRing = 2 * kSmoothFrames + 1;

// Each kernel built twice, for the plain loops and for AVX2 (see Planar.h).
void framePowerPlain(const double* z, double* power, double* smooth, int bins) {
    framePower<Pair>(z, power, bins);
    smoothInside<Pair>(power, smooth, bins);
}

void windowedPlain(const double* x, const double* w, double* in, int n) {
    windowed<Pair>(x, w, in, n);
}

void overlapAddPlain(double* acc, const double* y, const double* w, double scale, int n) {
    overlapAdd<Pair>(acc, y, w, scale, n);
}

void applyGainsPlain(const double* const* rows, const double* nz, const double* z, double* out,
                     int bins, double floorGain) {
    applyGains<Pair, kRing>(rows, nz, z, out, bins, floorGain);
}

#if WAVELOT_HAVE_WIDE
WAVELOT_WIDE_TARGET void framePowerWide(const double* z, double* power, double* smooth, int bins) {
    framePower<Quad>(z, power, bins);
    smoothInside<Quad>(power, smooth, bins);
}

WAVELOT_WIDE_TARGET void windowedWide(const double* x, const double* w, double* in, int n) {
    windowed<Quad>(x, w, in, n);
}

WAVELOT_WIDE_TARGET void overlapAddWide(double* acc, const double* y, const double* w, double scale,
                                        int n) {
    overlapAdd<Quad>(acc, y, w, scale, n);
}

WAVELOT_WIDE_TARGET void applyGainsWide(const double* const* rows, const double* nz,
                                        const double* z, double* out, int bins, double floorGain) {
    applyGains<Quad, kRing>(rows, nz, z, out, bins, floorGain);
}
#endif

/// The kernels a block runs with: the AVX2 ones where the processor has them.
struct HissKernels {
    void (*framePower)(const double*, double*, double*, int);
    void (*windowed)(const double*, const double*, double*, int);
    void (*overlapAdd)(double*, const double*, const double*, double, int);
    void (*applyGains)(const double* const*, const double*, const double*, double*, int, double);
};

HissKernels hissKernels() {
#if WAVELOT_HAVE_WIDE
    if (wideLoops())
        return {framePowerWide, windowedWide, overlapAddWide, applyGainsWide};
#endif
    return {framePowerPlain, windowedPlain, overlapAddPlain, applyGainsPlain};
}

/// What one thread keeps from block to block for a transform size: the windows, the
/// transform's buffers and the rings of the frames' spectra and smoothed powers.
struct HissWork {
    int n = 0;
    std::size_t stride = 0; // bins rounded up to whole cache lines of spectrum
    std::vector<double> window;
    RealBuffer frame;
    ComplexBuffer spectra; // kRing rows of `stride` bins
    ComplexBuffer gained;
    std::vector<double> power;
    std::vector<double> acrossBins; // kRing rows of `stride` bins
    std::vector<double> noise;
    std::vector<double> sums; // the overlap-added frames not yet written back

    void prepare(int size) {
        if (n == size)
            return;
        n = size;
        const std::size_t bins = static_cast<std::size_t>(size / 2 + 1);
        // Every row of the ring starts at the alignment of the allocation, as the plans want.
        stride = (bins + 3) / 4 * 4;
        window = sqrtHann(size);
        frame.reset(fftw_alloc_real(static_cast<std::size_t>(size)));
        spectra.reset(fftw_alloc_complex(kRing * stride));
        gained.reset(fftw_alloc_complex(bins));
        power.assign(bins, 0.0);
        acrossBins.assign(kRing * stride, 0.0);
        noise.assign(bins, 0.0);
        // Room for a few frames, so that the window of sums moves back to the start seldom.
        sums.assign(static_cast<std::size_t>(4 * size), 0.0);
    }
};

} // namespace

void removeHiss(Planar& sound, int64_t from, int64_t to, int64_t totalFrames, int sampleRate,
                const NoiseProfile& profile, double amountDb) {
    const int n = hissFftSize(sampleRate);
    if (profile.empty() || profile.fftSize != n || to <= from)
        return;
    const int hop = n / 4;
    const int bins = n / 2 + 1;
    // The floor sits a little under the amount: the gain is applied frame by frame and the
    // overlapping frames' sum lets a trace of the hiss through, so without the margin the
    // gaps fall a tenth of a dB short of what was asked.
    const double floorGain =
        std::pow(10.0, -(std::clamp(amountDb, 0.0, 60.0) + kFloorMarginDb) / 20.0);
    // The frames that reach [from, to), and those either side their powers are smoothed with.
    const int64_t first = floorDiv(from - n, hop) + 1;
    const int64_t last = floorDiv(to - 1, hop);
    const int64_t m0 = first - kSmoothFrames;
    const int64_t m1 = last + kSmoothFrames;
    const FftPlans& plans = plansFor(n);
    // The frames go by in order, and a frame's gains need the powers of kSmoothFrames frames
    // either side: rings of that many rows stay in the processor's cache, where whole-block
    // arrays of spectra would stream through memory.
    thread_local HissWork work;
    work.prepare(n);
    const double* w = work.window.data();
    double* in = work.frame.get();
    const std::size_t stride = work.stride;
    auto ringRow = [&](int64_t m) { return static_cast<std::size_t>((m - m0) % kRing) * stride; };
    const HissKernels kernels = hissKernels();

    for (int c = 0; c < sound.channels(); ++c) {
        std::vector<double>& x = sound.channel[static_cast<std::size_t>(c)];
        const std::vector<double>& profilePower = profile.power[std::min<std::size_t>(
            static_cast<std::size_t>(c), profile.power.size() - 1)];
        for (int k = 0; k < bins; ++k)
            work.noise[static_cast<std::size_t>(k)] =
                kOverSubtraction * profilePower[static_cast<std::size_t>(k)];
        // The sums of the frames from the current one's first sample on, at sums + base.
        double* sums = work.sums.data();
        const std::size_t sumsLength = work.sums.size();
        std::size_t base = 0;
        std::fill(sums, sums + n, 0.0);
        for (int64_t m = m0; m <= m1; ++m) {
            const int64_t start = m * hop;
            if (start >= 0 && start + n <= totalFrames) {
                const double* src = x.data() + (start - sound.origin);
                kernels.windowed(src, w, in, n);
            } else {
                for (int i = 0; i < n; ++i) {
                    const int64_t t = start + i;
                    // Outside the sound there is silence; inside, the stretch holds it.
                    const double v = (t < 0 || t >= totalFrames)
                                         ? 0.0
                                         : x[static_cast<std::size_t>(t - sound.origin)];
                    in[i] = v * w[i];
                }
            }
            const std::size_t row = ringRow(m);
            fftw_complex* spectrum = work.spectra.get() + row;
            fftw_execute_dft_r2c(plans.forward, in, spectrum);
            // The powers smoothed over bins (a plain box sum), then, below, over frames.
            // Inside, the same five terms in the same order for every bin; at the edges the
            // bins that exist.
            double* pw = work.power.data();
            double* smooth = work.acrossBins.data() + row;
            kernels.framePower(&spectrum[0][0], pw, smooth, bins);
            auto edgeBin = [&](int k) {
                double sum = 0.0;
                int used = 0;
                for (int d = -kSmoothBins; d <= kSmoothBins; ++d) {
                    const int kk = k + d;
                    if (kk < 0 || kk >= bins)
                        continue;
                    sum += pw[kk];
                    ++used;
                }
                smooth[k] = sum / used;
            };
            for (int k = 0; k < std::min(kSmoothBins, bins); ++k)
                edgeBin(k);
            for (int k = std::max(kSmoothBins, bins - kSmoothBins); k < bins; ++k)
                edgeBin(k);

            // The frame whose last neighbour this was.
            const int64_t f = m - kSmoothFrames;
            if (f < first || f > last)
                continue;
            std::array<const double*, kRing> rows;
            for (int d = -kSmoothFrames; d <= kSmoothFrames; ++d)
                rows[static_cast<std::size_t>(d + kSmoothFrames)] =
                    work.acrossBins.data() + ringRow(f + d);
            const double* z = &work.spectra.get()[ringRow(f)][0];
            double* o = &work.gained.get()[0][0];
            kernels.applyGains(rows.data(), work.noise.data(), z, o, bins, floorGain);
            fftw_execute_dft_c2r(plans.inverse, work.gained.get(), in);
            // Synthesis window, the transform's factor n and the windows' overlap sum of 2.
            const double scale = 1.0 / (2.0 * n);
            kernels.overlapAdd(sums + base, in, w, scale, n);
            // The frame's first hop is complete: no later frame reaches back to it, and no
            // frame still to be analysed reads it (they start kSmoothFrames + 1 hops on), so
            // it goes back into the sound in place.
            const int64_t cStart = f * hop;
            const int64_t d0 = std::max(from, cStart);
            const int64_t d1 = std::min(to, cStart + hop);
            for (int64_t t = d0; t < d1; ++t)
                x[static_cast<std::size_t>(t - sound.origin)] =
                    sums[base + static_cast<std::size_t>(t - cStart)];
            base += static_cast<std::size_t>(hop);
            if (base + static_cast<std::size_t>(n) > sumsLength) {
                std::copy(sums + base, sums + base + (n - hop), sums);
                base = 0;
            }
            std::fill(sums + base + (n - hop), sums + base + n, 0.0);
        }
    }
}

} // namespace wavelot::restore
