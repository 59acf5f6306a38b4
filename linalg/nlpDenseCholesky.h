// nlpDenseCholesky.h - dense Cholesky factorization and SPD inverse.
//
// Both routines work in place on the lower triangle (diagonal included) of an
// n x n column-major double array with leading dimension lda >= max(1, n);
// indices are 0-based and the strict upper triangle is never read or written.
// Nothing is allocated and no state is kept: both are reentrant.
#pragma once

#include <cstdint>

// Return codes of the two routines.
enum : int32_t {
  NLP_CHOL_OK = 0,
  NLP_CHOL_NOT_POSITIVE = 5,  // a pivot was NaN, negative or not above tol
  NLP_CHOL_TOO_LARGE = 8,     // a pivot of magnitude 1e38 or more
};

// nlpDenseCholeskyBlocked - A = L*L'.
//   n    order (n <= 0: nothing is done, 0 is returned)
//   A    n x n, lda; in: lower triangle of the symmetric matrix;
//        out on 0: lower triangle holds L
//   lda  leading dimension
//   tol  pivot tolerance: the updated pivot (Schur complement diagonal) must be
//        strictly above tol and below 1e38 in magnitude
// Returns 0, 5 or 8.  On 5 or 8 the routine stops at the first failing pivot:
// finished columns hold L, the rest holds partly updated values.
int32_t nlpDenseCholeskyBlocked(int32_t n, double* A, int32_t lda, double tol);

// nlpDenseSPDInverse - the lower triangle of A^-1 for a symmetric positive
// definite A, by A = L*L', then L^-1, then L^-T*L^-1.
//   arguments as nlpDenseCholeskyBlocked; out on 0: lower triangle of A^-1.
// Returns 0, 5 or 8 (a failing factorization; A is left as the factorization
// left it, so a caller that retries keeps its own copy).
int32_t nlpDenseSPDInverse(int32_t n, double* A, int32_t lda, double tol);
