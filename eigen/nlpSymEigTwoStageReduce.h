// nlpSymEigTwoStageReduce.h - two-stage (dense to band to tridiagonal)
// reduction of a symmetric matrix, for eigenvalues only.
#pragma once

#include <cstdint>

// Blocked QR of the m x n matrix A in panels of nb columns: R on and above
// the diagonal, reflector vectors below; T (nb x nb, ld nb) ends as the factor
// of the last panel.  work: nb*nb doubles suffice (and n*nb for the trailing
// application when n > nb).
void nlpSymEigPanelQR(int32_t m, int32_t n, int32_t nb, double* A, int32_t lda, double* T,
                      double* work);

// Reduces the lower triangle of A (n x n, lda; 1 <= b <= n) through a band of
// half-bandwidth b to tridiagonal (d: n, e: n-1), orthogonally similar to A.
// No reflectors are kept.  A is overwritten below its strict upper triangle.
//   work  n * (3b + 1) doubles
void nlpSymEigTwoStageReduce(int32_t n, double* A, int32_t lda, int32_t b, double* d, double* e,
                             double* work);
