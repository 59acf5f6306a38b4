// nlpLDLTileProducts.cpp - the block products of the tile steps (C := beta*C
// + alpha*A'B and its upper triangle), with as few BLAS calls as the work
// allows.
//
// Every level-3 BLAS call of the linked OpenBLAS takes one process-wide lock
// twice (the table of its packing buffers) and packs into whichever buffer is
// free, usually one another core filled last.  The tile steps of a 2-D
// problem make tens of thousands of small products per factorization; on
// several threads those calls queue on that lock (the waiting threads sleep
// in the kernel) and pack through other cores' caches, so that each worker's
// steps took about 1.5 times their one-thread processor time.  Separate
// processes share neither, which is why they keep their one-thread speed.
// Hence: a product of little work runs here, without BLAS; a triangle is
// formed in a few large products instead of a recursion down to small ones.
#include <cstdint>

#include "core/nlp_blas.h"
#include "linalg/ldl/NlpLDLTiles.h"

namespace {

// Products of at most this many multiply-adds run in the loops below: at
// that size the BLAS call (lock, buffer, packing) costs more than the work.
constexpr int64_t kSmallProduct = 4096;

// A triangle of n columns whose square has at most this many multiply-adds
// (n*n*k) is formed by one product over the whole square.
constexpr int64_t kSquareProduct = int64_t{1} << 17;

// C(i, j) := beta*C(i, j) + alpha * A(:, i)' B(:, j) for rows i in
// [0, rowEnd(j)) of each column j < n; rowEnd(j) = m or j + 1 (upper).
// beta is 0 (C is not read) or 1.
void smallProduct(bool upper, int32_t m, int32_t n, int32_t k, double alpha, const double* A,
                  int32_t lda, const double* B, int32_t ldb, double beta, double* C, int32_t ldc) {
  for (int32_t j = 0; j < n; ++j) {
    const double* b = B + int64_t{j} * ldb;
    double* c = C + int64_t{j} * ldc;
    const int32_t iEnd = (upper && j + 1 < m) ? j + 1 : m;
    for (int32_t i = 0; i < iEnd; ++i) {
      const double* a = A + int64_t{i} * lda;
      double s = 0.0;
      for (int32_t l = 0; l < k; ++l) s += a[l] * b[l];
      c[i] = (beta == 0.0) ? alpha * s : c[i] + alpha * s;
    }
  }
}

}  // namespace

void nlpLDLTileGemm(int32_t m, int32_t n, int32_t k, double alpha, const double* A, int32_t lda,
                    const double* B, int32_t ldb, double beta, double* C, int32_t ldc) {
  if (m <= 0 || n <= 0) return;
  if (int64_t{m} * n * k <= kSmallProduct) {
    smallProduct(false, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
    return;
  }
  nlpBlasDgemm('T', 'N', m, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
}

void nlpLDLTileGemmtUpper(int32_t n, int32_t k, double alpha, const double* A, int32_t lda,
                          const double* B, int32_t ldb, double beta, double* C, int32_t ldc) {
  if (n <= 0) return;
  const int64_t square = int64_t{n} * n * k;
  if (square <= 2 * kSmallProduct) {
    smallProduct(true, n, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
    return;
  }
  if (square <= kSquareProduct || n <= 32) {
    // The whole square in one product; its strictly lower part is dead.
    nlpBlasDgemm('T', 'N', n, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
    return;
  }
  // Columns [0, n1) first (their triangle), then the columns [n1, n): the
  // rectangle above their square, then their triangle.
  const int32_t n1 = n / 2, n2 = n - n1;
  nlpLDLTileGemmtUpper(n1, k, alpha, A, lda, B, ldb, beta, C, ldc);
  nlpLDLTileGemm(n1, n2, k, alpha, A, lda, B + int64_t{n1} * ldb, ldb, beta,
                 C + int64_t{n1} * ldc, ldc);
  nlpLDLTileGemmtUpper(n2, k, alpha, A + int64_t{n1} * lda, lda, B + int64_t{n1} * ldb, ldb, beta,
                       C + n1 + int64_t{n1} * ldc, ldc);
}
