// ldl_residual.h - the relative residual the engine's tests and its benchmark
// judge a solve by: max|b - A x| / (max|A| max|x| + max|b|), for a matrix in
// compressed columns with both triangles stored.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

inline double ldlRelResidual(int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                             const double* values, const double* x, const double* b) {
  std::vector<double> r(b, b + n);
  double amax = 0, xmax = 0, bmax = 0, rmax = 0;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t p = colPtr[j]; p < colPtr[j + 1]; ++p) {
      r[rowInd[p]] -= values[p] * x[j];
      amax = std::max(amax, std::fabs(values[p]));
    }
  for (int32_t i = 0; i < n; ++i) {
    xmax = std::max(xmax, std::fabs(x[i]));
    bmax = std::max(bmax, std::fabs(b[i]));
    rmax = std::max(rmax, std::fabs(r[i]));
  }
  return rmax / (amax * xmax + bmax);
}
