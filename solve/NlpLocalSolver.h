// NlpLocalSolver.h - the local-solver dispatcher: one handle drives the
// Interior Point (code 5 and any code other than 6 and 7), Active Set (6) and
// Interior Point Direct (7) solvers: create, start, solve under an exception
// frame, check and complete the final point, map the solver's code to the
// solution status, keep the best point over repeated solves, free.
//
// Sign convention for maximisation (every solver follows it):
//  - the host hands the objective callback's value in the minimisation sense
//    (a maximised objective negated), so NlpEval.fRaw is in that sense;
//  - during a local solve a solver writes result->objective in the
//    minimisation sense, fRaw, as nlpEvalRestart does;
//  - every best-point comparison (here and in NlpEvalBest) is made on, and
//    stores, minimisation-sense values;
//  - nlpLocalSolverCheckResult restores the problem's own sense once (sign *
//    objective, sign = -1 for a maximisation problem), so that the result
//    handed back by nlpLocalSolverRun holds the objective in the problem's sense.
//
// Sign convention of the row multipliers (result->conMult, every solver follows
// it): with lambda the multipliers of the Lagrangian L = f + lambda'c of the
// minimisation-sense problem, in the problem's unscaled units, a row of type G
// reports -lambda_i and every other row (E, L, R) lambda_i; a free row reports 0.
// An active G or L row of a minimisation thus reports a nonnegative value.
// HS071 (rows x1 x2 x3 x4 >= 25, sum x^2 = 40) gives (0.55229366, 0.16146856).
//
// The solvers are reached through an operations table per algorithm code
// (NlpLocalSolverOps): each solver subsystem defines its table, which runs the
// creating, start, solve and free steps of that solver on its own workspace
// record; the dispatch table binds each algorithm code to its table.
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct NlpContext;
struct NlpEval;
struct NlpProjected;
struct NlpLocalSolver;

struct NlpLocalSolverOps {
  const char16_t* name;
  // Allocates the workspace (ls->workspace) from the context's pool and runs
  // the solver's creating operations; on success sets ls->eval, ls->projected
  // (null for code 7), ls->solverX and ls->solverY.  Returns 0, -100 when an
  // allocation failed (*err raised), or the solver initialiser's code.
  int32_t (*create)(NlpContext* ctx, NlpLocalSolver* ls, int32_t* err);
  // The solver's start step at the point already copied in (result->x for
  // codes 6 and 7, ls->solverX for code 5): 0, or a final code that has gone
  // through the solver's status report.
  int32_t (*start)(NlpContext* ctx, NlpLocalSolver* ls);
  // The solve step: the final code (10..20, or 2..8) after the solver's status
  // report; sets ls->iterations and ls->lastMeasure.
  int32_t (*solve)(NlpContext* ctx, NlpLocalSolver* ls);
  // The free step: the solver's inner blocks and its workspace record.
  void (*free)(NlpContext* ctx, NlpLocalSolver* ls);
};

// The tables of the three solvers, each defined by its solver's folder; the
// shell's dispatch table binds them to their algorithm codes (a local solve
// finds its table through the context's routes, NlpSolveRoutes::localOps).
const NlpLocalSolverOps* nlpIPMLocalOps();
const NlpLocalSolverOps* nlpASLocalOps();
const NlpLocalSolverOps* nlpIPALLocalOps();

struct NlpLocalSolver {
  int32_t code;           // code of the last solve; 20 at creation
  int32_t iterations;     // of the last solve
  NlpOptions* options;
  NlpResult* result;
  NlpProblem* problem;
  NlpEval* eval;          // the solver's evaluation record
  NlpProjected* projected;  // null for code 7
  void* workspace;        // NlpIPMSolver, NlpASWork or NlpIPAL
  double* solverX;        // [n] the solver's point
  double* solverY;        // [m] its multipliers
  // Counters of the serial multistart's classification, 0 at creation.
  int32_t nOptimal, nCondOptimal, nUnbounded, nEvalFailed, nFailed;
  int32_t nIterLimit, nOutOfMemory, nTimeLimit, nValid, nLocalInfeas;
  double lastMeasure;     // final measure of the last solve; missing before
  int32_t hasBest;        // 1 once a best point is stored
  double* bestX;          // [n]
  double bestObjective;   // minimisation sense; DBL_MAX at creation
  double bestViolation;
  double bestMeasure;
  int32_t bestCode;       // 8 at creation
  int32_t sawCandidate;   // 1 when a solve gave a comparable point
  int32_t numSolves;
  int32_t sign;           // -1 for a maximisation problem, else 1
  double startTime;       // nlpClock at creation
  int32_t algorithm;      // the options' algorithm code at creation
  const NlpLocalSolverOps* ops;
  // 1 = the next start continues from a point handed over with its multipliers: solverY
  // holds them in the host's convention (result conMult) times the objective scale set
  // in eval (the hybrid driver's hand-over); the active-set start keeps them and clears
  // this.  0 at creation; the other solvers ignore it.
  int32_t warmStart;
};

// Creates the context's handle (ctx->localSolver): 0, or 5 when an allocation
// or a creating operation failed, or 4 when an exception was trapped in the
// creating step (the handle and what it made are then released, localSolver null,
// the result's status 20).
int32_t nlpLocalSolverCreate(NlpContext* ctx);
// The same into a handle the caller owns (zero-filled): -100 on an allocation
// failure, else the solver initialiser's code.
int32_t nlpLocalSolverInit(NlpContext* ctx, NlpLocalSolver* ls, int32_t* err);
// Starts at x0 (n): resets the result's status and measures, copies x0 in.
// 0 or the solver's code.
int32_t nlpLocalSolverStart(NlpContext* ctx, NlpLocalSolver* ls, const double* x0);
// One solve: the solver's code (10 to 20, or 2 to 8); valid flag, the
// Optimal-to-BestFeasible rule and the best point.
int32_t nlpLocalSolverSolve(NlpContext* ctx, NlpLocalSolver* ls);
// Checks and completes the context's result after a solve: 0, 3 (a callback
// failed), 5 (no memory) or 7 (Optimal without multipliers or measure).
int32_t nlpLocalSolverCheckResult(NlpContext* ctx);
// 10..20 -> soln_status and 0; 2, 3, 4, 5, 7, 8 -> soln_status 20 and the
// code; any other code is returned with the status untouched.
int32_t nlpLocalSolverStatus(int32_t code, NlpResult* result);
// The code a solver's start or solve step hands the dispatcher: its status
// (10..20), except that a failure (status 20) keeps its cause: 2 the start
// cannot be evaluated, 3 a callback failed later (internal -1100), 4 a trapped
// exception, 5 out of memory (internal -100 or 5).
int32_t nlpLocalSolverFailureCode(int32_t internal, int32_t status);
// Start, solve and check under an exception frame; the mapped return code.
int32_t nlpLocalSolverRun(NlpContext* ctx, const double* x0);
// Frees the context's handle and everything it holds; tolerates none.
void nlpLocalSolverFree(NlpContext* ctx);
// Frees what a handle holds (not the handle itself).
void nlpLocalSolverRelease(NlpContext* ctx, NlpLocalSolver* ls);
// Algorithm code 4: hybrid driver or the stand-alone code-5 driver under an
// exception frame; 5 when the frame cannot be pushed, 4 after an exception.
int32_t nlpAlgo4Solve(NlpContext* ctx);
