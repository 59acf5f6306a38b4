// NlpTRSubproblem.h - a trust-region subproblem method working on the free variables of a
// bound-constrained problem, with the projected-gradient step and the bound step.
//
// The reduction is exact: the method sees an NlpTRIterate whose order is the number m of
// free variables (flag 0), whose gradient holds their components, and whose Hessian,
// metric and preconditioner-solve operations scatter a reduced vector into full space,
// apply the owner's full-space operation and gather the result.
//
// Owner's sequence: set `kind` and the three full-space operations, nlpTRReducedCreate,
// nlpTRSubCreate; per iteration fill `flags` (nlpTRBoundActiveFlags), nlpTRSubUpdateRadius,
// nlpTRSubSolve, nlpTRSubClipStep; at the end nlpTRSubFree and nlpTRReducedFree.
//
// Methods by kind: 2 More-Sorensen (NlpTRMSWork), 3 MCG (NlpTRMCGWork), every other kind
// the Lanczos/subspace-CG method (NlpTRLanczosWork).
#pragma once

#include <cstdint>

#include "linalg/NlpOperator.h"
#include "linalg/nlpPrecond.h"
#include "solve/NlpIdxSet.h"
#include "solve/NlpReducedFn.h"

struct NlpContext;
struct NlpProjected;
struct NlpTROptions;
struct NlpTRIterate;
struct NlpLineSearch;

enum : int32_t {
  NLP_TR_SUB_MS = 2,        // More-Sorensen
  NLP_TR_SUB_MCG = 3,       // MCG
  NLP_TR_SUB_LANCZOS = 6,   // the Lanczos/subspace-CG method (any other kind as well)
};

struct NlpTRSubproblem {
  int32_t kind;              // method, set by the owner before create
  void* mcgWork;             // MCG work record (kind 3)
  void* msWork;              // More-Sorensen work record (kind 2)
  void* lanczosWork;         // NlpTRLanczosWork for the other kinds
  void* hessStore;           // the owner's full-space Hessian product
  NlpOperation hessApply;
  void* metricStore;         // the owner's full-space metric M
  NlpOperation metricApply;
  void* precInvStore;        // the owner's full-space preconditioner solve
  NlpOperation precInvApply;
  NlpIdentityPrec identityPrec;  // identity preconditioner of order n
  NlpReducedFn* hessReduced;     // reduced wrappers over freeSet
  NlpReducedFn* metricReduced;
  NlpReducedFn* precInvReduced;
  NlpIdxSet* freeSet;        // the free variables: count m, capacity n, scales 1
  NlpProjected* bounds;      // the bounds of the n variables
  double* gFull;             // [n] the full gradient saved while the method runs
  double* stepFull;          // [n] the step scattered back to full space
  int32_t* flags;            // [n] activity flags (-1 lower, 1 upper, 2 fixed, 0 free)
  int32_t* flagsPrev;        // [n] the owner's copy of the previous iteration's flags
  double* step;              // [n] the method's reduced step; the projected-gradient step
  double feasibleStep;       // largest feasible step along stepFull (nlpTRSubClipStep)
  double* spareVec;          // [n] spare vector for the owner
  int32_t* spareInts;        // [n] spare ints for the owner
  double radius;             // radius of the projected-gradient step; 100 ||g|| at create
  int32_t hitCount;          // components of the last projected-gradient step on a bound
  // Radius memory of the bound step (set by an owner that wants it, 0 otherwise): with
  // carryRadius nonzero a call starts from the radius the last accepted call ended with,
  // scaled by the change of ||g|| since (radiusPerGrad = that radius / its ||g||; 0 when
  // the last call accepted nothing), never above the restart value 100 min(||g||, 10).
  int32_t carryRadius;
  double radiusPerGrad;
  double* vecBlock;          // pool block of gFull, stepFull, step, spareVec (4n)
  int32_t n;                 // order of the full space
};

// Creates freeSet (all of 0..n-1, n = it->n) and the three reduced wrappers over the
// owner's operations, then points the iterate's hess/hessVec, prec/precApply and
// precInv/precInvApply at the wrappers.  Returns 0, or -100 (*err raised) when an
// allocation fails; the owner then calls nlpTRReducedFree.
int32_t nlpTRReducedCreate(NlpContext* ctx, NlpTRIterate* it, NlpTRSubproblem* sub, int32_t* err);
// Frees the wrappers and freeSet and nulls them; tolerates nulls.
void nlpTRReducedFree(NlpContext* ctx, NlpTRSubproblem* sub);

// Builds the method of sub->kind over the iterate (after nlpTRReducedCreate): its defaults,
// then the options every kind shares (minRadius 1e-9, constrained 1, initRadius 1,
// shrinkRatio 0.01, expandRatio 0.1, lineSearch 1, fdStep 1e-7, fdCentral 0, fdDense 0,
// precFloor 1, derivTol 1e-5, printLevel 0, msNewton 0, hessFormat 1 when precLevel is
// nonzero else 3, precFormat 3), its create with the iterate's preconditioner solve as the
// method's CG preconditioner; the bounds from lower and upper (n each, borrowed: they must
// outlive the record), the flag arrays and vectors; the iterate's step := sub->step;
// radius := 100 ||g||.  Returns 0, -100 at once when an allocation fails (*err raised), or
// the method's create code.  The owner releases a partial record with nlpTRSubFree.
int32_t nlpTRSubCreate(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it,
                       NlpTRSubproblem* sub, const double* lower, const double* upper,
                       int32_t* err);
// The options every kind shares in constrained use (see nlpTRSubCreate).
void nlpTRSubOverrides(NlpTROptions* options);
// Frees what nlpTRSubCreate made, the method's work through its free operation included;
// tolerates a partial create and nulls.
void nlpTRSubFree(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, NlpTRSubproblem* sub);
// The method's own radius rule (MCG's tau; none for the other kinds).  Returns 0.
int32_t nlpTRSubUpdateRadius(NlpContext* ctx, NlpTRIterate* it, NlpTRSubproblem* sub);
// One subproblem solve on the variables whose flag is 0: the iterate's n and g are
// lowered to the m free ones (and the method's parts to order m), the method solves, then
// n, g are restored and the step is scattered to stepFull, to which the iterate's step
// then points.  gs, sBs and sMs stay as computed in the reduced space (0 when the method
// had nothing to do).  Returns the method's code.
int32_t nlpTRSubSolve(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it,
                      NlpTRSubproblem* sub);
// Zeroes the flagged components and those with |s_i| <= 1e-14 of the iterate's step, and
// sets feasibleStep and the line search's feasStep to the largest feasible step along it
// (at most the line search's maxStep).  Returns 0.
int32_t nlpTRSubClipStep(NlpTRSubproblem* sub, NlpTRIterate* it, NlpLineSearch* ls);
// Fill set (indices below set->dim) with the i whose flag is nonzero (Flagged) or zero
// (Free), ascending; the count is set, the scales are left as they are.
void nlpTRSubFlaggedIndices(NlpContext* ctx, NlpIdxSet* set, const int32_t* flags);
void nlpTRSubFreeIndices(NlpContext* ctx, NlpIdxSet* set, const int32_t* flags);

// The projected steepest-descent step of length control r = sub->radius into the
// iterate's step: for each free variable (flag 0) with g_i != 0, a component with a finite
// bound in the descent direction goes to that bound (at most r away), one without goes
// along -g_i clipped to r; hitCount counts the components that end exactly on a bound.
void nlpTRProjectedGradientStep(NlpTRSubproblem* sub, NlpTRIterate* it);
// One projected-gradient step with its own radius control (radius 100 min(||g||, 10), or
// with carryRadius the carried radius below it; x0.25 on a failed or poor trial, x2 on a
// very good one, at most 100 trials); the
// iterate moves to the accepted point with alpha 1; without one x is re-evaluated and
// kept.  With the line search's reuseValues a trial whose step equals the previous one
// (the radius still above every component) takes that trial's values, and the values at x
// that came in (f and g at x on entry) stand in for the re-evaluation.  Uses the line
// search's xTrial, gTrial, fTrial and clears its boundFlag.  Returns 0; -2 when an
// evaluation asked to stop; 20 when the re-evaluation at x failed.
int32_t nlpTRBoundStep(NlpContext* ctx, NlpTRSubproblem* sub, NlpTROptions* options,
                       NlpTRIterate* it, NlpLineSearch* ls);
