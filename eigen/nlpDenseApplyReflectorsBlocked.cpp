// nlpDenseApplyReflectorsBlocked.cpp - C := Q C, Q' C, C Q or C Q' for Q a
// product of stored Householder reflectors, in blocks of nb reflectors turned
// into compact WY form (nb = 64, or 96 from 512 reflectors on), or one
// reflector at a time below one block.
//
// Layout: reflector i has its unit at A(i, i) (0-based) and its tail below;
// C is column-major m x n.  The block's T factor lives in work after the
// n*nb (side 'L') or m*nb (side 'R') entries of block-application work.
#include "eigen/nlpDenseApplyReflectorsBlocked.h"

#include <algorithm>

#include "eigen/nlpDenseBlockReflector.h"
#include "eigen/nlpDenseReflector.h"

void nlpDenseApplyReflectorsBlocked(char side, char trans, int32_t m, int32_t n, int32_t k,
                                    double* A, int32_t lda, const double* tau, double* C,
                                    int32_t ldc, double* work) {
  const bool left = side == 'L';
  const int32_t nq = left ? m : n;
  if (k > nq || lda < nq) return;
  if (m == 0 || n == 0 || k == 0) return;
  const int32_t nb = k < 512 ? 64 : 96;
  const bool forward = (left && trans == 'T') || (!left && trans == 'N');
  if (k < nb) {
    for (int32_t s = 0; s < k; ++s) {
      const int32_t i = forward ? s : k - 1 - s;
      double* aii = A + i + static_cast<int64_t>(i) * lda;
      const double keep = *aii;
      *aii = 1.0;
      if (left) {
        nlpDenseApplyReflector(side, m - i, n, aii, 1, tau[i], C + i, ldc, work);
      } else {
        nlpDenseApplyReflector(side, m, n - i, aii, 1, tau[i], C + static_cast<int64_t>(i) * ldc,
                               ldc, work);
      }
      *aii = keep;
    }
    return;
  }
  double* T = work + static_cast<int64_t>(left ? n : m) * nb;
  const int32_t nblocks = (k - 1) / nb + 1;
  for (int32_t s = 0; s < nblocks; ++s) {
    const int32_t i = (forward ? s : nblocks - 1 - s) * nb;
    const int32_t ib = std::min(nb, k - i);
    const int32_t p = (left ? m : n) - i;
    const double* V = A + i + static_cast<int64_t>(i) * lda;
    nlpDenseReflectorT(p, ib, V, lda, tau + i, T, ib);
    if (left) {
      nlpDenseApplyBlockReflector(side, trans, m - i, n, ib, V, lda, T, ib, C + i, ldc, work);
    } else {
      nlpDenseApplyBlockReflector(side, trans, m, n - i, ib, V, lda, T, ib,
                                  C + static_cast<int64_t>(i) * ldc, ldc, work);
    }
  }
}
