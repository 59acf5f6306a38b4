// NlpIPMSolver.h - the working record of the interior-point penalty-barrier
// solver (algorithm code 5, "Interior Point") and the operations of its
// iteration: direction, merit line search, termination test and parameter
// update, objective scaling, initial point, periodic phases, merit and
// recentring, iteration record, finish, status report, and the entry points.
//
// The method works on the bound-term form of NlpIPMSetup.h.  Two parameters
// drive it: the penalty muE on b(x) - s = 0 (relaxed with the estimates ye)
// and the barrier muI on s > 0.  Each outer iteration tests and updates the
// parameters, takes a step of the merit function's quadratic model (the
// masked primal-dual operator K, the metric M = diag(kktDiag), preconditioned
// by the factorized condensed KKT system), searches along it for a merit
// decrease, and with bound terms takes up to R inner steps.
//
// The direction is the subspace trust-region step of NlpTRSubspace on three
// operators: kktOp (the masked primal-dual operator), metricOp (the diagonal
// metric M, the values of `metric`) and precondOp (the masked preconditioner
// chosen by the direction step: the factorized condensed KKT system with the
// Hessian diagonal or the full Hessian, else M^-1).
#pragma once

#include <cstdint>

#include "core/NlpSolveTimer.h"
#include "ipm/NlpIPMSetup.h"
#include "solve/NlpLocalSolver.h"
#include "trustregion/NlpLinearOp.h"
#include "trustregion/NlpTRSubspace.h"

struct NlpContext;
struct NlpSpMat;
struct NlpIPMSolver;

// y := A x for primal-dual vectors (N entries): 0 or a nonzero code.
typedef int32_t (*NlpIPMApplyFn)(NlpContext* ctx, void* data, const double* x, double* y);

struct NlpIPMSolver {
  int32_t N;
  NlpContext* ctx;
  NlpIPMSetup* setup;
  NlpIPMIterate* iterate;
  NlpSpMat* hessDiag;      // n x n identity pattern: Hessian-diagonal values (own)
  NlpSpMat* activeMask;    // the setup's mask (not owned)
  NlpSpMat* metric;        // N x N identity pattern: values = the metric M (own)
  NlpTRSubspace subspace;  // the subspace trust-region step
  NlpLinearOp kktOp;       // the masked primal-dual operator D K D
  NlpLinearOp metricOp;    // the metric M (diagonal: the values of metric)
  NlpLinearOp precondOp;   // the masked preconditioner D P D (P: precondFn)
  double* opWork;          // [N] masked copy of an operator's input
  double* work;            // [2N]
  double* trial;           // [N + n + m]
  double* trialAlt;        // [N + n + m]
  double* trialGrad;       // [N]
  int32_t trialRepeats;    // 1: the last trial, a full step that left the interior, was
                           // taken as the x step of its length without changing the
                           // activity; that x step's trial would be the same point
  double complMax;
  double reportMeasure;
  double optMeasure;
  double muEFloor;
  double muIFloor;
  double meritTerms[5];    // linear, primal penalty, primal-dual penalty, barrier, pd barrier
  double stepBound;
  int32_t scaleChanges;
  int32_t lsTrials;
  double* saved;           // [N + n + m]
  double* testWork;        // [N + n + m]
  int32_t lastReported;
  int32_t dirMode;
  int32_t kktFactorCount, diagFactorCount;
  NlpIPMApplyFn precondFn;
  void* precondData;
  double* startPoint;      // [N]
  int32_t lsFailures;
  int32_t failCount;
  int32_t restarts;
  int32_t headerShown;
  double infeasRing[10];
  double* gradWork;        // [N]
  double* dirWork;         // [N]
  double dualResNorm, multResNorm, primalResNorm, complResNorm, maxViol;
  double filter[20][2];
  double radiusFloor;
  double initRadius;
  double prevMerit;
  double merit;
  double slope;            // g'd
  double curvature;        // d'Kd
  double metricNorm2;      // d'Md
  double stepLength;
  double* meritGrad;       // [N]
  double* iterBlock;       // the iterate's [x; s; y; z]
  int32_t sign;            // -1 maximise, 1 minimise
  NlpSolveTimer timer;
  double prevObjective;
  double* prevX;           // [n]
  int32_t stallCount;
  double nearScore;        // best-point score of the stall guard (nlpIPMStalledNearTolerance)
  int32_t nearCount;       // iterations since that score last fell by a hundredth
  double stationMeasure;   // the optimality measure's gradient residual part
  double sizeCap;          // largest point size the optimality measure divides by
  double startObjective;   // unscaled objective at the start point of the run
  // The solver's own optimality measure at the evaluation record's best point,
  // taken when that point was the measured iterate, with the record's scalars
  // of that moment (objective, violation, measure) that tell whether the
  // record still holds it.
  struct BestOwn {
    int32_t known;
    double measure;
    double key[3];
  } bestOwn;
  double* block1;          // work | trial | trialAlt | trialGrad
  double* block2;          // saved | testWork | startPoint | gradWork | dirWork | meritGrad | opWork
};

// ---- merit, recentring, record (merit.cpp) --------------------------------------------
// Merit value of the iterate (whose measures are current) into *merit and the
// five meritTerms: 0, or 20 with DBL_MAX for a residual beyond 1e40.
int32_t nlpIPMMeritResidual(NlpContext* ctx, NlpIPMSolver* sv, NlpIPMSetup* setup,
                            NlpIPMIterate* iterate, double* merit);
void nlpIPMRecenter(NlpContext* ctx, NlpIPMSolver* sv);
void nlpIPMRecenterInner(NlpContext* ctx, NlpIPMSolver* sv);
// nlpIPMRecenterInner on an iterate whose refresh is current (nothing it reads
// changed since the last refresh, as after an accepted line search): the
// parameter floors, the radius cap and the closing steps, with the same result;
// the full recentring when the evaluation status is nonzero or the merit is
// DBL_MAX.
void nlpIPMRecenterInnerFresh(NlpContext* ctx, NlpIPMSolver* sv);
// The same as nlpIPMUpdateResiduals followed by nlpIPMRecenter, without the
// part of the first refresh that the second computes again.
void nlpIPMRefreshAndRecenter(NlpContext* ctx, NlpIPMSolver* sv);
// nlpIPMUpdateResiduals on an iterate that is the trial the line search just
// evaluated and accepted (the measures, merit value `merit` and merit gradient
// in meritGrad are the trial's, computed after its activity rule): the rest of
// the refresh, with the same result.
void nlpIPMRefreshAccepted(NlpContext* ctx, NlpIPMSolver* sv, double merit);
// The recentring's slack step alone (no refresh).
void nlpIPMRecenterSlacks(NlpContext* ctx, NlpIPMSolver* sv);
void nlpIPMRecordIteration(NlpContext* ctx, NlpIPMSolver* sv, int32_t flag);
void nlpIPMRecordFinal(NlpContext* ctx, NlpIPMSolver* sv, int32_t flag);
// The metric's values := kktDiag, y part doubled with a positive pd penalty term.
void nlpIPMSetMetric(NlpIPMSolver* sv);
// sizeCap := 1e4 max(1, the start point's size, the largest finite bound),
// and startObjective := the unscaled objective at the started iterate: the
// problem's own scales, taken when a run starts (startPoint holds x0).
void nlpIPMSetSizeCap(NlpIPMSolver* sv);
// The objective's own size min(1, max(|f|, |f0|)) in the problem's units (f
// the current and f0 the start objective, unscaled); 1 when both are 0 or
// either is not finite.  The stationarity test counts its residual in these
// units, so that an objective of size 1e-4 is not measured as if it were 1.
double nlpIPMObjectiveUnits(const NlpIPMSolver* sv);
// The measures count in the scaled problem's units, and an objective that
// keeps falling cuts its scale until any residual passes (a free variable
// entering as -x has a derivative of -1 at x = 4e19).  At a far-out point
// (beyond sizeCap, or beyond 1e10 whatever the start) the residual also counts
// in the problem's own units: the first-order change of the objective over a
// step of the point's own size, relative to max(1, |f|, |f0|).  At a
// stationary point, however far out, that change vanishes; along a ray of
// descent it is of the objective's own order.  residual: the gradient
// residual's norm at objective scale objScale; size: the point's norm; f: the
// unscaled objective.  0 at a point that is not far out.
double nlpIPMFarPointChange(const NlpIPMSolver* sv, double residual, double objScale,
                            double size, double f);
// The factor that turns a complementarity product of the scaled problem into
// the problem's own units relative to max(1, |f|): min(1, objScale max(1, |f|)),
// f the unscaled objective value; 1 when either is not a finite positive
// value.  The objective scale multiplies every multiplier, so a scaled
// product s y is objScale times the product of the problem's own units.
double nlpIPMOwnUnits(double objScale, double f);
// The units the complementarity of the optimality measure and the barrier
// floor count in: nlpIPMOwnUnits, and for an objective scaled up (scale above
// 1) whose size nlpIPMObjectiveUnits is below 1, at most the scale times that
// size, so that the products count relative to the objective.
double nlpIPMComplementarityUnits(const NlpIPMSolver* sv);
// The complementarity term of the optimality measure: complMax / 2, counted
// in the problem's own units (complMax / (2 own), own from nlpIPMOwnUnits in
// (0, 1]), so that a small objective scale cannot hide it.
double nlpIPMComplementarity(double complMax, double own);
// The duality gap of the bound terms relative to the objective: gapSum / 2
// in the problem's own units over max(1, |f|) (gapSum / (2 objScale
// max(1, |f|)), as nlpIPMComplementarity halves the largest product).  The
// objective of a convex problem lies about that far above its optimum,
// relative to its size, at a point that is feasible and stationary.  The
// optimality measure counts it next to the largest product, which alone lets
// a gap summed over thousands of terms pass: a grid QP with 2n bound terms,
// each product at the tolerance, ends up to 2n times the tolerance above its
// optimum.  0 without bound terms, and once muI is down to its floor: every
// active term's product is then about that floor, and the barrier cannot take
// the gap further.
double nlpIPMRelativeGap(const NlpIPMSolver* sv);
// The floor of the barrier parameter: muIFloor in the problem's own units (the
// units the complementarity is tested in, nlpIPMOwnUnits).
double nlpIPMBarrierFloor(const NlpIPMSolver* sv);
// The evaluation record's best-point measure with the point's size counted
// as in the solver's own measure (not at all with bound terms, up to sizeCap
// without) where its optimality error makes it up, and in the problem's own
// units as the complementarity of that measure (nlpIPMOwnUnits of the scale
// it was taken under and the point's objective; the record's complementarity
// terms are scaled products); DBL_MAX without a best point.
double nlpIPMBestMeasure(const NlpIPMSolver* sv);
// The best point's measure for a verdict of Optimal: the solver's own measure
// where the best point was a measured iterate, else nlpIPMBestMeasure with the
// point's size undone even where the record's violation makes up its measure
// (that violation may hide a residual up to the size times larger).
double nlpIPMBestMeasureForOptimal(const NlpIPMSolver* sv);
// The stall guard of the termination test, called once per iteration: 1 when
// the best point's score max(violation / feasTol, measure / optTol) is at
// most 100 and has not fallen by a hundredth for 20 iterations in which the
// iterate's own score stayed at most 100 too, else 0.  The
// rounding of the rows puts a floor under what the measures can reach (a row
// with coefficients of 1e9 is evaluated no closer than about 1e-8), and a run
// held at that floor would spend the rest of its iteration limit there.
int32_t nlpIPMStalledNearTolerance(NlpIPMSolver* sv);
// The best point's score max(violation / feasTol, measure / optTol); DBL_MAX
// without a best point or without positive tolerances.
double nlpIPMBestScore(const NlpIPMSolver* sv);

// ---- Hessian terms and step rules (hessian.cpp) -----------------------------------------
void nlpIPMCombineGradientTerms(NlpContext* ctx, NlpIPMSetup* setup, NlpIPMIterate* iterate,
                                int32_t mode);
int32_t nlpIPMUpdateHessian(NlpContext* ctx, NlpIPMSetup* setup);
double nlpIPMFractionToBoundary(int32_t count, double tauMin, double mu, const double* v,
                                const double* dv);
double nlpIPMFractionToBoundaryPair(int32_t count, double shrink, double alpha, const double* s,
                                    const double* z, const double* ds, const double* dz,
                                    double ratio);

// ---- direction (direction.cpp) --------------------------------------------------------
int32_t nlpIPMSearchDirection(NlpContext* ctx, NlpIPMSolver* sv);
void nlpIPMSafeguardDirection(NlpContext* ctx, NlpIPMSolver* sv);
// Model values slope, curvature, metricNorm2 of the step vector.
void nlpIPMModelValues(NlpContext* ctx, NlpIPMSolver* sv);
// One factorization of the condensed system with the evaluation record's
// Hessian and shift delta (kktFactorCount += 1): 0, -100 or the factorization's
// code; *good := 1 when it has n positive pivots (and, for the limited-memory
// kind, the low-rank correction could be prepared: useCorrection is set here
// and cleared at every assembly).
int32_t nlpIPMFactorFull(NlpContext* ctx, NlpIPMSolver* sv, double delta, int32_t* good);

// ---- line search (linesearch.cpp) -----------------------------------------------------
int32_t nlpIPMLineSearch(NlpContext* ctx, NlpIPMSolver* sv);
// Sets trialRepeats (see the record): a search that would next try the x step
// of the same length takes the trial left in place instead of evaluating the
// same point again.
int32_t nlpIPMTrialPoint(NlpContext* ctx, NlpIPMSolver* sv, int32_t mode, const double* base,
                         const double* step, double* trial, double* Mt, double* trialGrad);
// The trial point in two stages, for searches that judge a trial on its values
// first.  nlpIPMTrialValues forms and evaluates it as nlpIPMTrialPoint does,
// but where its multipliers do not need the trial's Jacobian it evaluates no
// derivatives: merit, objective and violation are set, and *pending is true.
// nlpIPMTrialComplete (same arguments; nothing when *pending is false) then
// evaluates the derivatives, the measures and trialGrad, and clears *pending.
// Both return what nlpIPMTrialPoint returns.
int32_t nlpIPMTrialValues(NlpContext* ctx, NlpIPMSolver* sv, int32_t mode, const double* base,
                          const double* step, double* trial, double* Mt, double* trialGrad,
                          bool* pending);
int32_t nlpIPMTrialComplete(NlpContext* ctx, NlpIPMSolver* sv, int32_t mode, const double* base,
                            const double* step, double* trial, double* Mt, double* trialGrad,
                            bool* pending);
// True when the x part of trial (n entries of the N-layout) equals base's: a
// step halved after failed evaluations until it no longer moves x.  A search
// that reaches it ends on the failed evaluation's code instead of accepting
// the unmoved point, which would let the solve loop spin in place.
bool nlpIPMTrialUnmoved(const NlpIPMSolver* sv, const double* base, const double* trial);
// Evaluates the iterate (copied into trial): 0, 20, or an evaluation code;
// not interior gives merit DBL_MAX and code 0.
int32_t nlpIPMEvaluatePoint(NlpContext* ctx, NlpIPMSolver* sv);

// ---- test and update (testupdate.cpp) --------------------------------------------------
int32_t nlpIPMTestAndUpdate(NlpContext* ctx, NlpIPMSolver* sv);
int32_t nlpIPMUpdateResiduals(NlpContext* ctx, NlpIPMSolver* sv);
int32_t nlpIPMBoundMultipliers(NlpContext* ctx, NlpIPMSolver* sv, NlpIPMIterate* iterate);
int32_t nlpIPMTerminationTest(NlpContext* ctx, NlpIPMSolver* sv);
int32_t nlpIPMRestart(NlpContext* ctx, NlpIPMSolver* sv);
// The largest entry of the gradient residual g - J cMult - xMult beyond the
// rounding its own terms carry, DBL_EPSILON (|g_j| + sum_k |J_jk| t_k + u_j),
// with t_k the sum of |sigma_i y_i| over the terms of row k and u_j the same
// over the terms of variable j: the two terms of an equality row cancel in
// cMult, and their common part, carried through coefficients of 1e9, puts a
// floor under the residual that no step can lower.  Works in the measures'
// scatter work (the n- and m-vectors of scratch).
double nlpIPMGradientBeyondRounding(const NlpIPMSolver* sv);

// ---- objective scale and clock (objscale.cpp) ------------------------------------------
void nlpIPMIncreaseObjScale(NlpContext* ctx, NlpIPMSolver* sv);
void nlpIPMDecreaseObjScale(NlpContext* ctx, NlpIPMSolver* sv);
int32_t nlpIPMCheckClock(NlpContext* ctx, NlpIPMSolver* sv);

// ---- initial point (initialpoint.cpp) ----------------------------------------------------
int32_t nlpIPMInitialPoint(NlpContext* ctx, NlpIPMSolver* sv);
void nlpIPMResetSlacks(NlpContext* ctx, NlpIPMSolver* sv);

// ---- periodic phases -----------------------------------------------------------------------
// The primal-dual filter phase (every 100th iteration): 0 phase done, 10
// converged, 15 unbounded, 20 (no interior point, a constraint value beyond
// 1e40, stop), -600, -700, or the code of an evaluation, factorization or solve.
int32_t nlpIPMPeriodicCheck(NlpContext* ctx, NlpIPMSolver* sv);
// The residual vector of the primal-dual block (N entries with multiplier
// tails) into gradWork, its four 2-norms and the violation measures: 0.
int32_t nlpIPMPrimalDualResiduals(NlpContext* ctx, NlpIPMSolver* sv, double* block);
// The Newton direction on that residual vector into dir (N entries): 0, or the
// code of the Hessian update, a factorization (-100 out of memory) or the solve.
int32_t nlpIPMPrimalDualDirection(NlpContext* ctx, NlpIPMSolver* sv, double* dir);
// The reduced-parameter step: muE and muI divided by 1e5, up to five
// preconditioned merit steps.  0 (parameters restored), 10 converged, 20 stop
// at entry, -700 time limit, or the code of the Hessian update, factorization,
// preconditioner or line search (200: no acceptable point, parameters restored).
int32_t nlpIPMPeriodicStep(NlpContext* ctx, NlpIPMSolver* sv);
// Line search of the reduced-parameter step along the step vector: 0 accepted, 200
// none in 80 trials (iterate restored), 20, or an evaluation code.
int32_t nlpIPMStepLineSearch(NlpContext* ctx, NlpIPMSolver* sv);

// ---- preconditioner, operators, finish, free (finish.cpp) ---------------------------------
int32_t nlpIPMSolveWithRetry(NlpContext* ctx, NlpIPMSolver* sv, int32_t* ok);
int32_t nlpIPMPrecondApply(NlpContext* ctx, void* solver, const double* v, double* out);
int32_t nlpIPMOperatorApply(NlpContext* ctx, NlpIPMSolver* sv, double* v, double* out);
int32_t nlpIPMDiagonalApply(NlpContext* ctx, NlpIPMSolver* sv, double* v, double* out);
// The operations behind kktOp, precondOp and metricOp (data: the solver; x
// [N] is not modified: the mask is applied to a copy in opWork).  The first
// two return the code of nlpIPMOperatorApply / nlpIPMDiagonalApply, the
// metric product 0.
int32_t nlpIPMKKTOpApply(NlpContext* ctx, void* solver, const double* x, double* y);
int32_t nlpIPMPrecondOpApply(NlpContext* ctx, void* solver, const double* x, double* y);
int32_t nlpIPMMetricOpApply(NlpContext* ctx, void* solver, const double* x, double* y);
void nlpIPMLMQNPair(NlpContext* ctx, int32_t n, double* work, const double* xOld, const double* x,
                    const double* g, const double* gOld, const NlpSpMat* J, const NlpSpMat* JOld,
                    const double* w, double* sOut, double* yOut);
int32_t nlpIPMFinish(NlpContext* ctx, NlpIPMSolver* sv, int32_t code);
void nlpIPMFree(NlpContext* ctx, NlpIPMSolver* sv);

// ---- status report (reportstatus.cpp) --------------------------------------------------------
int32_t nlpIPMReportStatus(NlpContext* ctx, NlpIPMSetup* setup, NlpIPMIterate* iterate,
                           int32_t code);

// ---- entry points (solve.cpp) -------------------------------------------------------------
// Fills the record for the setup and iterate: 0 or -100 (*err raised).
int32_t nlpIPMInit(NlpContext* ctx, NlpIPMSetup* setup, NlpIPMIterate* iterate,
                   NlpIPMSolver* sv, int32_t* err);
// The iteration loop from the started iterate: the finish code, -100 or 5.
int32_t nlpIPMSolve(NlpContext* ctx, NlpIPMSolver* sv);
