// nlpDenseSymEigen.cpp - driver of the dense symmetric eigensolver.
//
// Range scaling of the entries into [1.110223024625157e-16,
// 1.3407807929942596e154]; with vectors: one-stage tridiagonal reduction, QL/QR
// for orders up to 25, otherwise a split into unreduced blocks solved by QL/QR
// (2..25 rows) or divide and conquer (26 and more, normalised to a largest
// entry of 1), a selection sort of the pairs and the blocked
// back-transformation.  Values only: two-stage reduction above order 2000,
// else one-stage, then the root-free QR.
//
// work layout (doubles): e at 0..n-2, tau from n, the reduction's panel and
// then the n x n tridiagonal eigenvectors Q from 2n, scratch from 2n + n^2.
// A block ends where |e_i| < eps sqrt|d_i| sqrt|d_i+1| (scale-invariant).
#include "eigen/nlpDenseSymEigen.h"

#include <cmath>

#include "eigen/nlpDenseApplyReflectorsBlocked.h"
#include "eigen/nlpSymEigDivideConquer.h"
#include "eigen/nlpSymEigTridiagQL.h"
#include "eigen/nlpSymEigTridiagReduce.h"
#include "eigen/nlpSymEigTridiagValues.h"
#include "eigen/nlpSymEigTwoStageReduce.h"
#include "linalg/nlpDenseBlock.h"
#include "core/nlp_blas.h"

namespace {

constexpr double kRangeMin = 1.110223024625157e-16;
constexpr double kRangeMax = 1.3407807929942596e154;
constexpr double kSplit = 5.551115123125785e-17;
constexpr int32_t kQLMax = 25;

// max(m, |x|), NaN once either is NaN: fmax would drop a NaN and let a NaN
// matrix (or block) pass as a zero one; the solvers then end with 10 or NaNs.
inline double maxMagnitude(double m, double x) {
  const double a = std::fabs(x);
  return (a > m || std::isnan(a)) ? a : m;
}

// Solves the tridiagonal problem (d, e) of order n >= 26 into Q (ldq = n,
// the identity on entry) by unreduced blocks; 0 or 10.
int32_t solveBlocks(int32_t n, double* d, double* e, double* Q, double* S, int32_t* iwork) {
  const int64_t ld = n;
  int32_t start = 0;
  while (start < n) {
    int32_t i = start;
    for (; i < n - 1; ++i) {
      if (kSplit * std::sqrt(std::fabs(d[i])) * std::sqrt(std::fabs(d[i + 1])) > std::fabs(e[i]))
        break;
    }
    const int32_t size = i - start + 1;
    double* db = d + start;
    double* eb = e + start;
    double* Qb = Q + start + start * ld;
    if (size >= 2 && size <= kQLMax) {
      if (nlpSymEigTridiagQL(size, db, eb, Qb, n, S) > 0) return 10;
    } else if (size > kQLMax) {
      double norm = 0.0;
      for (int32_t j = 0; j < size; ++j) norm = maxMagnitude(norm, db[j]);
      for (int32_t j = 0; j < size - 1; ++j) norm = maxMagnitude(norm, eb[j]);
      if (norm <= 0.0) {
        for (int32_t j = 0; j < size; ++j) db[j] = 0.0;
      } else {
        const double s = 1.0 / norm;
        for (int32_t j = 0; j < size; ++j) db[j] *= s;
        for (int32_t j = 0; j < size - 1; ++j) eb[j] *= s;
        if (nlpSymEigDivideConquer(size, db, eb, Qb, n, S, iwork) != 0) return 10;
        const double sinv = 1.0 / s;
        for (int32_t j = 0; j < size; ++j) db[j] *= sinv;
      }
    }
    start = i + 1;
  }
  nlpSymEigSortPairs(n, d, Q, n);
  return 0;
}

}  // namespace

int32_t nlpDenseSymEigen(char job, int32_t n, double* A, int32_t lda, double* w, double* work,
                         int32_t* iwork) {
  const bool vectors = job == 'V';
  const int64_t ldA = lda;
  const int32_t one = 1;
  if (n < 0 || lda < (n > 1 ? n : 1)) return -1;
  if (n >= 1 && (A == nullptr || w == nullptr || (n > 1 && (work == nullptr || iwork == nullptr))))
    return -1;
  if (n == 1) {
    if (!std::isfinite(A[0])) return 10;
    w[0] = A[0];
    if (vectors) A[0] = 1.0;
    return 0;
  }
  double amax = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double* col = A + j * ldA;
    for (int32_t i = j; i < n; ++i) {
      amax = maxMagnitude(amax, col[i]);
    }
  }
  // A NaN or an infinity anywhere has no meaningful spectrum; the block
  // splitting and the 2 x 2 solver would otherwise pass it off as finite values.
  if (!std::isfinite(amax)) return 10;
  if (amax == 0.0) {
    for (int32_t i = 0; i < n; ++i) w[i] = 0.0;
    // The identity in full: the strict upper triangle was never read, so it
    // may hold anything and must be overwritten too.
    if (vectors) nlpDenseSetIdentity(n, A, lda);
    return 0;
  }
  double sigma = 0.0;
  if (amax < kRangeMin) sigma = kRangeMin / amax;
  else if (amax > kRangeMax) sigma = kRangeMax / amax;
  if (sigma > 0.0) {
    for (int32_t j = 0; j < n; ++j) {
      const int32_t len = n - j;
      dscal_(&len, &sigma, A + j + j * ldA, &one);
    }
  }
  double* e = work;
  double* tau = work + n;
  double* Q = work + 2 * static_cast<int64_t>(n);
  double* S = Q + static_cast<int64_t>(n) * n;
  if (!vectors && n > 2000) {
    const int32_t b = n < 2400 ? 32 : (n < 4481 ? 48 : 64);
    nlpSymEigTwoStageReduce(n, A, lda, b, w, e, work + n);
    if (nlpSymEigTridiagValues(n, w, e) > 0) return 10;
  } else {
    nlpSymEigTridiagReduce(n, A, lda, w, e, tau, Q);
    if (!vectors) {
      if (nlpSymEigTridiagValues(n, w, e) > 0) return 10;
    } else {
      if (n <= kQLMax) {
        if (nlpSymEigTridiagQL(n, w, e, Q, n, S) != 0) return 10;
      } else {
        nlpDenseSetIdentity(n, Q, n);
        if (solveBlocks(n, w, e, Q, S, iwork) != 0) return 10;
      }
      nlpDenseApplyReflectorsBlocked('L', 'N', n - 1, n, n - 1, A + 1, lda, tau, Q + 1, n, S);
      nlpDenseCopyBlock(n, n, Q, n, A, lda);
    }
  }
  if (sigma > 0.0) {
    const double inv = 1.0 / sigma;
    dscal_(&n, &inv, w, &one);
  }
  return 0;
}
