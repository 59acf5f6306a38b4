// NlpMSPhasePlan.h - the phase driver both parallel multistart masters run: batches of
// one job per worker in every phase but the local-solve phase, a local-solve batch cut
// off by the run's cap, a pause and a transition at the end of every batch, and the
// shutdown on every exit.
//
// A plan tells the two masters apart: which phase issues local solves, which one
// finishes, how a local-solve batch starts (its size and the tree its cursor walks),
// whether the caller's start sample goes last in a batch, and the transition run under
// the board's lock while every worker is paused.
#pragma once

#include <cstdint>

struct NlpMSMasterArg;
struct NlpMSStateHead;

struct NlpMSPhasePlan {
  int32_t solvePhase;   // the phase whose batch is local solves (job kind = this phase)
  int32_t finishPhase;  // the phase that ends the run
  NlpMSStateHead* head; // the run's sample state (time limit, local-solve cap)
  void* state;          // the technique's own sample state, handed to the callbacks
  void* startSample;    // the caller's start sample (null: none), fixed before the run
  uint8_t* startUsed;   // bit 0 set once the start sample was handed out
  // Starts a local-solve batch: sets the board's jobTarget and cursor.
  void (*beginSolveBatch)(NlpMSMasterArg* arg, void* state);
  // True when the start sample is to be the last job of a batch it was not handed out in.
  bool (*startLast)(void* state);
  // The transition at the end of a batch (under the lock): 0, or 5 out of memory.
  int32_t (*transition)(NlpMSMasterArg* arg, void* state);
};

// Runs the master: phase 1, no local solves, job numbers from 0, then batches until the
// finish phase, the cap, the time limit, an interrupt or a failure; then the shutdown of
// the workers.  startCode is the code of the master's own preparation (the caller's
// start point): nonzero goes straight to the shutdown.  Returns 0 finished, 5 out of
// memory, 7 failure (a failing worker's code mapped).
int32_t nlpMSRunMaster(NlpMSMasterArg* arg, const NlpMSPhasePlan* plan, int32_t startCode);
