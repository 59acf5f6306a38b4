// NlpReducedFn.cpp - the reduced-function wrapper: an operator of the full
// space restricted to an index set, scaled on both sides.  Contracts in
// NlpReducedFn.h.
#include "solve/NlpReducedFn.h"

#include "linalg/nlpVec.h"
#include "core/NlpContext.h"

int32_t nlpReducedFnCreate(NlpContext* ctx, NlpReducedFn* fn, int32_t dim, NlpApplyFn apply,
                           void* data, const NlpIdxSet* set, int32_t* err) {
  fn->set = set;
  fn->data = data;
  fn->apply = apply;
  fn->work = nullptr;
  fn->capacity = 0;
  if (dim <= 0) return 0;
  fn->work = static_cast<double*>(nlpAlloc(ctx, 2 * (uint64_t)dim * sizeof(double), err));
  if (!fn->work) return NLP_ERR_NO_MEMORY;
  fn->capacity = dim;
  return 0;
}

void nlpReducedFnFree(NlpContext* ctx, NlpReducedFn* fn) {
  if (!fn) return;
  nlpFree(ctx, &fn->work);
}

int32_t nlpReducedFnEval(NlpContext* ctx, NlpReducedFn* fn, const double* xr, double* yr) {
  const NlpIdxSet* set = fn->set;
  const int32_t dim = set->dim;
  nlpVecFill(set->count, 0.0, yr, 1);
  if (dim > fn->capacity) return 20;
  double* full = fn->work;
  double* out = fn->work ? fn->work + fn->capacity : nullptr;
  nlpVecFill(dim, 0.0, full, 1);
  nlpIdxScatterAxpy(1.0, set, xr, full);   // full = P S xr
  const int32_t status = fn->apply(ctx, fn->data, full, out);
  nlpIdxGatherAxpy(1.0, set, out, yr);     // yr = S P' out
  return status;
}
