// nlpSymEigTridiagReduce.cpp - blocked Householder reduction of a symmetric
// matrix (lower triangle) to tridiagonal form.
//
// Panels of nb columns are reduced with matrix-vector products while the
// implied updates accumulate in W (n x nb, leading dimension n); the trailing
// matrix then takes one symmetric rank-2nb update (DSYR2K).  The last 1..nb
// columns are reduced one at a time.  0-based indices, column-major storage.
#include "eigen/nlpSymEigTridiagReduce.h"

#include "eigen/nlpDenseReflector.h"
#include "core/nlp_blas.h"

int32_t nlpSymEigTridiagBlockSize(int32_t n) {
  if (n < 3600) return 32;
  if (n <= 5000) return 48;
  if (n < 14000) return 64;
  if (n < 20000) return 80;
  return 96;
}

void nlpSymEigTridiagReduce(int32_t n, double* A, int32_t lda, double* d, double* e, double* tau,
                            double* W) {
  if (n <= 0) return;
  const int32_t one = 1;
  const int64_t ldA = lda;
  auto a = [&](int32_t i, int32_t j) -> double* { return A + i + j * ldA; };
  auto w = [&](int32_t i, int32_t j) -> double* { return W + i + static_cast<int64_t>(j) * n; };
  const int32_t nb = nlpSymEigTridiagBlockSize(n);
  const int32_t kk = nb * ((n - 1) / nb);

  // Panels: columns f..f+nb-1, column i of the panel is column j = i - f of W.
  for (int32_t f = 0; f < kk; f += nb) {
    for (int32_t j = 0; j < nb; ++j) {
      const int32_t i = f + j;
      const int32_t len = n - i - 1;
      if (j > 0) {
        // Column i picks up the panel's earlier updates: A(i:, i) -= A(i:, f:i) W(i, 0:j)' + W(i:, 0:j) A(i, f:i)'.
        nlpBlasDgemv('N', n - i, j, -1.0, a(i, f), lda, w(i, 0), n, 1.0, a(i, i), 1);
        nlpBlasDgemv('N', n - i, j, -1.0, w(i, 0), n, a(i, f), lda, 1.0, a(i, i), 1);
      }
      nlpDenseHouseholder(len, a(i + 1, i), tau + i);
      e[i] = *a(i + 1, i);
      *a(i + 1, i) = 1.0;
      double* wj = w(i + 1, j);
      nlpBlasDsymv('L', len, 1.0, a(i + 1, i + 1), lda, a(i + 1, i), 1, 0.0, wj, 1);
      if (j > 0) {
        double* scratch = w(0, j);
        nlpBlasDgemv('T', len, j, 1.0, w(i + 1, 0), n, a(i + 1, i), 1, 0.0, scratch, 1);
        nlpBlasDgemv('N', len, j, -1.0, a(i + 1, f), lda, scratch, 1, 1.0, wj, 1);
        nlpBlasDgemv('T', len, j, 1.0, a(i + 1, f), lda, a(i + 1, i), 1, 0.0, scratch, 1);
        nlpBlasDgemv('N', len, j, -1.0, w(i + 1, 0), n, scratch, 1, 1.0, wj, 1);
      }
      dscal_(&len, tau + i, wj, &one);
      const double alpha = (-0.5 * tau[i]) * ddot_(&len, wj, &one, a(i + 1, i), &one);
      daxpy_(&len, &alpha, a(i + 1, i), &one, wj, &one);
    }
    // Trailing update A22 -= V W' + W V'.
    const int32_t nt = n - f - nb;
    nlpBlasDsyr2k('L', 'N', nt, nb, -1.0, a(f + nb, f), lda, w(f + nb, 0), n, 1.0,
                  a(f + nb, f + nb), lda);
    for (int32_t jj = f; jj < f + nb; ++jj) {
      *a(jj + 1, jj) = e[jj];
      d[jj] = *a(jj, jj);
    }
  }

  // Unblocked stage for the last columns; w lives in tau[i..n-2].
  for (int32_t i = kk; i < n - 1; ++i) {
    const int32_t len = n - i - 1;
    double taui;
    nlpDenseHouseholder(len, a(i + 1, i), &taui);
    e[i] = *a(i + 1, i);
    if (taui != 0.0) {
      *a(i + 1, i) = 1.0;
      double* wv = tau + i;
      nlpBlasDsymv('L', len, taui, a(i + 1, i + 1), lda, a(i + 1, i), 1, 0.0, wv, 1);
      const double alpha = (-0.5 * taui) * ddot_(&len, wv, &one, a(i + 1, i), &one);
      daxpy_(&len, &alpha, a(i + 1, i), &one, wv, &one);
      nlpBlasDsyr2('L', len, -1.0, a(i + 1, i), 1, wv, 1, a(i + 1, i + 1), lda);
      *a(i + 1, i) = e[i];
    }
    d[i] = *a(i, i);
    tau[i] = taui;
  }
  d[n - 1] = *a(n - 1, n - 1);
}
