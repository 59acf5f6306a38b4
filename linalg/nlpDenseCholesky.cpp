// nlpDenseCholesky.cpp - dense Cholesky factorization A = L*L' and the
// inverse of a symmetric positive definite matrix.
//
// Layout: n x n column-major array, leading dimension lda, 0-based; only the
// lower triangle with the diagonal is read and written.  Up to 96 columns the
// factorization runs left-looking column by column; from 97 columns it halves
// recursively, so that almost all work goes into one triangular solve and one
// symmetric rank-k update per level.  The inversion of L and the product
// L^-T*L^-1 work in blocks of 96 columns.  Besides sqrt only BLAS is called;
// nothing is allocated.
#include "linalg/nlpDenseCholesky.h"

#include <cmath>
#include <cstddef>

#include "core/nlp_blas.h"

namespace {

constexpr int32_t kBlock = 96;       // unblocked limit and block width
constexpr double kPivotMax = 1e38;   // pivots of this magnitude are refused

// Address of A(i, j); offsets in 64 bits.
inline double* at(double* A, int32_t lda, int32_t i, int32_t j) {
  return A + static_cast<ptrdiff_t>(j) * lda + i;
}

// Left-looking factorization of an n x n block, n <= kBlock.
int32_t cholUnblocked(int32_t n, double* A, int32_t lda, double tol) {
  const int32_t one = 1;
  for (int32_t j = 0; j < n; ++j) {
    // A(j, j) holds the pivot: columns 0..j-1 have been applied to column j.
    const double a = *at(A, lda, j, j);
    if (std::fabs(a) >= kPivotMax) return NLP_CHOL_TOO_LARGE;
    if (std::isnan(a) || std::fabs(a) <= tol || a < 0.0) return NLP_CHOL_NOT_POSITIVE;
    const double d = std::sqrt(a);
    *at(A, lda, j, j) = d;
    int32_t below = n - j - 1;
    double scale = 1.0 / d;
    dscal_(&below, &scale, at(A, lda, j + 1, j), &one);
    if (below > 0) {
      // Column j+1 (diagonal included) -= L(j+1.., 0..j) * L(j+1, 0..j)'.
      nlpBlasDgemv('N', below, j + 1, -1.0, at(A, lda, j + 1, 0), lda, at(A, lda, j + 1, 0), lda,
                   1.0, at(A, lda, j + 1, j + 1), 1);
    }
  }
  return NLP_CHOL_OK;
}

// In-place inverse of a lower triangular n x n block (n <= kBlock), column by
// column from the last: column j of L^-1 below the diagonal is
// -L^-1(j+1.., j+1..) * L(j+1.., j) / L(j, j).
void triInverseUnblocked(int32_t n, double* A, int32_t lda) {
  const int32_t one = 1;
  for (int32_t j = n - 1; j >= 0; --j) {
    double* ajj = at(A, lda, j, j);
    *ajj = 1.0 / *ajj;
    const int32_t below = n - j - 1;
    if (below > 0) {
      // Columns j+1..n-1 already hold the inverse of the trailing triangle.
      nlpBlasDtrmv('L', 'N', 'N', below, at(A, lda, j + 1, j + 1), lda, at(A, lda, j + 1, j), 1);
      double s = -*ajj;
      dscal_(&below, &s, at(A, lda, j + 1, j), &one);
    }
  }
}

// L^-1 in place for the lower triangular n x n factor: diagonal blocks of
// kBlock aligned at the bottom, processed upward.
void triInverse(int32_t n, double* A, int32_t lda) {
  for (int32_t e = n; e > 0;) {
    const int32_t s = e > kBlock ? e - kBlock : 0;
    const int32_t w = e - s;
    if (e < n) {
      // Rows e..n-1 of the block's columns: M * L21, then times -L11^-1.
      nlpBlasDtrmm('L', 'L', 'N', 'N', n - e, w, 1.0, at(A, lda, e, e), lda, at(A, lda, e, s),
                   lda);
      nlpBlasDtrsm('R', 'L', 'N', 'N', n - e, w, -1.0, at(A, lda, s, s), lda, at(A, lda, e, s),
                   lda);
    }
    triInverseUnblocked(w, at(A, lda, s, s), lda);
    e = s;
  }
}

// Lower triangle of L^-T * L^-1 in place, L^-1 lower in A, n <= kBlock.
void lowerProductUnblocked(int32_t n, double* A, int32_t lda) {
  const int32_t one = 1;
  for (int32_t i = 0; i < n; ++i) {
    const double aii = *at(A, lda, i, i);
    if (i < n - 1) {
      const int32_t len = n - i;
      *at(A, lda, i, i) = ddot_(&len, at(A, lda, i, i), &one, at(A, lda, i, i), &one);
      // Row i left of the diagonal: aii * row + L(i+1.., 0..i-1)' * L(i+1.., i).
      nlpBlasDgemv('T', n - i - 1, i, 1.0, at(A, lda, i + 1, 0), lda, at(A, lda, i + 1, i), 1,
                   aii, at(A, lda, i, 0), lda);
    } else {
      int32_t len = i + 1;
      double s = aii;
      dscal_(&len, &s, at(A, lda, i, 0), &lda);
    }
  }
}

// Lower triangle of L^-T * L^-1 in place, in row blocks of kBlock from the top.
void lowerProduct(int32_t n, double* A, int32_t lda) {
  if (n <= kBlock) {
    lowerProductUnblocked(n, A, lda);
    return;
  }
  for (int32_t h = 0; h < n; h += kBlock) {
    const int32_t ib = n - h < kBlock ? n - h : kBlock;
    if (h > 0)
      nlpBlasDtrmm('L', 'L', 'T', 'N', ib, h, 1.0, at(A, lda, h, h), lda, at(A, lda, h, 0), lda);
    lowerProductUnblocked(ib, at(A, lda, h, h), lda);
    const int32_t rest = n - h - ib;
    if (rest > 0) {
      if (h > 0)
        nlpBlasDgemm('T', 'N', ib, h, rest, 1.0, at(A, lda, h + ib, h), lda,
                     at(A, lda, h + ib, 0), lda, 1.0, at(A, lda, h, 0), lda);
      nlpBlasDsyrk('L', 'T', ib, rest, 1.0, at(A, lda, h + ib, h), lda, 1.0, at(A, lda, h, h),
                   lda);
    }
  }
}

}  // namespace

int32_t nlpDenseCholeskyBlocked(int32_t n, double* A, int32_t lda, double tol) {
  if (n <= 0) return NLP_CHOL_OK;
  if (n <= kBlock) return cholUnblocked(n, A, lda, tol);
  const int32_t n1 = n / 2;
  const int32_t n2 = n - n1;
  int32_t rc = nlpDenseCholeskyBlocked(n1, A, lda, tol);
  if (rc != NLP_CHOL_OK) return rc;
  // L21 := A21 * L11^-T, then A22 -= L21 * L21' on its lower triangle.
  nlpBlasDtrsm('R', 'L', 'T', 'N', n2, n1, 1.0, A, lda, at(A, lda, n1, 0), lda);
  nlpBlasDsyrk('L', 'N', n2, n1, -1.0, at(A, lda, n1, 0), lda, 1.0, at(A, lda, n1, n1), lda);
  return nlpDenseCholeskyBlocked(n2, at(A, lda, n1, n1), lda, tol);
}

int32_t nlpDenseSPDInverse(int32_t n, double* A, int32_t lda, double tol) {
  const int32_t rc = nlpDenseCholeskyBlocked(n, A, lda, tol);
  if (rc != NLP_CHOL_OK || n <= 0) return rc;
  triInverse(n, A, lda);
  lowerProduct(n, A, lda);
  return NLP_CHOL_OK;
}
