// NlpMSPhasePlan.cpp - the phase driver of the parallel multistart masters
// (NlpMSPhasePlan.h).
//
// Every turn takes one job number.  The workers are paused once before the first batch.  Outside the local-solve phase a batch is one job per
// worker of kind = the phase; the turn after the last job pauses the workers and makes
// the transition.  In the local-solve phase the cap of local solves is checked before
// every job (so it also ends a batch in the middle), then the batch's end, then the next
// job's sample: the caller's start sample when the plan puts it last, else the one at
// the cursor.
#include "multistart/NlpMSPhasePlan.h"

#include "multistart/NlpMSJobBoard.h"
#include "multistart/NlpMSSampleState.h"

namespace {

// The phases up to the shutdown; the master's code (0 when it finished).
int32_t runPhases(NlpMSMasterArg* a, const NlpMSPhasePlan* plan) {
  NlpMSJobBoard* b = a->board;
  const int32_t W = b->workerCount;
  const int32_t cap = plan->head->localOptions.msMaxLocal;
  for (;;) {
    const int32_t s = b->jobSeq++;
    int32_t rc = 0;
    if (b->phase == plan->finishPhase) return 0;
    if (b->phase != plan->solvePhase) {
      if (b->jobTarget == -1) {
        b->jobTarget = W;
        b->jobsIssued = 0;
      }
      rc = ++b->jobsIssued > b->jobTarget
               ? nlpMSPauseAndTransition(a, plan->head, plan->transition, plan->state)
               : nlpMSIssueJob(a, s, b->phase, nullptr);
    } else {
      if (b->jobTarget == -1) {
        b->jobsIssued = 0;
        plan->beginSolveBatch(a, plan->state);
      }
      if (b->localSolves >= cap) return 0;
      if (b->jobsIssued >= b->jobTarget) {
        rc = nlpMSPauseAndTransition(a, plan->head, plan->transition, plan->state);
      } else {
        b->jobsIssued += 1;
        b->localSolves += 1;
        void* sample = nlpMSNextSolveSample(b, plan->startSample, plan->startUsed,
                                            plan->startLast(plan->state));
        rc = sample ? nlpMSIssueJob(a, s, plan->solvePhase, sample) : 0;
      }
    }
    if (rc == 1) return 0;
    if (rc != 0) return rc;
  }
}

}  // namespace

int32_t nlpMSRunMaster(NlpMSMasterArg* a, const NlpMSPhasePlan* plan, int32_t startCode) {
  NlpMSJobBoard* b = a->board;
  int32_t code = startCode;
  // A job of a per-worker batch (sample, examine, update) works on the state of the
  // worker that runs it, so each worker must take exactly one.  That holds when every
  // worker is idle as the batch starts (the jobs then go to W distinct idle workers in
  // turn): after each pause, and at the start once the workers have answered a first
  // pause.  Without it a worker still starting left its jobs queued for another, which
  // sampled its own slice twice and left this one's without a sample.
  if (code == 0) code = nlpMSPauseWorkers(a);
  if (code == 0) {
    b->phase = 1;
    b->localSolves = 0;
    b->solvesOrdered = b->solvesRecorded = b->waitingCount = 0;
    b->jobSeq = 0;
    b->jobTarget = -1;
    code = runPhases(a, plan);
  }
  return nlpMSShutdown(a, code);
}
