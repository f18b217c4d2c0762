#include "ArModel.h"

#include "Planar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

namespace wavelot::restore {

std::vector<double> levinson(const std::vector<double>& r, int order) {
    std::vector<double> a(static_cast<std::size_t>(order) + 1, 0.0);
    a[0] = 1.0;
    if (r.empty() || !(r[0] > 0.0))
        return a;
    // The white-noise correction: the model of a pure tone would otherwise sit on the unit
    // circle, and a click after a tone would ring through it.
    double err = r[0] * (1.0 + 1e-9) + 1e-30;
    std::vector<double> prev(a.size());
    for (int i = 1; i <= order; ++i) {
        double acc = r[static_cast<std::size_t>(i)];
        for (int k = 1; k < i; ++k)
            acc += a[static_cast<std::size_t>(k)] * r[static_cast<std::size_t>(i - k)];
        const double kappa = -acc / err;
        prev = a;
        for (int k = 1; k < i; ++k)
            a[static_cast<std::size_t>(k)] =
                prev[static_cast<std::size_t>(k)] + kappa * prev[static_cast<std::size_t>(i - k)];
        a[static_cast<std::size_t>(i)] = kappa;
        err *= (1.0 - kappa * kappa);
        if (!(err > 0.0))
            break;
    }
    return a;
}

namespace {

/// The Hann window of `n` points, from a few kept per thread: the detection asks for one
/// length over and over, the music fits around a click for two or three others in turn.
const double* hannWindow(std::size_t n) {
    struct Kept {
        std::size_t n = 0;
        uint64_t used = 0;
        std::vector<double> w;
    };
    thread_local std::array<Kept, 4> kept;
    thread_local uint64_t clock = 0;
    Kept* slot = &kept[0];
    for (Kept& k : kept) {
        if (k.n == n) {
            k.used = ++clock;
            return k.w.data();
        }
        if (k.used < slot->used)
            slot = &k;
    }
    slot->n = n;
    slot->used = ++clock;
    slot->w.resize(n);
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n + 1);
    for (std::size_t i = 0; i < n; ++i)
        slot->w[i] = 0.5 - 0.5 * std::cos(step * static_cast<double>(i + 1));
    return slot->w.data();
}

// The lags summed in one pass over the samples: one accumulator each, held in registers.
constexpr int kLagBlock = 16;

} // namespace

namespace {

/// The sums over i in [from, n) of w[i] w[i - lag] for the kLagBlock lags from l0, one lane
/// each: lane m holds lag l0 + kLagBlock - 1 - m, so that a lane's samples w[i - lag] of
/// neighbouring lanes are neighbours in w.
template <class V>
[[gnu::always_inline]] inline void lagSums(const double* w, std::size_t l0, std::size_t from,
                                           std::size_t n, double* sums) {
    constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
    constexpr int kVectors = kLagBlock / kLanes;
    V acc[kVectors] = {};
    const double* first = w - static_cast<std::ptrdiff_t>(l0 + kLagBlock - 1);
    for (std::size_t i = from; i < n; ++i) {
        const double wi = w[i];
        const double* p = first + i;
        for (int t = 0; t < kVectors; ++t) {
            V v;
            std::memcpy(&v, p + t * kLanes, sizeof v);
            acc[t] += wi * v;
        }
    }
    for (int t = 0; t < kVectors; ++t) {
        const V v = acc[t];
        std::memcpy(sums + t * kLanes, &v, sizeof v);
    }
}

void lagSumsPlain(const double* w, std::size_t l0, std::size_t from, std::size_t n, double* sums) {
    lagSums<Pair>(w, l0, from, n, sums);
}

#if WAVELOT_HAVE_WIDE
WAVELOT_WIDE_TARGET void lagSumsWide(const double* w, std::size_t l0, std::size_t from,
                                     std::size_t n, double* sums) {
    lagSums<Quad>(w, l0, from, n, sums);
}
#endif

} // namespace

void addWindowedAutocorrelation(const double* x, std::size_t n, int order, std::vector<double>& r) {
    if (n == 0 || order < 0)
        return;
    const double* hann = hannWindow(n);
    const std::size_t lags = std::min<std::size_t>(static_cast<std::size_t>(order) + 1, n);
    const std::size_t blocks = (lags + kLagBlock - 1) / kLagBlock;
    // The windowed stretch after as many zeros as the longest lag reaches before it.
    thread_local std::vector<double> padded;
    const std::size_t pad = blocks * kLagBlock;
    padded.resize(pad + n);
    std::fill(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(pad), 0.0);
    double* w = padded.data() + pad;
    for (std::size_t i = 0; i < n; ++i)
        w[i] = x[i] * hann[i];
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t l0 = b * kLagBlock;
        // The lags of this block only meet samples from l0 on.
        double sums[kLagBlock];
#if WAVELOT_HAVE_WIDE
        if (wideLoops())
            lagSumsWide(w, l0, l0, n, sums);
        else
#endif
            lagSumsPlain(w, l0, l0, n, sums);
        for (std::size_t l = l0; l < std::min(lags, l0 + kLagBlock); ++l)
            r[l] += sums[l0 + kLagBlock - 1 - l];
    }
}

namespace {

/// sum a[k] b[k] over k in [0, n): four sums side by side, so the products do not wait on one
/// another, added up in a fixed order. With V = Pair the four sums are two pairs, with V = Quad
/// one quad; either way the same four sums added up the same way.
template <class V>
[[gnu::always_inline]] inline double dot(const double* a, const double* b, int n) {
    constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
    V s[4 / kLanes] = {};
    int k = 0;
    for (; k + 4 <= n; k += 4)
        for (int t = 0; t < 4 / kLanes; ++t) {
            V x, y;
            std::memcpy(&x, a + k + kLanes * t, sizeof x);
            std::memcpy(&y, b + k + kLanes * t, sizeof y);
            s[t] += x * y;
        }
    double rest = 0.0;
    for (; k < n; ++k)
        rest += a[k] * b[k];
    // The sums of k = 0 and 2 (mod 4), then of 1 and 3.
    double lanes[4];
    std::memcpy(lanes, s, sizeof lanes);
    return ((lanes[0] + lanes[2]) + (lanes[1] + lanes[3])) + rest;
}

} // namespace

void predictionError(const double* x, std::size_t count, const std::vector<double>& a,
                     double* out) {
    // Eight samples at a time in four pairs, each lag's product added to all of them: every
    // sample's sum is built in the same order as one by one.
    constexpr std::size_t kStep = 8;
    const int order = static_cast<int>(a.size()) - 1;
    std::size_t i = 0;
    for (; i + kStep <= count; i += kStep) {
        Pair acc[4] = {};
        for (int k = 0; k <= order; ++k) {
            const double ak = a[static_cast<std::size_t>(k)];
            const double* p = x + static_cast<std::ptrdiff_t>(i) - k;
            for (int t = 0; t < 4; ++t)
                acc[t] += ak * loadPair(p + 2 * t);
        }
        for (int t = 0; t < 4; ++t)
            storePair(out + i + 2 * static_cast<std::size_t>(t), acc[t]);
    }
    for (; i < count; ++i) {
        double acc = 0.0;
        for (int k = 0; k <= order; ++k)
            acc += a[static_cast<std::size_t>(k)] * x[static_cast<std::ptrdiff_t>(i) - k];
        out[i] = acc;
    }
}

namespace {

template <class V>
[[gnu::always_inline]] inline double solveBandedWith(std::vector<double>& q, int n, int band,
                                                     std::vector<double>& b) {
    const std::size_t stride = static_cast<std::size_t>(n);
    auto row = [&](int i) { return q.data() + static_cast<std::size_t>(i) * stride; };
    // The reciprocals of the factor's diagonal: one division per column instead of one per
    // entry (the column's entries wait on nothing else).
    thread_local std::vector<double> inverse;
    inverse.resize(stride);
    double logDet = 0.0;
    for (int j = 0; j < n; ++j) {
        const int k0 = std::max(0, j - band);
        double* lj = row(j);
        const double s = lj[j] - dot<V>(lj + k0, lj + k0, j - k0);
        if (!(s > 0.0))
            return std::numeric_limits<double>::quiet_NaN();
        const double d = std::sqrt(s);
        const double inv = 1.0 / d;
        lj[j] = d;
        inverse[static_cast<std::size_t>(j)] = inv;
        logDet += 2.0 * std::log(d);
        for (int i = j + 1; i <= std::min(n - 1, j + band); ++i) {
            double* li = row(i);
            const int k1 = std::max(0, i - band);
            li[j] = (li[j] - dot<V>(li + k1, lj + k1, j - k1)) * inv;
        }
    }
    // L y = b, then L^T c = y; the second along the rows of L as well: once c[i] is known, it
    // is taken out of the equations of the unknowns before it.
    double* y = b.data();
    for (int i = 0; i < n; ++i) {
        const int k0 = std::max(0, i - band);
        y[i] = (y[i] - dot<V>(row(i) + k0, y + k0, i - k0)) * inverse[static_cast<std::size_t>(i)];
    }
    for (int i = n - 1; i >= 0; --i) {
        const double* li = row(i);
        const double c = y[i] * inverse[static_cast<std::size_t>(i)];
        y[i] = c;
        for (int k = std::max(0, i - band); k < i; ++k)
            y[k] -= li[k] * c;
    }
    return logDet;
}

double solveBandedPlain(std::vector<double>& q, int n, int band, std::vector<double>& b) {
    return solveBandedWith<Pair>(q, n, band, b);
}

#if WAVELOT_HAVE_WIDE
WAVELOT_WIDE_TARGET double solveBandedWide(std::vector<double>& q, int n, int band,
                                           std::vector<double>& b) {
    return solveBandedWith<Quad>(q, n, band, b);
}
#endif

} // namespace

double solveBanded(std::vector<double>& q, int n, int band, std::vector<double>& b) {
#if WAVELOT_HAVE_WIDE
    if (wideLoops())
        return solveBandedWide(q, n, band, b);
#endif
    return solveBandedPlain(q, n, band, b);
}

} // namespace wavelot::restore
