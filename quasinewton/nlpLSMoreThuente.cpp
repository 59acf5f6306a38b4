// nlpLSMoreThuente.cpp - More and Thuente's (1994) line search as published with MINPACK,
// with the program's own handling of tiny directions, failed evaluations and result codes.
//
// Constants: stpmin 1e-20, stpmax 1e20, at most 60 evaluations, extrapolation factor 4,
// bisection trigger 0.66.  The interval update is nlpMTStepUpdate.  A callback that asks
// to stop (negative code) ends the search at once; a value or gradient entry that is not
// finite counts as a failed evaluation.
#include "quasinewton/nlpLSMoreThuente.h"

#include <algorithm>
#include <cmath>

#include "core/nlpCore.h"
#include "quasinewton/nlpMTStep.h"
#include "solve/NlpEval.h"

namespace {

const double kStpMin = 1e-20;
const double kStpMax = 1e20;
const int32_t kMaxEvals = 60;

enum EvalResult { kEvalOk, kEvalFailed, kEvalStop };

// x := x0 + stp d; one callback evaluation; on success f, g and dg := g'd.
EvalResult evaluate(NlpContext* ctx, NlpEval* ev, int32_t n, double* x, double scale, double* f,
                    double* g, const double* d, double stp, const double* x0, double* dg) {
  for (int32_t i = 0; i < n; ++i) x[i] = x0[i] + stp * d[i];
  ev->status = 0;
  ev->nFunc += 1;
  ev->nGrad += 1;
  // fRaw and gRaw are about to describe x, not the evaluation layer's cached point.
  if (n > 0 && ev->xCache) ev->xCache[0] = nlpMissingValue();
  if (ctx && ctx->newPoint) ctx->newPoint(ev->handle, x);
  const int32_t rc = ev->problem->objFn(ev->handle, x, &ev->fRaw, ev->gRaw);
  ev->objRc = rc;
  if (rc < 0) {
    ev->status = rc;
    return kEvalStop;
  }
  if (rc != 0) {
    ev->status = rc;
    return kEvalFailed;
  }
  bool finite = std::isfinite(ev->fRaw);
  for (int32_t i = 0; i < n && finite; ++i) finite = std::isfinite(ev->gRaw[i]);
  if (!finite) {
    ev->status = 1;
    return kEvalFailed;
  }
  *f = scale * ev->fRaw;
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    g[i] = scale * ev->gRaw[i];
    s += g[i] * d[i];
  }
  *dg = s;
  return kEvalOk;
}

}  // namespace

int32_t nlpLSMoreThuenteTol(NlpContext* ctx, NlpEval* ev, int32_t n, double* x, double scale,
                            double* f, double* g, const double* d, double* stp,
                            const double* x0, const NlpMTTolerances& tol) {
  if (*stp <= 0.0) return NLP_MT_BAD_STEP;
  double dg = 0.0;
  double dnorm = 0.0;
  for (int32_t i = 0; i < n; ++i) dnorm = std::max(dnorm, std::fabs(d[i]));
  if (dnorm <= 1e-8) {
    // Tiny direction: one evaluation, no test of the point.
    const EvalResult r = evaluate(ctx, ev, n, x, scale, f, g, d, *stp, x0, &dg);
    if (r == kEvalStop) return NLP_MT_STOP;
    return r == kEvalOk ? 1 : NLP_MT_EVAL_FAILED;
  }
  double dginit = 0.0;
  for (int32_t i = 0; i < n; ++i) dginit += g[i] * d[i];
  if (dginit > 0.0) return NLP_MT_NOT_DESCENT;
  const double finit = *f;
  const double dgtest = tol.ftol * dginit;

  bool brackt = false, stage1 = true;
  int32_t nfev = 0, failures = 0, info = 0;
  double width = 1e20, width1 = 2e20;
  NlpMTPoint lo = {0.0, finit, dginit}, hi = {0.0, finit, dginit};
  double stmin, stmax;
  for (;;) {
    nlpMTTrialInterval(brackt, lo, hi, *stp, &stmin, &stmax);
    *stp = std::min(kStpMax, std::max(kStpMin, *stp));
    if (lo.t != 0.0 &&
        ((brackt && (*stp <= stmin || *stp >= stmax || stmax - stmin <= tol.xtol * stmax)) ||
         nfev >= kMaxEvals - 1 || info != 0))
      *stp = lo.t;

    const EvalResult r = evaluate(ctx, ev, n, x, scale, f, g, d, *stp, x0, &dg);
    if (r == kEvalStop) return NLP_MT_STOP;
    if (r == kEvalFailed) {
      // A tenth of the step from x0 again; the step is tested before it is clamped.
      ++failures;
      *stp *= 0.1;
      if (*stp < kStpMin || nfev + failures >= kMaxEvals) return NLP_MT_EVAL_FAILED;
      lo = hi = {0.0, finit, dginit};
      continue;
    }

    ++nfev;
    const double ftest = finit + *stp * dgtest;
    if ((brackt && (*stp <= stmin || *stp >= stmax)) || info != 0) return NLP_MT_ROUNDING;
    if (*stp == kStpMax && *f <= ftest && dg <= dgtest) return NLP_MT_MAX_STEP;
    if (*stp == kStpMin && (*f > ftest || dg >= dgtest)) return NLP_MT_MIN_STEP;
    if (brackt && stmax - stmin <= tol.xtol * stmax) return NLP_MT_WIDTH;
    if (nfev >= kMaxEvals) return NLP_MT_MAX_EVALS;
    if (*f <= ftest && std::fabs(dg) <= tol.gtol * (-dginit)) return nfev;

    if (stage1 && *f <= ftest && dg >= dgtest) stage1 = false;
    info = nlpMTStepUpdateStaged(stage1, ftest, dgtest, &lo, &hi, stp, *f, dg, &brackt, stmin,
                                 stmax, 0);
    if (brackt) {
      if (std::fabs(hi.t - lo.t) >= 0.66 * width1) *stp = lo.t + 0.5 * (hi.t - lo.t);
      width1 = width;
      width = std::fabs(hi.t - lo.t);
    }
  }
}

int32_t nlpLSMoreThuente(NlpContext* ctx, void*, NlpEval* ev, int32_t n, double* x,
                         double scale, double* f, double* g, const double* d, double* stp,
                         const double* x0) {
  return nlpLSMoreThuenteTol(ctx, ev, n, x, scale, f, g, d, stp, x0, {1e-4, 0.9, 1e-16});
}
