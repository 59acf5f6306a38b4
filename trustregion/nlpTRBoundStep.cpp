// nlpTRBoundStep.cpp - the projected-gradient step and the bound step of the
// bound-constrained trust-region methods.
#include <cmath>

#include "core/nlp_blas.h"
#include "linalg/nlpVec.h"
#include "nlp_records.h"
#include "solve/NlpProjected.h"
#include "trustregion/NlpLineSearch.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTROptions.h"
#include "trustregion/NlpTRSubproblem.h"

void nlpTRProjectedGradientStep(NlpTRSubproblem* sub, NlpTRIterate* it) {
  const double r = sub->radius;
  const double* l = sub->bounds->xl;
  const double* u = sub->bounds->xu;
  const double* x = it->x;
  const double* g = it->g;
  double* s = it->step;
  sub->hitCount = 0;
  for (int32_t i = 0; i < it->n; ++i) {
    s[i] = 0.0;
    if (sub->flags[i] != 0 || g[i] == 0.0) continue;
    if (g[i] > 0.0) {
      if (l[i] > -NLP_INFINITY) {
        s[i] = std::fmax(-r, std::fmin(l[i] - x[i], 0.0));
        if (s[i] == l[i] - x[i] && l[i] != x[i]) ++sub->hitCount;
      } else {
        s[i] = std::fmax(-g[i], -r);
      }
    } else {
      if (u[i] < NLP_INFINITY) {
        s[i] = std::fmin(r, std::fmax(u[i] - x[i], 0.0));
        if (s[i] == u[i] - x[i] && u[i] != x[i]) ++sub->hitCount;
      } else {
        s[i] = std::fmin(-g[i], r);
      }
    }
  }
}

int32_t nlpTRBoundStep(NlpContext* /*ctx*/, NlpTRSubproblem* sub, NlpTROptions* options,
                       NlpTRIterate* it, NlpLineSearch* ls) {
  const int32_t n = it->n;
  const double eta = options->expandRatio;
  it->step = sub->step;
  const double gNorm = nlpBlasNrm2(n, it->g, 1);
  sub->radius = 100.0 * std::fmin(gNorm, 10.0);
  // The restart value is a step of length up to 1000 along -g: on a badly scaled objective
  // it takes several quartering trials, one evaluation each, on every call.  The carried
  // radius starts where the last accepted call ended, at the same length per unit of ||g||.
  if (sub->carryRadius && sub->radiusPerGrad > 0.0)
    sub->radius = std::fmin(sub->radius, sub->radiusPerGrad * gNorm);
  sub->radiusPerGrad = 0.0;
  bool accepted = false;
  int32_t trials = 0;
  // The last trial: its step's largest component, slope d and evaluation code (its values
  // are in fTrial and gTrial).  A step is clipped to the radius componentwise, so while the
  // radius is at least that largest component the step, and so the trial, is the same:
  // with the line search's reuseValues it is not evaluated again.
  bool haveTrial = false;
  double reach = 0.0, d = 0.0;
  int32_t rc = 0;
  while (sub->radius > 1e-20 && sub->radius < 1e12) {
    if (++trials > 100) {
      sub->radius = 1e13;
      break;
    }
    if (!haveTrial || reach > sub->radius || !ls->reuseValues) {
      nlpTRProjectedGradientStep(sub, it);
      d = nlpBlasDot(n, it->step, 1, it->g, 1);
      reach = nlpVecNormInf(n, it->step, 1);
      nlpBlasCopy(n, it->x, 1, ls->xTrial, 1);
      nlpBlasAxpy(n, 1.0, it->step, 1, ls->xTrial, 1);
      rc = it->evalFn(it, ls->xTrial, &ls->fTrial, ls->gTrial);
      if (rc == NLP_LS_STOP) return NLP_LS_STOP;
      haveTrial = true;
    }
    if (rc != 0) {
      sub->radius *= 0.25;
      continue;
    }
    const double p = -d;                    // predicted decrease
    const double a = it->f - ls->fTrial;    // actual decrease
    if (a < std::fmax(eta, 0.1) * p || a <= 0.0) {
      sub->radius *= 0.25;
    } else if (a > std::fmin(10.0 * eta, 0.2) * p) {
      sub->radius *= 2.0;
    }
    if (ls->fTrial < it->f + 0.1 * d || (ls->fTrial < it->f + 1e-4 * d && sub->hitCount > 0)) {
      accepted = true;
      break;
    }
  }
  // Without an accepted trial x stays and is evaluated again; with reuseValues its f and g,
  // which no trial wrote, stand in for that evaluation.
  if (accepted) {
    if (gNorm > 0.0) sub->radiusPerGrad = sub->radius / gNorm;
    nlpBlasCopy(n, ls->xTrial, 1, it->x, 1);
    nlpBlasCopy(n, ls->gTrial, 1, it->g, 1);
    it->f = ls->fTrial;
    it->alpha = 1.0;
  } else if (!ls->reuseValues) {
    rc = it->evalFn(it, it->x, &it->f, it->g);
    if (rc == NLP_LS_STOP) return NLP_LS_STOP;
    if (rc != 0) return NLP_STATUS_FAILURE;
  }
  ls->boundFlag = 0;
  return 0;
}
