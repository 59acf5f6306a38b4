// NlpMSSampleState.cpp - the sample store of the parallel multistart
// (NlpMSSampleState.h): initialisation, the caller's start point, evaluation
// and key of a sample, drawing, merging, re-keying, elapsed time, release.
//
// Distances are squared Euclidean distances.  A sample's nbDist looks at
// samples with a strictly smaller key in the same tree (used ones included);
// its nmDist at the distinct minima that count for it (all minima when it is
// infeasible, else only those with a smaller objective).
#include "multistart/NlpMSSampleState.h"

#include <cfloat>
#include <cmath>

#include "nlp_messages.h"
#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/NlpExcFrame.h"
#include "core/NlpInstance.h"
#include "core/nlpHostHelpers.h"
#include "core/nlpNumeric.h"
#include "core/nlp_blas.h"
#include "multistart/NlpMSDistSettings.h"
#include "multistart/NlpMSMinimum.h"
#include "multistart/NlpMSWorkerState.h"
#include "multistart/nlpMSBox.h"
#include "multistart/nlpMSAlloc.h"
#include "multistart/NlpTree.h"
#include "multistart/nlpMSSelect.h"

namespace {

// Keeps the sampled points of a multistart and ranks them as starts for local solves. A sample's
// key is its objective plus its weighted constraint violations, and the trees hold samples by that
// key. nlpMSInitSampleState must come first, since nlpMSAddStartPoint and nlpMSDrawSample need its
// trees, weights and evaluation callback. Each drawn or merged sample is inserted and then
// exchanges distances with the samples around it, so nbDist and nmDist stay current without a full
// recomputation. After new minima or changed weights, nlpMSRekey lowers nmDist, rebuilds the key
// order and recomputes nbDist.
constexpr double kFeasSample = 1e-6;  // a sample above this infeasibility is infeasible

// A new sample with x (n) and viol (m > 0), flags clear, distances DBL_MAX; null when any
// block cannot be had (nothing left allocated).
NlpMSSample* newSample(NlpContext* ctx, int32_t n, int32_t m) {
  // The flags are not set in this function, so a clear flags byte rests on nlpMSAlloc handing out
  // zeroed memory.
  NlpMSSample* s = nlpMSAlloc<NlpMSSample>(ctx, 1);
  if (!s) return nullptr;
  s->x = nlpMSAlloc<double>(ctx, n > 0 ? n : 1);
  s->viol = m > 0 ? nlpMSAlloc<double>(ctx, m) : nullptr;
  // A null viol is normal when m = 0 and counts as a failure only when rows exist.
  if (!s->x || (m > 0 && !s->viol)) {
    nlpMSFree(ctx, &s->x);
    nlpMSFree(ctx, &s->viol);
    nlpMSFree(ctx, &s);
    return nullptr;
  }
  s->nbDist = s->nmDist = DBL_MAX;
  return s;
}

void freeSample(NlpContext* ctx, NlpMSSample* s) {
  if (!s) return;
  nlpMSFree(ctx, &s->x);
  nlpMSFree(ctx, &s->viol);
  nlpMSFree(ctx, &s);
}

// Largest bound violation of x against the problem's bounds (0 inside).
double boundViolation(const NlpProblem* p, const double* x) {
  // The result is the largest single violation, not a sum: with bounds [0, 2] on both coordinates,
  // x = (3, -0.5) gives 1.
  double v = 0.0;
  for (int32_t j = 0; j < p->n; ++j) {
    if (x[j] < p->xl[j]) v = std::fmax(v, p->xl[j] - x[j]);
    if (x[j] > p->xu[j]) v = std::fmax(v, x[j] - p->xu[j]);
  }
  return v;
}

// nmDist of s against the minima of minTree that count for it.
double minimumDistance(const NlpTree* minTree, int32_t n, const NlpMSSample* s) {
  double best = DBL_MAX;
  NlpTreeNode* nd;
  // An infeasible sample starts at the highest minimum and so walks all of them; a feasible one
  // starts just below its own objective. The bare double works as a probe because minTree is
  // ordered by the first field of its items, the objective. With no minimum to count, the distance
  // stays DBL_MAX.
  if (s->infeas > kFeasSample) {
    nd = nlpTreeLast(minTree);
  } else {
    const double probe = s->obj;
    nd = nlpTreeLastBelow(minTree, &probe);
  }
  for (; nd; nd = nlpTreePrev(nd)) {
    const NlpMSMinimum* mn = static_cast<const NlpMSMinimum*>(nd->item);
    best = std::fmin(best, nlpMSDist2(n, s->x, mn->x));
  }
  return best;
}

// nbDist of the sample at node: samples with a strictly smaller key in the same tree.
double neighbourDistance(const NlpTree* tree, int32_t n, const NlpMSSample* s) {
  double best = DBL_MAX;
  for (NlpTreeNode* nd = nlpTreeLastBelow(tree, s); nd; nd = nlpTreePrev(nd))
    best = std::fmin(best, nlpMSDist2(n, s->x, static_cast<const NlpMSSample*>(nd->item)->x));
  return best;
}

// The shared distance update after s entered tree: its own two distances, then every
// later sample not used lowers its nbDist to the distance to s.
void updateDistances(NlpMSSampleState* st, NlpTree* tree, NlpMSSample* s) {
  // Both directions are needed. With keys 1 and 3 in the tree, inserting key 2 measures the new
  // sample against key 1 and may lower the nbDist of key 3. Samples with equal keys ignore each
  // other, as both searches are strict. The key of s must be final before this runs, since it
  // decides which neighbours are visited.
  const int32_t n = st->head.n;
  s->nbDist = neighbourDistance(tree, n, s);
  s->nmDist = minimumDistance(st->minTree, n, s);
  for (NlpTreeNode* nd = nlpTreeFirstAbove(tree, s); nd; nd = nlpTreeNext(nd)) {
    NlpMSSample* t = static_cast<NlpMSSample*>(nd->item);
    if (t->flags & NLP_MS_SAMPLE_USED) continue;
    const double d = nlpMSDist2(n, s->x, t->x);
    if (d < t->nbDist) t->nbDist = d;
  }
}

}  // namespace

double nlpMSDist2(int32_t n, const double* a, const double* b) {
  double s = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double d = a[j] - b[j];
    s += d * d;
  }
  return s;
}

// Turns a row value into a nonnegative distance from its allowed range. An 'R' row with limits 1
// and 4 gives 2 for c = 6, 0.5 for c = 0.5 and 0 for c = 3. An 'E' row reads only cl, and an
// unknown type counts as satisfied.
double nlpMSRowViolation(char type, double c, double cl, double cu) {
  switch (type) {
    case 'E': return std::fabs(c - cl);
    case 'G': return std::fmax(cl - c, 0.0);
    case 'L': return std::fmax(c - cu, 0.0);
    case 'R': return c < cl ? cl - c : (c > cu ? c - cu : 0.0);
    default: return 0.0;
  }
}

int32_t nlpMSSamplesPerJob(const NlpProblem* p) {
  // The batch shrinks as evaluations get dearer, and small problems are held to 20 samples per
  // variable. With n = 1000 and a nonlinear count of 1000, g = 1000 * 3 = 3000, so h = 100 and the
  // result is 100; with n = 5 and few nonlinear rows, the result is min(100, 200) = 100. The
  // 64-bit product keeps 20 * n from overflowing, and the result never exceeds 200, so the
  // narrowing cast loses nothing.
  const int64_t nonlinear = p->numNonlinear + ((p->objKind == 2 || p->objKind == 3) ? 1 : 0);
  const int64_t g = nonlinear * (p->n / 500 + 1);
  const int32_t h = g <= 2000 ? 200 : g <= 5000 ? 100 : g <= 10000 ? 50 : g <= 20000 ? 20 : 10;
  const int64_t twenty = 20ll * p->n;
  return static_cast<int32_t>(twenty < h ? twenty : h);
}

int32_t nlpMSHeadInit(NlpInstance* inst, NlpMSStateHead* head) {
  const NlpProblem* p = inst->problem;
  const NlpOptions* o = inst->options;
  NlpResult* res = inst->result;
  const NlpMSDistSettings* dist = inst->comm ? inst->distSettings : nullptr;
  head->n = p->n;
  head->m = p->m;
  head->problem = p;
  head->sign = p->maximize ? -1 : 1;
  head->pool = inst->solverPool;
  // The context is set before anything is allocated, because nlpMSHeadFree takes a null ctx to
  // mean there is nothing to release.
  head->ctx = inst->numContexts > 0 && inst->contexts ? inst->contexts[0] : nullptr;
  if (!head->ctx) return 5;
  head->log = inst->log;
  head->tuneExt = inst->tuneExt;
  head->comm = inst->comm;

  // Local options first: the run's clock reads realTime from them.
  head->localOptions = *o;
  // The caller's switch is saved in the head before the local copy is cleared, so the
  // best-solution rules of the run still see it while the local solves run with bestPoint 0.
  head->bestPointSwitch = o->bestPoint;
  head->localOptions.printLevel = 2;
  head->localOptions.bestPoint = 0;
  if (dist) {
    head->localOptions.msMaxLocal = dist->solveShare;
  } else if (o->msMaxLocal == 0) {
    head->localOptions.msMaxLocal = 100;
  }
  nlpTimerStart(head->ctx, &head->localOptions, nullptr, &head->timer);

  const double missing = nlpMissingValue();
  head->solvesDone = 0;
  head->logObj = head->logInfeas = missing;
  head->logMark = 0;
  head->bestStart = nullptr;
  head->bestStatus = 0;
  head->bestObj = head->bestInfeas = head->bestOptErr = missing;
  head->bestX = nlpMSAlloc<double>(head->ctx, p->n > 0 ? p->n : 1);
  head->bestMult = p->m > 0 ? nlpMSAlloc<double>(head->ctx, p->m) : nullptr;
  head->lower = nlpMSAlloc<double>(head->ctx, p->n > 0 ? p->n : 1);
  head->upper = nlpMSAlloc<double>(head->ctx, p->n > 0 ? p->n : 1);
  // All four pointers are assigned before this test, so after a failure each holds a block or null
  // and nlpMSHeadFree can release what was obtained. Nothing is freed here.
  if (!head->bestX || (p->m > 0 && !head->bestMult) || !head->lower || !head->upper) return 5;

  // Seed and its messages.
  head->seed = dist ? dist->nodeSeed : nlpMSRunSeed(o);
  if (!dist) res->seedUsed = head->seed;
  if (JnlLogHandler* log = head->log) {
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_SEED, (int64_t)res->seedUsed);
    if (o->msMsgChoice == 1 && o->seed < 1)
      log->message(log, JNL_CLEANUP, (int64_t)NLP_MSG_MS_CLOCK_SEED, (int64_t)res->seedUsed);
    else if (o->msMsgChoice == 2 && o->seed >= 1)
      log->print(log, JNL_CLEANUP,
                 u"The solution of the current run may not be reproducible even if the same "
                 u"seed (%d) is given to a later solve.",
                 0, res->seedUsed);
  }

  // Box (a distributed node's box is copied, so that the state owns what it frees).
  if (dist) {
    for (int32_t i = 0; i < p->n; ++i) {
      head->lower[i] = dist->lower[i];
      head->upper[i] = dist->upper[i];
    }
  } else {
    nlpMSBoxFromBounds(p->n, p->xl, p->xu, res->startX, o->boxHalfWidth, head->lower,
                       head->upper);
  }
  head->keyLimit = 1e20;
  return 0;
}

void nlpMSHeadFree(NlpMSStateHead* head) {
  if (!head->ctx) return;
  nlpMSFree(head->ctx, &head->lower);
  nlpMSFree(head->ctx, &head->upper);
  nlpMSFree(head->ctx, &head->bestX);
  nlpMSFree(head->ctx, &head->bestMult);
}

double nlpMSHeadElapsed(const NlpMSStateHead* head) { return nlpTimerElapsed(&head->timer); }

double nlpMSElapsed(const NlpMSSampleState* st) { return nlpMSHeadElapsed(&st->head); }

int32_t nlpMSInitSampleState(NlpInstance* inst, NlpMSSampleState* st) {
  NlpMSStateHead* head = &st->head;
  if (nlpMSHeadInit(inst, head) != 0) return 5;
  const int32_t m = head->m;
  st->weights = nullptr;
  st->weightState = 0;
  if (m > 0) {
    st->weights = nlpMSAlloc<double>(head->ctx, m);
    if (!st->weights) return 5;
    // Unit weights make the first keys the objective plus the plain sum of violations, until
    // multipliers of new minima change them.
    for (int32_t i = 0; i < m; ++i) st->weights[i] = 1.0;
    st->weightState = -1;
  }
  st->weightsRaised = 0;
  st->newMinCount = st->newMinCap = 0;
  st->newMinList = nullptr;
  head->evalSample = nlpMSEvalSample;
  st->startSample = nullptr;
  st->startUsed = 0;
  // One comparison function serves both sample trees and the tree of minima, so the ordering value
  // has to stay the first double of either record.
  st->startTree = nlpTreeCreate(head->pool, nlpMSKeyCompare);
  st->mergeTree = nlpTreeCreate(head->pool, nlpMSKeyCompare);
  st->minTree = nlpTreeCreate(head->pool, nlpMSKeyCompare);
  if (!st->startTree || !st->mergeTree || !st->minTree) return 5;
  st->samplesPerJob = nlpMSSamplesPerJob(head->problem);
  st->drawn = st->kept = 0;
  st->distFactor = nlpMSDistFactor(head->n, head->lower, head->upper);
  st->critDist = 0.0;
  st->minDistScale = 1.0;
  st->boundEpsScale = 1e-6;
  st->examineFraction = 0.2;
  st->roundProgress = 0;
  st->newSinceApply = st->dupRun = st->idleRounds = 0;
  return 0;
}

int32_t nlpMSSampleKey(NlpExcFrame* frame, int32_t m, const double* weights, NlpMSSample* s) {
  // Without rows there is no penalty, and without a frame the sum runs unprotected. For example,
  // obj 3 with weights (1, 2) and violations (0.5, 0) gives key 3.5.
  if (m <= 0 || !frame) {
    s->key = s->obj + (m > 0 ? nlpBlasDot(m, weights, 1, s->viol, 1) : 0.0);
    return 0;
  }
  double key = 0.0;
  const int32_t rc = nlpExcProtect(frame, nullptr, [&] {
    key = s->obj + nlpBlasDot(m, weights, 1, s->viol, 1);
  });
  if (rc == NLP_EXC_NO_PUSH) return 5;
  // A trapped floating-point exception is not an error: the sample gets the largest finite key and
  // sorts behind the usable ones. Only a frame that could not be pushed returns 5, and then the
  // old key stays.
  s->key = rc == NLP_EXC_TRAPPED ? DBL_MAX : key;
  return 0;
}

int32_t nlpMSEvalSample(NlpContext* ctx, NlpExcFrame* frame, void* state, void* sample) {
  NlpMSSampleState* st = static_cast<NlpMSSampleState*>(state);
  NlpMSSample* s = static_cast<NlpMSSample*>(sample);
  const NlpProblem* p = ctx->problem;
  int32_t rc = p->objFn(ctx->evalHandle, s->x, &s->obj, nullptr);
  if (rc != 0) return rc;
  const int32_t m = p->m;
  if (m == 0) {
    s->key = s->obj;
    s->infeas = 0.0;
    return 0;
  }
  // The viol array first receives the raw row values and is then overwritten in place with
  // violations, so it holds true violations only once the loop has finished.
  rc = p->conFn(ctx->evalHandle, s->x, s->viol, nullptr);
  if (rc != 0) return rc;
  double worst = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    const char type = p->conType ? p->conType[i] : 'R';
    s->viol[i] = nlpMSRowViolation(type, s->viol[i], p->cl[i], p->cu[i]);
    // The self-comparison is true only for NaN, which the ordinary test would pass over. Once
    // worst is NaN it stays so, because no later number compares greater than it.
    if (s->viol[i] > worst || s->viol[i] != s->viol[i]) worst = s->viol[i];
  }
  rc = nlpMSSampleKey(frame, m, st->weights, s);
  if (rc != 0) return rc;
  s->infeas = worst;
  return 0;
}

int32_t nlpMSAddStartPoint(NlpInstance* inst, NlpMSSampleState* st) {
  NlpResult* res = inst->result;
  if (!res->startX) return 0;
  NlpMSStateHead* head = &st->head;
  NlpMSSample* s = newSample(head->ctx, head->n, head->m);
  if (!s) return 5;
  for (int32_t j = 0; j < head->n; ++j) s->x[j] = res->startX[j];
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 1, nullptr);
  // An unusable start point does not stop the run: it is logged, the sample is freed, startSample
  // stays null and the result is still 0.
  if (head->evalSample(inst->contexts[0], &frame, st, s) != 0) {
    if (head->log)
      head->log->message(head->log, JNL_CLEANUP, (int64_t)NLP_MSG_MS_START_UNUSABLE);
    freeSample(head->ctx, s);
    return 0;
  }
  for (int32_t j = 0; j < head->n; ++j) head->bestX[j] = s->x[j];
  head->bestObj = s->obj;
  // The caller's point may lie outside the bounds, which the sample's own infeas does not show.
  // With an upper bound of 2, x = 3 and all rows satisfied, bestInfeas is 1 while s->infeas stays
  // 0.
  head->bestInfeas = std::fmax(s->infeas, boundViolation(head->problem, s->x));
  s->flags |= NLP_MS_SAMPLE_START;
  if (!nlpTreeInsert(st->startTree, s)) {
    freeSample(head->ctx, s);
    return 5;
  }
  // Set only after the insertion succeeded, since the failure path above has already freed the
  // sample. From here the state owns it, and nlpMSFreeSampleState releases it through this
  // pointer.
  st->startSample = s;
  return 0;
}

int32_t nlpMSDrawSample(NlpMSWorkerState* ws, NlpMSSample** slot) {
  // The worker holds a pointer to the common head, so this cast is valid only while head is the
  // first member of NlpMSSampleState.
  NlpMSSampleState* st = reinterpret_cast<NlpMSSampleState*>(ws->sampleState);
  NlpMSStateHead* head = &st->head;
  const int32_t n = head->n;
  if (!*slot) {
    *slot = newSample(head->ctx, n, head->m);
    if (!*slot) return 5;
  }
  NlpMSSample* s = *slot;
  // One Uniform variate per coordinate, in coordinate order.
  for (int32_t i = 0; i < n; ++i) {
    const double u = ws->stream.variates.uniform(&ws->stream);
    // Maps the variate linearly onto the worker's own box: limits 2 and 6 with u = 0.25 give 3.
    // The n variates are consumed even if the evaluation then fails, so the stream position
    // depends only on how many points were drawn.
    s->x[i] = ws->lower[i] + u * (ws->upper[i] - ws->lower[i]);
  }
  if (head->evalSample(ws->context, ws->excFrame, st, s) != 0) {
    // The sample stays in *slot for the next draw to reuse, so what a failed evaluation could
    // leave behind is reset. The caller sees 0 and can tell a failed draw by the slot that is
    // still filled.
    s->flags = 0;
    s->nbDist = s->nmDist = DBL_MAX;
    return 0;
  }
  nlpMSUpdateIncumbent(ws, s, s->x, s->obj, s->infeas);
  // The slot is cleared only after the insertion, so on a return of 5 the sample still belongs to
  // the slot and not to the tree.
  if (!nlpTreeInsert(ws->tree, s)) return 5;
  updateDistances(st, ws->tree, s);
  *slot = nullptr;
  return 0;
}

int32_t nlpMSMergeSample(NlpMSSampleState* st, NlpMSSample* sample, NlpTree* tree) {
  if (!nlpTreeInsert(tree, sample)) return 5;
  // Both distances of the sample are computed afresh for the target tree, so values from the tree
  // it came from do not carry over.
  updateDistances(st, tree, sample);
  return 0;
}

int32_t nlpMSRekey(NlpMSWorkerState* ws, int32_t apply) {
  NlpMSSampleState* st = reinterpret_cast<NlpMSSampleState*>(ws->sampleState);
  const int32_t n = st->head.n, m = st->head.m;
  NlpTree* tree = ws->tree;
  // 1. Distances to the new minima.
  for (int32_t k = 0; k < st->newMinCount; ++k) {
    const NlpMSMinimum* mn = static_cast<const NlpMSMinimum*>(st->newMinList[k]);
    NlpTreeNode* nd;
    // With rows the tree is ordered by penalised key, which says nothing certain about the
    // objective, so every sample is visited and tested below. Without rows the key is the
    // objective, and the walk can start just above the minimum.
    if (m > 0) {
      nd = nlpTreeFirst(tree);
    } else {
      const double probe = mn->obj;
      nd = nlpTreeFirstAbove(tree, &probe);
    }
    for (; nd; nd = nlpTreeNext(nd)) {
      NlpMSSample* s = static_cast<NlpMSSample*>(nd->item);
      if (s->flags & NLP_MS_SAMPLE_USED) continue;
      if (s->infeas > kFeasSample || s->obj > mn->obj) {
        const double d = nlpMSDist2(n, s->x, mn->x);
        if (d < s->nmDist) s->nmDist = d;
      }
    }
  }
  if (!apply || m <= 0 || tree->count == 0) return 0;

  // 2. New keys.
  const int32_t count = tree->count;
  for (NlpTreeNode* nd = nlpTreeFirst(tree); nd; nd = nlpTreeNext(nd)) {
    // Keys change in place, so from here until step 3 ends the tree's order does not match them
    // and it must not be searched. An early return of 5 leaves it in that condition.
    const int32_t rc = nlpMSSampleKey(ws->excFrame, m, st->weights,
                                      static_cast<NlpMSSample*>(nd->item));
    if (rc != 0) return rc;
  }
  // 3. Reposition every sample once.  nodes[i] holds sample i; the index rides in
  // nbDist, which step 4 recomputes from scratch anyway.
  NlpTreeNode** nodes = nlpMSAlloc<NlpTreeNode*>(st->head.ctx, count);
  NlpMSSample** items = nlpMSAlloc<NlpMSSample*>(st->head.ctx, count);
  if (!nodes || !items) {
    nlpMSFree(st->head.ctx, &nodes);
    nlpMSFree(st->head.ctx, &items);
    return 5;
  }
  int32_t i = 0;
  for (NlpTreeNode* nd = nlpTreeFirst(tree); nd && i < count; nd = nlpTreeNext(nd), ++i) {
    nodes[i] = nd;
    items[i] = static_cast<NlpMSSample*>(nd->item);
    // A double represents every int32_t exactly, so the index survives the round trip.
    items[i]->nbDist = i;
  }
  for (i = 0; i < count; ++i) {
    NlpTreeNode* nd = nodes[i];
    // The map must follow samples, not nodes. If repositioning sample 2 leaves sample 5 in the old
    // node, nodes[5] has to point there, or the loop would later move the wrong node when it
    // reaches 5.
    NlpTreeNode* moved = nlpTreeReposition(tree, nd);
    nodes[i] = moved;
    // A node with two children now carries its predecessor's sample.
    if (moved != nd) nodes[static_cast<int32_t>(static_cast<NlpMSSample*>(nd->item)->nbDist)] = nd;
  }
  nlpMSFree(st->head.ctx, &nodes);
  nlpMSFree(st->head.ctx, &items);
  // 4. Neighbour distances in the new order.
  for (NlpTreeNode* nd = nlpTreeFirst(tree); nd; nd = nlpTreeNext(nd)) {
    NlpMSSample* s = static_cast<NlpMSSample*>(nd->item);
    // Used samples are included because step 3 overwrote their nbDist with an index too. nmDist
    // needs no such pass: it depends on objective and infeasibility, which new weights do not
    // change.
    s->nbDist = neighbourDistance(tree, n, s);
  }
  return 0;
}

void nlpMSFreeSampleState(NlpMSSampleState* st) {
  NlpContext* ctx = st->head.ctx;
  if (!ctx) return;
  nlpMSHeadFree(&st->head);
  nlpMSFree(ctx, &st->weights);
  freeSample(ctx, st->startSample);
  // freeSample gets the pointer by value and cannot clear the state's copy, so it is nulled here.
  // Of the samples, only the start sample is freed explicitly in this function.
  st->startSample = nullptr;
  nlpTreeFreeNodes(st->startTree);
  nlpTreeFreeNodes(st->mergeTree);
  st->startTree = st->mergeTree = nullptr;
  nlpMSFreeMinTree(&st->head, &st->minTree);
  nlpMSFree(ctx, &st->newMinList);
}

void nlpMSFreeSamples(NlpContext* ctx, NlpTree* tree) {
  if (!tree) return;
  // The nodes stay in the tree with pointers to freed samples. Stepping on uses only the node, but
  // the tree must not be searched by key afterwards.
  for (NlpTreeNode* nd = nlpTreeFirst(tree); nd; nd = nlpTreeNext(nd))
    freeSample(ctx, static_cast<NlpMSSample*>(nd->item));
}
