// nlpSymEigTridiagReduce.h - one-stage reduction of a dense symmetric matrix
// to tridiagonal form T = Q' A Q.
#pragma once

#include <cstdint>

// Panel width of the blocked reduction for order n (32, 48, 64, 80 or 96).
int32_t nlpSymEigTridiagBlockSize(int32_t n);

// Reduces the lower triangle of A (n x n, lda) to tridiagonal form.
//   d    out: n doubles, the diagonal of T
//   e    out: n-1 doubles, the off-diagonal of T
//   tau  out: n-1 reflector factors (scratch during the unblocked stage)
//   W    work: n * nb doubles (nb from nlpSymEigTridiagBlockSize)
// On return A(i+2.., i) holds reflector i below its implied unit at row i+1;
// A(i, i) = d[i], A(i+1, i) = e[i].  The strict upper triangle is untouched.
// Q = H(0) ... H(n-2), H(i) = I - tau[i] v v'.  n = 0 does nothing.
void nlpSymEigTridiagReduce(int32_t n, double* A, int32_t lda, double* d, double* e, double* tau,
                            double* W);
