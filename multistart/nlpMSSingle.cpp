// nlpMSSingle.cpp - technique 2 of the parallel multistart (single pass): the
// master's three phases (sample, local solves in objective order, finish)
// and the solve entry nlpMSSingleSolve over the frame of NlpMSJobBoard.h.
#include <cfloat>

#include "nlp_messages.h"
#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/NlpInstance.h"
#include "multistart/NlpMSJobBoard.h"
#include "multistart/NlpMSPhasePlan.h"
#include "multistart/NlpMSSingleState.h"
#include "multistart/NlpMSWorkerState.h"
#include "multistart/NlpTree.h"
#include "multistart/NlpMSDistSettings.h"
#include "multistart/nlpMSDist.h"
#include "solve/nlpSolvePaths.h"

namespace {

// The phases run in this order, with kSolve left out when there is nothing to solve from. kSolve
// also serves as the technique's local-solve kind in the table below.
enum : int32_t { kSample = 1, kSolve = 2, kFinish = 3 };

// The caller's start point as a sample (lead node only).  0, or 5.
int32_t addStartPoint(NlpMSMasterArg* a, NlpMSSingleState* st) {
  NlpInstance* inst = a->inst;
  const double* x0 = inst->result->startX;
  // A node that is not the lead, or a caller without a start point, is a normal case and not an
  // error.
  if (!a->isLead || !x0) return 0;
  NlpMSStateHead* head = &st->head;
  NlpMSSingleSample* s = nlpMSSingleNewSample(head->ctx, head->n, head->m);
  if (!s) return 5;
  for (int32_t j = 0; j < head->n; ++j) s->x[j] = x0[j];
  // An unusable start point is logged and dropped, and the run goes on without it; startSample is
  // then not set here.
  if (head->evalSample(inst->contexts[0], nullptr, st, s) != 0) {
    if (head->log)
      head->log->message(head->log, JNL_CLEANUP, (int64_t)NLP_MSG_MS_START_UNUSABLE);
    nlpMSSingleFreeSample(head->ctx, &s);
    return 0;
  }
  // The start point becomes the incumbent without any comparison, which is why this step comes
  // before the master's phases begin.
  for (int32_t j = 0; j < head->n; ++j) head->bestX[j] = x0[j];
  head->bestObj = s->obj;
  head->bestInfeas = s->infeas;
  s->flags |= NLP_MS_SAMPLE_START;
  // Until the insertion succeeds the sample belongs to this function, so a failure must free it
  // here.
  if (!nlpTreeInsert(st->solveTree, s)) {
    nlpMSSingleFreeSample(head->ctx, &s);
    return 5;
  }
  st->startSample = s;
  return 0;
}

// Moves the board to its next phase once the current one is done; returns 5 when a sample cannot
// be inserted.
int32_t transition(NlpMSMasterArg* a, void* state) {
  NlpMSSingleState* st = static_cast<NlpMSSingleState*>(state);
  NlpMSJobBoard* b = a->board;
  if (b->phase == kSample) {
    st->kept = 0;
    for (int32_t k = 0; k < b->workerCount; ++k) {
      NlpTree* t = a->workers[k]->workerState->tree;
      // Counts the workers' samples only; the start point, inserted into solveTree earlier, is not
      // part of kept.
      st->kept += t->count;
      for (NlpTreeNode* nd = nlpTreeFirst(t); nd; nd = nlpTreeNext(nd))
        if (!nlpTreeInsert(st->solveTree, nd->item)) return 5;
    }
    // The test uses the tree and not kept, so a usable start point alone is enough: with 0 kept
    // samples the count is 1 and the solve phase still runs.
    b->phase = st->solveTree->count > 0 ? kSolve : kFinish;
  } else if (b->phase == kSolve) {
    nlpTreeClear(st->solveTree);
    b->phase = kFinish;
  }
  // Drops the target of the phase just ended; for the solve phase beginSolveBatch puts the real
  // count in.
  b->jobTarget = -1;
  return 0;
}

// The local-solve batch: every sample of the run, in objective order.
void beginSolveBatch(NlpMSMasterArg* a, void* state) {
  NlpMSSingleState* st = static_cast<NlpMSSingleState*>(state);
  // Target and cursor are taken from the same tree, so the workers' samples must already be merged
  // when this runs.
  a->board->jobTarget = st->solveTree->count;
  a->board->cursor = nlpTreeFirst(st->solveTree);
}

bool startLast(void*) { return true; }

}  // namespace

int32_t nlpMSSingleMaster(NlpMSMasterArg* a) {
  NlpMSSingleState* st = static_cast<NlpMSSingleState*>(a->sampleState);
  // Must come before the plan is built, because the plan takes startSample by value; startUsed
  // goes in by address. The code is handed to nlpMSRunMaster instead of being returned at once.
  const int32_t code = addStartPoint(a, st);
  const NlpMSPhasePlan plan = {kSolve,      kFinish,         &st->head, st,
                               st->startSample,
                               &st->startUsed, beginSolveBatch, startLast, transition};
  return nlpMSRunMaster(a, &plan, code);
}

namespace {

// This adapter and the two below restore the state's type, since the table's functions receive it
// as void*.
int32_t initState(NlpInstance* inst, void* state) {
  return nlpMSSingleInit(inst, static_cast<NlpMSSingleState*>(state));
}
void freeState(void* state) {
  nlpMSSingleFreeSampleState(static_cast<NlpMSSingleState*>(state));
}
int32_t summarize(void* state, const NlpOptions* opt, NlpResult* res) {
  return nlpMSSingleSummarize(static_cast<NlpMSSingleState*>(state), opt, res);
}

// The stateSize entry must match the type the adapters cast to, and the entries are positional, so
// their order has to follow the struct.
const NlpMSTechnique kSingle = {
    /* technique      */ 2,
    /* localSolveKind */ kSolve,
    /* stateSize      */ sizeof(NlpMSSingleState),
    /* initState      */ initState,
    /* freeState      */ freeState,
    /* initWorker     */ nlpMSSingleInitWorker,
    /* freeWorker     */ nlpMSSingleFreeWorker,
    /* runJob         */ nlpMSSingleRunJob,
    /* recordMinimum  */ nlpMSSingleRecordMinimum,
    /* summarize      */ summarize,
    /* mergeIncumbent */ nlpMSSingleMergeIncumbent,
    /* master         */ nlpMSSingleMaster,
    /* distSetup      */ nlpMSSingleDistSetup,
    /* gather         */ nlpMSSingleGather,
};

}  // namespace

int32_t nlpMSSingleSolve(NlpInstance* inst) { return nlpMSFrameSolve(inst, &kSingle); }
