// nlpTridiagQR.cpp - implicit symmetric tridiagonal QR with the Wilkinson shift.
//
// The tridiagonal T is (d, e) with e_i coupling rows i and i+1.  One sweep chases the
// bulge of a shifted Givens rotation down an unreduced block start..end; every rotation
// G (rows k, k+1: c, s) updates T := G T G' and Q := Q G', so A = Q T Q' is kept.
#include <cmath>

#include "core/nlp_blas.h"
#include "trustregion/nlpSmallEigen.h"

namespace {

const double kTiny = 8.636168555094445e-78;  // 2^-256

double signOf(double v) { return v < 0.0 ? -1.0 : 1.0; }

// (c, s) with c = g/r, s = f/r, r = +-hypot(g, f), signs chosen as the rotation rules of
// the sweep require.
void rotation(double g, double f, double* c, double* s) {
  if (f == 0.0) {
    *c = signOf(g);
    *s = 0.0;
  } else if (g == 0.0) {
    *c = 0.0;
    *s = signOf(f);
  } else if (std::fabs(f) > std::fabs(g)) {
    const double t = g / f;
    *s = 1.0 / (signOf(f) * std::sqrt(1.0 + t * t));
    *c = t * *s;
  } else {
    const double t = f / g;
    *c = 1.0 / (signOf(g) * std::sqrt(1.0 + t * t));
    *s = t * *c;
  }
}

}  // namespace

void nlpTridiagQRSweep(NlpContext* /*ctx*/, int32_t n, double* Q, int32_t start, int32_t end,
                       double* e, double* d) {
  if (end <= start) return;
  // Wilkinson shift from the trailing 2 x 2 block.
  const double delta = 0.5 * (d[end - 1] - d[end]);
  const double b = e[end - 1];
  const double den = delta + signOf(delta) * std::sqrt(delta * delta + b * b);
  const double mu = den != 0.0 ? d[end] - b * b / den : d[end];
  double g = d[start] - mu;
  double f = e[start];
  for (int32_t k = start; k < end; ++k) {
    double c, s;
    rotation(g, f, &c, &s);
    // Column k-1 held (g, f) = (e_k-1, bulge): the rotation maps it to (r, 0).
    if (k > start) e[k - 1] = c * g + s * f;
    const double a = d[k], bk = e[k], cc = d[k + 1];
    d[k] = c * c * a + 2.0 * c * s * bk + s * s * cc;
    d[k + 1] = s * s * a - 2.0 * c * s * bk + c * c * cc;
    e[k] = c * s * (cc - a) + (c * c - s * s) * bk;
    if (k < end - 1) {
      f = s * e[k + 1];      // the new bulge at (k, k+2)
      e[k + 1] = c * e[k + 1];
      g = e[k];
    }
    if (n > 0) {
      const int32_t one = 1;
      // [Q_k, Q_k+1] := [c Q_k + s Q_k+1, c Q_k+1 - s Q_k]
      drot_(&n, Q + static_cast<int64_t>(k) * n, &one, Q + static_cast<int64_t>(k + 1) * n,
            &one, &c, &s);
    }
  }
}

void nlpTridiagQR(NlpContext* ctx, int32_t n, double* d, double* e, double* Q, int32_t initQ,
                  double tol, int32_t maxSweeps) {
  if (n <= 0) return;
  if (initQ == 1) {
    for (int64_t i = 0; i < static_cast<int64_t>(n) * n; ++i) Q[i] = 0.0;
    for (int32_t i = 0; i < n; ++i) Q[i + static_cast<int64_t>(i) * n] = 1.0;
  }
  for (int32_t sweep = 0; sweep < maxSweeps; ++sweep) {
    // Deflation: negligible couplings become exact zeros.
    for (int32_t i = 0; i + 1 < n; ++i) {
      const double lim = tol * (std::fabs(d[i]) + std::fabs(d[i + 1]));
      if (std::fabs(e[i]) < (lim > kTiny ? lim : kTiny)) e[i] = 0.0;
    }
    // The last block with nonzero couplings: rows start..end.
    int32_t end = -1;
    for (int32_t i = n - 2; i >= 0; --i) {
      if (e[i] != 0.0) {
        end = i + 1;
        break;
      }
    }
    if (end < 0) return;
    int32_t start = end - 1;
    while (start > 0 && e[start - 1] != 0.0) --start;
    nlpTridiagQRSweep(ctx, n, Q, start, end, e, d);
  }
}
