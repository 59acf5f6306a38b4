// nlpSpColKernels.h - kernels over raw compressed-column arrays, and the plane
// rotation.
//
// Compressed-column arrays: colPtr (int32, n+1 entries, 0-based; column j holds
// positions colPtr[j]..colPtr[j+1]-1), rowInd (int32 row per position), values
// (double per position).  Duplicate (row, column) positions are not merged.
// Dense arrays are column-major doubles.  All four are reentrant and keep no
// state.
#pragma once

#include <cstdint>

// y (m entries) := A*x for the m x n matrix A: y is cleared first, then every
// stored entry adds values[p]*x[j] into y[rowInd[p]] (duplicates add up).
// Short columns (mean length <= 8) are taken in interleaved pairs.
void nlpSpMatMultiplyAdd(int32_t m, int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                         const double* values, const double* x, double* y);

// Largest column sum of magnitudes over the n columns; 0 when n <= 0 or every
// column is empty.
double nlpSpMatNorm1(int32_t n, const int32_t* colPtr, const double* values);

// For each column j: D(0..m-1, j) := 0, then D(rowInd[p], j) := values[p] over
// the column (a later duplicate overwrites an earlier one); D has leading
// dimension m.
void nlpSpMatScatterDense(int32_t m, int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                          const double* values, double* D);

// Plane rotation zeroing b: with scale = |a| + |b|, scale == 0 gives c = 1,
// s = 0, a and b unchanged and result 0; otherwise r = scale*sqrt((a/scale)^2 +
// (b/scale)^2) >= 0, c = a/r, s = b/r, a := r, b := 0, result r.
double nlpDenseGivens(double* a, double* b, double* c, double* s);
