#include "ArModel.h"

#include <algorithm>
#include <cmath>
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

void addWindowedAutocorrelation(const double* x, std::size_t n, int order, std::vector<double>& r) {
    if (n == 0)
        return;
    // The window of the last length asked for, kept per thread: most calls ask for the same.
    thread_local std::vector<double> hann;
    if (hann.size() != n) {
        hann.resize(n);
        const double step = 2.0 * std::numbers::pi / static_cast<double>(n + 1);
        for (std::size_t i = 0; i < n; ++i)
            hann[i] = 0.5 - 0.5 * std::cos(step * static_cast<double>(i + 1));
    }
    thread_local std::vector<double> w;
    w.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = x[i] * hann[i];
    for (int lag = 0; lag <= order; ++lag) {
        const std::size_t l = static_cast<std::size_t>(lag);
        if (l >= n)
            break;
        // Four sums at once: the loop vectorises and the result does not depend on who calls.
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        std::size_t i = l;
        for (; i + 3 < n; i += 4) {
            s0 += w[i] * w[i - l];
            s1 += w[i + 1] * w[i + 1 - l];
            s2 += w[i + 2] * w[i + 2 - l];
            s3 += w[i + 3] * w[i + 3 - l];
        }
        for (; i < n; ++i)
            s0 += w[i] * w[i - l];
        r[l] += (s0 + s1) + (s2 + s3);
    }
}

double solveBanded(std::vector<double>& q, int n, int band, std::vector<double>& b) {
    auto at = [&](int i, int j) -> double& {
        return q[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) +
                 static_cast<std::size_t>(j)];
    };
    double logDet = 0.0;
    for (int j = 0; j < n; ++j) {
        double s = at(j, j);
        for (int k = std::max(0, j - band); k < j; ++k)
            s -= at(j, k) * at(j, k);
        if (!(s > 0.0))
            return std::numeric_limits<double>::quiet_NaN();
        const double d = std::sqrt(s);
        at(j, j) = d;
        logDet += 2.0 * std::log(d);
        for (int i = j + 1; i <= std::min(n - 1, j + band); ++i) {
            double t = at(i, j);
            for (int k = std::max(0, i - band); k < j; ++k)
                t -= at(i, k) * at(j, k);
            at(i, j) = t / d;
        }
    }
    // L y = b, then L^T c = y.
    for (int i = 0; i < n; ++i) {
        double t = b[static_cast<std::size_t>(i)];
        for (int k = std::max(0, i - band); k < i; ++k)
            t -= at(i, k) * b[static_cast<std::size_t>(k)];
        b[static_cast<std::size_t>(i)] = t / at(i, i);
    }
    for (int i = n - 1; i >= 0; --i) {
        double t = b[static_cast<std::size_t>(i)];
        for (int k = i + 1; k <= std::min(n - 1, i + band); ++k)
            t -= at(k, i) * b[static_cast<std::size_t>(k)];
        b[static_cast<std::size_t>(i)] = t / at(i, i);
    }
    return logDet;
}

} // namespace wavelot::restore
