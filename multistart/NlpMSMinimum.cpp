// NlpMSMinimum.cpp - local solves, distinct minima, penalty weights, best
// solution, summary and incumbent merge of the parallel multistart
// (NlpMSMinimum.h).
#include "multistart/NlpMSMinimum.h"

#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "multistart/NlpMSSampleState.h"
#include "multistart/NlpMSWorkerState.h"
#include "multistart/NlpTree.h"
#include "multistart/nlpMSAlloc.h"
#include "solve/nlpSolvePaths.h"

namespace {

// a and b agree within tol relative to the larger magnitude (absolute below 1).  The
// values are compared with their signs: a minimum and its mirror image (every coordinate
// and the objective negated, or a symmetric objective's minimum at -x) are distinct
// minima, each with its own basin.
bool closeRel(double a, double b, double tol) {
  return std::fabs(a - b) <= tol * std::fmax(std::fmax(std::fabs(a), std::fabs(b)), 1.0);
}

bool isLocalAlgorithm(int32_t a) {
  return a == NLP_ALG_IPM || a == NLP_ALG_ACTIVE_SET || a == NLP_ALG_IPDIRECT;
}

// Status rank of the best-solution rule: 10 over 11 over everything else.
int32_t statusRank(int32_t status) {
  return status == NLP_STATUS_OPTIMAL ? 2 : status == NLP_STATUS_COND_OPTIMAL ? 1 : 0;
}

// The feasibility rule: a feasible best is replaced only by a feasible result with a
// smaller objective, or an equal one with a better status; an infeasible best by a less
// infeasible result.
bool feasibilityWins(const NlpMSStateHead* h, int32_t status, double obj, double infeas,
                     double tol) {
  if (h->bestInfeas <= tol) {
    if (infeas > tol) return false;
    if (obj < h->bestObj) return true;
    return obj == h->bestObj && statusRank(status) > statusRank(h->bestStatus);
  }
  return infeas < h->bestInfeas;
}

}  // namespace

int32_t nlpMSIsDuplicate(int32_t n, double objA, const double* xA, double objB,
                         const double* xB, double tol) {
  if (!closeRel(objA, objB, tol)) return 0;
  for (int32_t j = 0; j < n; ++j)
    if (!closeRel(xA[j], xB[j], tol)) return 0;
  return 1;
}

NlpMSMinimum* nlpMSFindDuplicate(const NlpTree* minTree, int32_t n, double obj,
                                 const double* x, double tol) {
  const double probe = obj;
  for (NlpTreeNode* nd = nlpTreeLastAtMost(minTree, &probe); nd; nd = nlpTreePrev(nd)) {
    NlpMSMinimum* b = static_cast<NlpMSMinimum*>(nd->item);
    if (nlpMSIsDuplicate(n, obj, x, b->obj, b->x, tol)) return b;
  }
  for (NlpTreeNode* nd = nlpTreeFirstAbove(minTree, &probe); nd; nd = nlpTreeNext(nd)) {
    NlpMSMinimum* b = static_cast<NlpMSMinimum*>(nd->item);
    if (nlpMSIsDuplicate(n, obj, x, b->obj, b->x, tol)) return b;
  }
  return nullptr;
}

int32_t nlpMSBestWins(const NlpMSStateHead* h, int32_t status, double obj, double infeas,
                      double tol) {
  if (nlpIsMissing(h->bestObj)) return 1;
  // A feasible point below the objective limit (status Unbounded) shows that no local
  // optimum is the answer: it wins over any other best, and then only a lower one of the
  // same kind replaces it.
  const bool unbounded = status == NLP_STATUS_UNBOUNDED && infeas <= tol;
  const bool bestUnbounded = h->bestStatus == NLP_STATUS_UNBOUNDED && h->bestInfeas <= tol;
  if (unbounded || bestUnbounded)
    return unbounded && (!bestUnbounded || obj < h->bestObj) ? 1 : 0;
  if (h->bestPointSwitch) return feasibilityWins(h, status, obj, infeas, tol) ? 1 : 0;
  const int32_t best = h->bestStatus;
  if (status == NLP_STATUS_OPTIMAL) {
    if (best != NLP_STATUS_OPTIMAL) return 1;
    return obj < h->bestObj ? 1 : 0;
  }
  if (status == NLP_STATUS_COND_OPTIMAL) {
    if (best == NLP_STATUS_OPTIMAL) return 0;
    if (best == NLP_STATUS_COND_OPTIMAL) return obj < h->bestObj ? 1 : 0;
    return 1;
  }
  if (best == NLP_STATUS_OPTIMAL || best == NLP_STATUS_COND_OPTIMAL) return 0;
  return feasibilityWins(h, status, obj, infeas, tol) ? 1 : 0;
}

void nlpMSUpdateBest(NlpMSStateHead* h, const NlpResult* res, double objMin,
                     const double* start, double tol) {
  if (!res->valid) return;
  if (!nlpMSBestWins(h, res->soln_status, objMin, res->infeas, tol)) return;
  for (int32_t j = 0; j < h->n; ++j) h->bestX[j] = res->x[j];
  if (h->m > 0 && h->bestMult && res->conMult)
    for (int32_t i = 0; i < h->m; ++i) h->bestMult[i] = res->conMult[i];
  h->bestStart = start;
  h->bestStatus = res->soln_status;
  h->bestObj = objMin;
  h->bestInfeas = res->infeas;
  h->bestOptErr = res->optError;
}

void nlpMSFreeMinimum(NlpMSStateHead* head, NlpMSMinimum** rec) {
  if (!*rec) return;
  nlpMSFree(head->ctx, &(*rec)->x);
  nlpMSFree(head->ctx, &(*rec)->mult);
  nlpMSFree(head->ctx, rec);
}

void nlpMSFreeMinTree(NlpMSStateHead* head, NlpTree** tree) {
  if (!*tree) return;
  for (NlpTreeNode* nd = nlpTreeFirst(*tree); nd; nd = nlpTreeNext(nd)) {
    NlpMSMinimum* mn = static_cast<NlpMSMinimum*>(nd->item);
    nlpMSFreeMinimum(head, &mn);
  }
  nlpTreeFreeNodes(*tree);
  *tree = nullptr;
}

int32_t nlpMSLocalSolveAt(NlpMSWorkerState* ws, double* x, uint8_t* flags, int32_t withMult,
                          NlpMSMinimum** out) {
  NlpMSStateHead* head = ws->sampleState;
  NlpContext* ctx = ws->context;
  NlpOptions* opt = ctx->options;
  NlpResult* res = ctx->result;
  *out = nullptr;
  // 1. The local time limit never passes the run's.
  if (head->localOptions.msTimeLimit < DBL_MAX && opt != &head->localOptions) {
    const double left = std::fmax(head->localOptions.msTimeLimit - nlpMSHeadElapsed(head), 0.0);
    opt->timeLimit = std::fmin(left, head->localOptions.timeLimit);
  }
  // 2. The solve (algorithms 5, 6 and 7 only).
  res->soln_status = 0;
  res->valid = 0;
  if (isLocalAlgorithm(opt->algorithm) && ws->solverReady) {
    ws->solveRc = ctx->routes->localSolverRun(ctx, x);
  } else {
    ws->solveRc = NLP_RC_INTERNAL;
  }
  // 3. Used, whatever the outcome.
  *flags |= NLP_MS_SAMPLE_USED;
  // 4. No record.
  const int32_t st = res->soln_status;
  if (ws->solveRc != 0 || (st != NLP_STATUS_OPTIMAL && st != NLP_STATUS_COND_OPTIMAL &&
                           st != NLP_STATUS_LOCAL_INFEAS)) {
    ws->solveState = 0;
    return 0;
  }
  // 5. A record of the solution.
  ws->solveState = 1;
  const int32_t n = head->n, m = head->m;
  NlpMSMinimum* rec = nlpMSAlloc<NlpMSMinimum>(ctx, 1);
  if (!rec) return 5;
  rec->x = nlpMSAlloc<double>(ctx, n);
  rec->mult = (withMult && m > 0) ? nlpMSAlloc<double>(ctx, m) : nullptr;
  if ((n > 0 && !rec->x) || (withMult && m > 0 && !rec->mult)) {
    nlpMSFreeMinimum(head, &rec);
    return 5;
  }
  rec->obj = head->sign * res->objective;
  rec->infeas = res->infeas;
  for (int32_t j = 0; j < n; ++j) rec->x[j] = res->x[j];
  if (rec->mult)
    for (int32_t i = 0; i < m; ++i) rec->mult[i] = res->conMult ? res->conMult[i] : 0.0;
  rec->status = st;
  rec->optErr = res->optError;
  if (opt->msStartOut) {
    // The start point goes with the result instead (a result without the vector keeps
    // none).
    if (res->boundMult)
      for (int32_t j = 0; j < n; ++j) res->boundMult[j] = x[j];
  } else {
    rec->startPoint = x;
  }
  *out = rec;
  return 0;
}

int32_t nlpMSLocalSolve(NlpMSWorkerState* ws, void* sample, void** out) {
  NlpMSSample* s = static_cast<NlpMSSample*>(sample);
  NlpMSMinimum* rec = nullptr;
  const int32_t rc = nlpMSLocalSolveAt(ws, s->x, &s->flags, 1, &rec);
  *out = rec;
  return rc;
}

void nlpMSUpdateWeights(NlpMSSampleState* st, const double* mult) {
  const int32_t m = st->head.m;
  if (m <= 0 || !st->weights || !mult) return;
  const bool raised = (st->weightsRaised & 1) != 0;  // read once, before the rows
  for (int32_t i = 0; i < m; ++i) {
    const double c = std::fabs(mult[i]);
    if (!(c < st->head.keyLimit)) continue;
    if (!raised || c > st->weights[i]) {
      st->weights[i] = c;
      st->weightsRaised |= 1;
    }
  }
}

int32_t nlpMSRecordMinimum(NlpMSWorkerState* ws, void* sample, void* record) {
  NlpMSSampleState* st = reinterpret_cast<NlpMSSampleState*>(ws->sampleState);
  NlpMSStateHead* head = &st->head;
  NlpMSSample* s = static_cast<NlpMSSample*>(sample);
  NlpMSMinimum* rec = static_cast<NlpMSMinimum*>(record);
  const NlpOptions* opt = ws->context->options;
  const NlpResult* res = ws->context->result;
  // 1. Duplicate or new.
  if (ws->solveState != 0 && rec) {
    if (nlpMSFindDuplicate(st->minTree, head->n, rec->obj, rec->x, opt->msDupTol)) {
      ws->solveState = 1;
      nlpMSFreeMinimum(head, &rec);
    } else {
      ws->solveState = 2;
    }
  } else {
    ws->solveState = 0;
  }
  // 2. Counters of the log.
  head->solvesDone += 1;
  head->logMark = 0;
  // 3. By outcome.
  int32_t rc = 0;
  if (ws->solveState == 1) {
    st->dupRun += 1;
  } else {
    st->roundProgress |= 1;
    st->dupRun = 0;
    if (ws->solveState == 2) {
      st->newSinceApply += 1;
      nlpMSUpdateWeights(st, rec->mult);
      if (!nlpTreeInsert(st->minTree, rec)) {
        nlpMSFreeMinimum(head, &rec);
        rc = 5;
      } else {
        if (st->newMinCount >= st->newMinCap) {
          const int64_t cap = static_cast<int64_t>(st->newMinCap) + 200;
          void** grown = nlpMSAlloc<void*>(head->ctx, cap);
          if (!grown) return 5;
          for (int32_t k = 0; k < st->newMinCount; ++k) grown[k] = st->newMinList[k];
          nlpMSFree(head->ctx, &st->newMinList);
          st->newMinList = grown;
          st->newMinCap = static_cast<int32_t>(cap);
        }
        st->newMinList[st->newMinCount++] = rec;
      }
    }
  }
  // 4. Best solution.
  if (res->valid) nlpMSUpdateBest(head, res, head->sign * res->objective, s->x, opt->feasTol);
  // 5. The caller's start point is marked in the log.
  if (s->flags & NLP_MS_SAMPLE_START) head->logMark += 2;
  return rc;
}

int32_t nlpMSSummarizeHead(NlpMSStateHead* h, const NlpTree* minTree, const NlpOptions* opt,
                           NlpResult* res, int32_t samples, int32_t discarded) {
  res->msSolves = h->solvesDone;
  res->msSamples = samples;
  res->msDiscarded = discarded;
  int32_t minima = 0;
  for (NlpTreeNode* nd = nlpTreeFirst(minTree); nd; nd = nlpTreeNext(nd))
    if (static_cast<const NlpMSMinimum*>(nd->item)->status != NLP_STATUS_LOCAL_INFEAS) ++minima;
  res->msMinima = minima;
  if (nlpIsMissing(h->bestObj)) {
    res->valid = 0;
    return h->bestPointSwitch ? 1 : 0;
  }
  res->valid = 1;
  if (h->bestObj <= -opt->objLimit) {
    res->soln_status = NLP_STATUS_UNBOUNDED;
  } else if (h->bestStatus == NLP_STATUS_OPTIMAL || h->bestStatus == NLP_STATUS_COND_OPTIMAL) {
    res->soln_status = h->bestStatus;
  } else if (h->bestStatus == NLP_STATUS_LOCAL_INFEAS && h->bestInfeas > opt->feasTol) {
    // The least infeasible point of the run is a local solve's infeasibility verdict.
    res->soln_status = NLP_STATUS_LOCAL_INFEAS;
  } else if (h->bestPointSwitch && h->bestInfeas <= opt->feasTol) {
    res->soln_status = NLP_STATUS_BEST_FEASIBLE;
  } else {
    res->soln_status = NLP_STATUS_FAILURE;
  }
  res->objective = h->sign * h->bestObj;
  res->optError = h->bestOptErr;
  res->infeas = h->bestInfeas;
  for (int32_t j = 0; j < h->n; ++j) res->x[j] = h->bestX[j];
  if (h->m > 0 && res->conMult && h->bestMult)
    for (int32_t i = 0; i < h->m; ++i) res->conMult[i] = h->bestMult[i];
  // The host may hand over no boundMult vector: then the start point is not returned.
  if (opt->msStartOut == 0 && h->bestStart && res->boundMult)
    for (int32_t j = 0; j < h->n; ++j) res->boundMult[j] = h->bestStart[j];
  return h->bestPointSwitch ? 1 : 0;
}

int32_t nlpMSSummarize(NlpMSSampleState* st, const NlpOptions* opt, NlpResult* res) {
  return nlpMSSummarizeHead(&st->head, st->minTree, opt, res, st->drawn, st->drawn - st->kept);
}

void nlpMSMergeIncumbent(NlpMSWorkerState* ws, const NlpOptions* opt, NlpResult* res) {
  if (!ws->incumbent || !ws->incX) return;
  const NlpMSStateHead* h = ws->sampleState;
  const double tol = opt->feasTol;
  const double incObj = ws->incObj, incInf = ws->incInfeas;
  const int32_t s = incObj <= -opt->objLimit ? NLP_STATUS_UNBOUNDED : NLP_STATUS_BEST_FEASIBLE;
  const bool incFeasible = incInf <= tol;
  int32_t status = 0;
  if (res->valid && res->infeas <= tol) {
    if (incFeasible && incObj < h->sign * res->objective) status = s;
  } else if (res->valid) {
    if (incFeasible) status = s;
    else if (incInf < res->infeas) status = NLP_STATUS_FAILURE;
  } else {
    status = incFeasible ? s : NLP_STATUS_FAILURE;
  }
  if (status == 0) return;
  res->soln_status = status;
  res->objective = h->sign * incObj;
  res->infeas = incInf;
  res->optError = nlpMissingValue();
  for (int32_t j = 0; j < h->n; ++j) res->x[j] = ws->incX[j];
  if (h->m > 0 && res->conMult) res->conMult[0] = nlpMissingValue();
  res->valid = 1;
}
