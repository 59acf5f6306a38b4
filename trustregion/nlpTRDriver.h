// nlpTRDriver.h - the Newton trust-region drivers of algorithm codes 2 and 3: the outer
// iteration of the unconstrained driver (nlpTRSolve, declared with the solve paths, calls
// it), the bound-constrained driver and its start point, and the report and exit mapping
// the two drivers share.
//
// Codes of a run (the verdict): 0 iteration limit or stall, 10 converged, 15 unbounded,
// 17 iteration limit at the start, -700 time limit, -100 out of memory, -200 implicit
// constraints, 200 line search without an acceptable point, or any code passed up by a
// method, the Hessian refresh, the curvature check, an evaluation or the host's
// iteration-report callback.
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct NlpContext;
struct NlpTROptions;
struct NlpTRIterate;
struct NlpTRRun;
struct NlpTRSubproblem;

// The outer iteration over run (iterate, options, line search and method): setDefaults, the
// Hessian set-up, create, the start test (curvature check at a stationary start), then per
// iteration the Hessian refresh, the method's and the shared radius update, the method's
// solve, the cubic line search, the stall count (11 stalls end the run; the dense
// quasi-Newton format restarts instead) and the tests.  Every exit frees the method and the
// Hessian and preconditioner stores.  Returns the verdict.
int32_t nlpTRIterate(NlpContext* ctx, NlpTRRun* run);

// Algorithm codes 2 and 3 on a problem with a finite bound: projected-gradient step, the
// reduced subproblem on the free variables (More-Sorensen for 2, MCG for 3) and the
// projected line search per iteration.  Writes the result's status, objective (in the
// problem's own sense), measures and iteration count.  Returns 0, 3 (failure without an
// objective value), 5 (out of memory) or a failing timer start's code.
int32_t nlpTRBoundSolve(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                        NlpResult* result);

// The start of the bound-constrained run: x projected into the box (message 0x937fc935
// when it moved), evaluated (on failure moved strictly inside and evaluated once more,
// message 0x937fc936), optError, time limit, |f| > fLimit (15), maxIter 0 (17), and at a
// stationary start the Hessian refresh and the curvature check (0 iterate, 10 converged).
// sub holds the bounds.  Returns 0 (iterate), 10, 15, 17, 20 (no value at the start),
// -700 or a failing check's code.
int32_t nlpTRBoundStartPoint(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it,
                             NlpTRSubproblem* sub);

// One report row: the context's iteration-report callback with (evaluation handle, iter,
// sign f, optError, 0, x) when present (its answer is returned), else the log row
// 0x937fc934 (iter, sign f, optError, nEvals) when logFreq > 0 and iter is a multiple of it
// (final 1: when it is not, so the last row is written once).  Returns the callback's
// answer or 0.
int32_t nlpTRReportRow(NlpContext* ctx, const NlpTROptions* options, NlpTRIterate* it,
                       int32_t final);

// The run's verdict to the result: messages, soln_status, iterations, optError, objective
// and objValue as sign f (the problem's own sense; missing when f is).  hitMax: the run
// reached maxIter (then 10 stays 10, a failure stays a failure, anything else is 17).
// Returns the return code: 0, 3 (a failure without a value) or 5 (out of memory).
int32_t nlpTRExitStatus(NlpContext* ctx, NlpTRIterate* it, int32_t code, int32_t hitMax);

// The settings of a run from the host options (both drivers; the bound-constrained driver
// then changes what differs): maxIter, maxInner max(40, 2n), initRadius 1, shrinkRatio
// 0.01, expandRatio 0.1, xNormLimit and fLimit the objective limit, gradTol the optimality
// tolerance, logFreq ipLog, minRadius 1e-9, lineSearch 1, precFloor 1, fdStep 1e-7,
// derivTol 1e-5, precLevel by HESSTYPE, msNewton 1; the rest 0.
void nlpTRDriverSettings(NlpTROptions* opts, const NlpOptions* o, int32_t n);
// The iterate of a run on the context's problem: x [n] (the result's solution vector)
// receives the start point (zeros without one); work [8n] holds g at slice 7.
void nlpTRDriverIterate(NlpContext* ctx, NlpTRIterate* it, double* x, double* work);
