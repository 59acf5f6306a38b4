// nlpTRBoundSolve.cpp - algorithm codes 2 and 3 with finite bounds: set-up of the
// formats in the subproblem record's full-space slots, the start point, and the outer
// iteration (projected-gradient step, reduced subproblem on the free variables, projected
// line search, stall count).
#include <cmath>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/NlpSolveTimer.h"
#include "core/nlpCodes.h"
#include "core/nlp_blas.h"
#include "linalg/nlpPrecond.h"
#include "linalg/nlpVec.h"
#include "nlp_messages.h"
#include "nlp_records.h"
#include "quasinewton/NlpDenseQN.h"
#include "solve/NlpProjected.h"
#include "trustregion/NlpLineSearch.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTRMCGWork.h"
#include "trustregion/NlpTROptions.h"
#include "trustregion/NlpTRSubproblem.h"
#include "trustregion/nlpTRBoundFlags.h"
#include "trustregion/nlpTRCurvatureCheck.h"
#include "trustregion/nlpTRDriver.h"
#include "trustregion/nlpTRHessian.h"

namespace {

enum : int32_t { kStallLimit = 10 };

double norm2(int32_t n, const double* x) { return nlpBlasNrm2(n, x, 1); }

void note(NlpContext* ctx, int32_t severity, int64_t msg) {
  if (ctx->log) ctx->log->message(ctx->log, severity, msg);
}

// The evaluation at x; a value that is not finite counts as a failure.
int32_t evaluate(NlpTRIterate* it) {
  const int32_t rc = it->evalFn(it, it->x, &it->f, it->g);
  if (rc != 0) return rc;
  if (!std::isfinite(it->f) || !std::isfinite(nlpVecNormInf(it->n, it->g, 1)))
    return NLP_ERR_CALLBACK;
  return 0;
}

// x into [l, u]; true when a component moved.
bool project(const NlpProjected* b, double* x) {
  bool moved = false;
  if (nlpFiniteStart(b->n, x, b->xl, b->xu) > 0) moved = true;
  for (int32_t i = 0; i < b->n; ++i) {
    const double v = x[i] < b->xl[i] ? b->xl[i] : std::fmin(b->xu[i], x[i]);
    if (v != x[i]) moved = true;
    x[i] = v;
  }
  return moved;
}

// x strictly inside its finite bounds, by 1% of the bound's magnitude or of the range.
void moveInside(const NlpProjected* b, double* x) {
  for (int32_t i = 0; i < b->n; ++i) {
    const double l = b->xl[i], u = b->xu[i];
    const bool lf = l > -NLP_INFINITY, uf = u < NLP_INFINITY;
    const double fl = 0.01 * std::fmax(1.0, std::fabs(l));
    const double fu = 0.01 * std::fmax(1.0, std::fabs(u));
    if (lf && uf) {
      const double e = 0.01 * (u - l);
      if (x[i] < l + std::fmin(fl, e)) {
        x[i] = l + std::fmin(fl, e);
      } else if (x[i] > u - std::fmin(fu, e)) {
        x[i] = u - std::fmin(fu, e);
      }
    } else if (lf && x[i] < l + fl) {
      x[i] = l + fl;
    } else if (uf && x[i] > u - fu) {
      x[i] = u - fu;
    }
  }
}

// The flags of (x, g) and the flagged components of g zeroed.
void flagAndZero(NlpTRSubproblem* sub, NlpTRIterate* it) {
  nlpTRBoundActiveFlags(sub->bounds, it->x, it->g, sub->flags);
  nlpVecZeroFlagged(it->n, it->g, sub->flags);
}

// The Hessian refresh on the full-space store (the iterate's slots hold reduced wrappers).
int32_t refreshFull(NlpContext* ctx, const NlpTROptions* o, NlpTRIterate* it,
                    NlpTRSubproblem* sub) {
  if (it->n != sub->n) return NLP_RC_FAILURE;
  void* keep = it->hess;
  NlpOperation keepVec = it->hessVec;
  it->hess = sub->hessStore;
  it->hessVec = sub->hessApply;
  const int32_t rc = nlpTRRefreshHessian(ctx, o, it);
  it->hess = keep;
  it->hessVec = keepVec;
  return rc;
}

}  // namespace

int32_t nlpTRBoundStartPoint(NlpContext* ctx, NlpTROptions* o, NlpTRIterate* it,
                             NlpTRSubproblem* sub) {
  if (it->n == 0) {
    const int32_t rc = evaluate(it);
    it->fPrev = it->f;
    if (rc != 0) {
      it->f = nlpMissingValue();
      note(ctx, JNL_ERROR, NLP_MSG_EVAL_START);
      return NLP_RC_FAILURE;
    }
    note(ctx, JNL_NOTE, NLP_MSG_NO_VARIABLES);
    return NLP_STATUS_OPTIMAL;
  }
  const bool moved = project(sub->bounds, it->x);
  if (moved) note(ctx, JNL_NOTE, NLP_MSG_START_INTO_BOUNDS);
  int32_t rc = evaluate(it);
  it->fPrev = it->f;
  if (rc != 0) {
    moveInside(sub->bounds, it->x);
    if (project(sub->bounds, it->x) && !moved) note(ctx, JNL_NOTE, NLP_MSG_START_INSIDE_BOUNDS);
    rc = evaluate(it);
    it->fPrev = it->f;
    if (rc != 0) {
      it->f = nlpMissingValue();
      note(ctx, JNL_ERROR, NLP_MSG_EVAL_START);
      return NLP_RC_FAILURE;
    }
  }
  it->optError = nlpTROptError(it);
  const int32_t t = nlpTimeLimitCheck(&it->timer);
  if (t != 0) return t == NLP_STATUS_TIME_LIMIT ? NLP_ERR_TIME_LIMIT : t;
  if (std::fabs(it->f) > o->fLimit) return NLP_STATUS_UNBOUNDED;
  if (o->maxIter == 0) return NLP_STATUS_ITER_LIMIT;
  if (!(it->optError < o->gradTol) || o->hessFormat == NLP_TR_HESS_DENSE_QN)
    return it->optError < o->gradTol ? NLP_STATUS_OPTIMAL : 0;
  rc = refreshFull(ctx, o, it, sub);
  if (rc != 0) return rc;
  rc = nlpTRCurvatureCheck(ctx, it);
  // The check searches along a free direction: a point it left the box for is projected
  // back and evaluated there.
  if (rc == 0 && project(sub->bounds, it->x)) {
    rc = evaluate(it);
    if (rc != 0) return rc;
  }
  return rc;
}

int32_t nlpTRBoundSolve(NlpContext* ctx, NlpProblem* prb, NlpOptions* o, NlpResult* res) {
  const int32_t n = prb->n;
  const int32_t hessType = o->HESSTYPE;
  NlpTRIterate it{};
  NlpTROptions opts{};
  NlpLineSearch ls{};
  NlpTRSubproblem sub{};
  int32_t rc = nlpTimerStart(ctx, o, res, &it.timer);
  if (rc != 0) return rc;
  nlpTRDriverSettings(&opts, o, n);
  opts.fLimit = 1e18;
  opts.constrained = 1;
  opts.msNewton = 0;
  const bool qn = o->algorithm == NLP_ALG_TR_MCG &&
                  (hessType == NLP_HESS_DENSE_QN || hessType == NLP_HESS_SR1);
  opts.hessFormat = opts.precLevel ? NLP_TR_HESS_SPARSE : (qn ? NLP_TR_HESS_DENSE_QN : NLP_TR_HESS_FD);
  opts.precFormat = NLP_TR_PREC_DIAGONAL;

  int32_t err = 0;
  double* ownX = nullptr;
  double* boxBlock = nullptr;
  if (!res->x) ownX = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(double)), &err));
  double* work = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(8 * int64_t{n}, sizeof(double)), &err));
  // Missing bound arrays read as infinite.
  if (!prb->xl || !prb->xu)
    boxBlock = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(2 * int64_t{n}, sizeof(double)), &err));
  if (err != 0) {
    nlpFree(ctx, &ownX);
    nlpFree(ctx, &work);
    nlpFree(ctx, &boxBlock);
    return NLP_ERR_NO_MEMORY;
  }
  if (ownX) res->x = ownX;
  const double* lower = prb->xl;
  const double* upper = prb->xu;
  if (boxBlock) {
    for (int32_t i = 0; i < n; ++i) {
      boxBlock[i] = lower ? lower[i] : -NLP_INFINITY_IPD;
      boxBlock[n + i] = upper ? upper[i] : NLP_INFINITY_IPD;
    }
    lower = boxBlock;
    upper = boxBlock + n;
  }
  nlpTRDriverIterate(ctx, &it, res->x, work);
  ls.strictFlag = 0;
  int32_t code = nlpLSCreate(ctx, &it, &ls, &err);
  ls.reuseValues = 1;  // the counted callback keeps no state
  // The formats: the stores go to the record's full-space slots, the iterate's slots to
  // the reduced wrappers over them.
  if (code == 0) code = nlpTRHessianSetup(ctx, &opts, &it, &err);
  sub.kind = o->algorithm;
  sub.hessStore = it.hess;
  sub.hessApply = it.hessVec;
  sub.metricStore = it.prec;
  sub.metricApply = it.precApply;
  sub.identityPrec.n = n;
  sub.identityPrec.apply = nlpPrecondIdentity;
  sub.precInvStore = &sub.identityPrec;
  sub.precInvApply = nlpPrecondIdentity;
  sub.carryRadius = 1;  // each bound step starts from the last accepted one's radius
  if (code == 0) code = nlpTRReducedCreate(ctx, &it, &sub, &err);
  if (code == 0) {
    code = nlpTRSubCreate(ctx, &opts, &it, &sub, lower, upper, &err);
    sub.identityPrec.n = n;
    sub.identityPrec.apply = nlpPrecondIdentity;
    if (qn) opts.hessFormat = NLP_TR_HESS_DENSE_QN;
  }
  int32_t iterated = 0;
  if (code == 0) code = nlpTRBoundStartPoint(ctx, &opts, &it, &sub);
  // The MCG reference objective is the start's (its defaults ran before the start point).
  if (sub.mcgWork) static_cast<NlpTRMCGWork*>(sub.mcgWork)->fPrev = it.f;
  if (code == 0 && opts.hessFormat == NLP_TR_HESS_DENSE_QN) {
    auto* q = static_cast<NlpDenseQN*>(sub.hessStore);
    code = nlpDenseQNStart(ctx, q, it.x, it.g);
    if (code == 0) code = nlpDenseQNInitDiagonal(ctx, q);
  }
  if (code == 0) {
    nlpTRPrintHeader(ctx, opts.printLevel, opts.logFreq);
    nlpTRReportRow(ctx, &opts, &it, 0);
    iterated = 1;
    double fOld = -1e20;  // the objective before the previous line search
    double fTested = it.f;  // the objective at the previous tests
    int32_t stalls = 0;
    for (it.iter = 1; it.iter <= opts.maxIter; ++it.iter) {
      nlpTRSubUpdateRadius(ctx, &it, &sub);
      flagAndZero(&sub, &it);
      // A point the last search brought that already passes the convergence test takes no
      // projected-gradient step: near a minimum that step finds no decrease and shrinks its
      // radius to nothing, one evaluation per trial.  The tests below end the run.
      const bool converged = it.iter > 1 && nlpTROptError(&it) < opts.gradTol;
      if (!converged && (code = nlpTRBoundStep(ctx, &sub, &opts, &it, &ls)) != 0) break;
      flagAndZero(&sub, &it);
      nlpIVecCopy(n, sub.flags, 1, sub.flagsPrev, 1);
      // Tests.
      const int32_t t = nlpTimeLimitCheck(&it.timer);
      if (t != 0) {
        code = t == NLP_STATUS_TIME_LIMIT ? NLP_ERR_TIME_LIMIT : t;
        break;
      }
      if (std::fabs(it.f) > opts.fLimit || norm2(n, it.x) > opts.xNormLimit) {
        code = NLP_STATUS_UNBOUNDED;
        break;
      }
      it.optError = nlpTROptError(&it);
      if ((code = nlpTRReportRow(ctx, &opts, &it, 0)) != 0) break;
      if (it.optError < opts.gradTol &&
          nlpTRSettled(ctx, &it, sub.hessStore,
                       sub.hessApply, nlpTRNoisyProduct(&opts, sub.hessStore), sub.flags, fTested,
                       opts.gradTol)) {
        code = NLP_STATUS_OPTIMAL;
        break;
      }
      fTested = it.f;
      if (it.iter >= opts.maxIter) {
        code = NLP_STATUS_ITER_LIMIT;
        break;
      }
      if ((code = refreshFull(ctx, &opts, &it, &sub)) != 0) break;
      nlpTRUpdateRadius(ctx, &opts, &it, it.iter);
      if ((code = nlpTRSubSolve(ctx, &opts, &it, &sub)) != 0) break;
      nlpTRSubClipStep(&sub, &it, &ls);
      // The projected search.
      it.fPrev = fOld;
      fOld = it.f;
      const double fBefore = it.f;
      const int32_t ls0 = nlpLSProjected(ctx, &opts, &it, &ls, sub.bounds);
      if (ls0 == NLP_LS_STOP) {
        code = ls0;
        break;
      }
      const bool stall = it.f >= fBefore || (ls0 == 200 && it.f >= fBefore - 1e-6 * std::fabs(it.f));
      if (stall) {
        ++stalls;
        if (norm2(n, it.g) > 1e8) break;  // code 0: a failure
        if (stalls > kStallLimit) {
          code = opts.hessFormat == NLP_TR_HESS_DENSE_QN
                     ? 0
                     : nlpTRStallVerdict(ctx, &it, sub.hessStore, sub.hessApply, sub.flags,
                                         opts.gradTol);
          break;
        }
      } else {
        stalls = 0;
      }
      it.fPrev = fOld;
    }
    if (it.iter > opts.maxIter) it.iter = opts.maxIter;
    if (!nlpIsMissing(it.f)) nlpTRReportRow(ctx, &opts, &it, 1);
  }
  // Release: the record, the wrappers, then the stores from the full-space slots.
  nlpTRSubFree(ctx, &opts, &it, &sub);
  nlpTRReducedFree(ctx, &sub);
  it.hess = sub.hessStore;
  it.hessVec = sub.hessApply;
  it.prec = sub.metricStore;
  it.precApply = sub.metricApply;
  nlpTRHessianRelease(ctx, &opts, &it);
  nlpLSFree(ctx, &ls);
  nlpFree(ctx, &it.work);
  nlpFree(ctx, &boxBlock);
  if (code == NLP_ERR_NO_MEMORY) {
    nlpTimeLimitCheck(&it.timer);
    return code;
  }
  const int32_t hitMax = iterated && it.iter >= opts.maxIter;
  rc = nlpTRExitStatus(ctx, &it, code, hitMax);
  res->infeas = 0.0;
  nlpTimeLimitCheck(&it.timer);
  return rc;
}
