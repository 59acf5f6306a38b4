// NlpTRLanczosWork.h - the Lanczos/subspace-CG trust-region subproblem method: an
// NlpTRMethod whose solve approximately minimises g's + 0.5 s'Hs subject to
// sqrt(s'Ms) <= radius with the iterate's Hessian operator H and preconditioner operator M
// (the trust-region metric), by the scheme of NlpTRLanczosState.  The CG preconditioner is
// the diagonal division by the iterate's preconditioner store.
//
// Users: the More-Sorensen method (warm start: reads lambda and ritz), the
// bound-constrained driver and the active-set subproblem record (on the free variables:
// they lower n of the work record, of the Krylov workspace, of the store and of the
// subspace object before each solve, never above the n of create).
//
// Operations (slot order of NlpTRMethod): nlpTRLanczosDefaults, nlpTRLanczosCreate,
// nlpReturnZero (no radius rule), nlpTRLanczosSolve, nlpTRLanczosFree.
#pragma once

#include <cstdint>

#include "linalg/NlpOperator.h"
#include "trustregion/NlpTRLanczosState.h"

struct NlpContext;
struct NlpTROptions;
struct NlpTRIterate;

struct NlpTRLanczosWork : NlpTRLanczosState {
  NlpOperation cgPrecApply;  // nlpPrecondDiagonal
  void* cgPrecData;          // the iterate's preconditioner store
  int32_t extraProducts;     // H products on the store's first vector after restarts
  double tol;                // residual tolerance; 1e-7 at create
  int32_t fixedTol;          // 1: the More-Sorensen method leaves tol alone; 0 at create
};

// Options: lineSearch 1, printLevel 0, maxInner 500, hessFormat 1 when precLevel is nonzero
// else 3, precFormat 3, msSkipProgressTest 0; the iterate's innerIters 0; extraProducts 0;
// maxCG = min(n/2 + 2, 23).  Returns 0.
int32_t nlpTRLanczosDefaults(NlpContext* ctx, NlpTROptions* opts, NlpTRIterate* it, void* work);

// Builds the method for the iterate's n after the Hessian set-up: vectors, Krylov
// workspace, Lanczos store (nev 2, m 10) and subspace object (capacity 7 on the iterate's
// H and M); tol 1e-7, curvature DBL_MAX, lambda 0; the iterate's step = s and its krylov,
// lanczos and subspace pointers set.  Returns 0, or -100 (*err incremented) when an
// allocation failed; the owner then calls nlpTRLanczosFree.
int32_t nlpTRLanczosCreate(NlpContext* ctx, NlpTROptions* opts, NlpTRIterate* it, void* work,
                           int32_t* err);

// Computes the iterate's step.  With ||g|| <= tol it returns 0 at once and touches neither
// the step nor its scalars.  On success the iterate's step points at s or sub, sBs, sMs
// and gs describe it and alpha = 1.  Returns 0, 20, -900, -1000 (the residual copied into
// the iterate's current step vector) or an operator's nonzero code (see
// nlpTRLanczosStateSolve).
int32_t nlpTRLanczosSolve(NlpContext* ctx, NlpTROptions* opts, NlpTRIterate* it, void* work);

// The bookkeeping steps on the iterate's operators (see nlpTRLanczosStateProject):
// nlpTRLanczosScaleToRadius scales sub back to the radius and loads the directions into
// the subspace object; nlpTRLanczosCurvature also recomputes their images with H (counted
// in innerIters), qSub and curvature.  Return 0, 20 or an operator's code.
int32_t nlpTRLanczosScaleToRadius(NlpContext* ctx, NlpTRIterate* it, void* work);
int32_t nlpTRLanczosCurvature(NlpContext* ctx, NlpTRIterate* it, void* work);

// The two-pass subspace step on the iterate's operators.  Returns 0 or the metric's code.
int32_t nlpTRLanczosSubspaceStep(NlpContext* ctx, NlpTRIterate* it, void* work);

// Releases what create built (tolerates a partial create); the work record itself belongs
// to the owner.  Returns 0.
int32_t nlpTRLanczosFree(NlpContext* ctx, NlpTROptions* opts, NlpTRIterate* it, void* work);
