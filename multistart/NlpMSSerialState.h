// NlpMSSerialState.h - the records of a serial multistart and their operations.
//
// The serial multistart runs one local solve after another on the calling
// thread (context 0), from start points drawn in a box around the user's start
// point, and keeps the best point found (the incumbent).  One run keeps two
// records on the driver's stack: NlpMSSerialSettings (fixed at initialisation)
// and NlpMSSerialState (the run's bookkeeping), plus a list of distinct local
// minima (NlpMSSerialMinimum nodes, best first).  Every local solve goes
// through the driver's one local-solver record (NlpLocalSolver); its counters
// nOptimal..nLocalInfeas are written only by nlpMSSerialClassify.
//
// Objectives in these records are in the problem's own sense (a maximised
// objective is not negated); every comparison is made on sign * objective with
// sign = -1 for a maximisation problem.  The local-solver record keeps its best
// objective in the minimisation sense (sign * objective).
//
// Random numbers: one generator state per run, passed by value from the driver
// (seed0 = 1) to the procedure that runs, which advances its own copy:
// the Park-Miller step (nlpParkMillerNext, multiplier 397204094) for uniform
// points, and in the samplers the minimal-standard step (multiplier 16807) for
// the Latin hypercube and the quarter draws.  The same problem and options
// therefore always give the same sequence of start points.
//
// Memory: every vector is a zero-filled block of the context's pool
// (nlpAlloc); the driver frees bestX and the minima list before it returns, the
// other vectors stay in the pool until the instance is released.
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct NlpContext;
struct NlpLocalSolver;

struct NlpMSSerialSettings {
  int32_t seed0;         // 1: initial state of the run's generator
  double halfWidth;      // the options' boxHalfWidth
  double halfWidthCap;   // 1e20
  int32_t maxSolves;     // the options' msMaxLocal, 200 when that is 0
  int32_t stopAtOptimal; // 1 = stop at the first Optimal local solve
  int32_t printLevel;    // the options' msPrintLevel: 2 log table, 3 per-solve messages
  int32_t logMode;       // 21: a log row after every local solve
  int32_t pickSolve;     // k > 0 ends the run at the k-th local solve and reports it
  double feasTol;        // the options' feasibility tolerance
};

struct NlpMSSerialMinimum {
  int32_t hits;        // local solves that ended here (1 at creation)
  double objective;    // problem's sense
  double* points;      // [2n]: the local solution, then the start point that first reached it
  double infeas;
  double optError;
  double radius;       // region of start points taken to lead here
  NlpMSSerialMinimum* next;
};

// Objective forwarder of the samplers: (state, x, f out, gradient out) -> the callback's code.
struct NlpMSSerialState;
typedef int32_t (*NlpMSEvalFn)(NlpMSSerialState* state, const double* x, double* f, double* g);

struct NlpMSSerialState {
  int32_t n;
  NlpEvalHandle* evalHandle;  // first argument of objFn
  int32_t lhsSize;            // 4: points per stratified batch
  int32_t numStarts;          // start points chosen in the current batch
  int32_t numBatches;         // batches of the constrained sampler
  double* starts;             // [lhsSize * n] start points of a stratified batch
  double* boxLo;              // [n] sampling box
  double* boxHi;              // [n]
  double* candidates;         // [100 * n] candidates of a constrained batch
  double* frontPoints;        // [100 * n] point of every front entry after the reference pair
  int32_t* quarterCounts;     // [4 * n] quarter draws per coordinate
  double* frontPairs;         // [400] (violation, objective) pairs; pair 0 the reference
  int32_t frontCount;         // entries of frontPairs, the reference pair included
  int32_t sign;               // -1 when maximising, else 1
  double* startPoint;         // [n] start point of the current local solve
  double bestObj;             // incumbent's objective; sign * DBL_MAX at start
  double* bestX;              // [n] incumbent
  double bestOptError;        // missing until an incumbent is recorded
  double bestInfeas;          // missing: no incumbent yet
  int32_t bestIndex;          // 1-based local solve of the incumbent
  int32_t solveCount;         // local solves done
  int32_t status;             // status of the run
  int32_t lastStatus;         // status of the last local solve
  double closeDist;           // 0.05 * max(1e-6, widest box side)
  int32_t duplicate;          // 1 when the last minimum entered was a duplicate
  int32_t numMinima;
  NlpMSSerialMinimum* minima; // head: the best minimum
  int32_t outside;            // 0 once a region test put the point inside a minimum's region
  int32_t skipped;            // start points skipped without a solve
  double startClock;          // nlpClock at initialisation
  double elapsed;             // seconds since then at the last time check
  NlpObjFn objFn;
  double fValue;              // value and gradient written through evalFn
  double* grad;               // [n]
  NlpMSEvalFn evalFn;         // nlpMSForwardCallback
  int32_t unbounded;          // 1 once a local solve ended Unbounded
  int32_t allFailed;          // 1 until a local solve returns a code other than 2
  double* recX;               // [n] the local-solver record's point: the start point
                              // handed to the solver, the local solution after classification
  int32_t frontRef;           // 1 while frontPairs entry 0 is the reference pair (no point)
};

// Fills both records (all vectors zero-filled from the context's pool, recX and
// startPoint holding the result's x, which the driver has set to the user's
// start point).  Returns 0, or -100 at the first failed allocation (*err was
// incremented).  With msPickSolve nonzero it also copies the result's start
// point into the result's boundMult (when the host gave one).
int32_t nlpMSSerialInit(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                        NlpResult* result, NlpMSSerialState* state,
                        NlpMSSerialSettings* settings, int32_t* err);

// Enters the local solution recX with the result's objective (problem's sense),
// infeas and optError into the minima list: a duplicate of a node met on the
// walk (objective and solution within 0.1, absolute) only counts a hit; a new
// minimum goes before the first worse node.  Then the separation pass over all
// pairs.  Returns the state's status, or -100 when a node cannot be allocated.
int32_t nlpMSSerialMinima(NlpContext* ctx, NlpMSSerialState* state,
                          NlpMSSerialSettings* settings, NlpResult* result, NlpLocalSolver* ls);

// Incumbent update after nlpMSSerialMinima: the result's point recX with its
// objective f replaces the incumbent when sign*f < sign*bestObj (an Unbounded
// result may replace even after a run turned unbounded; nothing else may then).
// index: the value stored in bestIndex.  When setStart is 1, the result's
// boundMult (when present) takes startPoint.  Returns 1 when it replaced.
int32_t nlpMSSerialIncumbent(NlpMSSerialState* state, NlpResult* result, int32_t index,
                             int32_t setStart, int32_t unboundedRule);

// Draws a uniform point of the box [lo, hi] (n each) into x with the Park-Miller
// step on *seed; then clears the state's outside flag when x lies closer than
// 0.75 * radius to a known minimum's solution (the flag is never set here).
void nlpMSSerialDraw(NlpContext* ctx, NlpMSSerialState* state, int32_t n, const double* lo,
                     const double* hi, double* x, int64_t* seed);

// The problem's objective callback with the state's evaluation handle; its code unchanged.
int32_t nlpMSForwardCallback(NlpMSSerialState* state, const double* x, double* f, double* g);

// Frees bestX and every node of the minima list (points first); null-tolerant.
void nlpMSSerialFreeMinima(NlpContext* ctx, NlpMSSerialState* state);
