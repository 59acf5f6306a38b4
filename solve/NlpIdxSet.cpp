// NlpIdxSet.cpp - index sets: identity creation, free, and the gather/scatter
// kernels with fast paths for the multipliers 0, 1 and -1.  Layout and
// contracts in NlpIdxSet.h.
#include "solve/NlpIdxSet.h"

#include "core/NlpContext.h"

// Builds and frees index sets and moves scaled data between a full vector and a subset. Creation
// clears the record before it allocates, so n <= 0 or a failed allocation leaves an empty set that
// can still be freed, and count and dim are set only once both arrays are filled. The kernels add
// into y and do not clear it, so the caller must initialise y first.
int32_t nlpIdxSetCreateIdentity(NlpContext* ctx, int32_t n, NlpIdxSet* set, int32_t* err) {
  set->count = 0;
  set->dim = 0;
  set->indices = nullptr;
  set->scales = nullptr;
  if (n <= 0) return 0;
  set->indices = static_cast<int32_t*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(int32_t)), err));
  set->scales = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(double)), err));
  if (!set->indices || !set->scales) {
    // One of the two arrays may exist here; this releases it, and count is still 0.
    nlpIdxSetFree(ctx, set);
    return NLP_ERR_NO_MEMORY;
  }
  for (int32_t i = 0; i < n; ++i) {
    set->indices[i] = i;
    set->scales[i] = 1.0;
  }
  set->count = n;
  set->dim = n;
  return 0;
}

void nlpIdxSetFree(NlpContext* ctx, NlpIdxSet* set) {
  if (!set) return;
  nlpFree(ctx, &set->indices);
  nlpFree(ctx, &set->scales);
}

void nlpIdxListFree(NlpContext* ctx, NlpIdxList* list) {
  if (!list) return;
  nlpFree(ctx, &list->indices);
}

void nlpIdxGatherAxpy(double a, const NlpIdxSet* set, const double* v, double* y) {
  const int32_t nk = set->count;
  const int32_t* ix = set->indices;
  const double* s = set->scales;
  // Because v is never read, a NaN or infinity in it cannot reach y when a is 0.
  if (a == 0.0) return;
  if (a == 1.0) {
    for (int32_t k = 0; k < nk; ++k) y[k] += s[k] * v[ix[k]];
  } else if (a == -1.0) {
    for (int32_t k = 0; k < nk; ++k) y[k] -= s[k] * v[ix[k]];
  } else {
    for (int32_t k = 0; k < nk; ++k) y[k] += a * (s[k] * v[ix[k]]);
  }
}

void nlpIdxScatterAxpy(double a, const NlpIdxSet* set, const double* v, double* y) {
  const int32_t nk = set->count;
  const int32_t* ix = set->indices;
  const double* s = set->scales;
  if (a == 0.0) return;
  if (a == 1.0) {
    // With indices {1, 3}, scales {1, 2} and v {5, 7}, this adds 5 to y[1] and 14 to y[3]; the
    // other entries keep their values.
    for (int32_t k = 0; k < nk; ++k) y[ix[k]] += s[k] * v[k];
  } else if (a == -1.0) {
    for (int32_t k = 0; k < nk; ++k) y[ix[k]] -= s[k] * v[k];
  } else {
    for (int32_t k = 0; k < nk; ++k) y[ix[k]] += a * (s[k] * v[k]);
  }
}

void nlpIdxScatterAxpySq(double a, const NlpIdxSet* set, const double* v, double* y) {
  const int32_t nk = set->count;
  const int32_t* ix = set->indices;
  const double* s = set->scales;
  if (a == 0.0) return;
  if (a == 1.0) {
    // Squaring drops the sign of the scale: s = -3 with v = 2 adds 18.
    for (int32_t k = 0; k < nk; ++k) y[ix[k]] += s[k] * s[k] * v[k];
  } else if (a == -1.0) {
    for (int32_t k = 0; k < nk; ++k) y[ix[k]] -= s[k] * s[k] * v[k];
  } else {
    for (int32_t k = 0; k < nk; ++k) y[ix[k]] += a * (s[k] * s[k] * v[k]);
  }
}
