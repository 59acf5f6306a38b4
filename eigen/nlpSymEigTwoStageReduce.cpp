// nlpSymEigTwoStageReduce.cpp - successive band reduction (Bischof, Lang and
// Sun): stage 1 takes the dense lower triangle to a band of half-bandwidth b
// with panel QR factorizations and two-sided level-3 updates; stage 2 chases
// the bulges of short Householder reflectors down the band to reach
// tridiagonal form.  Serves eigenvalues only (reflectors are discarded).
//
// work layout: stage 1 band B ((b+1) x n, ld b+1), T (b x b), then W, S1, S2
// (pn x pk, pk x pk with ld b, pn x pk); stage 2 re-lays B in place with
// leading dimension 2b+1 (entry (i, j) at i + 2b j, so blocks of the band are
// ordinary column-major blocks of leading dimension 2b), then v and scratch of
// b doubles each.  0-based indices.
#include "eigen/nlpSymEigTwoStageReduce.h"

#include <algorithm>
#include <cstring>

#include "eigen/nlpDenseBlockReflector.h"
#include "eigen/nlpDenseReflector.h"
#include "core/nlp_blas.h"

void nlpSymEigPanelQR(int32_t m, int32_t n, int32_t nb, double* A, int32_t lda, double* T,
                      double* work) {
  const int32_t mn = std::min(m, n);
  const int64_t ld = lda;
  for (int32_t i = 0; i < mn; i += nb) {
    const int32_t ib = std::min(nb, mn - i);
    double* Ai = A + i + i * ld;
    nlpDenseQRRecursive(m - i, ib, Ai, lda, T, nb, work);
    if (i + ib < n) {
      nlpDenseApplyBlockReflector('L', 'T', m - i, n - i - ib, ib, Ai, lda, T, nb, Ai + ib * ld,
                                  lda, work);
    }
  }
}

void nlpSymEigTwoStageReduce(int32_t n, double* A, int32_t lda, int32_t b, double* d, double* e,
                             double* work) {
  const int64_t ld = lda;
  const int32_t one = 1;
  auto a = [&](int32_t i, int32_t j) -> double* { return A + i + j * ld; };
  // ---- stage 1: dense to band -------------------------------------------------
  const int64_t ldb1 = b + 1;
  double* B = work;
  double* T = B + ldb1 * n;
  double* W = T + static_cast<int64_t>(b) * b;
  for (int64_t i = 0; i < static_cast<int64_t>(b) * b; ++i) T[i] = 0.0;
  for (int32_t t = 0; t < n - b; t += b) {
    const int32_t pn = n - b - t;
    const int32_t pk = std::min(pn, b);
    double* V = a(t + b, t);
    nlpSymEigPanelQR(pn, b, b, V, lda, T, W);
    for (int32_t i = t; i < t + pk; ++i) {
      const int32_t len = std::min(n - 1 - i, b) + 1;
      dcopy_(&len, a(i, i), &one, B + i * ldb1, &one);
      for (int32_t r = t + b; r < i + b; ++r) *a(r, i) = 0.0;
      *a(i + b, i) = 1.0;
    }
    double* S1 = W + static_cast<int64_t>(pn) * pk;
    double* S2 = S1 + static_cast<int64_t>(b) * b;
    double* A22 = a(t + b, t + b);
    nlpBlasDgemm('N', 'N', pn, pk, pk, 1.0, V, lda, T, b, 0.0, S2, pn);
    nlpBlasDsymm('L', 'L', pn, pk, 1.0, A22, lda, S2, pn, 0.0, W, pn);
    nlpBlasDgemm('T', 'N', pk, pk, pn, 0.5, S2, pn, W, pn, 0.0, S1, b);
    nlpBlasDgemm('N', 'N', pn, pk, pk, -1.0, V, lda, S1, b, 1.0, W, pn);
    nlpBlasDsyr2k('L', 'N', pn, pk, -1.0, V, lda, W, pn, 1.0, A22, lda);
  }
  for (int32_t i = std::max(0, n - b); i < n; ++i) {
    const int32_t len = n - i;
    dcopy_(&len, a(i, i), &one, B + i * ldb1, &one);
  }
  // ---- stage 2: band to tridiagonal ------------------------------------------
  const int64_t ldb2 = 2 * static_cast<int64_t>(b) + 1;
  for (int32_t j = n - 1; j >= 1; --j) {
    std::memmove(B + j * ldb2, B + j * ldb1, static_cast<size_t>(ldb1) * sizeof(double));
    for (int64_t r = ldb1; r < ldb2; ++r) B[j * ldb2 + r] = 0.0;
  }
  const int32_t ldk = 2 * b;  // leading dimension of band blocks
  auto band = [&](int32_t i, int32_t j) -> double* { return B + i + j * static_cast<int64_t>(ldk); };
  double* v = B + ldb2 * n;
  double* scratch = v + b;
  v[0] = 1.0;
  for (int32_t j = 0; j <= n - 3; ++j) {
    const int32_t E = std::min(b, n - 1 - j);
    double tau;
    nlpDenseHouseholder(E, band(j + 1, j), &tau);
    const int32_t em1 = E - 1;
    dcopy_(&em1, band(j + 2, j), &one, v + 1, &one);
    if (tau != 0.0) nlpSymEigReflectorUpdate(E, v, tau, band(j + 1, j + 1), ldk, scratch);
    int32_t p = j + 1;
    int32_t q = E;
    for (int32_t c = j + 1 + b; c <= n - 1; c += b) {
      const int32_t r = std::min(b, n - c);
      if (tau != 0.0) nlpDenseApplyReflector('R', r, q, v, 1, tau, band(c, p), ldk, scratch);
      nlpDenseHouseholder(r, band(c, p), &tau);
      if (r >= 2) {
        double* col = band(c + 1, p);
        for (int32_t i = 0; i < r - 1; ++i) {
          v[i + 1] = col[i];
          col[i] = 0.0;
        }
      }
      if (tau != 0.0) {
        nlpDenseApplyReflector('L', r, q - 1, v, 1, tau, band(c, p + 1), ldk, scratch);
        nlpSymEigReflectorUpdate(r, v, tau, band(c, c), ldk, scratch);
      }
      p = c;
      q = r;
    }
  }
  for (int32_t k = 0; k < n; ++k) d[k] = B[k * ldb2];
  for (int32_t k = 0; k < n - 1; ++k) e[k] = B[1 + k * ldb2];
}
