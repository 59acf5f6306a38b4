// NlpMSSingleState.cpp - sampling, evaluation, local solves and bookkeeping
// of technique 2 of the parallel multistart (NlpMSSingleState.h).
#include "multistart/NlpMSSingleState.h"

#include <cmath>

#include "core/NlpContext.h"
#include "core/NlpInstance.h"
#include "multistart/NlpMSJobBoard.h"
#include "multistart/NlpMSMinimum.h"
#include "multistart/NlpMSWorkerState.h"
#include "multistart/NlpTree.h"
#include "multistart/nlpMSAlloc.h"

namespace {

// Job kinds: kSample draws a worker's whole quota, kSolve runs one local solve from a given
// sample.
enum : int32_t { kSample = 1, kSolve = 2 };

}  // namespace

NlpMSSingleSample* nlpMSSingleNewSample(NlpContext* ctx, int32_t n, int32_t m) {
  NlpMSSingleSample* s = nlpMSAlloc<NlpMSSingleSample>(ctx, 1);
  if (!s) return nullptr;
  // At least one element is requested, so that a null x can only mean a failed allocation, even
  // for n = 0.
  s->x = nlpMSAlloc<double>(ctx, n > 0 ? n : 1);
  s->viol = m > 0 ? nlpMSAlloc<double>(ctx, m) : nullptr;
  // A partly built sample is released as a whole, so the caller receives either a complete sample
  // or null.
  if (!s->x || (m > 0 && !s->viol)) nlpMSSingleFreeSample(ctx, &s);
  return s;
}

void nlpMSSingleFreeSample(NlpContext* ctx, NlpMSSingleSample** s) {
  if (!*s) return;
  nlpMSFree(ctx, &(*s)->x);
  nlpMSFree(ctx, &(*s)->viol);
  nlpMSFree(ctx, s);
}

// Returns 0, or 5 on a failed allocation. Nothing is undone on failure; nlpMSSingleFreeSampleState
// releases what the state holds.
int32_t nlpMSSingleInit(NlpInstance* inst, NlpMSSingleState* st) {
  NlpMSStateHead* head = &st->head;
  if (nlpMSHeadInit(inst, head) != 0) return 5;
  head->keyLimit = 1e20;
  head->evalSample = nlpMSSingleEvalSample;
  // The centre is borrowed from the result. Only ownCentre belongs to the state, which is why the
  // two are separate fields and only that one is freed.
  st->centre = inst->result->startX;
  if (!st->centre) {
    // Without a start point the draws centre on the middle of the sampling box.
    st->ownCentre = nlpMSAlloc<double>(head->ctx, head->n > 0 ? head->n : 1);
    if (!st->ownCentre) return 5;
    for (int32_t j = 0; j < head->n; ++j)
      st->ownCentre[j] = 0.5 * (head->lower[j] + head->upper[j]);
    st->centre = st->ownCentre;
  }
  st->solveTree = nlpTreeCreate(head->pool, nlpMSKeyCompare);
  st->minTree = nlpTreeCreate(head->pool, nlpMSKeyCompare);
  if (!st->solveTree || !st->minTree) return 5;
  // At least one worker is assumed, which also keeps the division below valid.
  const int32_t W = inst->options->numContexts > 0 ? inst->options->numContexts : 1;
  const int32_t cap = head->localOptions.msMaxLocal;
  // Rounded up so that equal shares cover the cap: 100 samples over 8 workers give a quota of 13
  // and a total of 104, slightly more than asked for.
  st->quota = (cap + W - 1) / W;
  st->quotaTotal = W * st->quota;
  st->kept = 0;
  return 0;
}

int32_t nlpMSSingleInitWorker(NlpMSWorkerState* ws, NlpMSStateHead* st, int32_t index,
                              NlpContext* ctx, double* lower, double* upper, int32_t makeSolver) {
  return nlpMSInitWorkerCommon(ws, st, index, ctx, lower, upper, 0, makeSolver);
}

int32_t nlpMSSingleEvalSample(NlpContext* ctx, NlpExcFrame*, void*, void* sample) {
  NlpMSSingleSample* s = static_cast<NlpMSSingleSample*>(sample);
  const NlpProblem* p = ctx->problem;
  int32_t rc = p->objFn(ctx->evalHandle, s->x, &s->obj, nullptr);
  if (rc != 0) return rc;
  double worst = 0.0;
  // Normal draws are not clipped to the box, so bound violations have to count: x = 1.5 with an
  // upper bound of 1 contributes 0.5.
  for (int32_t j = 0; j < p->n; ++j) {
    if (s->x[j] < p->xl[j]) worst = std::fmax(worst, p->xl[j] - s->x[j]);
    if (s->x[j] > p->xu[j]) worst = std::fmax(worst, s->x[j] - p->xu[j]);
  }
  // Stored before the early return so that a problem without constraints still reports its bound
  // violation.
  s->infeas = worst;
  if (p->m == 0) return 0;
  rc = p->conFn(ctx->evalHandle, s->x, s->viol, nullptr);
  if (rc != 0) return rc;
  for (int32_t i = 0; i < p->m; ++i) {
    const char type = p->conType ? p->conType[i] : 'R';
    // viol first receives the constraint values and is then overwritten row by row with the
    // violations. Without type letters each row is treated as a range.
    s->viol[i] = nlpMSRowViolation(type, s->viol[i], p->cl[i], p->cu[i]);
    // A NaN violation is taken over explicitly and then stays, because no later comparison with
    // NaN succeeds; the sample cannot pass for feasible through a skipped row.
    if (s->viol[i] > worst || s->viol[i] != s->viol[i]) worst = s->viol[i];
  }
  s->infeas = worst;
  return 0;
}

// Runs on a worker and returns 0 or -2. The cast holds only for workers whose sampleState points
// to the head of an NlpMSSingleState.
int32_t nlpMSSingleRunJob(NlpMSWorker* w, NlpMSJob* job) {
  NlpMSWorkerState* ws = w->workerState;
  NlpMSSingleState* st = reinterpret_cast<NlpMSSingleState*>(ws->sampleState);
  NlpMSStateHead* head = &st->head;
  NlpContext* ctx = ws->context;
  const int32_t n = head->n;
  if (job->kind == kSample) {
    NlpMSSingleSample* s = nullptr;
    int32_t rc = 0;
    for (int32_t k = 0; k < st->quota; ++k) {
      // A sample whose evaluation failed is still in s and is reused; a new one is allocated only
      // after the previous one went into the tree.
      if (!s) s = nlpMSSingleNewSample(ctx, n, head->m);
      if (!s) {
        rc = -2;
        break;
      }
      s->flags = 0;
      for (int32_t j = 0; j < n; ++j) {
        const double z = ws->stream.variates.normal(&ws->stream);
        // The standard deviation is a third of the box side: a side of 6 gives 2, so with a
        // centred start the box edges lie 1.5 deviations out.
        s->x[j] = st->centre[j] + z * (ws->upper[j] - ws->lower[j]) / 3.0;
      }
      // A failed evaluation still uses up one draw, so the worker's tree may end with fewer
      // samples than the quota.
      if (head->evalSample(ctx, nullptr, st, s) != 0) continue;
      nlpMSUpdateIncumbent(ws, s, s->x, s->obj, s->infeas);
      if (!nlpTreeInsert(ws->tree, s)) {
        rc = -2;
        break;
      }
      // The tree now owns the sample; clearing s keeps the release after the loop from freeing it.
      s = nullptr;
    }
    nlpMSSingleFreeSample(ctx, &s);
    return rc;
  }
  if (job->kind == kSolve) {
    NlpMSSingleSample* s = static_cast<NlpMSSingleSample*>(job->sample);
    // The sample and the resulting record are left on the worker, so the outcome can be matched
    // with its start point when it is recorded.
    w->jobSample = s;
    NlpMSMinimum* rec = nullptr;
    const int32_t rc = nlpMSLocalSolveAt(ws, s->x, &s->flags, 0, &rec);
    w->localOut = rec;
    return rc != 0 ? -2 : 0;
  }
  return 0;
}

// Takes over record: it goes into minTree or is freed here. The pointer is passed by value, so the
// caller must not use its own copy afterwards.
int32_t nlpMSSingleRecordMinimum(NlpMSWorkerState* ws, void* sample, void* record) {
  NlpMSSingleState* st = reinterpret_cast<NlpMSSingleState*>(ws->sampleState);
  NlpMSStateHead* head = &st->head;
  NlpMSSingleSample* s = static_cast<NlpMSSingleSample*>(sample);
  NlpMSMinimum* rec = static_cast<NlpMSMinimum*>(record);
  const NlpOptions* opt = ws->context->options;
  const NlpResult* res = ws->context->result;
  int32_t rc = 0;
  // State 1 is a candidate still to be checked against the known minima; it moves to 2 only when
  // no duplicate is found, and only state 2 is inserted.
  if (ws->solveState == 1 && rec) {
    if (nlpMSFindDuplicate(st->minTree, head->n, rec->obj, rec->x, opt->msDupTol)) {
      nlpMSFreeMinimum(head, &rec);
    } else {
      ws->solveState = 2;
    }
  }
  // Every recorded solve counts, including duplicates and solves that gave no minimum.
  head->solvesDone += 1;
  head->logMark = 0;
  if (ws->solveState == 2 && !nlpTreeInsert(st->minTree, rec)) {
    nlpMSFreeMinimum(head, &rec);
    rc = 5;
  }
  // The best point is updated even for a duplicate or after a failed insertion. The sign turns the
  // objective into the minimisation sense used by the head.
  if (res->valid) nlpMSUpdateBest(head, res, head->sign * res->objective, s->x, opt->feasTol);
  if (s->flags & NLP_MS_SAMPLE_START) head->logMark += 2;
  return rc;
}

double nlpMSSingleElapsed(const NlpMSSingleState* st) { return nlpMSHeadElapsed(&st->head); }

int32_t nlpMSSingleSummarize(NlpMSSingleState* st, const NlpOptions* opt, NlpResult* res) {
  return nlpMSSummarizeHead(&st->head, st->minTree, opt, res, st->quotaTotal,
                            st->quotaTotal - st->kept);
}

void nlpMSSingleMergeIncumbent(NlpMSWorkerState* ws, const NlpOptions* opt, NlpResult* res) {
  nlpMSMergeIncumbent(ws, opt, res);
}

// The solver is released even when the worker has no tree. Samples are freed during the walk,
// while the nodes must survive until it ends because they carry the links.
void nlpMSSingleFreeWorker(NlpMSWorkerState* ws) {
  nlpMSFreeWorkerSolver(ws);
  if (!ws->tree) return;
  for (NlpTreeNode* nd = nlpTreeFirst(ws->tree); nd; nd = nlpTreeNext(nd)) {
    NlpMSSingleSample* s = static_cast<NlpMSSingleSample*>(nd->item);
    nlpMSSingleFreeSample(ws->context, &s);
  }
  nlpTreeFreeNodes(ws->tree);
  ws->tree = nullptr;
}

void nlpMSSingleFreeSampleState(NlpMSSingleState* st) {
  NlpMSStateHead* head = &st->head;
  // Without a context there is nothing to free through, so a state whose head was never filled is
  // left alone.
  if (!head->ctx) return;
  nlpMSHeadFree(head);
  nlpMSFree(head->ctx, &st->ownCentre);
  nlpMSSingleFreeSample(head->ctx, &st->startSample);
  // Only the nodes are freed: the samples belong to the workers' trees and are released by
  // nlpMSSingleFreeWorker.
  nlpTreeFreeNodes(st->solveTree);
  st->solveTree = nullptr;
  nlpMSFreeMinTree(head, &st->minTree);
}
