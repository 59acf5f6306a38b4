// nlpVec.cpp - element-wise kernels on strided vectors and Gram-Schmidt.
//
// Vectors are (n, x, inc) with element i at x[i*inc]; the updated vector is the
// last vector argument; n <= 0 means no work.  Plain loops, no allocation; the
// strided fill, negation and Gram-Schmidt go through BLAS.
#include "linalg/nlpVec.h"

#include <algorithm>
#include <cmath>

#include "core/nlp_blas.h"

namespace {
const int32_t kOne = 1;
}

void nlpVecFill(int32_t n, double value, double* x, int32_t incx) {
  if (n <= 0) return;
  // A contiguous fill is a plain store loop (the compiler vectorizes it; the
  // BLAS copy of one value with increment 0 runs element by element).
  if (incx == 1) {
    std::fill(x, x + n, value);
    return;
  }
  const int32_t zero = 0;
  dcopy_(&n, &value, &zero, x, &incx);
}

void nlpIVecFill(int32_t n, int32_t value, int32_t* x, int32_t incx) {
  for (int32_t i = 0; i < n; ++i) x[(int64_t)i * incx] = value;
}

void nlpVecNegate(int32_t n, double* x, int32_t incx) {
  if (n <= 0) return;
  nlpBlasScal(n, -1.0, x, incx);
}

void nlpIVecCopy(int32_t n, const int32_t* x, int32_t incx, int32_t* y, int32_t incy) {
  for (int32_t i = 0; i < n; ++i) y[(int64_t)i * incy] = x[(int64_t)i * incx];
}

double nlpVecNormInf(int32_t n, const double* x, int32_t /*incx: always 1*/) {
  if (n <= 0) return 0.0;
  return std::fabs(x[nlpBlasIamax0(n, x, 1)]);
}

int32_t nlpVecArgMin(int32_t n, const double* x, int32_t incx) {
  if (n <= 0) return -1;
  int32_t best = 0;
  // x[best] is the first smallest of elements 0..i-1 (a NaN never wins)
  for (int32_t i = 1; i < n; ++i) {
    const int32_t off = i * incx;
    if (x[off] < x[best]) best = off;
  }
  return best;
}

int32_t nlpVecArgMax(int32_t n, const double* x, int32_t incx) {
  if (n <= 0) return -1;
  int32_t best = 0;
  for (int32_t i = 1; i < n; ++i) {
    const int32_t off = i * incx;
    if (x[off] > x[best]) best = off;
  }
  return best;
}

void nlpVecMul(int32_t n, const double* x, int32_t incx, double* y, int32_t incy) {
  for (int32_t i = 0; i < n; ++i) y[(int64_t)i * incy] *= x[(int64_t)i * incx];
}

void nlpVecDiv(int32_t n, const double* x, int32_t incx, double* y, int32_t incy) {
  for (int32_t i = 0; i < n; ++i) y[(int64_t)i * incy] /= x[(int64_t)i * incx];
}

void nlpVecDivSqrt(int32_t n, const double* x, int32_t incx, double* y, int32_t incy) {
  for (int32_t i = 0; i < n; ++i) {
    const double xi = x[(int64_t)i * incx];
    y[(int64_t)i * incy] /= std::sqrt(xi > 0.0 ? xi : 0.0);
  }
}

void nlpVecMulNonzero(int32_t n, const double* x, int32_t incx, double* y, int32_t incy) {
  for (int32_t i = 0; i < n; ++i) {
    const double xi = x[(int64_t)i * incx];
    double& yi = y[(int64_t)i * incy];
    yi = (xi != 0.0) ? xi * yi : 0.0;
  }
}

void nlpVecReciprocalSafe(int32_t n, double* x, int32_t incx) {
  for (int32_t i = 0; i < n; ++i) {
    double& xi = x[(int64_t)i * incx];
    xi = (xi != 0.0) ? 1.0 / xi : 0.0;
  }
}

void nlpVecDivSafe(int32_t n, const double* x, int32_t incx, double* y, int32_t incy) {
  for (int32_t i = 0; i < n; ++i) {
    const double xi = x[(int64_t)i * incx];
    double& yi = y[(int64_t)i * incy];
    yi = (xi != 0.0) ? yi / xi : 0.0;
  }
}

void nlpVecAddScalar(int32_t n, double a, double* x, int32_t incx) {
  if (a == 0.0) return;
  for (int32_t i = 0; i < n; ++i) x[(int64_t)i * incx] += a;
}

void nlpVecReciprocal(int32_t n, double* x, int32_t incx) {
  for (int32_t i = 0; i < n; ++i) x[(int64_t)i * incx] = 1.0 / x[(int64_t)i * incx];
}

void nlpVecSqrt(int32_t n, double* x, int32_t incx) {
  for (int32_t i = 0; i < n; ++i) x[(int64_t)i * incx] = std::sqrt(x[(int64_t)i * incx]);
}

int32_t nlpVecGramSchmidtPair(int32_t n, int32_t k, double tol, double** V, double** W) {
  if (k <= 0) return 0;
  // Normalization pass: every V_i (and W_i) has norm 1 or is zero.
  for (int32_t i = 0; i < k; ++i) {
    const double r = dnrm2_(&n, V[i], &kOne);
    if (r > 1e-14) {
      nlpBlasScal(n, 1.0 / r, V[i], 1);
      if (W) nlpBlasScal(n, 1.0 / r, W[i], 1);
    } else {
      nlpVecFill(n, 0.0, V[i], 1);
      if (W) nlpVecFill(n, 0.0, W[i], 1);
    }
  }
  // Orthogonalization with compaction: V_0..V_(kept-1) are orthonormal and
  // every later V_l is orthogonal to them.
  int32_t kept = 0;
  for (int32_t j = 0; j < k; ++j) {
    if (kept < j) {
      dcopy_(&n, V[j], &kOne, V[kept], &kOne);
      if (W) dcopy_(&n, W[j], &kOne, W[kept], &kOne);
    }
    const double r = dnrm2_(&n, V[kept], &kOne);
    if (!(r > tol || (j == 0 && r > 0.0))) continue;  // dropped: slot reused
    nlpBlasScal(n, 1.0 / r, V[kept], 1);
    if (W) nlpBlasScal(n, 1.0 / r, W[kept], 1);
    for (int32_t l = j + 1; l < k; ++l) {
      const double d = nlpBlasDot(n, V[kept], 1, V[l], 1);
      nlpBlasAxpy(n, -d, V[kept], 1, V[l], 1);
      if (W) nlpBlasAxpy(n, -d, W[kept], 1, W[l], 1);
    }
    ++kept;
  }
  return kept;
}

int32_t nlpVecGramSchmidt(int32_t n, int32_t k, double tol, double** V) {
  return nlpVecGramSchmidtPair(n, k, tol, V, nullptr);
}
