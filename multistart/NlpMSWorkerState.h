// NlpMSWorkerState.h - what one worker thread of the parallel multistart owns:
// its random stream (seeded from the run's Park-Miller sequence), its slice of
// the sampling box, its tree of samples, its best sample (the incumbent), its
// solve context with a prepared local solver, and (technique 1) the exception
// frame its key computations use.
//
// The record is initialised on the driver's thread before the worker starts,
// used only by its worker while jobs run (the master reads the tree while the
// worker waits between phases), and released after the worker has exited.
// The samples of the tree belong to the record.
#pragma once

#include <cstdint>

#include "rng/RngStream.h"

struct NlpContext;
struct NlpExcFrame;
struct NlpTree;
struct NlpMSStateHead;

struct NlpMSWorkerState {
  NlpMSStateHead* sampleState;  // the run's state (technique 1 or 2; both start with the head)
  int32_t index;                // worker number
  RngStream stream;             // technique 1 draws Uniform, technique 2 Normal variates
  double* lower;                // [n] the worker's slice (owned by the driver)
  double* upper;                // [n]
  int32_t solveRc;              // return code of the last local solve
  uint8_t solverReady;          // 1 when the context's local solver was created here
  NlpContext* context;          // the worker's solve context
  NlpExcFrame* excFrame;        // technique 1: frame of the key computations (class 1)
  void* incumbent;              // best sample so far, or null
  const double* incX;           // its point
  double incObj, incInfeas;     // DBL_MAX at start
  NlpTree* tree;                // the worker's samples in key order
  int32_t solveState;           // 0 no record, 1 duplicate, 2 new minimum (after bookkeeping)
};

// Initialises a zero-filled worker state (technique 1: withFrame 1).
//   ws          the record
//   st          the run's state head: its seed advances by one Park-Miller step
//   index       worker number
//   ctx         the worker's context (options and result already set up)
//   lower/upper the worker's slice, n doubles each, owned by the caller
//   makeSolver  1: the context's local solver is made here; 0: the worker makes it on its
//               own thread with nlpMSWorkerMakeSolver before its first job (the parallel
//               frame: the W solvers' set-up then runs at once instead of one after the
//               other on the driver's thread)
// Returns 0; 7 when the stream cannot be opened; 5 when an allocation or the local-solver
// set-up fails.
int32_t nlpMSInitWorkerCommon(NlpMSWorkerState* ws, NlpMSStateHead* st, int32_t index,
                              NlpContext* ctx, double* lower, double* upper, int32_t withFrame,
                              int32_t makeSolver);
int32_t nlpMSInitWorker(NlpMSWorkerState* ws, NlpMSStateHead* st, int32_t index,
                        NlpContext* ctx, double* lower, double* upper, int32_t makeSolver);
// Makes the local solver of the worker's context when its algorithm is 5, 6 or 7 and it is
// not made yet (solverReady then 1).  Returns 0, or 5 when the set-up fails.
int32_t nlpMSWorkerMakeSolver(NlpMSWorkerState* ws);
// Replaces the incumbent by (sample, x, obj, infeas) when it is better by the
// feasibility rule with tol the worker context's feasTol.
void nlpMSUpdateIncumbent(NlpMSWorkerState* ws, void* sample, const double* x, double obj,
                          double infeas);
// Frees the local solver made here and the tree with its NlpMSSample records.  Tolerates
// a worker state that was never initialised (zero-filled).
void nlpMSFreeWorker(NlpMSWorkerState* ws);
// Frees the local solver made here (both techniques); the tree is left to the caller.
void nlpMSFreeWorkerSolver(NlpMSWorkerState* ws);
