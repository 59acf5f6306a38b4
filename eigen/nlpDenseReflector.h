// nlpDenseReflector.h - single elementary (Householder) reflectors.
//
// H = I - tau * v * v' with v(0) = 1.  Matrices are column-major doubles with
// a leading dimension; sizes are int32.  The kernels call BLAS, allocate
// nothing and keep no state.
#pragma once

#include <cstdint>

// Generates H with H' * [alpha; x(1..n-1)] = [beta; 0; ...; 0].
//   n    order of the reflector
//   x    n doubles, increment 1; in: x[0] = alpha and the tail; out: x[0] =
//        beta, x[1..n-1] = v[1..n-1] (v[0] = 1 is implied)
//   tau  out: the factor; 0 (x unchanged) when n <= 1 or the tail's norm is
//        at most 5.010420900022431e-293
void nlpDenseHouseholder(int32_t n, double* x, double* tau);

// A := H * A * H on the lower triangle of the symmetric n x n block A.
//   v     n doubles with v[0] = 1 stored; not modified
//   tau   the reflector's factor (callers skip the call when it is 0)
//   A     lower triangle read and written; the strict upper triangle untouched
//   work  n doubles of scratch
void nlpSymEigReflectorUpdate(int32_t n, const double* v, double tau, double* A, int32_t lda,
                              double* work);

// C := H * C (side 'L', v of length m) or C := C * H (any other side, v of
// length n).  Trailing zeros of v and zero columns (rows) of C are skipped.
//   v     with increment incv; v[0] must be 1
//   C     m x n, leading dimension ldc
//   work  n doubles for 'L', m doubles otherwise
void nlpDenseApplyReflector(char side, int32_t m, int32_t n, const double* v, int32_t incv,
                            double tau, double* C, int32_t ldc, double* work);
