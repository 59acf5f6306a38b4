// nlpPowerIteration.cpp - smallest eigenpair of a symmetric operator by repeated
// four-vector Rayleigh-Ritz steps.
//
// Pass: x normalised, theta = x'Ax, r = Ax - theta x, t the sign vector of -r scaled to
// unit length.  The basis [x, t, r, (A - theta I) t] with its images under A - theta I is
// orthonormalised (the same combinations applied to the images), the projected pencil is
// solved, and x moves to the Ritz vector of the smallest Ritz value mu; the iteration ends
// when |mu| < 1e-7 (the correction to theta is negligible) or after 100 passes.
//
// Work layout (9n + 64 doubles): V [4n] basis, W [4n] images, y [n], then G [16], M [16],
// eig [4], eigen work [28].
#include <cmath>

#include "core/nlp_blas.h"
#include "linalg/nlpVec.h"
#include "trustregion/nlpSmallEigen.h"

int64_t nlpPowerIterationWorkSize(int32_t n) { return 9 * static_cast<int64_t>(n) + 64; }

int32_t nlpPowerIteration(NlpContext* ctx, int32_t n, NlpOperation apply, void* applyData,
                          int32_t useStart, double* x, double* work, double* lambda) {
  if (n <= 0) return 0;
  const int64_t nn = n;
  double* Vs[4];
  double* Ws[4];
  for (int32_t i = 0; i < 4; ++i) {
    Vs[i] = work + i * nn;
    Ws[i] = work + (4 + i) * nn;
  }
  double* y = work + 8 * nn;
  double* G = work + 9 * nn;
  double* M = G + 16;
  double* eig = M + 16;
  double* ework = eig + 4;
  const int32_t one = 1;

  if (useStart == 0 || dnrm2_(&n, x, &one) == 0.0) {
    for (int32_t i = 0; i < n; ++i) {
      const double v = static_cast<double>(i) / n + 1.0;
      x[i] = (i % 2 == 0) ? v : -v;
    }
  }
  const double tn = 1.0 / std::sqrt(static_cast<double>(n));
  for (int32_t pass = 1;; ++pass) {
    nlpBlasScal(n, 1.0 / dnrm2_(&n, x, &one), x, 1);
    int32_t rc = apply(ctx, applyData, x, y);
    if (rc != 0) return rc;
    const double theta = nlpBlasDot(n, x, 1, y, 1);
    // V = [x, t, r, (A - theta) t], W = [r, (A - theta) t, (A - theta) r, (A - theta)^2 t]
    dcopy_(&n, x, &one, Vs[0], &one);
    for (int32_t i = 0; i < n; ++i) {
      const double r = y[i] - theta * x[i];
      Vs[2][i] = r;
      Ws[0][i] = r;
      Vs[1][i] = r >= 0.0 ? -tn : tn;
    }
    rc = apply(ctx, applyData, Vs[1], Vs[3]);
    if (rc != 0) return rc;
    nlpBlasAxpy(n, -theta, Vs[1], 1, Vs[3], 1);
    dcopy_(&n, Vs[3], &one, Ws[1], &one);
    rc = apply(ctx, applyData, Vs[2], Ws[2]);
    if (rc != 0) return rc;
    nlpBlasAxpy(n, -theta, Vs[2], 1, Ws[2], 1);
    rc = apply(ctx, applyData, Vs[3], Ws[3]);
    if (rc != 0) return rc;
    nlpBlasAxpy(n, -theta, Vs[3], 1, Ws[3], 1);
    const int32_t k = nlpVecGramSchmidtPair(n, 4, 1e-6, Vs, Ws);
    if (k == 0) return 20;  // x is not finite: no vector survives
    // Projected pencil G y = mu M y (full symmetric storage, order k).
    for (int32_t j = 0; j < k; ++j) {
      for (int32_t i = j; i < k; ++i) {
        const double g = nlpBlasDot(n, Vs[i], 1, Ws[j], 1);
        const double m = nlpBlasDot(n, Vs[i], 1, Vs[j], 1);
        G[i + j * k] = G[j + i * k] = g;
        M[i + j * k] = M[j + i * k] = m;
      }
    }
    nlpSmallGenEigen(ctx, k, G, M, eig, ework, 1e-14, 2 * k * k);
    const int32_t iMin = nlpVecArgMin(k, eig, 1);
    const double mu = eig[iMin];
    nlpVecFill(n, 0.0, x, 1);
    for (int32_t i = 0; i < k; ++i) nlpBlasAxpy(n, G[i + iMin * k], Vs[i], 1, x, 1);
    if (std::fabs(mu) < 1e-7 || pass >= 100) {
      *lambda = theta + mu;
      return 0;
    }
  }
}
