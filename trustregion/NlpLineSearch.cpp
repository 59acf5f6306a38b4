// NlpLineSearch.cpp - the line-search record and the bound-projected searches.
#include "trustregion/NlpLineSearch.h"

#include <cmath>

#include "core/NlpContext.h"
#include "core/nlp_blas.h"
#include "linalg/nlpVec.h"
#include "solve/NlpProjected.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/nlpTRBoundFlags.h"

int32_t nlpLSCreate(NlpContext* ctx, const NlpTRIterate* it, NlpLineSearch* ls, int32_t* err) {
  const int32_t n = it->n;
  ls->bounds = nullptr;
  ls->step = 0.0;
  ls->fTrial = 0.0;
  ls->sectionLimit = 130;
  ls->c1 = 1e-4;
  ls->c2 = ls->strictFlag == 1 ? 1.01 : 0.9;
  ls->maxStep = 1e6;
  ls->feasStep = 1e6;
  ls->boundFlag = 0;
  ls->relStepTol = 1e-8;
  ls->reuseValues = 0;
  ls->sectionHi = 0.5;
  ls->sectionLo = 0.1;
  ls->block = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(3 * int64_t{n}, sizeof(double)), err));
  if (n > 0 && !ls->block) return NLP_ERR_NO_MEMORY;
  ls->flags = static_cast<int32_t*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(int32_t)), err));
  if (n > 0 && !ls->flags) return NLP_ERR_NO_MEMORY;
  ls->xTrial = ls->block;
  ls->gTrial = ls->block ? ls->block + n : nullptr;
  ls->xSave = ls->block ? ls->block + 2 * int64_t{n} : nullptr;
  return 0;
}

void nlpLSFree(NlpContext* ctx, NlpLineSearch* ls) {
  if (!ls) return;
  nlpFree(ctx, &ls->block);
  nlpFree(ctx, &ls->flags);
  ls->xTrial = ls->gTrial = ls->xSave = nullptr;
}

void nlpLSTreatGradient(NlpLineSearch* ls, const double* x, double* g) {
  if (!ls->bounds) return;
  nlpTRBoundActiveFlags(ls->bounds, x, g, ls->flags);
  nlpVecZeroFlagged(ls->bounds->n, g, ls->flags);
}

namespace {

// xTrial := P(x + h s) within `bounds`, evaluated into fTrial and gTrial, which then get
// the active-bound treatment when the record's bounds are set.  Returns evalFn's code.
int32_t projectedTrial(NlpTRIterate* it, NlpLineSearch* ls, const NlpProjected* bounds,
                       double h) {
  const int32_t n = it->n;
  for (int32_t i = 0; i < n; ++i) {
    const double v = it->x[i] + h * it->step[i];
    ls->xTrial[i] = v < bounds->xl[i] ? bounds->xl[i] : std::fmin(bounds->xu[i], v);
  }
  const int32_t rc = it->evalFn(it, ls->xTrial, &ls->fTrial, ls->gTrial);
  if (rc == 0) nlpLSTreatGradient(ls, ls->xTrial, ls->gTrial);
  return rc;
}

}  // namespace

int32_t nlpLSProjectedBacktrack(NlpContext* /*ctx*/, const NlpTROptions* /*opts*/,
                                NlpTRIterate* it, NlpLineSearch* ls, NlpProjected* bounds) {
  const int32_t n = it->n;
  const double ginf0 = nlpVecNormInf(n, it->g, 1);
  const double gs = it->gs;
  const double amin = std::fmax(ls->feasStep, 1e-22);
  if (!(gs < 0.0)) return NLP_LS_UPHILL;
  const double curv = ls->boundFlag == 1 ? 0.0 : 0.5 * std::fmin(0.0, it->sBs);
  double h = 1.0;
  for (int32_t i = 0; i < 40; ++i) {
    const int32_t rc = projectedTrial(it, ls, bounds, h);
    if (rc == NLP_LS_STOP) return NLP_LS_STOP;
    if (rc != 0) {
      // The objective is undefined there: shorten, up to the 38th trial.
      if (i >= 38) return NLP_LS_FAILED;
      h *= 0.5;
      if (h < amin) return NLP_LS_FAILED;
      continue;
    }
    const double diff = ls->fTrial - it->f;
    bool accept = diff <= 1e-4 * h * (gs + 0.5 * h * curv);
    if (!accept) {
      // A change too small to measure is accepted as well.
      accept = ls->strictFlag != 0
                   ? diff <= 1e-12
                   : (diff <= 1e-10 && nlpVecNormInf(n, ls->gTrial, 1) < 0.1 * ginf0);
    }
    if (accept) {
      nlpBlasCopy(n, ls->xTrial, 1, it->x, 1);
      nlpBlasCopy(n, ls->gTrial, 1, it->g, 1);
      it->f = ls->fTrial;
      it->alpha = h;
      ls->step = h;
      ls->boundFlag = 0;
      return NLP_LS_OK;
    }
    h = 0.25 * (h + amin);
    if (h < amin) return NLP_LS_FAILED;
  }
  return NLP_LS_FAILED;
}

namespace {
// x := xSave, evaluated again into the iterate's f and g (active-bound treatment applied).
// With reuseValues the start's f and g, which a search that did not accept a point leaves
// in the iterate (the backtracking never writes them, the cubic search restores them),
// stand in for the evaluation.
int32_t restoreStart(NlpTRIterate* it, NlpLineSearch* ls) {
  nlpBlasCopy(it->n, ls->xSave, 1, it->x, 1);
  const int32_t rc = ls->reuseValues ? 0 : it->evalFn(it, it->x, &it->f, it->g);
  if (rc == 0) nlpLSTreatGradient(ls, it->x, it->g);
  return rc;
}
}  // namespace

int32_t nlpLSProjected(NlpContext* ctx, const NlpTROptions* opts, NlpTRIterate* it,
                       NlpLineSearch* ls, NlpProjected* bounds) {
  ls->bounds = bounds;
  if (ls->strictFlag == 1) ls->c2 = 1.01;
  nlpBlasCopy(it->n, it->x, 1, ls->xSave, 1);
  int32_t rc;
  if (ls->feasStep < 1.0) {
    // The box is left before the full step: backtrack along the projected path.
    rc = nlpLSProjectedBacktrack(ctx, opts, it, ls, bounds);
    if (rc == NLP_LS_OK || rc == NLP_LS_STOP) {
      it->lsStatus = rc;
      if (rc == NLP_LS_OK) ls->bounds = nullptr;
      return rc;
    }
    rc = restoreStart(it, ls);
    it->lsStatus = rc;
    if (rc == NLP_LS_STOP) return rc;
    if (rc != 0 || ls->feasStep < 1e-8) {
      // No usable start values, or no room to move inside the box.
      if (rc == 0) rc = NLP_LS_FAILED;
      it->lsStatus = rc;
      ls->bounds = nullptr;
      return rc;
    }
  }
  rc = nlpLSCubic(ctx, opts, it, ls);
  it->lsStatus = rc;
  if (rc == NLP_LS_OK) {
    ls->bounds = nullptr;
    return rc;
  }
  if (rc == NLP_LS_STOP) return rc;
  it->alpha = 0.0;
  rc = restoreStart(it, ls);
  it->lsStatus = rc;
  if (rc == NLP_LS_STOP) return rc;
  ls->bounds = nullptr;
  return rc;
}
