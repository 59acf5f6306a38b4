// nlpSpColKernels.cpp - sparse matrix-vector product, 1-norm and dense scatter
// over raw compressed-column arrays, and the plane rotation used by the GMRES
// refinement and the tridiagonal QL/QR iteration.
//
// Layout: see nlpSpColKernels.h.  The product's two traversals differ only in
// the order in which the entries are added into y.
#include "linalg/nlpSpColKernels.h"

#include <cmath>
#include <cstddef>

void nlpSpMatMultiplyAdd(int32_t m, int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                         const double* values, const double* x, double* y) {
  for (int32_t i = 0; i < m; ++i) y[i] = 0.0;
  if (n <= 0) return;
  const double mean = static_cast<double>(colPtr[n] - colPtr[0]) / static_cast<double>(n);
  if (mean <= 8.0) {
    // Columns in pairs; entries of the two columns interleaved up to the
    // shorter length, then the rest of the longer one.
    int32_t j = 0;
    for (; j + 1 < n; j += 2) {
      const double x0 = x[j], x1 = x[j + 1];
      int32_t p0 = colPtr[j];
      const int32_t e0 = colPtr[j + 1];
      int32_t p1 = colPtr[j + 1];
      const int32_t e1 = colPtr[j + 2];
      for (; p0 < e0 && p1 < e1; ++p0, ++p1) {
        y[rowInd[p0]] += values[p0] * x0;
        y[rowInd[p1]] += values[p1] * x1;
      }
      for (; p0 < e0; ++p0) y[rowInd[p0]] += values[p0] * x0;
      for (; p1 < e1; ++p1) y[rowInd[p1]] += values[p1] * x1;
    }
    if (j < n) {
      const double xj = x[j];
      for (int32_t p = colPtr[j]; p < colPtr[j + 1]; ++p) y[rowInd[p]] += values[p] * xj;
    }
    return;
  }
  // One column at a time, two entries per step.
  for (int32_t j = 0; j < n; ++j) {
    const double xj = x[j];
    int32_t p = colPtr[j];
    const int32_t e = colPtr[j + 1];
    for (; p + 1 < e; p += 2) {
      y[rowInd[p]] += values[p] * xj;
      y[rowInd[p + 1]] += values[p + 1] * xj;
    }
    if (p < e) y[rowInd[p]] += values[p] * xj;
  }
}

double nlpSpMatNorm1(int32_t n, const int32_t* colPtr, const double* values) {
  double best = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    // Four partial sums per column.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int32_t p = colPtr[j];
    const int32_t e = colPtr[j + 1];
    for (; p + 4 <= e; p += 4) {
      s0 += std::fabs(values[p]);
      s1 += std::fabs(values[p + 1]);
      s2 += std::fabs(values[p + 2]);
      s3 += std::fabs(values[p + 3]);
    }
    for (; p < e; ++p) s0 += std::fabs(values[p]);
    const double s = (s0 + s1) + (s2 + s3);
    if (s > best) best = s;
  }
  return best;
}

void nlpSpMatScatterDense(int32_t m, int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                          const double* values, double* D) {
  for (int32_t j = 0; j < n; ++j) {
    double* d = D + static_cast<size_t>(j) * static_cast<size_t>(m);
    for (int32_t i = 0; i < m; ++i) d[i] = 0.0;
    for (int32_t p = colPtr[j]; p < colPtr[j + 1]; ++p) d[rowInd[p]] = values[p];
  }
}

double nlpDenseGivens(double* a, double* b, double* c, double* s) {
  const double scale = std::fabs(*a) + std::fabs(*b);
  if (scale == 0.0) {
    *c = 1.0;
    *s = 0.0;
    return 0.0;
  }
  const double as = *a / scale, bs = *b / scale;
  const double r = scale * std::sqrt(as * as + bs * bs);
  *c = *a / r;
  *s = *b / r;
  *a = r;
  *b = 0.0;
  return r;
}
