// nlpMSSerialStratified.cpp - the stratified sampler of the serial multistart
// (problems without general constraints).  Contract in nlpMSSerialStratified.h.
//
// Random state: one 32-bit state carried through all batches; each batch
// starts with one Park-Miller step and continues with minimal-standard steps.
// Work arrays of a batch (permutation, K samples, kept values and their
// indices, one point) come from the context's pool and go back before the
// batch's local solves; when they cannot be had the batch solves again from
// the previous batch's start points.
#include "multistart/nlpMSSerialStratified.h"

#include <cfloat>

#include "core/NlpContext.h"
#include "core/nlpHostHelpers.h"
#include "multistart/NlpMSSerialState.h"
#include "multistart/nlpMSSerialLoop.h"
#include "multistart/nlpMSSerialSampling.h"

namespace {

struct BatchWork {
  int32_t* perm = nullptr;     // [K]
  double* sample = nullptr;    // [n * K], coordinate j of point k at k + j K
  double* values = nullptr;    // [K] kept values
  int32_t* index = nullptr;    // [K] their sample indices
  double* point = nullptr;     // [n]
};

void freeWork(NlpContext* ctx, BatchWork* w) {
  nlpFree(ctx, &w->perm);
  nlpFree(ctx, &w->sample);
  nlpFree(ctx, &w->values);
  nlpFree(ctx, &w->index);
  nlpFree(ctx, &w->point);
}

bool allocWork(NlpContext* ctx, BatchWork* w, int32_t n, int32_t K) {
  int32_t err = 0;
  w->perm = static_cast<int32_t*>(nlpAlloc(ctx, nlpAllocSize(K, sizeof(int32_t)), &err));
  w->sample = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(int64_t(n) * K, sizeof(double)), &err));
  w->values = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(K, sizeof(double)), &err));
  w->index = static_cast<int32_t*>(nlpAlloc(ctx, nlpAllocSize(K, sizeof(int32_t)), &err));
  w->point = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(double)), &err));
  if (err == 0) return true;
  freeWork(ctx, w);
  return false;
}

// Samples, evaluates and selects one batch into starts and numStarts.
void sampleBatch(NlpContext* ctx, NlpMSSerialState* state, NlpLocalSolver* ls, BatchWork* w,
                 int64_t* gen) {
  const int32_t n = state->n, K = state->lhsSize;
  nlpParkMillerNext(gen);
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < K; ++i) w->perm[i] = i;
    for (int32_t i = 0; i < K; ++i) {
      const int32_t r = nlpMSIntDraw(gen, i, K - 1);
      const int32_t t = w->perm[i];
      w->perm[i] = w->perm[r];
      w->perm[r] = t;
    }
    const double lo = state->boxLo[j], width = state->boxHi[j] - state->boxLo[j];
    for (int32_t k = 0; k < K; ++k) {
      const double u = nlpMSMinStdNext(gen);
      w->sample[k + j * K] = lo + width * (w->perm[k] + u) / K;
    }
  }
  int32_t kept = 0;
  double M = -1e10;
  for (int32_t k = 0; k < K; ++k) {
    for (int32_t j = 0; j < n; ++j) w->point[j] = w->sample[k + j * K];
    int32_t objCode = 0, conCode = 0;
    double violation = 0.0;
    nlpMSSerialEvalPoint(ctx, state, ls, w->point, &objCode, &conCode, &violation);
    if (objCode != 0) continue;
    w->values[kept] = state->fValue;
    w->index[kept] = k;
    if (state->fValue > M) M = state->fValue;
    ++kept;
  }
  double threshold = 0.0;
  nlpMSSerialSelect(w->values, kept, M, &threshold);
  int32_t c = 0;
  // Chosen points in sample order; coordinate j of start c at c + j * numStarts.
  int32_t chosen = 0;
  for (int32_t i = 0; i < kept; ++i)
    if (w->values[i] < threshold) ++chosen;
  for (int32_t i = 0; i < kept; ++i) {
    if (!(w->values[i] < threshold)) continue;
    for (int32_t j = 0; j < n; ++j) state->starts[c + j * chosen] = w->sample[w->index[i] + j * K];
    ++c;
  }
  state->numStarts = chosen;
}

}  // namespace

int32_t nlpMSSerialStratified(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                              NlpResult* res, NlpMSSerialState* state,
                              NlpMSSerialSettings* settings, int64_t seed, NlpLocalSolver* ls) {
  static const NlpMSBatchSource source = {
      [](NlpContext* c, NlpMSSerialState* s, NlpLocalSolver* l, int64_t* gen) {
        BatchWork w;
        if (!allocWork(c, &w, s->n, s->lhsSize)) return;  // the previous starts again
        sampleBatch(c, s, l, &w, gen);
        freeWork(c, &w);
      },
      [](const NlpMSSerialState* s, int32_t* first, int32_t* last) {
        *first = 0;
        *last = s->numStarts;
      },
      [](NlpMSSerialState* s, int32_t c, double* point) {
        for (int32_t j = 0; j < s->n; ++j) point[j] = s->starts[c + j * s->numStarts];
      },
      4, 0, 1};
  return nlpMSSerialRunBatches(ctx, problem, options, res, state, settings, seed, ls, &source);
}
