// NlpASWork.h - the workspace of the active-set solver (algorithm code 6).
//
// The solver iterates on the primal-dual vector v = (x, s, y) of length
// N = n + 2m: the n variables x, one slack s_i per general constraint and one
// multiplier y_i per constraint.  The constraints c(x) - s = 0 with
// cl <= s <= cu replace the general constraints, so every bound of the
// problem is a bound on v: vLower = [xl; cl; -DBL_MAX], vUpper = [xu; cu; +DBL_MAX].
//
// Storage: the caller (the local-solver dispatcher or the hybrid driver)
// allocates the record zero-filled and frees it after nlpASFree.  Every block
// inside it is allocated by nlpASInit from the context's pool; the vector
// pieces below are views into one block of 14N + 6m doubles, cut in this
// order: v [N] (x, s, y point into it), hessMult [N], kktResid [N],
// evalPoint [N], vLower [N], vUpper [N], ye [m], pi [m], resid [m],
// residMu [m], meritGrad [N], projGrad [N], bestX [N], vWork [N], qnWork [N],
// lagGradPi [N], yPrev [m], yStep [m], kjtCheck [2N].  wsFlags is a separate
// block of N ints.  jac points into the evaluation record.
#pragma once

#include <cstdint>

#include "core/NlpSolveTimer.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpPrecond.h"
#include "nlp_records.h"

struct NlpContext;
struct NlpProjected;
struct NlpEval;
struct NlpTRIterate;
struct NlpTROptions;
struct NlpLineSearch;
struct NlpTRSubproblem;
struct NlpDenseQN;
struct NlpLMQN;
struct NlpASKJt;

// The equality mode's regularization and penalty data (zero-filled at set-up).
struct NlpASStepStats {
  double muStart;   // mu at the start test and at each progress record
  double muCap;     // upper limit of the equality mode's penalty floor
  double regFirst;  // first regularization of the equality mode's KJt
  double regCap;    // its cap
  double regGrow;   // growth factor
  double regShrink; // decrease factor
  double regLast;   // regularization of the last successful factorization
  double eqMeasure; // optimality reference of the equality mode
  int32_t eqUpdates;  // progress records of the penalty update
  int32_t eqSteps;    // equality-mode steps since the last progress record
  int32_t eqRejects;  // rejected full steps in a row from the same point (penalty cut each)
};

// The four trust-region objects of the solver, owned through this record.
struct NlpASTRSet {
  NlpTRIterate* iterate;
  NlpTROptions* options;
  NlpLineSearch* lineSearch;
  NlpTRSubproblem* sub;
};

struct NlpASWork {
  NlpContext* ctx;
  NlpResult* result;    // start point in, solution out
  NlpProblem* problem;
  NlpOptions* options;
  double* resid;        // [m] r = c(x) - s
  double* residMu;      // [m] r + mu (y - ye)
  double* ye;           // [m] multiplier estimates
  double* pi;           // [m] ye - r / mu
  double mu;            // penalty parameter; 1.0 after set-up
  double* meritGrad;    // [N] merit gradient at the iterate (the iterate's gradient)
  double* kktResid;     // [N] [g - J'y; y; r + mu (y - ye)]
  double rTye;          // r'ye
  double residMuSq;     // ||r + mu (y - ye)||^2
  double rTr;           // r'r
  int32_t n;
  int32_t m;
  int32_t nAll;         // N = n + 2m
  double* x;            // v
  double* s;            // v + n
  double* y;            // v + n + m
  double* v;            // [N] the primal-dual vector, start of the vector block
  double* vLower;       // [N] [xl; cl; -DBL_MAX]
  double* vUpper;       // [N] [xu; cu; +DBL_MAX]
  double* evalPoint;    // [N] last point handed to nlpASEvaluate
  NlpIdentityPrec* precond;  // identity preconditioner of order N
  NlpProjected* proj;   // the bound-classified problem
  NlpEval* eval;        // the scaled evaluation record
  NlpASTRSet* trSet;
  NlpTRSubproblem* sub; // == trSet->sub
  NlpSpMat* jac;        // the evaluation record's Jacobian store (n x m)
  NlpASKJt* kjt;        // the KJt system record
  NlpSpMat* identN;     // n x n identity
  double* vWork;        // [N] scratch
  double* hessMult;     // [N] multipliers handed to the Hessian evaluation
  double conViol;       // largest constraint violation, by bound code
  double pgNorm;        // infinity norm of the merit gradient as last measured
  double kktNorm;       // infinity norm of kktResid, active components zeroed
  int32_t* wsFlags;     // [N] working-set flags at the last preconditioner decision
  int32_t smallStepCount;
  int32_t wsChangeCount;
  int32_t iter;
  int32_t precIdentCount, precDiagCount, precFullCount;
  int32_t wsFlagChange;
  int32_t wsFlagMax;
  int32_t wsState;
  double* projGrad;     // [N] merit gradient, flagged components zeroed
  double stepCurv, stepSlope;
  double trTol;
  int32_t krylovMem;
  int32_t slackReset;   // 1 = the next merit value may move slacks to their optimum
  double* bestX;        // [N] best point (first n entries used)
  double bestObj;
  double bestViol;
  double bestOpt;
  double finalObj;
  double slackGap;      // largest |c_i - s_i|
  int32_t optReported;
  double bestViolLimit;
  int32_t bestIter;
  int32_t bestFeasible;
  int32_t stallIter;
  int32_t restartCount;
  int32_t hessRefresh;
  double optTarget;
  double feasTarget;
  NlpSolveTimer timer;
  double precShift;
  int32_t feasMode;     // 1 = feasibility phase: merit 0.5 r'r
  double optScale;
  double kjtReg;        // KJt regularization; 0.001 after set-up
  int32_t feasEntered, feasIter;
  NlpDenseQN* dqn;      // hessKind 1
  int32_t hessKind;     // 0 exact, 1 dense quasi-Newton, 2 limited memory
  int32_t qnRestart;
  double* qnWork;       // [N]
  NlpSpMat* jacPrev;    // hessKind 1: Jacobian at the previous point
  double* gradPrev;     // [N] hessKind 1: objective gradient at the previous point
  double muBeforeFeas;
  int32_t skipTest;
  double objScaleBeforeFeas;
  double objScaleIn;
  double meritCore;     // f - r'ye + r'r / (2 mu)
  double meritCorePrev;
  double stepCurvXS, stepSlopeLag;
  int32_t multUpdState;
  double* lagGradPi;    // [N]
  double lagSlope;
  int32_t feasExitCount;
  double muBeforeHess;
  int32_t muCutMode;
  int32_t kjtPhase;
  int32_t fullStep;
  int32_t kjtPhaseEntries;
  int32_t localPhase;
  int32_t localPhaseEntries, kjtPhaseHold, localPhaseHold;
  double* yPrev;        // [m]
  double* yStep;        // [m]
  double* kjtCheck;     // [2N]
  double kjtRegSaved;
  int32_t restoreMode;
  double* histShort;    // [3] last constraint-violation levels
  int32_t histShortLen;
  double* histLong;     // [6] last optimality levels
  int32_t histLongLen;
  NlpASStepStats* stepStats;
  double fullStepAlpha;
  double savedObjScale;
  int32_t eqMode;
  int32_t lsStalled;
  double prevObj;
  int32_t hostHint;
  NlpLMQN* lmqn;        // hessKind 2
  NlpSpMat* metric;     // N x N diagonal metric of the subproblem (identity pattern)
  double infeasSlope;   // (J p_x - p_s)'r of the last local or KJt direction
  double infeasPrev;    // violation at the previous test of the feasibility phase
  int32_t infeasStall;  // successive such tests without a decrease of the violation
  double rayObjective;  // objective below which the next unbounded ray is tried; 0 = none tried
  // The state the last test found (objective, merit value, measure, violation, penalty) and
  // the successive tests after a failed step that found it unchanged.
  double frozenState[5];
  int32_t frozenCount;
  // The violation where the current run of searched steps that each raised it began, or
  // where the penalty was last raised for it (DBL_MAX when no run is on).
  double violFloor;
  // 1.0 = the point was handed over by another solver with its multipliers: y and ye
  // hold them in the host's convention (result conMult) times the objective scale the
  // evaluation record holds; the start keeps both (converted to the solver's rows) and
  // the start test takes no multipliers of its own.  0 otherwise; the start test clears it.
  double warmStart;
  // Each row's partner: the one other row with the same Jacobian pattern, or -1 (found at
  // the first test; rowPairsFound = 1 from then on).
  int32_t* rowPartner;  // [m]
  int32_t rowPairsFound;
};
