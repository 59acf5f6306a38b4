// NlpFeasSeek.cpp - set-up and finish of the feasibility seek (NlpFeasSeek.h).
//
// The set-up moves the instance's solver pool and contexts into its saved fields only once
// the feasibility pool and its context exist; the finish puts back exactly what was set
// aside.  Everything of the reformulation lives in the feasibility pool, which the finish
// (or, when the finish never runs, the instance's release) destroys.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "nlp_messages.h"
#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/NlpInstance.h"
#include "core/nlpCodes.h"
#include "core/nlpResultOps.h"
#include "shell/NlpFeasSeek.h"
#include "solve/nlpSolvePaths.h"

namespace {

template <class T>
T* take(NlpContext* ctx, int64_t count, int32_t* err) {
  return static_cast<T*>(nlpAlloc(ctx, nlpAllocSize(count, sizeof(T)), err));
}

void note(JnlLogHandler* log, int32_t severity, uint32_t id) {
  if (log) log->message(log, severity, int64_t(id));
}

NlpFeasSeek* recordOf(NlpContext* ctx) {
  return reinterpret_cast<NlpFeasSeek*>(ctx->evalHandle);
}

// The host context's reports, called with the host's handle (x holds the enlarged point;
// its first n entries are the host's variables).
extern "C" int32_t feasIterReport(NlpEvalHandle* h, int32_t iteration, double objective,
                                  double optMeasure, double infeas, const double* x, void* z1,
                                  void* z2) {
  NlpFeasSeek* fs = reinterpret_cast<NlpFeasSeek*>(h);
  return fs->origIterReport(fs->origHandle, iteration, objective, optMeasure, infeas, x, z1, z2);
}
extern "C" int32_t feasNewPoint(NlpEvalHandle* h, const double* x) {
  NlpFeasSeek* fs = reinterpret_cast<NlpFeasSeek*>(h);
  return fs->origNewPoint(fs->origHandle, x);
}

// Formulations 2, 4: the side rows of the constraints with a finite lower and upper side.
int32_t sideRows(NlpContext* ctx, const NlpProblem* P, NlpFeasSeek* fs) {
  const int32_t m = P->m;
  const double thr = fs->infinity;
  int32_t err = 0;
  fs->sideMult = take<double>(ctx, m, &err);
  fs->lowerRows = take<int32_t>(ctx, m, &err);
  fs->upperRows = take<int32_t>(ctx, m, &err);
  fs->sidePairs = take<int32_t>(ctx, 2 * int64_t(m), &err);
  if (err) return NLP_RC_NO_MEMORY;
  for (int32_t i = 0; i < m; ++i) {  // rows of constraints 0..i-1 are numbered
    fs->sidePairs[2 * i] = fs->sidePairs[2 * i + 1] = -1;
    if (P->cl[i] > -thr) {
      fs->sidePairs[2 * i] = fs->nLowerRows;
      fs->lowerRows[fs->nLowerRows++] = i;
    }
    if (P->cu[i] < thr) {
      fs->sidePairs[2 * i + 1] = fs->nUpperRows;
      fs->upperRows[fs->nUpperRows++] = i;
    }
  }
  NlpHostPool* pool = ctx->pool;
  if (pool->resize && fs->nLowerRows > 0 && fs->nLowerRows < m) {
    void* b = pool->resize(pool, fs->lowerRows, sizeof(int32_t) * uint64_t(fs->nLowerRows), 0);
    if (b) fs->lowerRows = static_cast<int32_t*>(b);
  }
  if (pool->resize && fs->nUpperRows > 0 && fs->nUpperRows < m) {
    void* b = pool->resize(pool, fs->upperRows, sizeof(int32_t) * uint64_t(fs->nUpperRows), 0);
    if (b) fs->upperRows = static_cast<int32_t*>(b);
  }
  return 0;
}

// The enlarged start point: x0, then the elastic values that put every row on its target
// (Formulations 1, 3) or inside its side (2, 4).  c holds c(x0).
//
// A target far beyond the row's own scale (a huge finite bound, or the middle of a huge
// range) is not reached: the move toward it stops at the row's violation plus
// max(1, |c_i(x0)|), which still ends inside the row's bounds (the target lies inside them
// and the violation is the distance to the nearer one).  Elastic values of the size of such
// bounds would make the penalty term, not the problem, decide every step.
void elasticStart(const NlpFeasSeek* fs, const double* c, double* start) {
  const NlpProblem* P = fs->origProblem;
  const int32_t n = P->n, m = P->m;
  const double thr = fs->infinity;
  double* v = start + n;
  if (fs->formulation == 1 || fs->formulation == 3) {
    for (int32_t i = 0; i < m; ++i) {
      const bool hasLo = P->cl[i] > -thr, hasUp = P->cu[i] < thr;
      double t = c[i];  // a free row is on target where it is
      if (hasLo && hasUp) t = 0.5 * (P->cl[i] + P->cu[i]);
      else if (hasLo) t = P->cl[i];
      else if (hasUp) t = P->cu[i];
      double violation = 0.0;
      if (hasLo) violation = std::fmax(violation, P->cl[i] - c[i]);
      if (hasUp) violation = std::fmax(violation, c[i] - P->cu[i]);
      const double reach = violation + std::fmax(1.0, std::fabs(c[i]));
      const double r = std::fmax(-reach, std::fmin(c[i] - t, reach));
      v[i] = std::fmax(-r, 0.0);
      v[m + i] = std::fmax(r, 0.0);
    }
    return;
  }
  for (int32_t k = 0; k < fs->nLowerRows; ++k) {
    const int32_t i = fs->lowerRows[k];
    v[k] = std::fmax(P->cl[i] - c[i], 0.0);
  }
  for (int32_t k = 0; k < fs->nUpperRows; ++k) {
    const int32_t i = fs->upperRows[k];
    v[fs->nLowerRows + k] = std::fmax(c[i] - P->cu[i], 0.0);
  }
}

// Steps after the context is installed: the record, the enlarged problem and result, the
// start point.  0, 5 or 3.
int32_t buildOnContext(NlpInstance* inst, NlpContext* host, NlpContext* ctx) {
  const NlpProblem* P = inst->problem;
  const NlpOptions* o = inst->options;
  const int32_t n = P->n, m = P->m;
  int32_t err = 0;
  NlpFeasSeek* fs = take<NlpFeasSeek>(ctx, 1, &err);
  if (!fs) return NLP_RC_NO_MEMORY;
  fs->origHandle = host->evalHandle;
  fs->origProblem = inst->problem;
  fs->formulation = o->Formulation;
  fs->objScale = o->ObjScale;
  fs->penltparm = o->Penltparm;
  fs->infinity = o->infinity;
  ctx->evalHandle = reinterpret_cast<NlpEvalHandle*>(fs);
  if (host->iterReport) {
    fs->origIterReport = host->iterReport;
    ctx->iterReport = feasIterReport;
  }
  if (host->newPoint) {
    fs->origNewPoint = host->newPoint;
    ctx->newPoint = feasNewPoint;
  }
  fs->conWeights = take<double>(ctx, m, &err);
  fs->work = take<double>(ctx, m > n ? m : n, &err);
  fs->jacWork = take<double>(ctx, P->jacNnz, &err);
  if (err) return NLP_RC_NO_MEMORY;
  for (int32_t i = 0; i < m; ++i) fs->conWeights[i] = 1.0;

  const bool sided = fs->formulation == 2 || fs->formulation == 4;
  const bool distance = fs->formulation == 3 || fs->formulation == 4;
  if (sided && sideRows(ctx, P, fs) != 0) return NLP_RC_NO_MEMORY;
  if (distance) {
    fs->startPoint = inst->result->startX;
    fs->varWeights = take<double>(ctx, n, &err);
    fs->diffWork = take<double>(ctx, n, &err);
    if (nlpHessIsExact(o->HESSTYPE)) fs->diagPos = take<int32_t>(ctx, n, &err);
    if (err) return NLP_RC_NO_MEMORY;
    for (int32_t j = 0; j < n; ++j) {
      const double x0 = fs->startPoint[j];
      fs->varWeights[j] = std::fabs(x0) > 1.0 ? 1.0 / (x0 * x0) : 1.0;
    }
  }
  if (fs->formulation != 1) {
    fs->protect = 1;
    nlpExcFrameInit(&fs->frame, 1, ctx->log);
  }

  fs->enlarged = take<NlpProblem>(ctx, 1, &err);
  if (!fs->enlarged) return NLP_RC_NO_MEMORY;
  ctx->problem = fs->enlarged;
  const int32_t built = nlpFeasSeekBuildProblem(ctx, P, fs);
  if (built != 0) return built;
  NlpResult* res = nullptr;
  if (nlpResultCreate(ctx->pool, fs->enlarged, &res, NLP_RESULT_START) != 0)
    return NLP_RC_NO_MEMORY;
  ctx->result = res;
  // Nothing written yet: the host's missing value, as the host hands its own result over.
  const double missing = nlpMissingValue();
  const int32_t N = fs->enlarged->n, M = fs->enlarged->m;
  for (int32_t j = 0; j < N; ++j) res->x[j] = missing;
  for (int32_t i = 0; i < M; ++i) res->conMult[i] = missing;
  res->objective = res->objValue = res->optError = res->infeas = missing;

  // The start point and the elastic values that make it feasible.
  if (n > 0) std::memcpy(res->startX, inst->result->startX, sizeof(double) * size_t(n));
  if (P->conFn(fs->origHandle, res->startX, fs->work, nullptr) != 0) {
    for (int32_t j = n; j < N; ++j) res->startX[j] = 0.0;
    return NLP_RC_EVAL_FAILED2;
  }
  elasticStart(fs, fs->work, res->startX);
  return 0;
}

// The instance's solver pool and contexts: which set is in use and which is set aside.
struct PoolSet {
  NlpHostPool* pool;
  NlpContext** contexts;
  int32_t count;
};
PoolSet inUse(const NlpInstance* inst) {
  return {inst->solverPool, inst->contexts, inst->numContexts};
}
void putInUse(NlpInstance* inst, PoolSet s) {
  inst->solverPool = s.pool;
  inst->contexts = s.contexts;
  inst->numContexts = s.count;
}
void setAside(NlpInstance* inst, PoolSet s) {
  inst->savedPool = s.pool;
  inst->savedContexts = s.contexts;
  inst->savedNumContexts = s.count;
}

// Puts the instance's own pool and contexts back and destroys the feasibility pool.
void restore(NlpInstance* inst) {
  NlpHostPool* feasPool = inst->solverPool;
  putInUse(inst, {inst->savedPool, inst->savedContexts, inst->savedNumContexts});
  setAside(inst, {nullptr, nullptr, 0});
  if (feasPool) feasPool->destroy(feasPool);
}

}  // namespace

int32_t nlpFeasSeekSetup(NlpInstance* inst) {
  const NlpProblem* P = inst->problem;
  JnlLogHandler* log = inst->log;
  if (P->m == 0) {
    note(log, JNL_CLEANUP, NLP_MSG_FS_NO_CONSTRAINTS);
    return 0;
  }
  note(log, JNL_NOTE, NLP_MSG_FS_REFORMULATED);

  // The pool and its one context; without them the instance stays as it is.
  NlpHostServices* svc = nlpHostServices;
  if (!svc || !svc->createPool || !inst->contexts || inst->numContexts < 1 || !inst->contexts[0])
    return NLP_RC_NO_MEMORY;
  NlpHostAttr3 attr = {};
  NlpHostPool* pool = svc->createPool(svc, &attr, nullptr, "FeasbSeek solver pool");
  if (!pool) return NLP_RC_NO_MEMORY;
  auto** contexts =
      static_cast<NlpContext**>(pool->allocate(pool, sizeof(NlpContext*), NLP_POOL_ZERO));
  auto* ctx = contexts ? static_cast<NlpContext*>(
                             pool->allocate(pool, sizeof(NlpContext), NLP_POOL_ZERO))
                       : nullptr;
  if (!ctx) {
    pool->destroy(pool);
    return NLP_RC_NO_MEMORY;
  }
  contexts[0] = ctx;

  NlpContext* host = inst->contexts[0];
  setAside(inst, inUse(inst));
  putInUse(inst, {pool, contexts, 1});
  ctx->pool = pool;
  ctx->log = host->log;
  ctx->journal = host->journal;
  ctx->options = host->options ? host->options : inst->options;
  ctx->tuneExt = host->tuneExt;
  ctx->stopTest = host->stopTest;
  ctx->routes = host->routes;
  ctx->interruptFn = host->interruptFn;
  ctx->interruptArg = host->interruptArg;

  const int32_t code = buildOnContext(inst, host, ctx);
  note(log, JNL_NOTE, NLP_MSG_FS_SET_UP);
  return code;
}

int32_t nlpFeasSeekFinish(NlpInstance* inst, int32_t code) {
  const NlpProblem* P = inst->problem;
  const NlpOptions* o = inst->options;
  NlpResult* res = inst->result;
  const int32_t n = P->n, m = P->m;
  if (m == 0) return code;  // nothing was set up
  note(inst->log, JNL_NOTE, NLP_MSG_FS_MAPPED_BACK);

  const bool installed = inst->savedContexts != nullptr;
  NlpContext* feas = installed ? inst->contexts[0] : nullptr;
  NlpContext* host = installed ? inst->savedContexts[0] : inst->contexts[0];
  JnlLogHandler* log = host ? host->log : nullptr;
  NlpFeasSeek* fs = feas ? recordOf(feas) : nullptr;
  const NlpResult* er = (fs && feas->result) ? feas->result : nullptr;

  if (er) {
    res->iterations = er->iterations;
    res->valid = er->valid;
  } else {
    res->valid = 0;
  }
  const double missing = nlpMissingValue();
  do {
    if (!er || !er->valid) {
      note(log, JNL_CLEANUP, NLP_MSG_FS_NO_SOLUTION);
      res->soln_status = NLP_STATUS_FAILURE;
      break;
    }
    // The host's variables and the multipliers of its constraints.
    std::memcpy(res->x, er->x, sizeof(double) * size_t(n));
    if (res->conMult) {
      if (fs->formulation == 1 || fs->formulation == 3) {
        std::memcpy(res->conMult, er->conMult, sizeof(double) * size_t(m));
      } else {
        for (int32_t i = 0; i < m; ++i) res->conMult[i] = 0.0;
        for (int32_t k = 0; k < fs->nLowerRows; ++k) res->conMult[fs->lowerRows[k]] += er->conMult[k];
        for (int32_t k = 0; k < fs->nUpperRows; ++k)
          res->conMult[fs->upperRows[k]] += er->conMult[fs->nLowerRows + k];
      }
    }
    double f = 0.0;
    if (P->objFn(fs->origHandle, res->x, &f, nullptr) != 0) {
      note(log, JNL_CLEANUP, NLP_MSG_FS_OBJ_FAILED);
      res->valid = 0;
      res->soln_status = NLP_STATUS_FAILURE;
      code = NLP_RC_EVAL_FAILED2;
      break;
    }
    res->objective = P->maximize == 1 ? -f : f;
    res->objValue = res->objective;
    res->optError = missing;
    double* c = fs->work;
    if (P->conFn(fs->origHandle, res->x, c, nullptr) != 0) {
      note(log, JNL_CLEANUP, NLP_MSG_FS_CON_FAILED);
      res->valid = 0;
      res->soln_status = NLP_STATUS_FAILURE;
      code = NLP_RC_EVAL_FAILED2;
      break;
    }
    if (res->conValues) std::memcpy(res->conValues, c, sizeof(double) * size_t(m));
    nlpMaxViolation(P, res->x, c, &res->infeas);

    double e = 0.0;
    const int32_t nElastic = nlpFeasSeekElasticCount(fs);
    for (int32_t k = 0; k < nElastic; ++k) e = std::fmax(e, std::fabs(er->x[n + k]));
    if (log) log->message(log, JNL_NOTE, int64_t(NLP_MSG_FS_LARGEST_ELASTIC), e);

    const int32_t s = er->soln_status;
    if (s == NLP_STATUS_INFEASIBLE || s == NLP_STATUS_LOCAL_INFEAS || s == NLP_STATUS_TIME_LIMIT ||
        s == NLP_STATUS_ITER_LIMIT || s == NLP_STATUS_FUNC_LIMIT) {
      res->soln_status = s;
    } else if (!(res->infeas <= o->feasTol)) {  // NaN included
      res->soln_status = NLP_STATUS_FAILURE;
    } else {
      code = 0;
      const double d = er->optError;
      if (std::fabs(f) > o->objLimit) {
        res->soln_status = NLP_STATUS_UNBOUNDED;
      } else if ((s == NLP_STATUS_OPTIMAL || s == NLP_STATUS_COND_OPTIMAL) && e <= o->feasTol &&
                 !nlpIsMissing(d) && fs->objScale > 0.0 &&
                 fs->objScale >= std::fmin(d / std::fmax(o->optTol, 1.110223024625157e-14), 1.0)) {
        res->soln_status = s;
        res->optError = d / fs->objScale;
        if (res->conMult)
          for (int32_t i = 0; i < m; ++i) res->conMult[i] /= fs->objScale;
      } else {
        res->soln_status = NLP_STATUS_BEST_FEASIBLE;
      }
    }
    if (log) log->message(log, JNL_NOTE, int64_t(NLP_MSG_FS_ORIGINAL_OBJ), res->objective);
    if (nlpIsMissing(res->optError)) note(log, JNL_CLEANUP, NLP_MSG_OPTIMALITY_NOT_MEASURED);
  } while (false);

  if (installed) restore(inst);
  return code;
}
