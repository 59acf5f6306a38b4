// nlpSolvePaths.h - the solve paths that solve dispatches to, and the table
// (NlpSolveRoutes) through which every dispatch reaches them.
//
// Each path belongs to a subsystem of its own (LP-only path, feasibility seek,
// limited-memory engine, trust-region driver, multistart and concurrent
// strategies, hybrid and stand-alone interior-point drivers, the three local
// solvers).  The subsystems define the functions declared here; the shell's
// dispatch table (shell/nlpSolveRoutes.cpp) binds each algorithm code and
// route to its function.  This floor never names a solver: it
// reaches them only through the table that the instance and every context
// carry (NlpInstance::routes, NlpContext::routes).  Tests hand in a table of
// their own through those two fields; that is the one test seam.
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct NlpContext;
struct NlpInstance;
struct NlpLocalSolverOps;

// LP-only path on context 0: return code of the path.
int32_t nlpLPSolve(NlpContext* ctx);
// Serial multistart on context 0 (no clustering).
int32_t nlpMSSerialSolve(NlpContext* ctx);
// Parallel multistart techniques 1 and 2 over all contexts of the instance.
int32_t nlpMSClusterSolve(NlpInstance* inst);
int32_t nlpMSSingleSolve(NlpInstance* inst);
// Concurrent run of algorithm code 9 over all contexts (6: a thread failed).
int32_t nlpConcSolve(NlpInstance* inst);
// Algorithm code 1: limited-memory engine on context 0 (7 when the code is not 1, or when
// the problem has constraints or a finite bound: refused before any evaluation).
int32_t nlpLBFGSOptimize(NlpContext* ctx);
// Algorithm codes 2 and 3: trust-region driver on context 0.
int32_t nlpTRSolve(NlpContext* ctx);
// Algorithm 4 with the options' hybrid flag: the hybrid local solve.
int32_t nlpHybridSolve(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                       NlpResult* result);
// Algorithm 4 without it: the stand-alone code-5 driver (under its own frame).
int32_t nlpIPMDriver(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                     NlpResult* result);
// Feasibility seek around codes 5 to 7: setup replaces the instance's contexts
// (0 or a code); finish maps the reformulated result back and returns the code.
int32_t nlpFeasSeekSetup(NlpInstance* inst);
int32_t nlpFeasSeekFinish(NlpInstance* inst, int32_t code);

// Local-solver dispatcher operations used by solve (defined in NlpLocalSolver.cpp).
int32_t nlpLocalSolverCreate(NlpContext* ctx);
int32_t nlpLocalSolverRun(NlpContext* ctx, const double* x0);
void nlpLocalSolverFree(NlpContext* ctx);
int32_t nlpAlgo4Solve(NlpContext* ctx);

// The dispatch table: one entry per route, and the local solver's operations
// table by algorithm code (5 and any code other than 6 and 7: Interior Point;
// 6 Active Set; 7 Interior Point Direct).
struct NlpSolveRoutes {
  int32_t (*lpSolve)(NlpContext*);
  int32_t (*msSerialSolve)(NlpContext*);
  int32_t (*msClusterSolve)(NlpInstance*);
  int32_t (*msSingleSolve)(NlpInstance*);
  int32_t (*concSolve)(NlpInstance*);
  int32_t (*lbfgsOptimize)(NlpContext*);
  int32_t (*trSolve)(NlpContext*);
  int32_t (*algo4Solve)(NlpContext*);
  int32_t (*localSolverCreate)(NlpContext*);
  int32_t (*localSolverRun)(NlpContext*, const double*);
  void (*localSolverFree)(NlpContext*);
  int32_t (*feasSeekSetup)(NlpInstance*);
  int32_t (*feasSeekFinish)(NlpInstance*, int32_t);
  int32_t (*hybridSolve)(NlpContext*, NlpProblem*, NlpOptions*, NlpResult*);
  int32_t (*ipmDriver)(NlpContext*, NlpProblem*, NlpOptions*, NlpResult*);
  const NlpLocalSolverOps* (*localOps)(int32_t algorithm);
};
