// nlpLBFGSOptimize.cpp - algorithm code 1: the limited-memory BFGS driver.
//
// Solves unconstrained problems only: a problem with constraints or a finite bound is
// refused before any evaluation (a point outside the host's bounds is never a solution).
// Reads the problem's n, bounds and maximize flag, fills the
// parameter block from the options, builds the engine record with its vector-operation
// table, runs nlpLBFGSRun on the calling thread or, with two or more threads, with the
// vector operations on the sibling zvhelix, and turns the engine code into the result's
// status, objective, measure, counts and messages.  Also the two callbacks through which
// the engine reaches the host: the objective thunk and the iteration report.
#include <cmath>

#include "core/nlpCore.h"
#include "nlp_messages.h"
#include "quasinewton/NlpLBFGSEngine.h"
#include "solve/nlpSolvePaths.h"

namespace {

struct Outcome {
  int64_t message;
  int32_t severity;
  bool withValue;
  int32_t status;
  int32_t rc;
};

Outcome outcomeOf(int32_t code) {
  switch (code) {
    case NLP_STATUS_OPTIMAL:
      return {NLP_MSG_OPTIMAL, JNL_NOTE, true, NLP_STATUS_OPTIMAL, NLP_RC_OK};
    case NLP_STATUS_COND_OPTIMAL:
      return {NLP_MSG_COND_OPTIMAL, JNL_NOTE, true, NLP_STATUS_COND_OPTIMAL, NLP_RC_OK};
    case NLP_STATUS_UNBOUNDED:
      return {NLP_MSG_UNBOUNDED, JNL_NOTE, true, NLP_STATUS_UNBOUNDED, NLP_RC_OK};
    case NLP_STATUS_TIME_LIMIT:
      return {NLP_MSG_TIME_LIMIT, JNL_NOTE, true, NLP_STATUS_TIME_LIMIT, NLP_RC_OK};
    case NLP_STATUS_ITER_LIMIT:
      return {NLP_MSG_ITER_LIMIT, JNL_NOTE, true, NLP_STATUS_ITER_LIMIT, NLP_RC_OK};
    case NLP_LBFGS_EVAL_START:
      return {NLP_MSG_EVAL_START, JNL_ERROR, false, NLP_STATUS_FAILURE, NLP_RC_OK};
    case NLP_LBFGS_NO_MEMORY:
      return {NLP_MSG_NO_MEMORY, JNL_ERROR, false, NLP_STATUS_FAILURE, NLP_RC_NO_MEMORY};
    case NLP_LBFGS_INTERRUPTED:
      return {NLP_MSG_INTERRUPTED, JNL_NOTE, true, NLP_STATUS_ABORTED, NLP_RC_OK};
    default:
      return {NLP_MSG_FAILED, JNL_NOTE, false, NLP_STATUS_FAILURE, NLP_RC_OK};
  }
}

// True when the problem has a constraint or a finite bound (magnitude below NLP_INFINITY).
bool constrained(const NlpProblem* prb) {
  if (prb->m > 0) return true;
  for (int32_t i = 0; i < prb->n; ++i) {
    if (prb->xl && prb->xl[i] > -NLP_INFINITY) return true;
    if (prb->xu && prb->xu[i] < NLP_INFINITY) return true;
  }
  return false;
}

int32_t interrupted(NlpContext* ctx) { return ctx->stopTest ? ctx->stopTest(ctx) : 0; }

}  // namespace

int32_t nlpLBFGSEvalThunk(NlpContext* ctx, NlpLBFGSVector* x, double* f, NlpLBFGSVector* g) {
  NlpProblem* prb = ctx->problem;
  // A point that is not finite (a NaN start) cannot be evaluated.
  for (int32_t i = 0; i < prb->n; ++i)
    if (!std::isfinite(x->data[i])) return 1;
  const int32_t rc = prb->objFn(ctx->evalHandle, x->data, f, g->data);
  if (rc != 0) return rc;
  // A value that is not finite is a failed evaluation, never a point to move to.
  if (!std::isfinite(*f)) return 1;
  for (int32_t i = 0; i < prb->n; ++i)
    if (!std::isfinite(g->data[i])) return 1;
  return 0;
}

int32_t nlpLBFGSProgress(NlpContext* ctx, int32_t iteration, double objective, double measure,
                         int32_t evaluations, double) {
  if (ctx->iterReport)
    return ctx->iterReport(ctx->evalHandle, iteration, objective, measure, 0.0, nullptr, nullptr,
                           nullptr);
  JnlLogHandler* log = ctx->log;
  if (!log) return 0;
  if (iteration == 0) {
    log->message(log, JNL_TABLE_HEAD, NLP_MSG_QN_LOG_HEAD1);
    log->message(log, JNL_TABLE_HEAD, NLP_MSG_QN_LOG_HEAD2);
  }
  log->message(log, JNL_TABLE_ROW, NLP_MSG_QN_LOG_ROW, iteration, objective, measure, evaluations);
  return 0;
}

int32_t nlpLBFGSOptimizeThreaded(NlpLBFGSEngine* e) {
  NlpHostServices* svc = nlpHostServices;
  NlpHostExtension* ext =
      (svc && svc->loadExtension) ? svc->loadExtension(svc, u"zvhelix", 7, 0) : nullptr;
  if (!ext) return -1;
  int32_t code = 0;
  NlpHostStatus status = 0;
  auto create = reinterpret_cast<NlpHelixCreateFn>(nlpHostExtOp(ext, NLP_HELIX_CREATE));
  NlpHelixInstance* inst = create ? create(ext, NLP_HELIX_CODE, 0, &status) : nullptr;
  if (!inst && status == 0) status = NLP_HOST_NAME_NOT_FOUND;
  if (status != 0) {
    code = static_cast<int32_t>(status);
  } else {
    inst->setParam(inst, NLP_HELIX_THREADS, static_cast<int64_t>(e->params->threads));
    const NlpHostStatus started = inst->start(inst);
    if (started != 0) {
      code = static_cast<int32_t>(started);
    } else {
      e->provider = inst;
      code = nlpLBFGSRun(e);
      e->provider = nullptr;
      inst->stop(inst);
    }
  }
  if (inst) inst->release(&inst);
  ext->release(ext);
  return code;
}

int32_t nlpLBFGSOptimize(NlpContext* ctx) {
  NlpOptions* o = ctx->options;
  NlpResult* res = ctx->result;
  NlpProblem* prb = ctx->problem;
  if (o->algorithm != NLP_ALG_LBFGS) return NLP_RC_INTERNAL;
  const int32_t n = prb->n;
  NlpSolveTimer timer;
  nlpTimerStart(ctx, o, res, &timer);
  if (constrained(prb)) {
    if (ctx->log)
      ctx->log->print(ctx->log, JNL_ERROR,
                      u"The limited-memory BFGS algorithm solves unconstrained problems only; "
                      u"this problem has bounds or constraints.",
                      0);
    res->soln_status = NLP_STATUS_FAILURE;
    nlpTimeLimitCheck(&timer);
    return NLP_RC_INTERNAL;  // as for an algorithm code that is not supported
  }

  int32_t err = 0;
  double* ownX = nullptr;
  if (!res->x) {
    ownX = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(double)), &err));
  }
  double* g =
      err ? nullptr : static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(double)), &err));
  if (err) {
    nlpFree(ctx, &ownX);
    res->soln_status = NLP_STATUS_FAILURE;
    nlpTimeLimitCheck(&timer);
    return NLP_RC_NO_MEMORY;
  }
  if (ownX) res->x = ownX;  // the result keeps it
  if (res->startX)
    for (int32_t i = 0; i < n; ++i) res->x[i] = res->startX[i];

  NlpLBFGSProblem link = {};
  link.context = ctx;
  link.n = n;
  link.evaluate = nlpLBFGSEvalThunk;
  link.interrupted = interrupted;
  link.progress = nlpLBFGSProgress;
  link.x = res->x;
  link.g = g;
  link.sign = prb->maximize ? -1 : 1;
  NlpLBFGSParams params;
  nlpLBFGSDefaultParams(&params);
  nlpLBFGSParamsFromOptions(&params, o);

  // The engine prints through the context's journal, else the host's default journal.  The
  // default journal is not stored in the context: release destroys a context's journal.
  NlpLBFGSEngine engine = {};
  engine.pool = ctx->pool;
  engine.journal = ctx->journal;
  if (!engine.journal && nlpHostServices) engine.journal = nlpHostServices->defaultJournal;
  engine.link = &link;
  engine.params = &params;
  nlpLBFGSVecOpsInit(&engine);

  const int32_t code =
      params.threads < 2 ? nlpLBFGSRun(&engine) : nlpLBFGSOptimizeThreaded(&engine);

  const Outcome out = outcomeOf(code);
  JnlLogHandler* log = ctx->log;
  const double objective = link.sign * link.f;
  if (params.printLevel > 0 && log) {
    log->message(log, out.severity, out.message);
    if (out.withValue) log->message(log, JNL_NOTE, NLP_MSG_OBJECTIVE, objective);
  }
  res->soln_status = out.status;
  res->optError = engine.lastMeasure;
  res->iterations = engine.iterations;
  res->evalCounts[0] = engine.evaluations;
  res->evalCounts[1] = engine.evaluations;
  // The objective of the returned point in the problem's own sense, when a point was
  // accepted (never a value the callback left while asking to stop).
  if (link.accepted) {
    res->objective = objective;
    res->objValue = objective;
  }
  nlpTimeLimitCheck(&timer);
  nlpFree(ctx, &g);
  return out.rc;
}
