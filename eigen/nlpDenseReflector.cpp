// nlpDenseReflector.cpp - generation and application of single Householder
// reflectors H = I - tau * v * v' (v(0) = 1).
//
// Column-major doubles, int32 sizes.  Generation has no rescaling of tiny
// vectors: a tail norm at or below 5.010420900022431e-293 gives tau = 0.
// All floating-point work beyond the generation is level-2 BLAS.
#include "eigen/nlpDenseReflector.h"

#include <cmath>

#include "eigen/nlpDenseScan.h"
#include "core/nlp_blas.h"

void nlpDenseHouseholder(int32_t n, double* x, double* tau) {
  if (n <= 1) {
    *tau = 0.0;
    return;
  }
  const int32_t nm1 = n - 1;
  const int32_t one = 1;
  const double xnorm = dnrm2_(&nm1, x + 1, &one);
  if (xnorm <= 5.010420900022431e-293) {
    *tau = 0.0;
    return;
  }
  const double alpha = x[0];
  const double a = std::fabs(alpha);
  double r;
  if (xnorm > a) {
    const double t = a / xnorm;
    r = xnorm * std::sqrt(t * t + 1.0);
  } else {
    const double t = xnorm / a;
    r = a * std::sqrt(t * t + 1.0);
  }
  const double beta = alpha >= 0.0 ? -r : r;
  *tau = (0.0 - (alpha - beta)) / beta;
  const double scal = 1.0 / (alpha - beta);
  dscal_(&nm1, &scal, x + 1, &one);
  x[0] = beta;
}

void nlpSymEigReflectorUpdate(int32_t n, const double* v, double tau, double* A, int32_t lda,
                              double* work) {
  const int32_t one = 1;
  // work = tau * A * v
  nlpBlasDsymv('L', n, tau, A, lda, v, 1, 0.0, work, 1);
  // work += s * v with s = -tau/2 * (work' v)
  const double s = -0.5 * tau * ddot_(&n, work, &one, v, &one);
  daxpy_(&n, &s, v, &one, work, &one);
  // A -= v work' + work v'
  nlpBlasDsyr2('L', n, -1.0, v, 1, work, 1, A, lda);
}

void nlpDenseApplyReflector(char side, int32_t m, int32_t n, const double* v, int32_t incv,
                            double tau, double* C, int32_t ldc, double* work) {
  const bool left = side == 'L';
  int32_t lastv = left ? m : n;
  // Skip trailing exact zeros of v (a NaN stops the scan).
  while (lastv >= 1 && v[static_cast<int64_t>(lastv - 1) * incv] == 0.0) --lastv;
  if (lastv == 0) return;
  if (left) {
    const int32_t lastc = nlpDenseLastNonzeroColumn(lastv, n, C, ldc);
    if (lastc == 0) return;
    nlpBlasDgemv('T', lastv, lastc, 1.0, C, ldc, v, incv, 0.0, work, 1);
    const double mtau = -tau;
    const int32_t one = 1;
    dger_(&lastv, &lastc, &mtau, v, &incv, work, &one, C, &ldc);
  } else {
    const int32_t lastc = nlpDenseLastNonzeroRow(m, lastv, C, ldc);
    if (lastc == 0) return;
    nlpBlasDgemv('N', lastc, lastv, 1.0, C, ldc, v, incv, 0.0, work, 1);
    const double mtau = -tau;
    const int32_t one = 1;
    dger_(&lastc, &lastv, &mtau, work, &one, v, &incv, C, &ldc);
  }
}
