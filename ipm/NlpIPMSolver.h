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
// The direction is the preconditioned model step -P g scaled to the trust
// radius or to the model minimiser along it (with the factorized KKT matrix as
// P this is the Newton step of the merit function); NlpIPMStep keeps the
// trust-region state that the line search and the parameter update adapt.
#pragma once

#include <cstdint>

#include "core/NlpSolveTimer.h"
#include "ipm/NlpIPMSetup.h"
#include "solve/NlpLocalSolver.h"

struct NlpContext;
struct NlpSpMat;
struct NlpIPMSolver;

// y := A x for primal-dual vectors (N entries): 0 or a nonzero code.
typedef int32_t (*NlpIPMApplyFn)(NlpContext* ctx, void* data, const double* x, double* y);

// Trust-region state of the model step.
struct NlpIPMStep {
  double radius;       // trust radius in the metric M
  double lambda;       // shift of the KKT factorizations (multiplier of the last step)
  double shift;
  double* step;        // [N] the step vector
  int32_t interior;    // 1 when the last step lay inside the trust region
  int32_t applyCount;  // operator products of the last step
  int32_t maxCG;       // min(N/2 + 2, 23)
  double sBs, sMs, gs;
};

struct NlpIPMSolver {
  int32_t N;
  NlpContext* ctx;
  NlpIPMSetup* setup;
  NlpIPMIterate* iterate;
  NlpSpMat* hessDiag;      // n x n identity pattern: Hessian-diagonal values (own)
  NlpSpMat* activeMask;    // the setup's mask (not owned)
  NlpSpMat* metric;        // N x N identity pattern: values = the metric M (own)
  NlpIPMStep tr;
  double* work;            // [2N]
  double* trial;           // [N + n + m]
  double* trialAlt;        // [N + n + m]
  double* trialGrad;       // [N]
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
  double sizeCap;          // largest point size the optimality measure divides by
  double* block1;          // work | trial | trialAlt | trialGrad
  double* block2;          // saved | testWork | startPoint | gradWork | dirWork | meritGrad | step
};

// ---- merit, recentring, record (merit.cpp) --------------------------------------------
// Merit value of the iterate (whose measures are current) into *merit and the
// five meritTerms: 0, or 20 with DBL_MAX for a residual beyond 1e40.
int32_t nlpIPMMeritResidual(NlpContext* ctx, NlpIPMSolver* sv, NlpIPMSetup* setup,
                            NlpIPMIterate* iterate, double* merit);
void nlpIPMRecenter(NlpContext* ctx, NlpIPMSolver* sv);
void nlpIPMRecenterInner(NlpContext* ctx, NlpIPMSolver* sv);
// The recentring's slack step alone (no refresh).
void nlpIPMRecenterSlacks(NlpContext* ctx, NlpIPMSolver* sv);
void nlpIPMRecordIteration(NlpContext* ctx, NlpIPMSolver* sv, int32_t flag);
void nlpIPMRecordFinal(NlpContext* ctx, NlpIPMSolver* sv, int32_t flag);
// The metric's values := kktDiag, y part doubled with a positive pd penalty term.
void nlpIPMSetMetric(NlpIPMSolver* sv);
// sizeCap := 1e4 max(1, the start point's size, the largest finite bound):
// the problem's own scale, taken when a run starts (startPoint holds x0).
void nlpIPMSetSizeCap(NlpIPMSolver* sv);
// The evaluation record's best-point measure with the point's size counted
// up to sizeCap, as in the solver's own measure (DBL_MAX without a best point).
double nlpIPMBestMeasure(const NlpIPMSolver* sv);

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

// ---- line search (linesearch.cpp) -----------------------------------------------------
int32_t nlpIPMLineSearch(NlpContext* ctx, NlpIPMSolver* sv);
int32_t nlpIPMTrialPoint(NlpContext* ctx, NlpIPMSolver* sv, int32_t mode, const double* base,
                         const double* step, double* trial, double* Mt, double* trialGrad);
// Evaluates the iterate (copied into trial): 0, 20, or an evaluation code;
// not interior gives merit DBL_MAX and code 0.
int32_t nlpIPMEvaluatePoint(NlpContext* ctx, NlpIPMSolver* sv);

// ---- test and update (testupdate.cpp) --------------------------------------------------
int32_t nlpIPMTestAndUpdate(NlpContext* ctx, NlpIPMSolver* sv);
int32_t nlpIPMUpdateResiduals(NlpContext* ctx, NlpIPMSolver* sv);
int32_t nlpIPMBoundMultipliers(NlpContext* ctx, NlpIPMSolver* sv, NlpIPMIterate* iterate);
int32_t nlpIPMTerminationTest(NlpContext* ctx, NlpIPMSolver* sv);
int32_t nlpIPMRestart(NlpContext* ctx, NlpIPMSolver* sv);

// ---- objective scale and clock (objscale.cpp) ------------------------------------------
void nlpIPMIncreaseObjScale(NlpContext* ctx, NlpIPMSolver* sv);
void nlpIPMDecreaseObjScale(NlpContext* ctx, NlpIPMSolver* sv);
int32_t nlpIPMCheckClock(NlpContext* ctx, NlpIPMSolver* sv);

// ---- initial point (initialpoint.cpp) ----------------------------------------------------
int32_t nlpIPMInitialPoint(NlpContext* ctx, NlpIPMSolver* sv);
void nlpIPMResetSlacks(NlpContext* ctx, NlpIPMSolver* sv);

// ---- periodic phases -----------------------------------------------------------------------
int32_t nlpIPMPeriodicCheck(NlpContext* ctx, NlpIPMSolver* sv);
int32_t nlpIPMPeriodicStep(NlpContext* ctx, NlpIPMSolver* sv);

// ---- preconditioner, operators, finish, free (finish.cpp) ---------------------------------
int32_t nlpIPMSolveWithRetry(NlpContext* ctx, NlpIPMSolver* sv, int32_t* ok);
int32_t nlpIPMPrecondApply(NlpContext* ctx, void* solver, const double* v, double* out);
int32_t nlpIPMOperatorApply(NlpContext* ctx, NlpIPMSolver* sv, double* v, double* out);
int32_t nlpIPMDiagonalApply(NlpContext* ctx, NlpIPMSolver* sv, double* v, double* out);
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
