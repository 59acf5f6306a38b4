// NlpTRIterate.h - the state of a trust-region iterate: point, objective, gradient, the
// Hessian and preconditioner operations of their format codes, radius, step and counters;
// the counted evaluation, the shared radius update and the log header of the drivers.
//
// The record is owned by the driver that runs the method (usually in its frame); its
// vectors come from the context's pool.  `x` is the result record's solution vector, so
// the result holds the current point when a run ends.
#pragma once

#include <cstdint>

#include "core/NlpSolveTimer.h"
#include "linalg/NlpOperator.h"
#include "nlp_records.h"

struct NlpContext;
struct NlpTROptions;
struct NlpLanczos;
struct NlpKrylovWork;
struct NlpSubspace;
struct NlpTRIterate;

typedef int32_t (*NlpTREvalFn)(NlpTRIterate* it, const double* x, double* f, double* g);

struct NlpTRIterate {
  NlpProblem* problem;       // the host problem (n, bounds, Hessian pattern and callback)
  NlpOptions* hostOptions;   // the host options (HESSTYPE, algorithm code)
  int32_t n;                 // number of variables
  int32_t qnRestart;         // dense quasi-Newton path: the stored pair was refused or a
                             // restart was forced
  void* hess;                // Hessian store of the Hessian format
  NlpOperation hessVec;      // (ctx, hess, v, Hv)
  double* hessValues;        // values of the user's Hessian in pattern order (format 1)
  void* prec;                // preconditioner store of the preconditioner format
  NlpOperation precApply;    // (ctx, prec, v, Mv)
  void* precInv;             // store of the preconditioner solve (constrained users only)
  NlpOperation precInvApply;  // (ctx, precInv, v, M^-1 v)
  double radius;             // trust-region radius
  NlpEvalHandle* evalHandle;  // first argument of the objective callback
  NlpObjFn objFn;            // the problem's objective-and-gradient callback
  int32_t sign;              // -1 when maximising, else 1; reported objective = sign * f
  double* x;                 // current point (the result's solution vector)
  double f;                  // objective at x (starts missing)
  double fPrev;              // objective at the previous accepted point
  double* g;                 // gradient at x (the seventh n-slice of work)
  double* step;              // step of the current iteration (inside the method's work)
  double alpha;              // length factor taken along step (starts at -1)
  double gs;                 // g'step
  double sBs;                // step'H step
  double sMs;                // step'M step
  int32_t lsStatus;          // code of the last line search
  double* work;              // [8n] owned by the driver; g is slice 7, a spare n-vector slice 8
  int32_t nEvals;            // objective-and-gradient evaluations so far
  int32_t iter;              // outer iteration number
  double optError;           // ||g|| / sqrt(1 + min(||x||, sizeCap)^2) (starts missing)
  double sizeCap;            // how far the size of x counts in optError (nlpTROptError)
  int32_t* hessIndex;        // per Hessian nonzero: row index, then scatter position
  int32_t* hessColStart;     // [n+1] column starts of the problem's Hessian pattern
  int32_t newtonIters;       // Newton iterations of the current More-Sorensen solve
  int32_t innerIters;        // inner (Lanczos) iterations of the current solve
  NlpTREvalFn evalFn;        // the counted evaluation, nlpTREvalCounted
  NlpLanczos* lanczos;       // Lanczos store of the method's inner work, or null
  NlpKrylovWork* krylov;     // Krylov workspace of the method's inner work
  NlpSubspace* subspace;     // subspace object of the method's inner work
  NlpSolveTimer timer;       // the solve timer
};

// Calls it->objFn(it->evalHandle, x, f, g), adds one to it->nEvals whatever the outcome and
// returns the callback's code unchanged.
int32_t nlpTREvalCounted(NlpTRIterate* it, const double* x, double* f, double* g);

// The optimality measure at the iterate: ||g|| / sqrt(1 + min(||x||, sizeCap)^2). The
// size of x counts only up to sizeCap (1e4 times the problem's own scale, set with the
// iterate): a point running off to infinity must not pass the test by its size alone.
double nlpTROptError(const NlpTRIterate* it);

// Whether a point that passes the optimality test may stand as converged.  The measure
// divides ||g|| by the size of x, so in large units (x of size 1e4, g scaled down by as
// much) it passes at points far from stationary, where the run still cuts f, by large
// steps or by a crawl.  Such a point stands when the quadratic model promises at most
// tol max(1, |f|) more: with a Hessian product (hessVec on hess, the full-space product;
// held, when given, marks the variables held at a bound, one int each, nonzero held) the
// decrease of conjugate gradients on H p = -g over the free variables (at most 50
// products; the first three n-slices of the iterate's work are their scratch), which does
// not change with the units of x; negative curvature promises an unbounded decrease.
// With noisyProduct (a quasi-Newton matrix, or differences taken one product at a time,
// which may promise what is not there) a step that lowered f by nothing (fBefore is f at
// the previous test) also lets the point stand.  Without a product (null hessVec) or when a product fails,
// the last decrease decides: at most tol max(1, |f|).  The start (fBefore -inf) stands.
bool nlpTRSettled(NlpContext* ctx, NlpTRIterate* it, void* hess, NlpOperation hessVec,
                  int32_t noisyProduct, const int32_t* held, double fBefore, double tol);

// The verdict of a run that ends on stalled searches: 11 (conditionally optimal) when the
// model, with a Hessian product, promises at most tol max(1, |f|) more (the point is
// stationary as far as f can show, while the measure stays above its tolerance), else 0
// (a failure).
int32_t nlpTRStallVerdict(NlpContext* ctx, NlpTRIterate* it, void* hess, NlpOperation hessVec,
                          const int32_t* held, double tol);

// The shared radius update; returns the new radius (also stored in it->radius).
//   iter 0: radius = initRadius.  Otherwise, with actual = f - fPrev and predicted =
//   alpha (gs + 0.5 alpha min(0, sBs)): a full step (alpha >= 1) whose actual change is
//   below expandRatio * predicted and whose length sqrt(sMs) is within 0.9 radius of the
//   radius gives radius = max(radius, 2 sqrt(sMs)); a shortened step (alpha < 1) with
//   actual > shrinkRatio * predicted halves the radius.  Then radius = max(radius,
//   minRadius) and fPrev = f.
double nlpTRUpdateRadius(NlpContext* ctx, const NlpTROptions* options, NlpTRIterate* it,
                         int32_t iter);

// The log header of the trust-region drivers: with printLevel 0 and logFreq > 0 the
// messages 0x937fc932 and 0x937fc933 at severity 100; nothing otherwise or without a log.
void nlpTRPrintHeader(NlpContext* ctx, int32_t printLevel, int32_t logFreq);
