// nlpLBFGSLineSearch.cpp - the two line searches of the limited-memory BFGS engine:
// the More-Thuente search for the strong Wolfe conditions (L1 weight zero) and the
// backtracking orthant-wise search of the L1 mode.
//
// Both evaluate through the engine's link (nlpLBFGSEvaluate, which counts every call),
// reach vector elements only through the engine's operation table, and read ftol, gtol,
// xtol, minStep, maxStep, maxLineSearch and l1Weight from the parameter block.  A failed
// evaluation shrinks the step; failed evaluations count against maxLineSearch with the
// trials, and a step that would fall below minStep ends the search with -1015, so a
// callback that keeps failing cannot hold the search.  A callback that asks to stop ends
// the search at once with NLP_LS_STOP.
#include <algorithm>
#include <cmath>

#include "quasinewton/NlpLBFGSEngine.h"
#include "quasinewton/nlpMTStep.h"

namespace {

const int32_t kOne = 1;

// x := xp + step d.
void trialPoint(NlpLBFGSEngine* e, int32_t n, NlpLBFGSVector* x, NlpLBFGSVector* xp,
                NlpLBFGSVector* d, double step) {
  e->ops.copy(e, &n, xp, &kOne, x, &kOne);
  e->ops.axpy(e, &n, &step, d, &kOne, x, &kOne);
}

}  // namespace

int32_t nlpLBFGSLSMoreThuente(int32_t n, NlpLBFGSVector* x, double* f, NlpLBFGSVector* g,
                              NlpLBFGSVector* d, double* step, NlpLBFGSVector* xp,
                              NlpLBFGSVector* gp, NlpLBFGSVector*, NlpLBFGSEngine* e,
                              NlpLBFGSParams* p) {
  (void)gp;
  if (*step <= 0.0) return NLP_LS_BAD_STEP;
  // g holds the gradient at xp on entry.
  const double dginit = e->ops.dot(e, &n, g, &kOne, d, &kOne);
  if (dginit > 0.0) return NLP_LS_NOT_DESCENT;

  bool brackt = false, stage1 = true;
  int32_t uinfo = 0, count = 0, failures = 0;
  const double finit = *f;
  const double dgtest = p->ftol * dginit;
  double width = p->maxStep - p->minStep;
  double prevWidth = 2.0 * width;
  NlpMTPoint lo = {0.0, finit, dginit}, hi = {0.0, finit, dginit};
  double stmin, stmax;

  for (;;) {
    nlpMTTrialInterval(brackt, lo, hi, *step, &stmin, &stmax);
    *step = std::min(std::max(*step, p->minStep), p->maxStep);
    if (brackt && (*step <= stmin || *step >= stmax || count + 1 >= p->maxLineSearch ||
                   uinfo != 0 || stmax - stmin <= p->xtol * stmax))
      *step = lo.t;

    trialPoint(e, n, x, xp, d, *step);
    const int32_t rc = nlpLBFGSEvaluate(e, x, f, g);
    if (e->stopRequested) return NLP_LS_STOP;
    if (rc > 0) {
      // Failed evaluation: a tenth of the step, the interval ends back at the start.
      ++failures;
      const double smaller = 0.1 * *step;
      if (smaller < p->minStep || count + failures >= p->maxLineSearch) return NLP_LS_EVAL_FAILED;
      *step = smaller;
      lo = hi = {0.0, finit, dginit};
      continue;
    }

    const double dg = e->ops.dot(e, &n, g, &kOne, d, &kOne);
    ++count;
    const double ftest1 = finit + *step * dgtest;
    if (brackt && (*step <= stmin || *step >= stmax || uinfo != 0)) return NLP_LS_ROUNDING;
    if (*step == p->maxStep && *f <= ftest1 && dg <= dgtest) return NLP_LS_MAX_STEP;
    if (*step == p->minStep && (*f > ftest1 || dg >= dgtest)) return NLP_LS_MIN_STEP;
    if (brackt && stmax - stmin <= p->xtol * stmax) return NLP_LS_WIDTH;
    if (count >= p->maxLineSearch) return NLP_LS_MAX_TRIALS;
    if (*f <= ftest1 && std::fabs(dg) <= p->gtol * (-dginit)) return count;

    if (stage1 && *f <= ftest1 && dg >= std::min(p->ftol, p->gtol) * dginit) stage1 = false;

    uinfo = nlpMTStepUpdateStaged(stage1, ftest1, dgtest, &lo, &hi, step, *f, dg, &brackt,
                                  stmin, stmax, 1);

    if (brackt) {
      if (std::fabs(hi.t - lo.t) >= 0.66 * prevWidth) *step = lo.t + 0.5 * (hi.t - lo.t);
      prevWidth = width;
      width = std::fabs(hi.t - lo.t);
    }
  }
}

int32_t nlpLBFGSLSOrthantWise(int32_t n, NlpLBFGSVector* x, double* f, NlpLBFGSVector* g,
                              NlpLBFGSVector* d, double* step, NlpLBFGSVector* xp,
                              NlpLBFGSVector* pg, NlpLBFGSVector* w, NlpLBFGSEngine* e,
                              NlpLBFGSParams* p) {
  if (*step <= 0.0) return NLP_LS_NOT_DESCENT;
  const double finit = *f;  // includes c |xp|_1
  const double c = p->l1Weight;
  // The orthant of the search, chosen once.
  e->ops.orthantChoice(e, w, xp, pg);
  int32_t count = 0, failures = 0;
  for (;;) {
    trialPoint(e, n, x, xp, d, *step);
    e->ops.projectOrthant(e, x, w);
    const int32_t rc = nlpLBFGSEvaluate(e, x, f, g);
    if (e->stopRequested) return NLP_LS_STOP;
    if (rc > 0) {
      ++failures;
      if (*step < p->minStep || count + failures >= p->maxLineSearch) return NLP_LS_EVAL_FAILED;
      *step *= 0.5;
      continue;
    }
    ++count;
    *f += c * e->ops.norm1(e, x);
    // dg = (x - xp)'pg, as x'pg - xp'pg (w stays intact).
    const double dg = e->ops.dot(e, &n, x, &kOne, pg, &kOne) -
                      e->ops.dot(e, &n, xp, &kOne, pg, &kOne);
    if (*f <= finit + p->ftol * dg) return count;
    if (*step < p->minStep) return NLP_LS_MIN_STEP;
    if (*step > p->maxStep) return NLP_LS_MAX_STEP;
    if (count >= p->maxLineSearch) return NLP_LS_MAX_TRIALS;
    *step *= 0.5;
  }
}
