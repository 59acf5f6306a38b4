// ldl_saddle_pairs.h - the saddle-pair family of symmetric indefinite test
// matrices, shared by the engine's randomized test and its benchmark: n/2
// blocks [0 b; b 0] with b uniform in [0.5, 1.5] on the diagonal (zero
// diagonal entries stored), plus `couplings` random off-diagonal entries per
// column of magnitude at most `size`.  Well conditioned for small `size`
// (eigenvalues near +-b), every pivot needs a 2 x 2 block.
#pragma once

#include <cstdint>
#include <random>

// Calls put(i, j, v) with i >= j for every entry of the lower triangle
// (duplicates possible: the caller sums them).  n even.
template <class Put>
void ldlSaddlePairs(int32_t n, int32_t couplings, double size, std::mt19937& g, Put put) {
  std::uniform_real_distribution<double> pair(0.5, 1.5), small(-size, size);
  std::uniform_int_distribution<int32_t> row(0, n - 1);
  for (int32_t k = 0; k + 1 < n; k += 2) {
    put(k, k, 0.0);
    put(k + 1, k + 1, 0.0);
    put(k + 1, k, pair(g));
  }
  for (int32_t j = 0; j < n; ++j)
    for (int32_t t = 0; t < couplings; ++t) {
      const int32_t i = row(g);
      if (i / 2 != j / 2) put(i > j ? i : j, i > j ? j : i, small(g));
    }
}
