// NlpMSSingleState.h - technique 2 of the parallel multistart (single pass):
// its sample state, its sample record, and its sampling, evaluation, local
// solve, minimum bookkeeping, summary and release.
//
// Every worker draws a fixed quota of points scattered normally around the
// caller's start point (u - l) / 3 wide per coordinate, unclipped; the master
// gathers all samples in objective order and the workers solve from them in
// that order.  No weights, no critical distance, no start-point tests.
// Samples belong to the worker trees; solveTree only points at them; minTree
// owns its NlpMSMinimum records (without multipliers).
#pragma once

#include <cstdint>

#include "multistart/NlpMSSampleState.h"

struct NlpMSJob;
struct NlpMSMasterArg;
struct NlpMSWorker;

struct NlpMSSingleSample {
  double obj;     // objective (first field: the tree's order)
  double infeas;  // largest violation, bounds included
  double* x;      // [n]
  double* viol;   // [m] constraint values, then row violations; null when m = 0
  uint8_t flags;  // NLP_MS_SAMPLE_START, NLP_MS_SAMPLE_USED
};

struct NlpMSSingleState {
  NlpMSStateHead head;
  const double* centre;            // the draws' centre: the caller's start point
  double* ownCentre;               // [n] the box's midpoint when the caller gave none
  NlpMSSingleSample* startSample;  // the caller's start point as a sample, or null
  uint8_t startUsed;               // bit 0
  NlpTree* solveTree;              // every sample of the run after the sampling phase
  NlpTree* minTree;                // distinct minima by objective
  int32_t quota;                   // draws per worker
  int32_t quotaTotal;              // workers * quota
  int32_t kept;                    // samples held after the sampling
};

// Initialises the state: head, evaluation, centre, trees, quota = ceil(cap / workers).
// 0, or 5 when an allocation fails.
int32_t nlpMSSingleInit(NlpInstance* inst, NlpMSSingleState* st);
// Worker state without the exception frame (makeSolver as in nlpMSInitWorkerCommon).
int32_t nlpMSSingleInitWorker(NlpMSWorkerState* ws, NlpMSStateHead* st, int32_t index,
                              NlpContext* ctx, double* lower, double* upper, int32_t makeSolver);
// Evaluation of an NlpMSSingleSample: objective, bound and row violations.  frame unused.
int32_t nlpMSSingleEvalSample(NlpContext* ctx, NlpExcFrame* frame, void* state, void* sample);
// Job kinds: 1 draws quota samples, 2 one local solve.  0, or -2 when memory runs out.
int32_t nlpMSSingleRunJob(NlpMSWorker* w, NlpMSJob* job);
// Bookkeeping of one local solve under the board lock: duplicate or new, counters, best
// solution, log mark.  0, or 5 when minTree cannot grow.
int32_t nlpMSSingleRecordMinimum(NlpMSWorkerState* ws, void* sample, void* rec);
double nlpMSSingleElapsed(const NlpMSSingleState* st);
// The summary: msSamples = quotaTotal, msDiscarded = quotaTotal - kept.
int32_t nlpMSSingleSummarize(NlpMSSingleState* st, const NlpOptions* opt, NlpResult* res);
void nlpMSSingleMergeIncumbent(NlpMSWorkerState* ws, const NlpOptions* opt, NlpResult* res);
void nlpMSSingleFreeWorker(NlpMSWorkerState* ws);
void nlpMSSingleFreeSampleState(NlpMSSingleState* st);
// A new sample (x, viol when m > 0), null when the pool fails; and its release.
NlpMSSingleSample* nlpMSSingleNewSample(NlpContext* ctx, int32_t n, int32_t m);
void nlpMSSingleFreeSample(NlpContext* ctx, NlpMSSingleSample** s);
// The master of technique 2: 0 finished, 5 out of memory, 7 failure (always after the
// shutdown of every worker).
int32_t nlpMSSingleMaster(NlpMSMasterArg* arg);
