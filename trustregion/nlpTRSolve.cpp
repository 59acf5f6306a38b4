// nlpTRSolve.cpp - algorithm codes 2 and 3 without finite bounds: the driver nlpTRSolve
// (method by code and HESSTYPE, start evaluation, status) and its outer iteration
// nlpTRIterate.  A problem with a finite bound goes whole to nlpTRBoundSolve.
#include <cmath>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/NlpSolveTimer.h"
#include "core/nlpCodes.h"
#include "core/nlpReturnZero.h"
#include "core/nlp_blas.h"
#include "linalg/nlpVec.h"
#include "nlp_messages.h"
#include "nlp_records.h"
#include "quasinewton/NlpDenseQN.h"
#include "solve/nlpSolvePaths.h"
#include "trustregion/NlpLineSearch.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTRMCGWork.h"
#include "trustregion/NlpTRMSWork.h"
#include "trustregion/NlpTRMethod.h"
#include "trustregion/NlpTROptions.h"
#include "trustregion/nlpTRCurvatureCheck.h"
#include "trustregion/nlpTRDriver.h"
#include "trustregion/nlpTRHessian.h"

namespace {

enum : int32_t { kStallLimit = 10 };

double norm2(int32_t n, const double* x) { return nlpBlasNrm2(n, x, 1); }

// sqrt(max(0, ||g||^2 / (||x||^2 + 1))).
// A finite bound anywhere (below 1e20 in magnitude).
bool hasFiniteBound(const NlpProblem* p) {
  for (int32_t i = 0; i < p->n; ++i) {
    if (p->xu && p->xu[i] < NLP_INFINITY_IPD) return true;
    if (p->xl && p->xl[i] > -NLP_INFINITY_IPD) return true;
  }
  return false;
}

bool denseQN(int32_t hessType) {
  return hessType == NLP_HESS_DENSE_QN || hessType == NLP_HESS_SR1;
}

// The method of the algorithm code and HESSTYPE, with its work record.
int32_t chooseMethod(NlpContext* ctx, const NlpOptions* o, NlpTRMethod* m, int32_t* err) {
  if (o->algorithm == NLP_ALG_TR_NEWTON) {
    m->work = nlpAlloc(ctx, sizeof(NlpTRMSWork), err);
    if (!m->work) return NLP_ERR_NO_MEMORY;
    *static_cast<NlpTRMSWork*>(m->work) = NlpTRMSWork{};
    m->setDefaults = nlpTRMSDefaults;
    m->create = nlpTRMSCreate;
    m->updateRadius = nlpReturnZero<NlpContext*, NlpTRIterate*, void*>;
    m->solve = nlpTRMSSolve;
    m->free = nlpTRMSFree;
    return 0;
  }
  m->work = nlpAlloc(ctx, sizeof(NlpTRMCGWork), err);
  if (!m->work) return NLP_ERR_NO_MEMORY;
  *static_cast<NlpTRMCGWork*>(m->work) = NlpTRMCGWork{};
  if (denseQN(o->HESSTYPE)) {
    m->setDefaults = nlpTRMCGQNDefaults;
    m->create = nlpTRMCGQNCreate;
    m->updateRadius = nlpTRMCGQNUpdateRadius;
    m->solve = nlpTRMCGQNSolve;
    m->free = nlpTRMCGQNFree;
  } else {
    m->setDefaults = nlpTRMCGDefaults;
    m->create = nlpTRMCGCreate;
    m->updateRadius = nlpTRMCGUpdateRadius;
    m->solve = nlpTRMCGSolve;
    m->free = nlpTRMCGFree;
  }
  return 0;
}

// The row of the current iteration and the tests: 10 converged, 15 unbounded, -700 time
// limit, the callback's nonzero answer; 0 otherwise.  fBefore is f at the previous test
// (-inf at the start): a point that passes the measure while the run is still cutting f
// stands only when the model promises no more (nlpTRSettled).
int32_t rowAndTests(NlpContext* ctx, const NlpTROptions* o, NlpTRIterate* it, double fBefore) {
  it->optError = nlpTROptError(it);
  const int32_t answer = nlpTRReportRow(ctx, o, it, 0);
  if (answer != 0) return answer;
  if (it->optError < o->gradTol &&
      nlpTRSettled(ctx, it, it->hess,
                   it->hessVec, nlpTRNoisyProduct(o, it->hess), nullptr, fBefore, o->gradTol))
    return NLP_STATUS_OPTIMAL;
  if (std::fabs(it->f) > o->fLimit || norm2(it->n, it->x) > o->xNormLimit)
    return NLP_STATUS_UNBOUNDED;
  const int32_t t = nlpTimeLimitCheck(&it->timer);
  if (t == NLP_STATUS_TIME_LIMIT) return NLP_ERR_TIME_LIMIT;
  return t;
}

// The cubic search along the step; on any nonzero code the search leaves x with the
// start's f and g, so the iterate always describes one point (the trust-region drivers'
// evaluation keeps no state, so nothing is evaluated again).
int32_t searchAlongStep(NlpContext* ctx, NlpTROptions* o, NlpTRIterate* it, NlpLineSearch* ls) {
  it->fPrev = it->f;
  ls->bounds = nullptr;
  nlpBlasCopy(it->n, it->x, 1, ls->xSave, 1);
  int32_t code = nlpLSCubic(ctx, o, it, ls);
  // With the dense quasi-Newton format a failed search counts as the restored point's
  // evaluation, which succeeded.
  if (code != 0 && code != NLP_LS_STOP && o->hessFormat == NLP_TR_HESS_DENSE_QN) code = 0;
  it->lsStatus = code;
  return code;
}

}  // namespace

int32_t nlpTRIterate(NlpContext* ctx, NlpTRRun* run) {
  NlpTRIterate* it = run->iterate;
  NlpTROptions* o = run->options;
  NlpTRMethod* m = &run->method;
  it->iter = 0;
  m->setDefaults(ctx, o, it, m->work);
  int32_t t = nlpTimeLimitCheck(&it->timer);
  if (t != 0) return t == NLP_STATUS_TIME_LIMIT ? NLP_ERR_TIME_LIMIT : t;
  int32_t err = 0;
  int32_t verdict = nlpTRHessianSetup(ctx, o, it, &err);
  if (verdict != 0) {
    nlpTRHessianRelease(ctx, o, it);
    return verdict;
  }
  verdict = m->create(ctx, o, it, m->work, &err);
  if (verdict == 0 && o->hessFormat == NLP_TR_HESS_DENSE_QN) {
    auto* q = static_cast<NlpDenseQN*>(it->hess);
    verdict = nlpDenseQNStart(ctx, q, it->x, it->g);
    if (verdict == 0) verdict = nlpDenseQNInitDiagonal(ctx, q);
  }
  if (verdict == 0) {
    nlpTRPrintHeader(ctx, o->printLevel, o->logFreq);
    verdict = rowAndTests(ctx, o, it, -HUGE_VAL);
    if (verdict == NLP_STATUS_OPTIMAL && o->hessFormat != NLP_TR_HESS_DENSE_QN) {
      verdict = nlpTRRefreshHessian(ctx, o, it);
      if (verdict == 0) verdict = nlpTRCurvatureCheck(ctx, it);
    }
  }
  int32_t stalls = 0;
  while (verdict == 0 && it->iter < o->maxIter) {
    ++it->iter;
    if ((verdict = nlpTRRefreshHessian(ctx, o, it)) != 0) break;
    if ((verdict = m->updateRadius(ctx, it, m->work)) != 0) break;
    nlpTRUpdateRadius(ctx, o, it, it->iter);
    if ((verdict = m->solve(ctx, o, it, m->work)) != 0) break;
    int32_t second = 0;
    if (o->hessFormat == NLP_TR_HESS_DENSE_QN) {
      auto* q = static_cast<NlpDenseQN*>(it->hess);
      if (it->gs > -1e-8 && q->largeTrace && q->updateType == 2) {
        it->qnRestart = 1;
        if ((verdict = nlpDenseQNRebuild(ctx, 2, q)) != 0) break;
        second = m->solve(ctx, o, it, m->work);
        if (second != 0) {
          // Steepest descent into the method's step vector.
          for (int32_t i = 0; i < it->n; ++i) it->step[i] = -it->g[i];
          it->gs = -nlpBlasDot(it->n, it->g, 1, it->g, 1);
          it->alpha = 1.0;
        }
      }
    }
    const double fOld = it->f;
    int32_t code = 0;
    if (o->lineSearch == 1) {
      code = searchAlongStep(ctx, o, it, run->lineSearch);
      if (code == NLP_LS_STOP) {
        verdict = code;
        break;
      }
    }
    // Stall count.
    const bool stall = it->f >= fOld || (code == 200 && it->f >= fOld - 1e-6 * std::fabs(it->f)) ||
                       it->alpha < 1e-9;
    if (stall) {
      ++stalls;
      if (code == 200 && o->hessFormat == NLP_TR_HESS_DENSE_QN) it->alpha = 0.0;
      // A stall ends the run with verdict 0 (a failure before the iteration limit).
      if (norm2(it->n, it->g) > 1e5) {
        verdict = second;
        break;
      }
      // The dense quasi-Newton format restarts its matrix instead; when as many stalls again
      // follow the restarts, the restarted matrix gives the same failing step every time
      // (nothing else changes at a point that stalls), and the run ends as a failure rather
      // than repeating it up to the iteration limit.
      if (stalls > kStallLimit) {
        if (o->hessFormat != NLP_TR_HESS_DENSE_QN) {
          verdict = nlpTRStallVerdict(ctx, it, it->hess, it->hessVec, nullptr, o->gradTol);
          break;
        }
        if (stalls > 2 * kStallLimit) break;
        it->qnRestart = 1;
      }
    } else {
      stalls = 0;
    }
    if (o->hessFormat == NLP_TR_HESS_DENSE_QN)
      it->qnRestart = (it->alpha == 0.0 || stalls > 5) ? 1 : 0;
    verdict = rowAndTests(ctx, o, it, fOld);
  }
  m->free(ctx, o, it, m->work);
  nlpTRHessianRelease(ctx, o, it);
  return verdict;
}

int32_t nlpTRSolve(NlpContext* ctx) {
  NlpProblem* prb = ctx->problem;
  NlpOptions* o = ctx->options;
  NlpResult* res = ctx->result;
  JnlLogHandler* log = ctx->log;
  res->infeas = nlpMissingValue();
  if (prb->m > 0) {
    if (log)
      log->print(log, JNL_ERROR,
                 u"The trust-region algorithms solve problems with bounds only; this problem "
                 u"has general constraints.",
                 0);
    res->soln_status = NLP_STATUS_FAILURE;
    return NLP_RC_INTERNAL;
  }
  if (hasFiniteBound(prb)) {
    const int32_t rc = nlpTRBoundSolve(ctx, prb, o, res);
    if (rc == NLP_ERR_NO_MEMORY) {
      res->soln_status = NLP_STATUS_FAILURE;
      return NLP_RC_NO_MEMORY;
    }
    return rc;
  }
  const int32_t n = prb->n;
  NlpTRIterate it{};
  NlpTROptions opts{};
  NlpLineSearch ls{};
  NlpTRRun run{};
  run.iterate = &it;
  run.options = &opts;
  run.lineSearch = &ls;
  int32_t rc = nlpTimerStart(ctx, o, res, &it.timer);
  if (rc != 0) return rc;
  int32_t err = 0;
  // The work record, the point and the 8n block; an allocation failure is status 20, 5.
  double* ownX = nullptr;
  if (chooseMethod(ctx, o, &run.method, &err) == 0) {
    if (!res->x) ownX = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(double)), &err));
    it.work = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(8 * int64_t{n}, sizeof(double)), &err));
  }
  if (err != 0 || (n > 0 && !it.work)) {
    nlpFree(ctx, &ownX);
    nlpFree(ctx, &it.work);
    nlpFree(ctx, &run.method.work);
    res->soln_status = NLP_STATUS_FAILURE;
    return NLP_RC_NO_MEMORY;
  }
  if (ownX) res->x = ownX;  // the result keeps it
  nlpTRDriverSettings(&opts, o, n);
  nlpTRDriverIterate(ctx, &it, res->x, it.work);
  ls.strictFlag = 0;
  int32_t verdict = 0;
  if (nlpLSCreate(ctx, &it, &ls, &err) != 0) verdict = NLP_ERR_NO_MEMORY;
  ls.reuseValues = 1;  // the counted callback keeps no state
  // The start point.
  if (verdict == 0) {
    const int32_t ev = it.evalFn(&it, it.x, &it.f, it.g);
    it.fPrev = it.f;
    const bool failed = ev != 0 || !std::isfinite(it.f) ||
                        !std::isfinite(nlpVecNormInf(n, it.g, 1));
    if (failed) it.f = nlpMissingValue();
    if (n == 0) {
      if (log) log->message(log, failed ? JNL_ERROR : JNL_NOTE,
                            failed ? NLP_MSG_EVAL_START : NLP_MSG_NO_VARIABLES);
      if (failed) verdict = NLP_RC_FAILURE;
    } else if (failed) {
      if (log) log->message(log, JNL_ERROR, NLP_MSG_GRAD_START);
      verdict = NLP_RC_FAILURE;
    } else if (nlpVecNormInf(n, it.g, 1) > 1.3407807929942594e151) {
      verdict = NLP_RC_FAILURE;
    } else {
      it.optError = nlpTROptError(&it);
      if (std::fabs(it.f) > opts.fLimit) {
        verdict = NLP_STATUS_UNBOUNDED;
      } else if (opts.maxIter == 0) {
        verdict = NLP_STATUS_ITER_LIMIT;
      }
      if (verdict != 0) {
        nlpTRPrintHeader(ctx, 0, opts.logFreq);
        nlpTRReportRow(ctx, &opts, &it, 0);
      }
    }
  }
  bool iterated = false;
  if (verdict == 0) {
    verdict = nlpTRIterate(ctx, &run);
    iterated = true;
  }
  nlpLSFree(ctx, &ls);
  // Final row (the callback's answer is ignored here).
  if (!nlpIsMissing(it.f) && verdict != NLP_STATUS_ITER_LIMIT && verdict != NLP_STATUS_UNBOUNDED)
    nlpTRReportRow(ctx, &opts, &it, 1);
  const int32_t hitMax = iterated && it.iter >= opts.maxIter;
  rc = nlpTRExitStatus(ctx, &it, verdict, hitMax);
  nlpFree(ctx, &it.work);
  nlpFree(ctx, &run.method.work);
  nlpTimeLimitCheck(&it.timer);
  return rc;
}
