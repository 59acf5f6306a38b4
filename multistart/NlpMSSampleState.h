// NlpMSSampleState.h - the shared sample state of one parallel multistart with
// clustering rounds, its sample record, and the operations that create,
// evaluate, key, draw, merge and re-key samples.
//
// Data layout.  NlpMSStateHead is the part both parallel techniques share (the
// single-pass state of NlpMSSingleState.h starts with the same head): sizes,
// pool, log, the private local options, the run's clock, the log's best point,
// the run's best solution, the seed sequence and the sampling box.
// NlpMSSampleState adds the trees of the round (start points, undecided
// candidates, distinct minima), the penalty weights of the key and the round
// counters the master's stop rules read.
//
// A sample (NlpMSSample) is owned by the tree of the worker that drew it and
// freed with that worker (NlpMSWorkerState.h); startTree and mergeTree only
// point at samples; minTree owns its NlpMSMinimum records (NlpMSMinimum.h).
// Every block comes from the instance's solver pool (the head's pool).
//
// Threads: drawing and re-keying run on worker threads and touch only the
// worker's own tree; they read the weights and the minima, which change only
// under the board lock while no drawing or re-keying job runs (the master's
// phases keep them apart).  Merging, the start point and the initialisation
// run on the master.
#pragma once

#include <cstdint>

#include "nlp_host.h"
#include "nlp_records.h"
#include "core/NlpSolveTimer.h"

struct JnlLogHandler;
struct NlpContext;
struct NlpExcFrame;
struct NlpInstance;
struct NlpTree;
struct NlpMSWorkerState;

// Flag bits of a sample.
enum : uint8_t {
  NLP_MS_SAMPLE_START = 1,  // the caller's start point
  NLP_MS_SAMPLE_USED = 2,   // handed to a local solve
};

struct NlpMSSample {
  double key;     // obj + weighted violations (first field: the tree's order); DBL_MAX
                  // when computing it raised an exception
  double obj;     // objective (minimisation sense)
  double infeas;  // largest constraint violation (0 when m = 0)
  double* x;      // [n]
  double* viol;   // [m] constraint values, then each row's violation; null when m = 0
  uint8_t flags;  // NLP_MS_SAMPLE_*
  double nbDist;  // squared distance to the nearest sample with a smaller key; DBL_MAX none
  double nmDist;  // squared distance to the nearest minimum that counts; DBL_MAX none
};

// Sample evaluation: (context, exception frame or null, state, sample) -> 0, or the
// nonzero code of a problem callback or of the key.
typedef int32_t (*NlpMSEvalFn)(NlpContext* ctx, NlpExcFrame* frame, void* state, void* sample);

struct NlpMSStateHead {
  int32_t n, m;
  NlpHostPool* pool;         // the instance's solver pool
  NlpContext* ctx;           // context 0: every block of the run comes through it
  JnlLogHandler* log;        // may be null
  NlpHostExtension* tuneExt;
  NlpHostComm* comm;         // null outside distributed runs
  NlpOptions localOptions;   // the local solves' options
  int32_t bestPointSwitch;   // the caller's bestPoint
  NlpSolveTimer timer;       // the run's clock (process or wall time, by realTime)
  int32_t solvesDone;        // local solves recorded so far
  double logObj, logInfeas;  // the log's best point (minimisation sense); missing at start
  int32_t logMark;           // 2 when the last recorded solve started at the caller's point
  const double* bestStart;   // start point of the best solution, or null
  double* bestX;             // [n]
  double* bestMult;          // [m], null when m = 0
  int32_t bestStatus;
  double bestObj, bestInfeas, bestOptErr;  // missing until a best exists
  int32_t seed;              // state of the run's seed sequence
  double* lower;             // [n] the sampling box
  double* upper;             // [n]
  double keyLimit;           // 1e20
  NlpMSEvalFn evalSample;
  const NlpProblem* problem; // the instance's problem
  int32_t sign;              // -1 for a maximisation, else 1
};

struct NlpMSSampleState {
  NlpMSStateHead head;
  NlpMSSample* startSample;  // the caller's start point as a sample, or null
  uint8_t startUsed;         // bit 0: handed to a local solve
  NlpTree* startTree;        // start points of the round (samples of the workers)
  NlpTree* mergeTree;        // undecided candidates of the round
  NlpTree* minTree;          // distinct minima, owned, by objective
  double* weights;           // [m] penalty weights of the key, 1.0 at start; null when m = 0
  int32_t weightState;       // -1 never applied (m > 0), 1 applied, 0 when m = 0
  uint8_t weightsRaised;     // bit 0: changed since last applied
  int32_t applyWeights;      // set by the master before a re-key phase
  int32_t newMinCount, newMinCap;
  void** newMinList;         // NlpMSMinimum* found since the last re-key phase
  int32_t samplesPerJob;
  int32_t drawn, kept;
  double distFactor, critDist;
  double minDistScale;       // 1.0
  double boundEpsScale;      // 1e-6
  double examineFraction;    // 0.2
  uint8_t roundProgress;     // bit 0
  int32_t newSinceApply, dupRun, idleRounds;
};

// ---- shared by both techniques (head operations) --------------------------------------

// Fills the head from the instance: timer, sizes, best solution (missing), seed with its
// messages, box, local options (printLevel 2, bestPoint 0, default cap 100).
//   inst  the instance (problem, options, result, log, solver pool, zvtune, comm,
//         distSettings); the result's seedUsed is written outside distributed runs
// Returns 0, or 5 when an allocation fails (what was allocated stays in the pool).
int32_t nlpMSHeadInit(NlpInstance* inst, NlpMSStateHead* head);
// Frees lower, upper, bestX, bestMult of the head.  Null pool: nothing.
void nlpMSHeadFree(NlpMSStateHead* head);
// Seconds since the head was initialised (process time, or wall time with realTime).
double nlpMSHeadElapsed(const NlpMSStateHead* head);
// Row violation of value c by its type letter: E |c - cl|, G max(cl - c, 0),
// L max(c - cu, 0), R outside [cl, cu], F 0.
double nlpMSRowViolation(char type, double c, double cl, double cu);
// samplesPerJob of a problem: min(20 n, h), h by the size class of the problem.
int32_t nlpMSSamplesPerJob(const NlpProblem* problem);
// Squared Euclidean distance of two n-vectors.
double nlpMSDist2(int32_t n, const double* a, const double* b);

// ---- technique 1 ---------------------------------------------------------------------

// Initialises the state (head, weights, trees, constants, distance factor).  0 or 5.
int32_t nlpMSInitSampleState(NlpInstance* inst, NlpMSSampleState* st);
// Adds the result's start point as startSample (in startTree) and as the initial best
// point.  0 (also without a start point or when it cannot be evaluated: message
// 0x937fcc20), 5 when an allocation fails.
int32_t nlpMSAddStartPoint(NlpInstance* inst, NlpMSSampleState* st);
// Evaluates sample (NlpMSSample): objective, row violations, key.  frame: the caller's
// exception-frame record for the key.  0 or the nonzero callback or key code.
int32_t nlpMSEvalSample(NlpContext* ctx, NlpExcFrame* frame, void* state, void* sample);
// key = obj + weights . viol under the frame (DBL_MAX after a trapped exception).
// 0, or 5 when the handler cannot be pushed.
int32_t nlpMSSampleKey(NlpExcFrame* frame, int32_t m, const double* weights, NlpMSSample* s);
// Draws one sample into the worker's slice, evaluates it, updates the incumbent, inserts
// it into the worker's tree and updates distances.  *slot: a sample to reuse (a failed
// draw leaves it there), null to allocate.  0 (also after a failed evaluation), 5 when an
// allocation fails.
int32_t nlpMSDrawSample(NlpMSWorkerState* ws, NlpMSSample** slot);
// Inserts sample into tree and recomputes its distances there.  0, or 5.
int32_t nlpMSMergeSample(NlpMSSampleState* st, NlpMSSample* sample, NlpTree* tree);
// Updates the worker's samples against the new minima and, when apply is set, re-keys
// them with the current weights.  0 or the nonzero key code.
int32_t nlpMSRekey(NlpMSWorkerState* ws, int32_t apply);
// Seconds of the run.
double nlpMSElapsed(const NlpMSSampleState* st);
// Frees every NlpMSSample of tree (not the tree).
void nlpMSFreeSamples(NlpContext* ctx, NlpTree* tree);
// Frees what the state holds (not its samples): box, weights, start sample, trees, minima.
void nlpMSFreeSampleState(NlpMSSampleState* st);
