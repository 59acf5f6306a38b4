// NlpMSOutcome.h - the outcome of a parallel multistart's local solve kept aside until
// it is its turn to be recorded.
//
// Local solves are recorded (duplicate test, minima, penalty weights, stop counters, best
// solution, log row) in the order in which the master issued them, not in the order in
// which the workers finish them: the counters of the stop rules (duplicates in a row), the
// representative kept of two duplicate minima, the weights and the log then depend on the
// seed and the worker count only, so a run gives the same answer every time.  A worker
// that finishes a local solve before an earlier one has been recorded keeps its outcome
// here, with its job record, and takes up its next job at once; the worker whose solve is
// next records its own outcome and every kept one that follows it.
//
// The outcome holds what the bookkeeping and the log row read of the worker's result
// (status, valid flag, objective, infeasibility, optimality error, iterations, x and the
// constraint multipliers), the local solve's return code and outcome, the start sample and
// the minimum record.  Its blocks come from the instance's solver pool (through the
// context given) and live with the job record until the pool is released.
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct NlpContext;
struct NlpMSWorkerState;
struct NlpMSStateHead;

struct NlpMSOutcome {
  NlpResult result;    // the scalar fields of the worker's result; x, conMult owned below
  double* x;           // [n]
  double* conMult;     // [m], null when m = 0
  int32_t solveRc;     // the worker state's solveRc after the solve
  int32_t solveState;  // the worker state's solveState after the solve
  void* sample;        // the start sample
  void* record;        // the minimum record (NlpMSMinimum), or null
  const NlpMSWorkerState* ran;  // the worker state that ran the solve
  uint8_t solved;      // 1: an outcome to record; 0: the job was not run (worker stopped)
};

// Keeps the outcome of ws's last local solve in *slot, creating the record on first use.
//   ctx     the worker's context: its pool supplies the record, its result is copied
//   slot    the job record's outcome pointer (null before the first use)
//   ws      the worker state (solveRc, solveState, sample state for n and m)
//   sample  the start sample; record: the minimum record (or null)
//   solved  0 when the job was not run (nothing to record but its turn)
// Returns 0, or 5 when a block cannot be had (nothing is kept then).
int32_t nlpMSOutcomeKeep(NlpContext* ctx, NlpMSOutcome** slot, const NlpMSWorkerState* ws,
                         void* sample, void* record, uint8_t solved);

// Records a kept outcome as the worker that ran it would have: recordMinimum (the
// technique's bookkeeping) and logLine run on a stand-in worker state whose context
// holds the problem and options of the worker that ran the solve (out->ran: only its
// sample state, index and its context's fixed fields are read, nothing is written; that
// worker may run its next job meanwhile) and the kept result.
//   out           the kept outcome; its record passes to the bookkeeping
//   recordMinimum the technique's bookkeeping; logLine: the log row (board passed through)
// Returns the bookkeeping's code (0, or 5 out of memory).
int32_t nlpMSOutcomeRecord(NlpMSOutcome* out,
                           int32_t (*recordMinimum)(NlpMSWorkerState*, void*, void*),
                           void (*logLine)(NlpMSWorkerState*, struct NlpMSJobBoard*),
                           struct NlpMSJobBoard* board);
