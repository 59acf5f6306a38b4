// nlpDenseScan.h - trimming scans of the reflector kernels: the extent of the
// nonzero part of a column-major block (exact zeros only; a NaN counts as
// nonzero).  Header-only, no state.
#pragma once

#include <cstdint>

// Index + 1 of the last column of the m x n block C that holds a nonzero; 0 if none.
inline int32_t nlpDenseLastNonzeroColumn(int32_t m, int32_t n, const double* C, int32_t ldc) {
  for (int32_t j = n - 1; j >= 0; --j) {
    const double* col = C + static_cast<int64_t>(j) * ldc;
    for (int32_t i = 0; i < m; ++i) {
      if (col[i] != 0.0) return j + 1;
    }
  }
  return 0;
}

// Index + 1 of the last row of the m x n block C that holds a nonzero; 0 if none.
inline int32_t nlpDenseLastNonzeroRow(int32_t m, int32_t n, const double* C, int32_t ldc) {
  int32_t last = 0;
  for (int32_t j = 0; j < n && last < m; ++j) {
    const double* col = C + static_cast<int64_t>(j) * ldc;
    int32_t i = m - 1;
    while (i >= last && col[i] == 0.0) --i;
    if (i + 1 > last) last = i + 1;
  }
  return last;
}
