// NlpLMQN.cpp - creation, start and release of the quasi-Newton record lmqn, and the rule
// that chooses the scale sigma of the initial matrix B0 = sigma I.
//
// Layout: s, y, xPrev, gPrev and work are consecutive parts of one block of
// 5n + extra + h*h doubles (extra = max(0, primal rows - n)); every NlpQNBlock has its own
// zero-filled array.  h is the history (HESSTYPE 11) or 1 (HESSTYPE 10).
#include "quasinewton/NlpLMQN.h"

#include <algorithm>
#include <cmath>

#include "linalg/NlpSpMat.h"
#include "linalg/nlpVec.h"
#include "core/nlp_blas.h"
#include "core/nlpCore.h"

namespace {

// Sets the shape before allocating and returns no status: a failure shows only in *err, so callers
// can create several blocks in a row and test once. The product rows * cols is formed in 64 bits
// because n * n can exceed the int32_t range.
void blockCreate(NlpContext* ctx, NlpQNBlock* b, int32_t rows, int32_t cols, int32_t ld,
                 int32_t* err) {
  b->rows = rows;
  b->cols = cols;
  b->ld = ld;
  b->empty = 1;
  b->data = static_cast<double*>(
      nlpAlloc(ctx, nlpAllocSize(static_cast<int64_t>(rows) * cols, sizeof(double)), err));
}

void blockFree(NlpContext* ctx, NlpQNBlock* b) { nlpFree(ctx, &b->data); }

}  // namespace

int32_t nlpLMQNCreate(NlpContext* ctx, NlpOptions* options, int32_t n, int32_t primalRows,
                      int32_t m, int32_t jacCapacity, const NlpSpMat* jac, NlpLMQN* q,
                      int32_t* err, int32_t useDense_LBFGS) {
  q->options = options;
  q->useDense_LBFGS = useDense_LBFGS;
  q->hessType = options->HESSTYPE;
  if (q->hessType == NLP_HESS_LIMITED) {
    q->lm_max_history = options->lmHistory;
  } else if (q->hessType == NLP_HESS_DENSE_QN) {
    // One pair is enough here because the history lives in the explicit B; lmHistory is ignored,
    // and the shared block creation below runs with h = 1.
    q->lm_max_history = 1;
  } else {
    *err = 1;
    return NLP_ERR_NO_MEMORY;
  }
  const int32_t h = q->lm_max_history;
  // Zero sizes pass and give empty blocks; only negative ones are refused, before anything is
  // allocated.
  if (h < 0 || n < 0 || m < 0 || primalRows < 0 || jacCapacity < 0) {
    ++*err;
    return NLP_ERR_NO_MEMORY;
  }
  q->n = n;
  q->skipLimit = 2;
  q->sigmaMin = 1e-8;
  q->sigmaMax = 1e8;
  const int64_t extra = std::max<int64_t>(0, static_cast<int64_t>(primalRows) - n);
  const int64_t hh = static_cast<int64_t>(h) * h;
  // With n = 100, primalRows = 120 and h = 6 this is 500 + 20 + 36 = 556 doubles.
  double* vec = static_cast<double*>(
      nlpAlloc(ctx, nlpAllocSize(5 * static_cast<int64_t>(n) + extra + hh, sizeof(double)), err));
  // A null block counts as failure only when something was requested.
  if (!vec && (5 * static_cast<int64_t>(n) + extra + hh) > 0) return NLP_ERR_NO_MEMORY;
  q->s = vec;
  q->y = vec ? vec + n : nullptr;
  q->xPrev = vec ? vec + 2 * static_cast<int64_t>(n) : nullptr;
  q->gPrev = vec ? vec + 3 * static_cast<int64_t>(n) : nullptr;
  // work takes the whole tail: in the example above it starts at 400 and has 156 entries, n +
  // extra + h*h.
  q->work = vec ? vec + 4 * static_cast<int64_t>(n) : nullptr;

  q->jacPrev = static_cast<NlpSpMat*>(nlpAlloc(ctx, sizeof(NlpSpMat), err));
  if (!q->jacPrev) return NLP_ERR_NO_MEMORY;
  // A nonzero return may come with *err still 0, so it is raised here to keep both failure signals
  // in step.
  if (nlpSpMatCreate(ctx, primalRows, m, jacCapacity, q->jacPrev, err) != 0) {
    if (*err == 0) ++*err;
    return NLP_ERR_NO_MEMORY;
  }
  // All jacCapacity row indices are copied, not just the used ones, so the caller's array must be
  // that long. Values stay uncopied.
  if (jac && q->jacPrev->rowInd && jac->rowInd)
    nlpIVecCopy(jacCapacity, jac->rowInd, 1, q->jacPrev->rowInd, 1);
  if (jac && jac->colPtr) nlpIVecCopy(m + 1, jac->colPtr, 1, q->jacPrev->colPtr, 1);

  // B grows with the square of n (800 MB at n = 10000), so it exists only where an explicit matrix
  // is needed.
  if (useDense_LBFGS == 1 || q->hessType == NLP_HESS_DENSE_QN) {
    blockCreate(ctx, &q->B, n, n, n, err);
    if (*err) return NLP_ERR_NO_MEMORY;
  }
  // This equals max(n, primalRows) + m: n = 100, primalRows = 120, m = 30 give 150. It must fit 32
  // bits because it becomes a row count and leading dimension.
  const int64_t N64 = extra + n + static_cast<int64_t>(m);
  if (N64 > INT32_MAX) {
    ++*err;
    return NLP_ERR_NO_MEMORY;
  }
  const int32_t N = static_cast<int32_t>(N64);
  NlpQNBlock* squares1[] = {&q->SS, &q->M};
  NlpQNBlock* squares2[] = {&q->L, &q->LD, &q->LDJ};
  NlpQNBlock* squares3[] = {&q->J, &q->C};
  blockCreate(ctx, &q->D, h, 1, h, err);
  blockCreate(ctx, &q->Dinvsqrt, h, 1, h, err);
  for (NlpQNBlock* b : squares1) blockCreate(ctx, b, h, h, h, err);
  blockCreate(ctx, &q->S, n, h, n, err);
  blockCreate(ctx, &q->Y, n, h, n, err);
  for (NlpQNBlock* b : squares2) blockCreate(ctx, b, h, h, h, err);
  blockCreate(ctx, &q->U, n, h, n, err);
  blockCreate(ctx, &q->V, n, h, n, err);
  for (NlpQNBlock* b : squares3) blockCreate(ctx, b, h, h, h, err);
  if (*err) return NLP_ERR_NO_MEMORY;
  q->m = m;
  q->kktOrder = N;
  NlpQNBlock* tall[] = {&q->ZV, &q->ZU, &q->W};
  NlpQNBlock* squares4[] = {&q->C1, &q->C2, &q->L1, &q->L2};
  for (NlpQNBlock* b : tall) blockCreate(ctx, b, N, h, N, err);
  for (NlpQNBlock* b : squares4) blockCreate(ctx, b, h, h, h, err);
  q->rhsWork = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(N, sizeof(double)), err));
  q->t1 = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(h, sizeof(double)), err));
  q->t2 = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(h, sizeof(double)), err));
  return *err ? NLP_ERR_NO_MEMORY : 0;
}

// Must follow a successful create, since it reads hessType and kktOrder. No stored block is
// cleared: setting pairCount to 0 is what hides old pairs in the limited kind. sigma keeps its
// earlier value.
void nlpLMQNStart(NlpContext*, NlpLMQN* q, int32_t rule) {
  q->lm_skipped_iter = 0;
  q->restartPending = 1;
  if (q->rhsWork) nlpVecFill(q->kktOrder, 0.0, q->rhsWork, 1);
  q->pairCount = q->hessType == NLP_HESS_LIMITED ? 0 : 1;
  q->initialization_sigma = rule;
}

void nlpLMQNFree(NlpContext* ctx, NlpLMQN* q) {
  if (!q) return;
  nlpFree(ctx, &q->s);
  // These point into the block released through s, so they are cleared and not freed.
  q->y = q->xPrev = q->gPrev = q->work = nullptr;
  // The matrix's own arrays go first, while the record that holds their pointers still exists.
  if (q->jacPrev) nlpSpMatFree(ctx, q->jacPrev);
  nlpFree(ctx, &q->jacPrev);
  NlpQNBlock* blocks[] = {&q->B, &q->D,  &q->Dinvsqrt, &q->SS, &q->M,  &q->S,  &q->Y,
                          &q->L, &q->LD, &q->LDJ,      &q->U,  &q->V,  &q->J,  &q->C,
                          &q->ZV, &q->ZU, &q->W,       &q->C1, &q->C2, &q->L1, &q->L2};
  for (NlpQNBlock* b : blocks) blockFree(ctx, b);
  nlpFree(ctx, &q->rhsWork);
  nlpFree(ctx, &q->t1);
  nlpFree(ctx, &q->t2);
}

double nlpLMQNInitSigma(NlpContext*, NlpLMQN* q) {
  const int32_t n = q->n, one = 1;
  const double a = ddot_(&n, q->s, &one, q->y, &one);
  // Past this test s'y is positive, so neither vector is zero and both quotients below are
  // positive.
  if (a <= 1e-8) return q->sigma;
  const double ss = ddot_(&n, q->s, &one, q->s, &one);
  const double yy = ddot_(&n, q->y, &one, q->y, &one);
  // By Cauchy-Schwarz r1 <= r2. For s = (1, 1), y = (2, 4): a = 6, ss = 2, yy = 20, so r1 = 3 and
  // r2 = 3.33; rule 3 gives 3.17 and rule 4 gives 3.16.
  const double r1 = a / ss, r2 = yy / a;
  switch (q->initialization_sigma) {
    case 1: q->sigma = r1; break;
    case 2: q->sigma = r2; break;
    case 3: q->sigma = 0.5 * (r1 + r2); break;
    case 4: q->sigma = std::sqrt(r1 * r2); break;
    case 5: q->sigma = 1.0; break;
    // An unlisted rule keeps the old sigma, which is still clipped below.
    default: break;
  }
  q->sigma = std::min(std::max(q->sigma, q->sigmaMin), q->sigmaMax);
  return q->sigma;
}
