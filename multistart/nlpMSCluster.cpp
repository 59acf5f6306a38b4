// nlpMSCluster.cpp - technique 1 of the parallel multistart (clustering
// rounds): the master's phase machine, the job runner the workers call, and
// the solve entry nlpMSClusterSolve over the frame of NlpMSJobBoard.h.
//
// A round: phase 1 every worker samples its slice; phase 2 every worker
// examines its best samples, the master merges the undecided ones and picks
// start points by the critical distance; phase 3 local solves from the start
// points in key order; phase 4 (after new minima) the workers update their
// samples and, when asked, re-key them with the raised penalty weights.  The
// run ends on ten duplicates in a row, five rounds without progress, the
// local-solve cap, the time limit, an interrupt, or a failure.
#include "multistart/nlpMSCluster.h"

#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/NlpInstance.h"
#include "core/nlpNumeric.h"
#include "multistart/NlpMSJobBoard.h"
#include "multistart/NlpMSMinimum.h"
#include "multistart/NlpMSPhasePlan.h"
#include "multistart/NlpMSSampleState.h"
#include "multistart/NlpMSWorkerState.h"
#include "multistart/NlpTree.h"
#include "multistart/nlpMSAlloc.h"
#include "multistart/NlpMSDistSettings.h"
#include "multistart/nlpMSDist.h"
#include "multistart/nlpMSSelect.h"
#include "solve/nlpSolvePaths.h"

namespace {

enum : int32_t { kSample = 1, kExamine = 2, kSolve = 3, kUpdate = 4, kFinish = 5 };

// Appends s to a growing list (capacity 0 -> 200, then + 200).  0, or -2.
int32_t listAppend(NlpContext* ctx, void*** list, int32_t* count, int32_t* cap, void* s) {
  if (*count >= *cap) {
    const int64_t grown = static_cast<int64_t>(*cap) + 200;
    void** a = nlpMSAlloc<void*>(ctx, grown);
    if (!a) return -2;
    for (int32_t i = 0; i < *count; ++i) a[i] = (*list)[i];
    nlpMSFree(ctx, list);
    *list = a;
    *cap = static_cast<int32_t>(grown);
  }
  (*list)[(*count)++] = s;
  return 0;
}

}  // namespace

int32_t nlpMSClusterTransition(NlpMSMasterArg* a, void* state) {
  NlpMSSampleState* st = static_cast<NlpMSSampleState*>(state);
  NlpMSJobBoard* b = a->board;
  const int32_t W = b->workerCount;
  const int32_t n = st->head.n;
  switch (b->phase) {
    case kSample: {
      st->roundProgress &= static_cast<uint8_t>(~1u);
      st->kept = 0;
      for (int32_t k = 0; k < W; ++k) {
        st->drawn += st->samplesPerJob;
        st->kept += a->workers[k]->workerState->tree->count;
      }
      if (st->kept > 0) {
        st->critDist = nlpMSCritDist(st->distFactor, st->kept, n);
        b->phase = kExamine;
      } else {
        b->phase = kSolve;
      }
      break;
    }
    case kExamine: {
      for (int32_t k = 0; k < W; ++k) {
        NlpMSWorker* w = a->workers[k];
        for (int32_t i = 0; i < w->candCount; ++i)
          if (!nlpTreeInsert(st->startTree, w->candList[i])) return 5;
        for (int32_t i = 0; i < w->nearCount; ++i)
          if (nlpMSMergeSample(st, static_cast<NlpMSSample*>(w->nearList[i]), st->mergeTree) != 0)
            return 5;
      }
      const double r = st->critDist;
      for (NlpTreeNode* nd = nlpTreeFirst(st->mergeTree); nd; nd = nlpTreeNext(nd)) {
        NlpMSSample* s = static_cast<NlpMSSample*>(nd->item);
        if (nlpMSIsStartPoint(st, s, r, st->minDistScale * r, st->boundEpsScale * r))
          if (!nlpTreeInsert(st->startTree, s)) return 5;
      }
      nlpTreeClear(st->mergeTree);
      b->phase = kSolve;
      break;
    }
    case kSolve: {
      nlpTreeClear(st->startTree);
      bool finish;
      if (st->roundProgress & 1) {
        st->idleRounds = 0;
        finish = st->dupRun >= 10;
      } else {
        st->idleRounds += 1;
        finish = st->dupRun >= 10 || st->idleRounds >= 5;
      }
      if (finish) {
        b->phase = kFinish;
      } else if (st->newMinCount == 0) {
        b->phase = kSample;
      } else {
        st->applyWeights =
            (st->weightsRaised & 1) && (st->weightState == -1 || st->newSinceApply >= 10);
        b->phase = kUpdate;
      }
      break;
    }
    case kUpdate: {
      if (st->applyWeights) {
        st->weightState = 1;
        st->weightsRaised &= static_cast<uint8_t>(~1u);
        st->newSinceApply = 0;
      }
      st->newMinCount = 0;
      b->phase = kSample;
      break;
    }
    default:
      break;
  }
  b->jobTarget = -1;
  return 0;
}

namespace {

// A local-solve batch: every start point of the round once the weights are in the keys
// (or there are none), else at most one per worker and the caller's start sample.
void beginSolveBatch(NlpMSMasterArg* a, void* state) {
  NlpMSSampleState* st = static_cast<NlpMSSampleState*>(state);
  NlpMSJobBoard* b = a->board;
  const int32_t size = st->startTree->count;
  if (st->weightState != -1) {
    b->jobTarget = size;
  } else {
    const int32_t lim = st->startSample ? b->workerCount + 1 : b->workerCount;
    b->jobTarget = size < lim ? size : lim;
  }
  b->cursor = nlpTreeFirst(st->startTree);
}

bool startLast(void* state) { return static_cast<NlpMSSampleState*>(state)->weightState == -1; }

}  // namespace

int32_t nlpMSClusterMaster(NlpMSMasterArg* a) {
  NlpMSSampleState* st = static_cast<NlpMSSampleState*>(a->sampleState);
  const int32_t code = nlpMSAddStartPoint(a->inst, st) != 0 ? 5 : 0;
  const NlpMSPhasePlan plan = {kSolve,      kFinish,         &st->head, st,
                               st->startSample,
                               &st->startUsed, beginSolveBatch, startLast, nlpMSClusterTransition};
  return nlpMSRunMaster(a, &plan, code);
}

int32_t nlpMSClusterRunJob(NlpMSWorker* w, NlpMSJob* job) {
  NlpMSWorkerState* ws = w->workerState;
  NlpMSSampleState* st = reinterpret_cast<NlpMSSampleState*>(ws->sampleState);
  switch (job->kind) {
    case kSample: {
      NlpMSSample* slot = nullptr;
      int32_t rc = 0;
      for (int32_t i = 0; i < st->samplesPerJob && rc == 0; ++i) rc = nlpMSDrawSample(ws, &slot);
      if (slot) {  // the record of a last failed draw
        nlpMSFree(ws->context, &slot->x);
        nlpMSFree(ws->context, &slot->viol);
        nlpMSFree(ws->context, &slot);
      }
      return rc != 0 ? -2 : 0;
    }
    case kExamine: {
      w->candCount = w->nearCount = 0;
      const int32_t size = ws->tree->count;
      int32_t count = static_cast<int32_t>(std::trunc(size * st->examineFraction));
      count = count < 5 ? 5 : (count > 20 ? 20 : count);
      const double r = st->critDist;
      NlpTreeNode* nd = nlpTreeFirst(ws->tree);
      for (int32_t i = 0; i < count && nd; ++i, nd = nlpTreeNext(nd)) {
        NlpMSSample* s = static_cast<NlpMSSample*>(nd->item);
        const int32_t t = nlpMSExaminePoint(ws, s, r, st->minDistScale * r);
        int32_t rc = 0;
        if (t > 0) rc = listAppend(ws->context, &w->candList, &w->candCount, &w->candCap, s);
        else if (t < 0) rc = listAppend(ws->context, &w->nearList, &w->nearCount, &w->nearCap, s);
        if (rc != 0) return -2;
      }
      return 0;
    }
    case kSolve:
      w->jobSample = job->sample;
      return nlpMSLocalSolve(ws, job->sample, &w->localOut) != 0 ? -2 : 0;
    case kUpdate:
      return nlpMSRekey(ws, st->applyWeights) != 0 ? -2 : 0;
    default:
      return 0;
  }
}

namespace {

int32_t initState(NlpInstance* inst, void* state) {
  return nlpMSInitSampleState(inst, static_cast<NlpMSSampleState*>(state));
}
void freeState(void* state) { nlpMSFreeSampleState(static_cast<NlpMSSampleState*>(state)); }
int32_t summarize(void* state, const NlpOptions* opt, NlpResult* res) {
  return nlpMSSummarize(static_cast<NlpMSSampleState*>(state), opt, res);
}

const NlpMSTechnique kCluster = {
    /* technique      */ 1,
    /* localSolveKind */ kSolve,
    /* stateSize      */ sizeof(NlpMSSampleState),
    /* initState      */ initState,
    /* freeState      */ freeState,
    /* initWorker     */ nlpMSInitWorker,
    /* freeWorker     */ nlpMSFreeWorker,
    /* runJob         */ nlpMSClusterRunJob,
    /* recordMinimum  */ nlpMSRecordMinimum,
    /* summarize      */ summarize,
    /* mergeIncumbent */ nlpMSMergeIncumbent,
    /* master         */ nlpMSClusterMaster,
    /* distSetup      */ nlpMSClusterDistSetup,
    /* gather         */ nlpMSClusterGather,
};

}  // namespace

const NlpMSTechnique* nlpMSClusterTechnique() { return &kCluster; }

int32_t nlpMSClusterSolve(NlpInstance* inst) { return nlpMSFrameSolve(inst, &kCluster); }
