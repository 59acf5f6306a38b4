// nlpDenseApplyReflectorsBlocked.h - multiplication by an orthogonal matrix
// stored as Householder reflectors (back-transformation of a reduction).
#pragma once

#include <cstdint>

// C := Q C, Q' C (side 'L', trans 'N' / 'T') or C Q, C Q' (side 'R') with
// Q = H(0) H(1) ... H(k-1), H(i) = I - tau[i] v_i v_i', v_i(i) = 1 and
// v_i(i+1..) = A(i+1.., i).  The diagonal entries A(i, i) may hold other data;
// they are restored after use.
//   A     k columns, m rows (side 'L') or n rows (side 'R'), leading dimension lda
//   tau   k doubles
//   C     m x n, ldc; overwritten
//   work  with k below the block size nb (64, or 96 from k = 512 on): n doubles
//         (side 'L') or m (side 'R'); otherwise n*nb + nb*nb ('L') or m*nb + nb*nb
// Silent no-op when m, n or k is 0, or k exceeds (or lda is below) Q's order.
void nlpDenseApplyReflectorsBlocked(char side, char trans, int32_t m, int32_t n, int32_t k,
                                    double* A, int32_t lda, const double* tau, double* C,
                                    int32_t ldc, double* work);
