// NlpEval.h - the scaled evaluation layer between the local solvers and the
// host's problem callbacks.
//
// NlpEval evaluates objective, constraints, gradient, Jacobian and Hessian
// through the callbacks of NlpProblem with the context's evaluation handle,
// caches them by the point (a repeated request at the same point calls
// nothing), keeps scaled copies (one objective scale, one scale per
// constraint), holds the Jacobian as the transposed view of the host's
// compressed rows (jac: n rows, one column per constraint) and the Hessian in
// compressed columns, counts evaluations, makes callback failures sticky to
// their point, and remembers the best point seen.  Bounds of magnitude 1e19 or
// more are infinite wherever violations are measured.
//
// Sign convention for maximisation (every solver follows it): the host hands
// the objective callback's value in the minimisation sense (a maximised
// objective negated), so fRaw, fScaled and every best-point comparison are in
// the minimisation sense; the result's objective is turned into the problem's
// own sense, sign * fRaw with sign = -1 for a maximisation problem, once, by
// the local solver's final check.
#pragma once

#include <cstdint>

#include "linalg/NlpSpMat.h"
#include "nlp_records.h"

struct NlpContext;
struct NlpProjected;

struct NlpEvalBest {
  int32_t count;       // 0
  int32_t status;      // 8 at creation, then the result's status when recorded
  int32_t n;
  int32_t m;
  double* x;           // [n] (one block with extra and y)
  double* extra;       // [m] missing values
  double* y;           // [m] unscaled multipliers
  double objective;    // minimisation sense (sign * f); DBL_MAX at creation
  double violation;    // DBL_MAX at creation
  double measure;      // DBL_MAX at creation
  int32_t count2;      // stays 0
  double objScale;     // the objective scale the measure was taken under; 1 at creation
};

struct NlpEval {
  NlpEvalHandle* handle;  // first argument of every callback
  NlpOptions* options;
  NlpResult* result;
  NlpProblem* problem;
  NlpProjected* projected;  // set by the owning solver; used by the best point
  int32_t scaleOn;        // 1 = compute scales (0 at creation)
  double scaleTarget;     // 1e6 at creation
  double fScaled;         // objScale * fRaw
  double fRaw;
  double* xl;             // [n] copies of the bounds
  double* xu;
  double* cScaled;        // [m]
  double* cRaw;           // [m]
  double* cl;             // [m]
  double* cu;             // [m]
  double* jacRaw;         // [jacNnz] in the problem's order
  double* gScaled;        // [n]
  double* gRaw;           // [n]
  double* hessValues;     // [hessCount] or null
  double* xCache;         // [n] point of the last evaluation; missing at creation
  double* yWork;          // [m]
  NlpSpMat jac;           // n x m, scaled transposed Jacobian
  NlpSpMat hess;          // n x n, one triangle
  int32_t hessCount;
  int32_t jacNnz;
  int32_t nFunc, nCon, nGrad, nHess, nJac;
  int32_t objRc, conRc, gradRc, hessRc, jacRc;
  int32_t status;         // sticky: 0, -2 (stop) or the failing callback's value
  int32_t changed;        // 1 when the last function evaluation saw a new point
  double objScale;        // 1 at creation
  double* conScale;       // [m] 1 at creation
  double* yScaled;        // [m]
  int32_t m, n;
  int32_t hessType;       // the options' HESSTYPE at creation
  NlpEvalBest best;
  double boundViol;       // measures: missing at creation
  double conViol;
  double maxViol;
  double optError;
  double xNorm;
  double gNorm;
  double lagNorm;
  double* colNorm;        // [m] -1 at creation
  // 1 once gradient and Jacobian were evaluated (or failed) at xCache; every
  // new point clears it, so each point gets its own derivatives exactly once.
  int32_t derivsDone;
  // 1: the gradient and Jacobian calls ask the callbacks for derivatives only and
  // keep the values of the function evaluation (the interior-point solver's way);
  // 0 at creation, set by the owning solver.
  int32_t derivsOnly;
};

// Fills *ev (which must be zero-filled) for the context's handle and the given
// records.  Failures are reported through *err only (raised per failed
// allocation; -100 for a dense quasi-Newton Hessian with n > 15000).
void nlpEvalCreate(NlpContext* ctx, NlpProblem* problem, NlpOptions* options, NlpResult* result,
                   NlpEval* ev, int32_t* err);
// Frees what create allocated; tolerates null and a partly built record.
void nlpEvalFree(NlpContext* ctx, NlpEval* ev);
// Objective and constraint values at x (n).  0, -1100 (a callback failed;
// status holds its value) or -2 (stop).
int32_t nlpEvalFunctions(NlpContext* ctx, const double* x, NlpEval* ev);
// Gradient and Jacobian at the point of the last function evaluation.  0,
// -1100, or the sticky status.
int32_t nlpEvalJacobian(NlpContext* ctx, const double* x, NlpEval* ev);
// Hessian of the Lagrangian (HESSTYPE 1 and 3 only) with multipliers y (m).
// 0, -1100, or 20 when the store is too small or the pattern inconsistent.
int32_t nlpEvalHessian(NlpContext* ctx, const double* x, const double* y, NlpEval* ev);
// out (n) := H v: from the stored triangle (HESSTYPE 1, 3) or the host's
// product callback.  0 or a status.
int32_t nlpEvalHessianVector(NlpContext* ctx, const double* x, const double* y, NlpEval* ev,
                             const double* v, double* out);
// Recomputes the scaled values from the raw ones; with scaleOn and bound arrays
// (m each, may be null), copies cl/cu into them scaled (infinite bounds stay).
void nlpEvalApplyScaling(NlpContext* ctx, NlpEval* ev, double* lo, double* up);
// Scale factors by the scaling rule, then applies them.
void nlpEvalComputeScaling(NlpContext* ctx, NlpEval* ev);

// The largest factor a scale is raised by: the start's scale-ups below, and the solvers'
// later raising of a tiny row's scale.
constexpr double kNlpScaleUpCap = 1e3;

// The factor by which an objective whose scaled gradient's largest entry g lies in (0, 1e-2)
// is scaled up at the start, as a large one is scaled down: min(1e3, 1e-2 / g); 1 for any
// other g.  The optimality tests are absolute, and an objective whose every derivative is
// small (a discretized integral carries the mesh width in each, an objective in small
// units) would pass them far from its optimum, wherever the multipliers take up the rest.
double nlpEvalScaleUpFactor(double g);

// The optimality error a start is recorded with: the largest entry of the scaled gradient
// over (|x|_inf + 1), or the violation when that is larger.
double nlpEvalStartMeasure(const NlpEval* ev, const double* x);
// Recomputes xNorm, boundViol, conViol, maxViol (constraint values unscaled, against
// the host's bounds; NaN when a bounded value is NaN); returns maxViol.
double nlpEvalInfeasibility(NlpContext* ctx, NlpEval* ev);
// The rounding a row's evaluation carries at x: DBL_EPSILON (|bound| + sum_e |a_e x_j(e)|)
// over the row's entries a_e = values[e], j(e) = index[e], e = start .. end-1, where
// entries with j(e) >= n (a solver's own slack columns) do not count.  A row's
// violation no larger than this is within what its own evaluation can resolve (a
// row of coefficients 2.5e9 cannot be evaluated to 1e-8).  Nothing is modified.
double nlpEvalRowRounding(const double* values, const int32_t* index, int32_t start,
                          int32_t end, const double* x, int32_t n, double bound);
// The multiplier a result reports for a row of type letter `type` (E, F, G, L, R; 0 when
// the problem gives no letters, taken as E) from a solver multiplier v signed so that
// the objective gradient equals J' v at a solution: a G row keeps v, a free row (F)
// reports 0, every other row reports -v.  Every algorithm reports its rows this way, so
// an active inequality's multiplier is nonnegative whichever code solved the problem.
double nlpEvalHostRowMultiplier(char type, double v);
// Optimality step: work (n) := gScaled - (J y + z) (z (n) may be null),
// optError, gNorm, lagNorm; records the best point.
void nlpEvalJacobianProduct(NlpContext* ctx, NlpEval* ev, const double* z, const double* y,
                            double* work);
// Restarts at x: resets measures, status, counters and the best point,
// evaluates functions and derivatives and recomputes the scales.  0, or 2 on a
// failure or stop (status set).
int32_t nlpEvalRestart(NlpContext* ctx, const double* x, NlpEval* ev);
