// NlpTRSubproblem.cpp - the subproblem record: reduced wrappers, create, free, the solve on
// the free variables and the clip of the step to the box.
#include "trustregion/NlpTRSubproblem.h"

#include <cmath>

#include "core/NlpContext.h"
#include "core/nlp_blas.h"
#include "nlp_records.h"
#include "solve/NlpProjected.h"
#include "trustregion/NlpKrylovWork.h"
#include "trustregion/NlpLanczos.h"
#include "trustregion/NlpLineSearch.h"
#include "trustregion/NlpSubspace.h"
#include "trustregion/NlpTRMCGWork.h"
#include "trustregion/NlpTRMSWork.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTRLanczosWork.h"
#include "trustregion/NlpTROptions.h"

namespace {

// The operation shape over a reduced wrapper.
int32_t reducedApply(NlpContext* ctx, void* data, const double* x, double* y) {
  // data must be an NlpReducedFn, since the cast is unchecked; nlpTRReducedCreate sets this
  // function and its wrapper on the iterate as a pair, and they must be replaced together.
  return nlpReducedFnEval(ctx, static_cast<NlpReducedFn*>(data), x, y);
}

// Runs no constructor, so the method records in nlpTRSubCreate are assigned a value-initialised
// object before use. Callers whose count depends on n take a null as failure only when n > 0.
template <class T>
T* allocArray(NlpContext* ctx, int64_t count, int32_t* err) {
  return static_cast<T*>(nlpAlloc(ctx, nlpAllocSize(count, sizeof(T)), err));
}

// Stores the record in *fn before filling it, so that after a failed create freeWrapper still
// finds it.
int32_t makeWrapper(NlpContext* ctx, NlpReducedFn** fn, int32_t n, NlpOperation apply,
                    void* data, const NlpIdxSet* set, int32_t* err) {
  *fn = allocArray<NlpReducedFn>(ctx, 1, err);
  if (!*fn) return NLP_ERR_NO_MEMORY;
  return nlpReducedFnCreate(ctx, *fn, n, apply, data, set, err);
}

// Releases what the wrapper holds before the record itself, and skips a wrapper that was never
// made.
void freeWrapper(NlpContext* ctx, NlpReducedFn** fn) {
  if (!*fn) return;
  nlpReducedFnFree(ctx, *fn);
  nlpFree(ctx, fn);
}

// The order of the Lanczos scheme's parts (lowered to the free variables for a solve).
void setLanczosOrder(NlpTRLanczosState* T, int32_t m) {
  T->n = m;
  T->krylov->n = m;
  T->lanczos->n = m;
  T->subspace->n = m;
}

// The order of the kind's method and of its parts.
void setMethodOrder(NlpTRSubproblem* sub, int32_t m) {
  // The order is stored separately in each part of a method, so all the copies must change
  // together; a part left at the old order would work on vectors of the wrong length. A new part
  // with its own n belongs in this list.
  if (sub->kind == NLP_TR_SUB_MCG) {
    auto* W = static_cast<NlpTRMCGWork*>(sub->mcgWork);
    W->n = m;
    W->krylov.n = m;
    W->lanczos.n = m;
    W->subspace.n = m;
    W->modOp->n = m;
    W->shifted.n = m;
  } else if (sub->kind == NLP_TR_SUB_MS) {
    auto* W = static_cast<NlpTRMSWork*>(sub->msWork);
    W->n = m;
    W->SM->n = m;
    // The More-Sorensen record owns a Lanczos record, whose parts need the same order.
    setLanczosOrder(W->lanczosWork, m);
  } else {
    setLanczosOrder(static_cast<NlpTRLanczosWork*>(sub->lanczosWork), m);
  }
}

// Fills set with the i < set->dim whose flag is (nonzero ? != 0 : == 0).
void fillIndices(NlpIdxSet* set, const int32_t* flags, bool nonzero) {
  int32_t m = 0;
  for (int32_t i = 0; i < set->dim; ++i) {
    // With flags {0, -1, 0, 2} and nonzero false this stores indices {0, 2} and the count becomes
    // 2; with nonzero true it stores {1, 3}.
    if ((flags[i] != 0) == nonzero) set->indices[m++] = i;
  }
  set->count = m;
}

}  // namespace

int32_t nlpTRReducedCreate(NlpContext* ctx, NlpTRIterate* it, NlpTRSubproblem* sub, int32_t* err) {
  const int32_t n = it->n;
  sub->freeSet = allocArray<NlpIdxSet>(ctx, 1, err);
  if (!sub->freeSet) return NLP_ERR_NO_MEMORY;
  // The set starts as all n variables, so until the first solve the wrappers act on the full
  // space. The three wrappers share this one set, which nlpTRSubSolve refills in place.
  int32_t rc = nlpIdxSetCreateIdentity(ctx, n, sub->freeSet, err);
  if (rc != 0) return rc;
  rc = makeWrapper(ctx, &sub->hessReduced, n, sub->hessApply, sub->hessStore, sub->freeSet, err);
  if (rc != 0) return rc;
  rc = makeWrapper(ctx, &sub->metricReduced, n, sub->metricApply, sub->metricStore, sub->freeSet,
                   err);
  if (rc != 0) return rc;
  rc = makeWrapper(ctx, &sub->precInvReduced, n, sub->precInvApply, sub->precInvStore,
                   sub->freeSet, err);
  if (rc != 0) return rc;
  // The iterate is redirected only once all three wrappers exist, so a failed create leaves its
  // operations as they were.
  it->hess = sub->hessReduced;
  it->hessVec = reducedApply;
  it->prec = sub->metricReduced;
  it->precApply = reducedApply;
  it->precInv = sub->precInvReduced;
  it->precInvApply = reducedApply;
  return 0;
}

void nlpTRReducedFree(NlpContext* ctx, NlpTRSubproblem* sub) {
  if (!sub) return;
  // The wrappers go first because they were built over freeSet.
  freeWrapper(ctx, &sub->hessReduced);
  freeWrapper(ctx, &sub->metricReduced);
  freeWrapper(ctx, &sub->precInvReduced);
  if (sub->freeSet) {
    nlpIdxSetFree(ctx, sub->freeSet);
    nlpFree(ctx, &sub->freeSet);
  }
}

int32_t nlpTRSubCreate(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it,
                       NlpTRSubproblem* sub, const double* lower, const double* upper,
                       int32_t* err) {
  const int32_t n = it->n;
  sub->n = n;
  int32_t rc = 0;
  // Only the work pointer of the chosen kind is written here, while nlpTRSubFree tests all three,
  // so the record must arrive with the other two null.
  if (sub->kind == NLP_TR_SUB_MS) {
    sub->msWork = allocArray<NlpTRMSWork>(ctx, 1, err);
    if (!sub->msWork) return NLP_ERR_NO_MEMORY;
    *static_cast<NlpTRMSWork*>(sub->msWork) = NlpTRMSWork{};
    nlpTRMSDefaults(ctx, options, it, sub->msWork);
  } else if (sub->kind == NLP_TR_SUB_MCG) {
    sub->mcgWork = allocArray<NlpTRMCGWork>(ctx, 1, err);
    if (!sub->mcgWork) return NLP_ERR_NO_MEMORY;
    *static_cast<NlpTRMCGWork*>(sub->mcgWork) = NlpTRMCGWork{};
    nlpTRMCGDefaults(ctx, options, it, sub->mcgWork);
  } else {
    sub->lanczosWork = allocArray<NlpTRLanczosWork>(ctx, 1, err);
    if (!sub->lanczosWork) return NLP_ERR_NO_MEMORY;
    *static_cast<NlpTRLanczosWork*>(sub->lanczosWork) = NlpTRLanczosWork{};
    nlpTRLanczosDefaults(ctx, options, it, sub->lanczosWork);
  }
  // Runs after the method's defaults so that these values win, and before the method's create,
  // which is handed the final options.
  nlpTRSubOverrides(options);
  // The method; in constrained mode its CG preconditioner is the owner's solve.
  if (sub->kind == NLP_TR_SUB_MS) {
    rc = nlpTRMSCreate(ctx, options, it, sub->msWork, err);
    if (rc != 0) return rc;
    // The inner Lanczos record is reached only after the create has succeeded. The solve comes
    // from the iterate, where nlpTRReducedCreate put the reduced wrapper, so it works at order m
    // during a solve.
    NlpTRLanczosWork* L = static_cast<NlpTRMSWork*>(sub->msWork)->lanczosWork;
    L->cgPrecApply = it->precInvApply;
    L->cgPrecData = it->precInv;
  } else if (sub->kind == NLP_TR_SUB_MCG) {
    rc = nlpTRMCGCreate(ctx, options, it, sub->mcgWork, err);
    if (rc != 0) return rc;
    auto* W = static_cast<NlpTRMCGWork*>(sub->mcgWork);
    W->precInvApply = it->precInvApply;
    W->precInv = it->precInv;
  } else {
    auto* W = static_cast<NlpTRLanczosWork*>(sub->lanczosWork);
    rc = nlpTRLanczosCreate(ctx, options, it, W, err);
    if (rc != 0) return rc;
    W->cgPrecApply = it->precInvApply;
    W->cgPrecData = it->precInv;
  }

  sub->bounds = allocArray<NlpProjected>(ctx, 1, err);
  if (!sub->bounds) return NLP_ERR_NO_MEMORY;
  rc = nlpProjectionFromArrays(ctx, n, 0, lower, upper, nullptr, nullptr, sub->bounds, err);
  if (rc != 0) return rc;
  // One block holds both flag arrays: flagsPrev is its second half and is never freed by itself.
  // The 64-bit product keeps 2n from overflowing.
  sub->flags = allocArray<int32_t>(ctx, 2 * int64_t{n}, err);
  if (n > 0 && !sub->flags) return NLP_ERR_NO_MEMORY;
  sub->flagsPrev = sub->flags ? sub->flags + n : nullptr;
  sub->vecBlock = allocArray<double>(ctx, 4 * int64_t{n}, err);
  if (n > 0 && !sub->vecBlock) return NLP_ERR_NO_MEMORY;
  sub->spareInts = allocArray<int32_t>(ctx, n, err);
  if (n > 0 && !sub->spareInts) return NLP_ERR_NO_MEMORY;
  double* v = sub->vecBlock;
  // For n = 5 the 20 doubles are split as gFull at 0, stepFull at 5, step at 10 and spareVec at
  // 15. With n = 0 the block may be null, and then so are the four pointers.
  sub->gFull = v;
  sub->stepFull = v ? v + n : nullptr;
  sub->step = v ? v + 2 * int64_t{n} : nullptr;
  sub->spareVec = v ? v + 3 * int64_t{n} : nullptr;
  sub->identityPrec.n = n;
  sub->identityPrec.apply = nlpPrecondIdentity;
  it->step = sub->step;
  // it->g must already hold the gradient: g = (3, 4) has norm 5 and gives radius 500.
  sub->radius = 100.0 * nlpBlasNrm2(n, it->g, 1);
  return 0;
}

void nlpTRSubFree(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, NlpTRSubproblem* sub) {
  if (!sub) return;
  nlpFree(ctx, &sub->flags);
  sub->flagsPrev = nullptr;
  nlpFree(ctx, &sub->spareInts);
  nlpFree(ctx, &sub->vecBlock);
  // These four point into vecBlock, so they are cleared rather than freed.
  sub->gFull = sub->stepFull = sub->step = sub->spareVec = nullptr;
  sub->identityPrec = NlpIdentityPrec{};
  if (sub->bounds) {
    nlpProjectionFree(ctx, sub->bounds);
    nlpFree(ctx, &sub->bounds);
  }
  if (sub->lanczosWork) {
    // The method's own free takes the options and the iterate, so both must still exist here, and
    // it must run before its record is released.
    nlpTRLanczosFree(ctx, options, it, sub->lanczosWork);
    nlpFree(ctx, &sub->lanczosWork);
  }
  if (sub->msWork) {
    nlpTRMSFree(ctx, options, it, sub->msWork);
    nlpFree(ctx, &sub->msWork);
  }
  if (sub->mcgWork) {
    nlpTRMCGFree(ctx, options, it, sub->mcgWork);
    nlpFree(ctx, &sub->mcgWork);
  }
}

void nlpTRSubOverrides(NlpTROptions* options) {
  options->minRadius = 1e-9;
  options->constrained = 1;
  options->initRadius = 1.0;
  options->shrinkRatio = 0.01;
  options->expandRatio = 0.1;
  options->lineSearch = 1;
  options->fdStep = 1e-7;
  options->fdCentral = 0;
  options->fdDense = 0;
  options->precFloor = 1.0;
  options->derivTol = 1e-5;
  options->printLevel = 0;
  options->msNewton = 0;
  // precLevel is not set here but read as it stands, so it must have its final value before this
  // call.
  options->hessFormat = options->precLevel != 0 ? NLP_TR_HESS_SPARSE : NLP_TR_HESS_FD;
  options->precFormat = NLP_TR_PREC_DIAGONAL;
}

int32_t nlpTRSubUpdateRadius(NlpContext* ctx, NlpTRIterate* it, NlpTRSubproblem* sub) {
  if (sub->kind == NLP_TR_SUB_MCG) return nlpTRMCGUpdateRadius(ctx, it, sub->mcgWork);
  return 0;
}

void nlpTRSubFlaggedIndices(NlpContext* /*ctx*/, NlpIdxSet* set, const int32_t* flags) {
  fillIndices(set, flags, true);
}

void nlpTRSubFreeIndices(NlpContext* /*ctx*/, NlpIdxSet* set, const int32_t* flags) {
  fillIndices(set, flags, false);
}

int32_t nlpTRSubSolve(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it,
                      NlpTRSubproblem* sub) {
  const int32_t n = it->n;
  NlpIdxSet* set = sub->freeSet;
  // Refilled first, because both m and the wrappers' scatter and gather depend on this set.
  nlpTRSubFreeIndices(ctx, set, sub->flags);
  const int32_t m = set->count;
  // g holds the free components in its first m places while the method runs.
  nlpBlasCopy(n, it->g, 1, sub->gFull, 1);
  // The gather adds to its target, so g is zeroed first. With flags {0, 1, 0, -1} and g = (5, 6,
  // 7, 8), m is 2 and g becomes (5, 7, 0, 0).
  for (int32_t i = 0; i < n; ++i) it->g[i] = 0.0;
  nlpIdxGatherAxpy(1.0, set, sub->gFull, it->g);
  it->n = m;
  setMethodOrder(sub, m);
  // A method with nothing to do leaves a zero step.
  for (int32_t i = 0; i < n; ++i) sub->step[i] = 0.0;
  // The previous solve left the iterate's step on stepFull, so it is pointed back at the reduced
  // vector.
  it->step = sub->step;
  it->gs = it->sBs = it->sMs = 0.0;
  it->alpha = 1.0;
  int32_t code = 0;
  if (sub->kind == NLP_TR_SUB_MS) {
    code = nlpTRMSSolve(ctx, options, it, sub->msWork);
  } else if (sub->kind == NLP_TR_SUB_MCG) {
    code = nlpTRMCGSolve(ctx, options, it, sub->mcgWork);
  } else {
    code = nlpTRLanczosSolve(ctx, options, it, sub->lanczosWork);
  }
  // Read from the iterate rather than from sub->step, so a result the method left in another
  // vector is found too.
  const double* reduced = it->step;
  // The full order and gradient are restored whatever the code is; an early return above this
  // point would leave the iterate in reduced form.
  it->n = n;
  setMethodOrder(sub, n);
  nlpBlasCopy(n, sub->gFull, 1, it->g, 1);
  // The scatter adds as well, so zeroing first gives the flagged variables a zero step: with free
  // set {0, 2}, a reduced step (1, 2) becomes (1, 0, 2, 0).
  for (int32_t i = 0; i < n; ++i) sub->stepFull[i] = 0.0;
  nlpIdxScatterAxpy(1.0, set, reduced, sub->stepFull);
  it->step = sub->stepFull;
  return code;
}

int32_t nlpTRSubClipStep(NlpTRSubproblem* sub, NlpTRIterate* it, NlpLineSearch* ls) {
  double a = ls->maxStep;
  const double* l = sub->bounds->xl;
  const double* u = sub->bounds->xu;
  double* s = it->step;
  for (int32_t i = 0; i < it->n; ++i) {
    // Without the threshold, a rounding-size component of a variable already on its bound would
    // cut the whole step length to 0.
    if (sub->flags[i] != 0 || std::fabs(s[i]) <= 1e-14) {
      s[i] = 0.0;
    } else if (s[i] < 0.0 && l[i] > -NLP_INFINITY) {
      // Both terms are negative for a variable above its bound, so the ratio is positive: x = 1, l
      // = 0, s = -2 gives 0.5. A free variable exactly on the bound it moves towards gives 0.
      a = std::fmin(a, (l[i] - it->x[i]) / s[i]);
    } else if (s[i] > 0.0 && u[i] < NLP_INFINITY) {
      a = std::fmin(a, (u[i] - it->x[i]) / s[i]);
    }
  }
  // Only the length is recorded; apart from the zeroed components the step is not scaled here.
  ls->feasStep = a;
  sub->feasibleStep = a;
  return 0;
}
