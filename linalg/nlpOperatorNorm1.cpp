// nlpOperatorNorm1.cpp - the bilinear form through an operation and the 1-norm
// estimate of a symmetric operator.
//
// The estimator is Hager's sign-vector iteration as refined by Higham: it
// applies the operator only to x = (1/n, ..., 1/n), unit vectors, sign vectors
// and one alternative vector, never its transpose, so the operator must be
// symmetric.  Every estimate is ||A y||_1 / ||y||_1 for some y (the
// alternative vector's weight 2/(3n) is below 1/||alt||_1 for n >= 2), hence a
// lower bound of the exact 1-norm.
#include <cmath>
#include <cstring>

#include "linalg/NlpOperator.h"
#include "core/nlp_blas.h"

namespace {

const int32_t kOne = 1;

inline double signOf(double t) { return t >= 0.0 ? 1.0 : -1.0; }

}  // namespace

double nlpOperatorQuadForm(NlpContext* ctx, int32_t n, NlpOperation apply, void* data,
                           const double* z, const double* x, double* w) {
  apply(ctx, data, x, w);
  return nlpBlasDot(n, z, 1, w, 1);
}

int32_t nlpOperatorNorm1Estimate(NlpContext* ctx, int32_t n, NlpOperation apply, void* data,
                                 double* v, double* xi, double* w, double* est) {
  double* z = w;          // products with sign vectors
  double* alt = w + n;    // the alternative test vector
  double* x = w + 2 * n;  // current sign vector
  int32_t rc;
  if (n <= 0) {
    *est = 0.0;
    return 0;
  }

  for (int32_t i = 0; i < n; ++i) x[i] = 1.0 / n;
  if ((rc = apply(ctx, data, x, v)) != 0) return rc;
  if (n == 1) {
    xi[0] = 1.0;
    *est = std::fabs(v[0]);
    return 0;
  }
  for (int32_t i = 0; i < n; ++i) x[i] = signOf(v[i]);
  double c = dasum_(&n, v, &kOne);
  if ((rc = apply(ctx, data, x, z)) != 0) return rc;
  int32_t iter = 2;
  int32_t j = nlpBlasIamax0(n, z, 1);
  double d = 0.0;
  for (;;) {
    // v := A e_j, d := ||v||_1.
    std::memset(xi, 0, static_cast<size_t>(n) * sizeof(double));
    xi[j] = 1.0;
    if ((rc = apply(ctx, data, xi, v)) != 0) return rc;
    d = dasum_(&n, v, &kOne);
    bool differs = false;
    for (int32_t i = 0; i < n && !differs; ++i) differs = signOf(v[i]) != x[i];
    if (!(differs && c < d)) {
      // Alternative test: entries +-1 alternating, the last of magnitude 2.
      for (int32_t i = 0; i < n; ++i)
        alt[i] = (i % 2 == 0 ? 1.0 : -1.0) * static_cast<double>(1 + i / (n - 1));
      if ((rc = apply(ctx, data, alt, z)) != 0) return rc;
      const double e = dasum_(&n, z, &kOne) * 2.0 / (3.0 * n);
      if (d < e) {
        std::memcpy(v, z, static_cast<size_t>(n) * sizeof(double));
        std::memcpy(xi, alt, static_cast<size_t>(n) * sizeof(double));
        d = e;
      }
    }
    for (int32_t i = 0; i < n; ++i) x[i] = signOf(v[i]);
    if ((rc = apply(ctx, data, x, z)) != 0) return rc;
    const int32_t j2 = nlpBlasIamax0(n, z, 1);
    if (z[j] == std::fabs(z[j2])) break;  // the largest entry repeats: converged
    ++iter;
    c = d;
    if (iter > 5) break;
    j = j2;
  }
  *est = d;
  return 0;
}
