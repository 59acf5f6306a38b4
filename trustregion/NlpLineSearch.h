// NlpLineSearch.h - the line-search record of the trust-region family and the active-set
// solver, the bound-projected searches and the cubic-interpolation search.
//
// The searches work on an NlpTRIterate: its x, f, g, step s, gs = g's, sBs, fPrev, the
// accepted step length alpha, lsStatus and the counted evaluation evalFn (which writes f
// and g of the point it is given).  Every trial point is formed in xTrial.
//
// Codes of every search:
//     0  success: x, f, g of the iterate at the accepted point, alpha its step length
//   100  the step is not a descent direction (gs >= 0); nothing evaluated or moved
//   200  no acceptable point; x, f and g of the iterate are those of the start
//    -2  the evaluation function asked to stop (returned at once)
//  any other code is the code of a failed evaluation; x, f, g stay those of the start.
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpProjected;
struct NlpTROptions;
struct NlpTRIterate;

enum : int32_t {
  NLP_LS_OK = 0,
  NLP_LS_UPHILL = 100,
  NLP_LS_FAILED = 200,
  NLP_LS_STOP = -2,
};

struct NlpLineSearch {
  NlpProjected* bounds;  // bounds of the current projected search (null outside one):
                         // trial gradients get the active-bound treatment while set
  double step;           // step length of the current / returned trial
  double* xTrial;        // [n] trial point
  double* gTrial;        // [n] gradient at the trial point (projected searches)
  double fTrial;         // objective at the trial point (projected searches)
  int32_t sectionLimit;  // iteration limit of the sectioning phase (130)
  double c1;             // sufficient-decrease constant (1e-4)
  double c2;             // curvature constant (0.9, 1.01 when strictFlag is 1)
  double maxStep;        // largest step any search may take (1e6)
  double feasStep;       // largest feasible step along s, set by the owner (1e6)
  int32_t boundFlag;     // 1: linear-model decrease test and a re-evaluated final point
                         // (set by the active-set solver, cleared by searches on success)
  double relStepTol;     // relative step tolerance of the cubic search (1e-8)
  double sectionHi;      // upper safeguard of the sectioning phase (0.5)
  double sectionLo;      // lower safeguard of the sectioning phase (0.1)
  int32_t* flags;        // [n] active-bound flags of the trial point
  double* xSave;         // [n] copy of x taken at the start of a projected search
  int32_t strictFlag;    // 1: c2 = 1.01 and the stricter small-change acceptance; set by
                         // the owner before nlpLSCreate
  int32_t reuseValues;   // 1: the owner's evaluation keeps no state of its own, so values
                         // at hand (the start's, the last trial's) stand in for evaluating
                         // the same point again; 0 at create (an evaluation that updates
                         // the owner's records must be repeated); set by the owner
  double* block;         // the pool block of xTrial, gTrial, xSave (3n doubles)
};

// Allocates the record's vectors for the iterate's n (ls->strictFlag set by the owner) and
// sets the creation values above (reuseValues 0: an owner whose evaluation keeps no state
// sets it afterwards).  ls must be zero-filled apart from strictFlag.  Returns 0,
// or -100 at once when an allocation fails (*err raised); the owner calls nlpLSFree in
// every case.
int32_t nlpLSCreate(NlpContext* ctx, const NlpTRIterate* it, NlpLineSearch* ls, int32_t* err);

// Frees both blocks (nulls tolerated); the pointers are nulled.
void nlpLSFree(NlpContext* ctx, NlpLineSearch* ls);

// Search along the projected path P(x + h s) within `bounds` (n variables):
// with feasStep < 1 the projected backtracking first; when it is uphill or gives up, x is
// restored and re-evaluated (feasStep < 1e-8: 200), then (and directly when
// feasStep >= 1) the cubic search.  A failed cubic search leaves alpha 0 and x restored and
// re-evaluated; the code is then that of the re-evaluation.  With reuseValues the
// re-evaluations take the start's f and g, which the searches leave in the iterate, and
// succeed.  The code is also stored in lsStatus.
int32_t nlpLSProjected(NlpContext* ctx, const NlpTROptions* opts, NlpTRIterate* it,
                       NlpLineSearch* ls, NlpProjected* bounds);

// The projected backtracking alone: at most 40 trials h = 1, then h := (h + amin)/4 with
// amin = max(feasStep, 1e-22); a trial is accepted on the decrease
// fTrial - f <= 1e-4 h (gs + h curv/2), curv = min(0, sBs)/2 (0 when boundFlag is 1), or
// on a small change (strictFlag 0: diff <= 1e-10 and ||gTrial||inf < 0.1 ||g||inf;
// strictFlag 1: diff <= 1e-12).  Failed evaluations halve h.  x moves only on success.
// Returns 0, 100, 200 or -2 (the caller stores it).
int32_t nlpLSProjectedBacktrack(NlpContext* ctx, const NlpTROptions* opts, NlpTRIterate* it,
                                NlpLineSearch* ls, NlpProjected* bounds);

// Cubic-interpolation search for a strong Wolfe point along s (c1, c2): extrapolation by a
// quadratic model until a bracket is found, then safeguarded cubic sectioning; evaluation
// failures shrink the step; the best point seen is the fallback.  The first step is 1, or
// min(1, -2.02 max(fPrev - f, 1e-4)/gs) when f < fPrev, capped by min(maxStep, feasStep).
// Uses the options' fLimit.  Returns the codes above; on every code but 0 (a stop request
// included) x, f and g are those of the start.  With reuseValues the fallback points of
// the finish are taken from the values at hand when they are the start or the last trial.
int32_t nlpLSCubic(NlpContext* ctx, const NlpTROptions* opts, NlpTRIterate* it,
                   NlpLineSearch* ls);

// The active-bound treatment of a gradient g at point x (n = bounds->n): when ls->bounds is
// set, the flags of (x, g) go to ls->flags and the flagged components of g are zeroed;
// nothing otherwise.
void nlpLSTreatGradient(NlpLineSearch* ls, const double* x, double* g);
