#pragma once

#include <cstddef>
#include <vector>

namespace wavelot::restore {

/// The autoregressive (linear-prediction) model of order `order` of the sound whose
/// autocorrelation is `r` (r[0..order]): the prediction-error filter a[0..order] with a[0] = 1,
/// so that e[n] = sum a[k] x[n - k] is what the model cannot predict. Levinson-Durbin in double
/// precision, with a small white-noise correction so that a silent or tonal stretch still gives
/// a stable filter. All zeros but a[0] when the stretch is silent.
std::vector<double> levinson(const std::vector<double>& r, int order);

/// Adds the autocorrelation up to lag `order` of x[0..n) under a Hann window to `r`.
void addWindowedAutocorrelation(const double* x, std::size_t n, int order, std::vector<double>& r);

/// The prediction error of the filter a[0..order] over `count` samples: out[i] = sum a[k]
/// x[i - k] for i in [0, count), the lags added in order from 0 (x[-order] on must be there).
void predictionError(const double* x, std::size_t count, const std::vector<double>& a, double* out);

/// Solves Q c = b for a symmetric positive definite Q (n x n, row-major) whose entries beyond
/// `band` from the diagonal are zero, in place: Q becomes its Cholesky factor. Answers the
/// natural log of det(Q), or a NaN when Q is not positive definite.
double solveBanded(std::vector<double>& q, int n, int band, std::vector<double>& b);

} // namespace wavelot::restore
