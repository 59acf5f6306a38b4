// nlpDenseSymEigen.h - eigenvalues and eigenvectors of a dense symmetric matrix.
#pragma once

#include <cstdint>

// Workspace of nlpDenseSymEigen for order n: doubles and int32 entries.
inline int64_t nlpDenseSymEigenWorkSize(int32_t n) {
  return 2 * static_cast<int64_t>(n) * n + 6 * static_cast<int64_t>(n) + 9216;
}
inline int64_t nlpDenseSymEigenIWorkSize(int32_t n) { return 5 * static_cast<int64_t>(n) + 3; }

// All eigenvalues, and with job 'V' the eigenvectors, of the symmetric n x n
// matrix whose lower triangle A holds (leading dimension lda >= n; the strict
// upper triangle is never read).
//   job    'V' values and vectors; any other letter values only
//   A      with 'V' out: orthonormal eigenvectors in its columns; with 'N'
//          overwritten
//   w      out: n eigenvalues ascending
//   work   nlpDenseSymEigenWorkSize(n) doubles; iwork nlpDenseSymEigenIWorkSize(n)
// Returns 0, 10 when an entry of the lower triangle is NaN or infinite or a
// tridiagonal solver fails (outputs then meaningless),
// or -1, touching nothing, when an argument is invalid: n < 0, lda < max(1, n)
// or a null array that the order needs.  Allocates nothing.
int32_t nlpDenseSymEigen(char job, int32_t n, double* A, int32_t lda, double* w, double* work,
                         int32_t* iwork);
