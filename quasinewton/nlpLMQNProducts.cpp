// nlpLMQNProducts.cpp - the uses of the approximation B = sigma I + V V' - U U' of the
// quasi-Newton record lmqn: the product B x, the explicit lower triangle, its two packings
// into a caller's Hessian store, and the Sherman-Morrison-Woodbury correction of KKT solves.
//
// Correction: K is the caller's factored KKT matrix of order N whose first n rows are the
// primal variables (its Hessian block holds sigma I plus the caller's diagonal terms);
// [X; 0] extends an n-row block by zero rows.  With K_V = K + [V;0][V;0]' and
// K_B = K_V - [U;0][U;0]':
//   ZV = K^-1 [V;0], C1 = I + V' ZV(1:n,:) = L1 L1',  K_V^-1 = K^-1 - ZV C1^-1 ZV',
//   ZU = K^-1 [U;0], W = ZU - ZV C1^-1 V' ZU(1:n,:) = K_V^-1 [U;0],
//   C2 = I - U' W(1:n,:) = L2 L2',                     K_B^-1 = K_V^-1 + W C2^-1 W'.
// One preparation costs 2k KKT solves; each corrected solve one KKT solve plus O(N k).
// The product and the correction serve the limited-memory kind only.
#include <cstring>

#include "linalg/NlpKKTSystem.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpDenseCholesky.h"
#include "core/nlp_blas.h"
#include "core/nlpCore.h"
#include "quasinewton/NlpLMQN.h"

void nlpLMQNMultVector(NlpContext*, NlpLMQN* q, const double* x, double* y) {
  const int32_t n = q->n, k = q->pairCount, one = 1;
  if (n <= 0) return;
  dcopy_(&n, x, &one, y, &one);
  if (k <= 0) {
    dscal_(&n, &q->sigma, y, &one);
    return;
  }
  nlpBlasDgemv('T', n, k, 1.0, q->V.data, q->V.ld, x, 1, 0.0, q->work, 1);
  nlpBlasDgemv('N', n, k, 1.0, q->V.data, q->V.ld, q->work, 1, q->sigma, y, 1);
  nlpBlasDgemv('T', n, k, 1.0, q->U.data, q->U.ld, x, 1, 0.0, q->work, 1);
  nlpBlasDgemv('N', n, k, -1.0, q->U.data, q->U.ld, q->work, 1, 1.0, y, 1);
}

void nlpLMQNFormDense(NlpContext*, NlpLMQN* q) {
  const int32_t n = q->n, k = q->pairCount, ld = q->B.ld;
  double* B = q->B.data;
  if (!B) return;  // created without the explicit matrix
  for (int32_t j = 0; j < n; ++j) {
    double* c = B + static_cast<int64_t>(j) * ld;
    c[j] = q->sigma;
    for (int32_t r = j + 1; r < n; ++r) c[r] = 0.0;
  }
  if (k > 0) {
    nlpBlasDsyrk('L', 'N', n, k, -1.0, q->U.data, q->U.ld, 1.0, B, ld);
    nlpBlasDsyrk('L', 'N', n, k, 1.0, q->V.data, q->V.ld, 1.0, B, ld);
  }
  q->B.empty = 0;
}

void nlpLMQNDenseToLowerPacked(int32_t n, const NlpQNBlock* B, NlpSpMat* target) {
  int64_t pos = 0;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t r = j; r < n; ++r) target->values[pos++] = B->data[r + static_cast<int64_t>(j) * B->ld];
}

void nlpLMQNDenseToUpperPacked(int32_t n, const NlpQNBlock* B, NlpSpMat* target) {
  for (int32_t j = 0; j < n; ++j)
    for (int32_t r = j; r < n; ++r)
      target->values[j + static_cast<int64_t>(r) * (r + 1) / 2] =
          B->data[r + static_cast<int64_t>(j) * B->ld];
}

namespace {

// Column i of Z := K^-1 [X(:, i); 0] for i < k.  0 or the KKT solve's code.
int32_t solveColumns(NlpContext* ctx, NlpLMQN* q, NlpKKTSystem* K, NlpQNBlock* X,
                     NlpQNBlock* Z) {
  const int32_t n = q->n;
  for (int32_t i = 0; i < q->pairCount; ++i) {
    std::memcpy(q->rhsWork, X->data + static_cast<int64_t>(i) * X->ld, sizeof(double) * n);
    const int32_t rc = nlpKKTSolve(ctx, K, q->rhsWork, Z->data + static_cast<int64_t>(i) * Z->ld);
    if (rc != 0) return rc;
  }
  // rhsWork rows n..N-1 stayed zero; clear the primal rows again for the next caller.
  std::memset(q->rhsWork, 0, sizeof(double) * n);
  Z->empty = 0;
  return 0;
}

// A := I + sign * P(1:n,:)' X (k x k, packed), then F := chol(A) (result not examined).
void capacitance(NlpLMQN* q, double sign, NlpQNBlock* P, NlpQNBlock* X, NlpQNBlock* A,
                 NlpQNBlock* F) {
  const int32_t n = q->n, k = q->pairCount;
  nlpBlasDgemm('T', 'N', k, k, n, sign, P->data, P->ld, X->data, X->ld, 0.0, A->data, k);
  for (int32_t i = 0; i < k; ++i) A->data[i + i * k] += 1.0;
  std::memcpy(F->data, A->data, sizeof(double) * k * k);
  nlpDenseCholeskyBlocked(k, F->data, k, 1e-16);
  A->empty = F->empty = 0;
}

// t := F^-T F^-1 t for the packed k x k lower factor F.
void cholSolve(int32_t k, const NlpQNBlock* F, double* t) {
  nlpBlasDtrsv('L', 'N', 'N', k, F->data, k, t, 1);
  nlpBlasDtrsv('L', 'T', 'N', k, F->data, k, t, 1);
}

}  // namespace

int32_t nlpLMQNLinSysMultiVectorSolve(NlpContext* ctx, NlpLMQN* q, NlpKKTSystem* K) {
  const int32_t k = q->pairCount, N = q->kktOrder, n = q->n;
  if (k <= 0) return 0;
  if (!q->V.empty) {
    const int32_t rc = solveColumns(ctx, q, K, &q->V, &q->ZV);
    if (rc != 0) return rc;
    capacitance(q, 1.0, &q->ZV, &q->V, &q->C1, &q->L1);
  }
  if (q->U.empty) return 0;
  const int32_t rc = solveColumns(ctx, q, K, &q->U, &q->ZU);
  if (rc != 0) return rc;
  // W := ZU - ZV C1^-1 (ZV(1:n,:)' U).
  std::memcpy(q->W.data, q->ZU.data, sizeof(double) * static_cast<int64_t>(N) * k);
  if (!q->ZV.empty) {
    nlpBlasDgemm('T', 'N', k, k, n, 1.0, q->ZV.data, q->ZV.ld, q->U.data, q->U.ld, 0.0,
                 q->C.data, k);
    nlpBlasDtrsm('L', 'L', 'N', 'N', k, k, 1.0, q->L1.data, k, q->C.data, k);
    nlpBlasDtrsm('L', 'L', 'T', 'N', k, k, 1.0, q->L1.data, k, q->C.data, k);
    nlpBlasDgemm('N', 'N', N, k, k, -1.0, q->ZV.data, q->ZV.ld, q->C.data, k, 1.0, q->W.data,
                 q->W.ld);
    q->C.empty = 0;
  }
  q->W.empty = 0;
  capacitance(q, -1.0, &q->W, &q->U, &q->C2, &q->L2);
  return 0;
}

int32_t nlpLMQNLinSysSolve(NlpContext* ctx, NlpLMQN* q, NlpKKTSystem* K, const double* b,
                           double* x) {
  const int32_t rc = nlpKKTSolve(ctx, K, b, x);
  if (rc != 0) return rc;
  const int32_t k = q->pairCount, N = q->kktOrder;
  if (k <= 0 || (q->ZV.empty && q->ZU.empty)) return 0;
  if (!q->W.empty) {
    nlpBlasDgemv('T', N, k, 1.0, q->W.data, q->W.ld, b, 1, 0.0, q->t1, 1);
    cholSolve(k, &q->L2, q->t1);
    nlpBlasDgemv('N', N, k, 1.0, q->W.data, q->W.ld, q->t1, 1, 1.0, x, 1);
  }
  if (q->ZV.empty) return 0;
  nlpBlasDgemv('T', N, k, 1.0, q->ZV.data, q->ZV.ld, b, 1, 0.0, q->t2, 1);
  cholSolve(k, &q->L1, q->t2);
  nlpBlasDgemv('N', N, k, -1.0, q->ZV.data, q->ZV.ld, q->t2, 1, 1.0, x, 1);
  return 0;
}
