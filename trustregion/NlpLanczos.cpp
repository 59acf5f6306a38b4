// NlpLanczos.cpp - the Lanczos store: creation, release, the CG-Lanczos step and the thick
// restart.
//
// CG-Lanczos correspondence: with CG step lengths alpha_j and ratios beta_j, the Lanczos
// vectors z_j = r_j / sqrt(r_j'M^-1 r_j) give T_jj = 1/alpha_j + beta_j/alpha_j-1 and
// T_j-1,j = -sqrt(beta_j)/alpha_j-1.
#include "trustregion/NlpLanczos.h"

#include <cmath>

#include "core/NlpContext.h"
#include "core/nlp_blas.h"
#include "linalg/nlpVec.h"
#include "trustregion/NlpKrylovWork.h"
#include "trustregion/nlpSmallEigen.h"

namespace {

double* allocDoubles(NlpContext* ctx, int64_t count, int32_t* err) {
  return static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(count, sizeof(double)), err));
}

// Dense T of the given order (ld order) in A, in the layout of the store's state.
void denseT(const NlpLanczos* L, int32_t order, double* A) {
  const int32_t p = 2 * L->nev;
  for (int64_t i = 0; i < static_cast<int64_t>(order) * order; ++i) A[i] = 0.0;
  for (int32_t i = 0; i < order; ++i) A[i + static_cast<int64_t>(i) * order] = L->diag[i];
  for (int32_t i = 0; i + 1 < order; ++i) {
    // Couplings to row 2 nev after a restart, tridiagonal elsewhere.
    const int32_t j = (L->fresh == 0 && i < p) ? p : i + 1;
    if (j >= order) continue;
    A[i + static_cast<int64_t>(j) * order] = L->offdiag[i];
    A[j + static_cast<int64_t>(i) * order] = L->offdiag[i];
  }
}

// Eigenvalues of T of the given order into vecM and eigenvectors into Q (ld order);
// idx[0..order) := the positions in ascending order of eigenvalue.
void eigenT(NlpContext* ctx, NlpLanczos* L, int32_t order, double* Q) {
  const int32_t sweeps = L->m * (L->m + 2);
  if (L->fresh == 1) {
    for (int32_t i = 0; i < order; ++i) L->vecM[i] = L->diag[i];
    for (int32_t i = 0; i + 1 < order; ++i) L->matC[i] = L->offdiag[i];
    nlpTridiagQR(ctx, order, L->vecM, L->matC, Q, 1, 1e-14, sweeps);
  } else {
    denseT(L, order, Q);
    nlpSmallSymEigen(ctx, order, Q, L->vecM, L->work1, 1e-14, sweeps);
  }
  // Exchange sort of the indices; only strictly larger neighbours are swapped.
  int32_t* idx = L->iwork;
  for (int32_t i = 0; i < order; ++i) idx[i] = i;
  for (int32_t pass = 0; pass < order; ++pass)
    for (int32_t i = 0; i + 1 < order; ++i)
      if (L->vecM[idx[i]] > L->vecM[idx[i + 1]]) {
        const int32_t t = idx[i];
        idx[i] = idx[i + 1];
        idx[i + 1] = t;
      }
}

}  // namespace

int32_t nlpLanczosCreate(NlpContext* ctx, int32_t n, int32_t nev, int32_t m, NlpLanczos* L,
                         int32_t* err) {
  L->fresh = 1;
  L->n = n;
  L->nev = nev;
  L->m = m;
  L->k = 0;
  L->alphaPrev = 0.0;
  L->printLevel = 0;
  L->diag = L->offdiag = L->vectors = L->matB = L->ritz = L->matA = L->vecM = L->matC = nullptr;
  L->workN = L->work1 = L->block = nullptr;
  L->iwork = nullptr;
  if (n == 0) return 0;
  const int64_t mm = static_cast<int64_t>(m) * m;
  const int64_t p = 2 * static_cast<int64_t>(nev);
  const int64_t nvec = static_cast<int64_t>(n) * (m + p);
  L->block = allocDoubles(ctx, 3 * static_cast<int64_t>(m) + 1 + 3 * mm + nvec + m * p, err);
  L->workN = allocDoubles(ctx, n, err);
  L->iwork = static_cast<int32_t*>(nlpAlloc(ctx, nlpAllocSize(m, sizeof(int32_t)), err));
  L->work1 = allocDoubles(ctx, 2 * mm + 4 * static_cast<int64_t>(m), err);
  if (!L->block || !L->workN || !L->iwork || !L->work1) return -100;
  double* q = L->block;
  L->offdiag = q;
  q += m;
  L->vecM = q;
  q += m;
  L->diag = q;
  q += m + 1;
  L->matA = q;
  q += mm;
  L->matB = q;
  q += mm;
  L->matC = q;
  q += mm;
  L->vectors = q;
  q += nvec;
  L->ritz = q;
  return 0;
}

void nlpLanczosFree(NlpContext* ctx, NlpLanczos* L) {
  if (!L) return;
  // By the blocks, not by n: an owner may have lowered n to 0.
  nlpFree(ctx, &L->block);
  nlpFree(ctx, &L->workN);
  nlpFree(ctx, &L->iwork);
  nlpFree(ctx, &L->work1);
  L->diag = L->offdiag = L->vectors = L->matB = L->ritz = L->matA = L->vecM = L->matC = nullptr;
}

int32_t nlpLanczosAddStep(NlpContext* ctx, int32_t notFirst, const NlpKrylovWork* K,
                          NlpLanczos* L) {
  const double alpha = K->alpha;
  if (alpha == 0.0) return -1;
  if (notFirst == 0) {
    L->k = 0;
    L->diag[0] = 1.0 / alpha;
  } else {
    L->diag[L->k] = 1.0 / alpha + K->beta / L->alphaPrev;
    L->offdiag[L->k - 1] = -std::sqrt(std::fmax(0.0, K->beta)) / L->alphaPrev;
  }
  L->alphaPrev = alpha;
  if (L->k == L->m) {
    nlpLanczosRestart(ctx, K, L);
    L->k = 2 * L->nev + 1;
    return 1;
  }
  const int32_t n = L->n, one = 1;
  dcopy_(&n, K->z, &one, L->vectors + static_cast<int64_t>(L->k) * n, &one);
  ++L->k;
  return 0;
}

void nlpLanczosRestart(NlpContext* ctx, const NlpKrylovWork* K, NlpLanczos* L) {
  const int32_t m = L->m, nev = L->nev, p = 2 * nev, n = L->n;
  double* ritz = L->ritz;  // m x p
  // Ritz coefficients: the nev smallest of T_m-1 (extended by a zero row) in columns
  // nev .. p-1, then the nev smallest of T_m in columns 0 .. nev-1.
  for (int32_t pass = 0; pass < 2; ++pass) {
    const int32_t order = pass == 0 ? m - 1 : m;
    const int32_t col0 = pass == 0 ? nev : 0;
    eigenT(ctx, L, order, L->matB);
    for (int32_t j = 0; j < nev; ++j) {
      const double* q = L->matB + static_cast<int64_t>(L->iwork[j]) * order;
      double* c = ritz + static_cast<int64_t>(col0 + j) * m;
      for (int32_t i = 0; i < order; ++i) c[i] = q[i];
      if (order < m) c[m - 1] = 0.0;
    }
  }
  // Orthonormal factor Q_k (m x p) in matB from the Householder reflectors of ritz.
  nlpHouseholderQR(ctx, m, p, ritz, L->matC);
  double* Qk = L->matB;
  for (int64_t i = 0; i < static_cast<int64_t>(m) * p; ++i) Qk[i] = 0.0;
  for (int32_t j = 0; j < p; ++j) Qk[j + static_cast<int64_t>(j) * m] = 1.0;
  for (int32_t j = p - 1; j >= 0; --j) {
    const double* tail = ritz + j + 1 + static_cast<int64_t>(j) * m;
    const int32_t len = m - j - 1;
    const double beta = 2.0 / (1.0 + nlpBlasDot(len, tail, 1, tail, 1));
    for (int32_t c = 0; c < p; ++c) {
      double* qc = Qk + j + static_cast<int64_t>(c) * m;
      const double t = beta * (qc[0] + nlpBlasDot(len, tail, 1, qc + 1, 1));
      qc[0] -= t;
      nlpBlasAxpy(len, -t, tail, 1, qc + 1, 1);
    }
  }
  // W := T Q_k (m x p, in matC); Hp := Q_k' W (p x p, in work1).
  double* W = L->matC;
  if (L->fresh == 1) {
    nlpTridiagMatMul(m, p, L->diag, L->offdiag, Qk, W);
    L->fresh = 0;
  } else {
    denseT(L, m, L->matA);
    nlpDenseMatMul(m, p, m, L->matA, 'N', Qk, 'N', W);
  }
  double* Hp = L->work1;
  double* theta = L->vecM;
  nlpDenseMatMul(p, p, m, Qk, 'T', W, 'N', Hp);
  nlpSmallSymEigen(ctx, p, Hp, theta, L->work1 + static_cast<int64_t>(p) * p, 1e-14,
                   nev * (nev + 4));
  // Y := Q_k Z (m x p, in ritz); the new basis V Y into the spare columns, then to the front.
  nlpDenseMatMul(m, p, p, Qk, 'N', Hp, 'N', ritz);
  double* spare = L->vectors + static_cast<int64_t>(m) * n;
  nlpDenseMatMul(n, p, m, L->vectors, 'N', ritz, 'N', spare);
  const int32_t one = 1;
  for (int32_t j = 0; j < p; ++j)
    dcopy_(&n, spare + static_cast<int64_t>(j) * n, &one, L->vectors + static_cast<int64_t>(j) * n,
           &one);
  // Vector p: the current Lanczos vector, coupled to the kept directions through H z.
  dcopy_(&n, K->z, &one, L->vectors + static_cast<int64_t>(p) * n, &one);
  for (int32_t i = 0; i < p; ++i)
    L->offdiag[i] = nlpBlasDot(n, L->vectors + static_cast<int64_t>(i) * n, 1, K->Hz, 1);
  L->diag[p] = L->diag[m];
  for (int32_t i = 0; i < p; ++i) L->diag[i] = theta[i];
}
