// NlpReducedFn.h - restriction of a full-space operator to an index set.
//
// yr := S P' F(P S xr): P places the reduced entries at the set's indices, S is
// diag(scales) and F the wrapped operator apply (context, data, input, output)
// -> status.  The wrapper owns a work array of 2*dim doubles: the full-space
// input followed by the full-space output.
#pragma once

#include <cstdint>

#include "solve/NlpIdxSet.h"

struct NlpContext;

// Shape of every operator, preconditioner and solve callback: 0 for success.
typedef int32_t (*NlpApplyFn)(NlpContext* ctx, void* data, const double* in, double* out);

struct NlpReducedFn {
  const NlpIdxSet* set;
  void* data;       // the wrapped operation's data
  NlpApplyFn apply;  // the wrapped operation
  double* work;     // [2*capacity]
  int32_t capacity;  // dim given at creation: the longest full vector the work array holds
};

// Fills the wrapper and allocates its work array (2*dim doubles).  Returns 0,
// or -100 when the allocation fails (*err raised).
int32_t nlpReducedFnCreate(NlpContext* ctx, NlpReducedFn* fn, int32_t dim, NlpApplyFn apply,
                           void* data, const NlpIdxSet* set, int32_t* err);
// Frees the work array; tolerates null.
void nlpReducedFnFree(NlpContext* ctx, NlpReducedFn* fn);
// yr (set->count) := S P' F(P S xr) for xr (set->count).  Returns F's status
// (the gather has run on whatever F wrote, also when that status is nonzero), or
// 20 with yr zeroed and F not called when the set's dim has grown beyond the
// creation dim (the work array would be overrun).
int32_t nlpReducedFnEval(NlpContext* ctx, NlpReducedFn* fn, const double* xr, double* yr);
