// nlpIPMObjScale.cpp - the objective scale of the interior-point solver
// (lowered when the gradient is large or the objective runs far below zero,
// raised near a feasible stationary point) and the clock check of its inner
// steps.
#include <cmath>

#include "core/NlpContext.h"
#include "ipm/NlpIPMSolver.h"
#include "linalg/nlpVec.h"
#include "quasinewton/NlpLMQN.h"
#include "solve/NlpProjected.h"
#include "solve/NlpEval.h"

namespace {
void applyScale(NlpContext* ctx, NlpIPMSolver* sv, double scale) {
  NlpEval* ev = sv->setup->eval;
  // The quasi-Newton record's previous gradient follows the scale, so that its
  // next pair compares gradients of one function.
  NlpLMQN* lm = sv->setup->lmqn;
  if (lm && lm->gPrev && ev->objScale > 0.0) {
    const double r = scale / ev->objScale;
    for (int32_t j = 0; j < sv->setup->projected->n; ++j) lm->gPrev[j] *= r;
  }
  ev->objScale = scale;
  nlpEvalApplyScaling(ctx, ev, nullptr, nullptr);
  ++sv->scaleChanges;
}
}  // namespace

void nlpIPMIncreaseObjScale(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  if (su->nS == 0) return;
  nlpIPMUpdateResiduals(ctx, sv);
  const NlpIPMMeasures* ms = su->measures;
  const double scale = su->eval->objScale;
  if (ms->gNorm < 0.001 && std::fmax(ms->infeas, ms->multNorm) < 0.001 && scale < 1.0)
    applyScale(ctx, sv, 10.0 * scale);
  nlpIPMUpdateResiduals(ctx, sv);
}

void nlpIPMDecreaseObjScale(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  const int32_t nS = su->nS;
  if (nS == 0) return;
  nlpIPMUpdateResiduals(ctx, sv);
  const NlpIPMMeasures* ms = su->measures;
  const double g = ms->gNorm;
  if (g <= 1.1) return;
  const double scale = su->eval->objScale;
  const double floor = su->options->objScaleMin;
  double next;
  if (su->eval->fRaw < -1e10 && scale < 1e-10) {
    next = std::fmax(floor, scale * scale);
  } else if (g > 10.0 * ms->meritMultNorm) {
    next = std::fmax(floor, scale / g);
  } else {
    NlpIPMIterate* it = sv->iterate;
    if (nlpVecNormInf(nS, it->y, 1) <= 1.0) return;
    next = std::fmax(floor, scale / g);
    for (int32_t i = 0; i < nS; ++i) {
      it->y[i] /= g;
      su->ye[i] /= g;
      it->z[i] /= g;
    }
  }
  applyScale(ctx, sv, next);
  nlpIPMUpdateResiduals(ctx, sv);
}

int32_t nlpIPMCheckClock(NlpContext* ctx, NlpIPMSolver* sv) {
  const int32_t rc = nlpTimeLimitCheck(&sv->timer);
  if (rc != 16) return rc;
  ++sv->setup->iter;
  nlpIPMRecordIteration(ctx, sv, 1);
  return -700;
}
