// nlpDenseBlockReflector.h - products of Householder reflectors in compact WY
// form: Q = H(0) H(1) ... H(k-1) = I - V T V'.
//
// V is unit lower trapezoidal: column j holds v_j strictly below row j; its
// diagonal and the upper triangle of its top k x k block are never read.  T
// is k x k upper triangular; only its upper triangle is read or written.
// Column-major doubles, int32 sizes; nothing is allocated.
#pragma once

#include <cstdint>

// Recursive QR of the m x n panel A (m >= n >= 1): A := R on and above the
// diagonal and V below it; T (n x n, ldt) := the factor of H(0)...H(n-1).
// work: at least n1*n2 doubles for the top split n = n1 + n2 (none for n <= 4).
void nlpDenseQRRecursive(int32_t m, int32_t n, double* A, int32_t lda, double* T, int32_t ldt,
                         double* work);

// Unrolled QR of a panel of 1 <= n <= 4 columns (m >= n); as above.
void nlpDenseQRSmall(int32_t m, int32_t n, double* A, int32_t lda, double* T, int32_t ldt);

// T (k x k, ldt) := the triangular factor of the k reflectors stored in V
// (m rows, ldv) with factors tau (k doubles).
void nlpDenseReflectorT(int32_t m, int32_t k, const double* V, int32_t ldv, const double* tau,
                        double* T, int32_t ldt);

// As nlpDenseReflectorT for 1 <= k <= 4 reflectors.
void nlpDenseReflectorTSmall(int32_t m, int32_t k, const double* V, int32_t ldv,
                             const double* tau, double* T, int32_t ldt);

// C := Q C (side 'L', trans 'N'), Q' C ('L', 'T'), C Q (other side, 'N') or
// C Q' (other side, 'T') with Q = I - V T V' of k reflectors.
//   C     m x n, ldc; V has m rows (side 'L') or n rows (other side)
//   work  k*n doubles for side 'L', m*k otherwise
void nlpDenseApplyBlockReflector(char side, char trans, int32_t m, int32_t n, int32_t k,
                                 const double* V, int32_t ldv, const double* T, int32_t ldt,
                                 double* C, int32_t ldc, double* work);
