// NlpHybridState.h - the hybrid driver of algorithm code 4 (options' hybrid
// switch): one local solve that chains the interior-point solver (code 5) and
// the active-set solver (code 6) on one iterate.
//   m > 0: interior point for at most 200 iterations, then active set for the
//          rest of the iteration limit unless the first phase ended Optimal;
//   m = 0: active set for up to 2000 iterations, then interior point with the
//          options' limit unless the first phase ended Optimal.
// Across the phases it keeps the best point (infeasibility first, objective
// second), hands it with its multipliers to an active-set phase once it is
// nearly optimal, and returns it when no phase's status stands as the answer.
//
// Each phase drives its solver through the solver's operations table
// (ctx->routes->localOps: create, start, solve, free) on a local-solver record
// of its own, not through the dispatcher's start and solve.  The solver's own
// status report (inside its solve operation) writes the result's point,
// multipliers and measures and issues the verdict messages; the phase's finish
// maps the code to the run's status and decides whether it stands.
//
// The host's records: the result's startX is never written (the hand-over
// starts the active-set phase from the result's point); the options keep
// bestPoint 0, the last phase's algorithm code and iteration limit.
// Objectives inside the state are in the minimisation sense; the result's
// objective is turned into the problem's own sense once, at the end.
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct NlpContext;
struct NlpLocalSolver;

struct NlpHybridState {
  int32_t rc;            // code of the last phase (20 at start)
  int32_t phaseIters;    // iterations of the last phase
  int32_t totalIters;    // of all phases
  NlpOptions* options;
  NlpResult* result;
  NlpProblem* problem;
  NlpLocalSolver* phase; // the running phase's solver record (its eval, point, multipliers)
  double finalMeasure;   // the last phase's final optimality measure (missing at phase start)
  double* savedX;        // [n] best point; the start point at first
  double* savedMult;     // [m] its multipliers; zero at first
  double bestObj;        // DBL_MAX at start: no best point yet
  double bestInfeas;
  double bestOptError;
  double objFactor;      // objective scale of the best point's solver; 1.0 at start
  int32_t handOver;      // 1 once bestInfeas < 0.01 and bestOptError < 0.1
};

// The run: returns the last phase's code (0, 2 or 5, or a start code of the
// interior-point solver); 5 with status 20 when the driver's own blocks cannot
// be had.  Sets the result's soln_status, point, multipliers, measures and
// iterations (the total over the phases); valid is 0 when no point is returned.
int32_t nlpHybridSolve(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                       NlpResult* result);

// One phase of the given solver with an iteration limit:
//   algorithm  NLP_ALG_ACTIVE_SET or NLP_ALG_IPM
//   doneFlag   set to 1 when the phase's status stands as the answer or it failed
// Returns the finish's code (0, 2 or 5), 5 when the solver cannot be built, or
// the interior-point start's nonzero code.
int32_t nlpHybridPhase(NlpContext* ctx, NlpHybridState* hs, int32_t algorithm, int32_t limit,
                       int32_t* doneFlag);

// Offers the result's point (objective f and violation v, minimisation sense)
// as the best point: it replaces the kept one when max(feasTol, v) < bestInfeas,
// or v <= max(feasTol, bestInfeas) and f < bestObj.  Returns 1 when replaced.
int32_t nlpHybridKeepBest(NlpHybridState* hs, double f, double v, double optError,
                          const double* x, const double* mult, double objFactor);
