// nlpLMQNUpdate.cpp - the updates of the quasi-Newton record lmqn, once per accepted
// iterate.
//
// Calling protocol (every caller follows it):
//   1. nlpLMQNStart before the first update of a solve.
//   2. At each new iterate the caller writes s = x - xPrev and y (the change of the
//      Lagrangian gradient between xPrev and x with the current multipliers, using jacPrev
//      for the old point) into the record, then calls the update of its kind.
//   3. Kind 11: after skipped = 1 the caller adds 1 to lm_skipped_iter, else sets it to 0;
//      kind 10: the caller packs B into its Hessian store afterwards.
// Both kinds record the first point after a start instead of updating, skip steps that are
// too short, and remember x, g and the Jacobian's values at the end of every call.
//
// Kind 11 keeps, for k = pairCount pairs (oldest first, k x k blocks packed with leading
// dimension k): S, Y, D = diag(S'Y), L = strict lower part of S'Y, SS = lower part of S'S,
// V = Y D^-1/2, M = sigma S'S + L D^-1 L' = J J', U = (sigma S + Y D^-1 L') J^-T, so that
// B = sigma I + V V' - U U'.
#include <algorithm>
#include <cmath>

#include "linalg/NlpSpMat.h"
#include "linalg/nlpDenseCholesky.h"
#include "linalg/nlpVec.h"
#include "core/nlp_blas.h"
#include "core/nlpCore.h"
#include "quasinewton/NlpLMQN.h"

namespace {

const int32_t kOne = 1;

double dot(int32_t n, const double* x, const double* y) { return ddot_(&n, x, &kOne, y, &kOne); }

// x, g and the Jacobian's values become the previous point.
void remember(NlpLMQN* q, const double* x, const double* g, const NlpSpMat* jac) {
  const int32_t n = q->n;
  if (n > 0) {
    dcopy_(&n, x, &kOne, q->xPrev, &kOne);
    dcopy_(&n, g, &kOne, q->gPrev, &kOne);
  }
  // The pattern goes with the values: the caller's Jacobian may have received its
  // pattern only at its first evaluation, after this record was created.
  NlpSpMat* P = q->jacPrev;
  const int32_t nz = P ? P->nzMax : 0;
  if (!jac || nz <= 0 || !jac->values || !P->values) return;
  const int32_t cols = P->nCols < jac->nCols ? P->nCols : jac->nCols;
  const int32_t copyNz = nz < jac->nzMax ? nz : jac->nzMax;
  if (jac->colPtr && P->colPtr)
    for (int32_t k = 0; k <= cols; ++k) P->colPtr[k] = jac->colPtr[k];
  if (jac->rowInd && P->rowInd)
    for (int32_t k = 0; k < copyNz; ++k) P->rowInd[k] = jac->rowInd[k];
  dcopy_(&copyNz, jac->values, &kOne, P->values, &kOne);
}

// Column j of an n x h block.
double* col(NlpQNBlock* b, int32_t j) { return b->data + static_cast<int64_t>(j) * b->ld; }

// Drops column 0 of an n-row block of h columns (columns 1..h-1 move to 0..h-2).
void shiftColumns(NlpQNBlock* b, int32_t h) {
  for (int32_t j = 1; j < h; ++j) {
    const int32_t rows = b->rows;
    dcopy_(&rows, col(b, j), &kOne, col(b, j - 1), &kOne);
  }
}

// A packed k x k square block grows to (k+1) x (k+1): entries keep their (row, column).
void growSquare(double* a, int32_t k) {
  for (int32_t j = k - 1; j >= 0; --j)
    for (int32_t i = k - 1; i >= 0; --i) a[i + j * (k + 1)] = a[i + j * k];
  for (int32_t i = 0; i <= k; ++i) {
    a[k + i * (k + 1)] = 0.0;  // new last row
    a[i + k * (k + 1)] = 0.0;  // new last column
  }
}

// A full packed h x h block drops row and column 0: the trailing part moves to the front.
void shiftSquare(double* a, int32_t h) {
  for (int32_t j = 1; j < h; ++j)
    for (int32_t i = 1; i < h; ++i) a[(i - 1) + (j - 1) * h] = a[i + j * h];
  for (int32_t i = 0; i < h; ++i) {
    a[(h - 1) + i * h] = 0.0;
    a[i + (h - 1) * h] = 0.0;
  }
}

// Stores the pair (s, y) with a = s'y: grow or shift S, Y, D, L, SS.
void storePair(NlpLMQN* q, double a) {
  const int32_t n = q->n, h = q->lm_max_history;
  int32_t k = q->pairCount;
  if (k < h) {
    growSquare(q->L.data, k);
    growSquare(q->SS.data, k);
    k += 1;
  } else {
    shiftColumns(&q->S, h);
    shiftColumns(&q->Y, h);
    for (int32_t i = 1; i < h; ++i) q->D.data[i - 1] = q->D.data[i];
    shiftSquare(q->L.data, h);
    shiftSquare(q->SS.data, h);
  }
  q->pairCount = k;
  const int32_t last = k - 1;
  dcopy_(&n, q->s, &kOne, col(&q->S, last), &kOne);
  dcopy_(&n, q->y, &kOne, col(&q->Y, last), &kOne);
  q->D.data[last] = a;
  // Last rows: L(k-1, j) = s_(k-1)'y_j (j < k-1), SS(k-1, j) = s_(k-1)'s_j (j <= k-1).
  for (int32_t j = 0; j < last; ++j) q->L.data[last + j * k] = dot(n, q->s, col(&q->Y, j));
  for (int32_t j = 0; j <= last; ++j) q->SS.data[last + j * k] = dot(n, q->s, col(&q->S, j));
  q->S.empty = q->Y.empty = q->D.empty = q->L.empty = q->SS.empty = 0;
}

// Rebuilds V's newest column, D^-1/2, LD, M, J, C = J^-T, LDJ and U for k pairs.
void rebuildFactors(NlpLMQN* q, double a, bool grown) {
  const int32_t n = q->n, k = q->pairCount, h = q->lm_max_history;
  if (!grown) shiftColumns(&q->V, h);
  double* v = col(&q->V, k - 1);
  const double r = 1.0 / std::sqrt(a);
  for (int32_t i = 0; i < n; ++i) v[i] = q->y[i] * r;
  q->V.empty = 0;
  if (k <= 0) return;
  for (int32_t i = 0; i < k; ++i) q->Dinvsqrt.data[i] = 1.0 / std::sqrt(q->D.data[i]);
  // LD := L diag(D^-1/2); M := LD LD' (+ sigma SS) on the lower triangle.
  for (int32_t j = 0; j < k; ++j)
    for (int32_t i = 0; i < k; ++i)
      q->LD.data[i + j * k] = q->L.data[i + j * k] * q->Dinvsqrt.data[j];
  nlpBlasDsyrk('L', 'N', k, k, 1.0, q->LD.data, k, 0.0, q->M.data, k);
  if (q->sigma != 0.0)
    for (int32_t j = 0; j < k; ++j)
      for (int32_t i = j; i < k; ++i) q->M.data[i + j * k] += q->sigma * q->SS.data[i + j * k];
  // J := chol(M); a failed factorization is not reported, the factors use what it left.
  for (int32_t i = 0; i < k * k; ++i) q->J.data[i] = q->M.data[i];
  nlpDenseCholeskyBlocked(k, q->J.data, k, 1e-16);
  // C := J^-T (J'C = I).
  for (int32_t j = 0; j < k; ++j)
    for (int32_t i = 0; i < k; ++i) q->C.data[i + j * k] = i == j ? 1.0 : 0.0;
  nlpBlasDtrsm('L', 'L', 'T', 'N', k, k, 1.0, q->J.data, k, q->C.data, k);
  // U := sigma S C + V (LD' C).
  nlpBlasDgemm('N', 'N', n, k, k, q->sigma, q->S.data, q->S.ld, q->C.data, k, 0.0, q->U.data,
               q->U.ld);
  nlpBlasDgemm('T', 'N', k, k, k, 1.0, q->LD.data, k, q->C.data, k, 0.0, q->LDJ.data, k);
  nlpBlasDgemm('N', 'N', n, k, k, 1.0, q->V.data, q->V.ld, q->LDJ.data, k, 1.0, q->U.data,
               q->U.ld);
  q->Dinvsqrt.empty = q->LD.empty = q->M.empty = q->J.empty = q->C.empty = q->LDJ.empty = 0;
  q->U.empty = 0;
}

}  // namespace

void nlpLMQNUpdate(NlpContext* ctx, NlpLMQN* q, const double* x, const double* multipliers,
                   const double* g, const NlpSpMat* jac, int32_t* skipped,
                   int32_t* alsoSkipped) {
  if (q->restartPending == 0 && q->lm_skipped_iter < q->skipLimit) {
    nlpLMQNUpdateLimited(ctx, q, x, multipliers, g, jac, skipped, alsoSkipped);
    return;
  }
  // Restart: record the point only.
  remember(q, x, g, jac);
  q->pairCount = 0;
  q->lm_skipped_iter = 0;
  q->sigma = 1.0;
  q->restartPending = 0;
  *skipped = 0;
  *alsoSkipped = 0;
}

void nlpLMQNUpdateLimited(NlpContext* ctx, NlpLMQN* q, const double* x, const double*,
                          const double* g, const NlpSpMat* jac, int32_t* skipped,
                          int32_t* alsoSkipped) {
  const int32_t n = q->n;
  *skipped = 0;
  *alsoSkipped = 0;
  if (nlpVecNormInf(n, q->s, 1) < 1e-14) {
    *skipped = 1;
  } else if (q->hessType == NLP_HESS_LIMITED) {
    const double a = dot(n, q->s, q->y);
    const double sn = dnrm2_(&n, q->s, &kOne), yn = dnrm2_(&n, q->y, &kOne);
    if (a <= 1e-16 * sn * yn) {
      *skipped = 1;
    } else {
      const bool grown = q->pairCount < q->lm_max_history;
      if (q->lm_max_history > 0) storePair(q, a);
      nlpLMQNInitSigma(ctx, q);
      if (q->lm_max_history > 0) rebuildFactors(q, dot(n, q->s, q->y), grown);
    }
  }
  remember(q, x, g, jac);
}

void nlpQNUpdateSigmauv(NlpContext* ctx, NlpLMQN* q, const double* x, const double*,
                        const double* g, const NlpSpMat* jac) {
  const int32_t n = q->n, ld = q->B.ld;
  double* B = q->B.data;
  auto setSigmaI = [&] {
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = j; i < n; ++i) B[i + static_cast<int64_t>(j) * ld] = i == j ? q->sigma : 0.0;
    q->B.empty = 0;
  };
  if (q->restartPending == 1) {
    remember(q, x, g, jac);
    q->sigma = std::min(std::max(nlpVecNormInf(n, g, 1), 1.0), 1e6);
    setSigmaI();
    q->restartPending = 0;
    q->denseStarted = 0;
    return;
  }
  if (nlpVecNormInf(n, q->s, 1) >= 1e-14 && q->hessType == NLP_HESS_DENSE_QN) {
    if (q->denseStarted == 0) {
      nlpLMQNInitSigma(ctx, q);
      setSigmaI();
      q->denseStarted = 1;
    }
    double* Bs = q->U.data;
    double* r = q->V.data;
    const double sy = dot(n, q->s, q->y);
    nlpBlasDsymv('L', n, 1.0, B, ld, q->s, 1, 0.0, Bs, 1);
    double sBs = dot(n, q->s, Bs);
    if (sBs <= 0.0) {
      nlpLMQNInitSigma(ctx, q);
      setSigmaI();
      nlpBlasDsymv('L', n, 1.0, B, ld, q->s, 1, 0.0, Bs, 1);
      sBs = dot(n, q->s, Bs);
    }
    q->invSBs = 1.0 / sBs;
    // Powell damping: r = y, or theta y + (1 - theta) B s with s'r = 0.2 s'Bs.
    if (sy > 0.2 * sBs) {
      dcopy_(&n, q->y, &kOne, r, &kOne);
      q->invSR = 1.0 / sy;
    } else {
      const double theta = 0.8 * sBs / (sBs - sy);
      for (int32_t i = 0; i < n; ++i) r[i] = theta * q->y[i] + (1.0 - theta) * Bs[i];
      q->invSR = 1.0 / dot(n, q->s, r);
    }
    nlpBlasDsyrk('L', 'N', n, 1, -q->invSBs, Bs, n, 1.0, B, ld);
    nlpBlasDsyrk('L', 'N', n, 1, q->invSR, r, n, 1.0, B, ld);
    q->U.empty = q->V.empty = 0;
  }
  remember(q, x, g, jac);
}
