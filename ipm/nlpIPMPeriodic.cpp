// nlpIPMPeriodic.cpp - the periodic phases of the interior-point solver.
//
// The reduced-parameter step (nlpIPMPeriodicStep) tries to finish the run from
// the current point: muE and muI are divided by 1e5, the slacks and
// multipliers are derived again for them, and up to five merit steps are
// taken along the preconditioned gradient -P g (P the preconditioner of the
// last direction, over a fresh factorization with the shift 1e-4).  When the
// point then meets both tolerances the run ends converged (10); otherwise the
// parameters, the shift and the slacks are put back and the loop continues.
// Every way out that does not end the solve restores the parameters.
//
// Not built yet: the primal-dual filter phase (nlpIPMPeriodicCheck) leaves the
// iterate and the parameters unchanged and lets the loop continue.
#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "ipm/NlpIPMSolver.h"
#include "ipm/nlpIPMResiduals.h"
#include "linalg/nlpVec.h"
#include "solve/NlpEval.h"
#include "solve/NlpProjected.h"

namespace {

double dot(int32_t n, const double* a, const double* b) {
  double s = 0.0;
  for (int32_t k = 0; k < n; ++k) s += a[k] * b[k];
  return s;
}

// The parameters the step reduces, as they were at entry.
struct Saved {
  double lambda, muE, muI;
};

void restore(NlpIPMSolver* sv, const Saved& at) {
  sv->tr.lambda = at.lambda;
  sv->setup->muE = at.muE;
  sv->setup->muI = at.muI;
}

// Failure exit of the step line search: the saved iterate evaluated again.
int32_t failureExit(NlpContext* ctx, NlpIPMSolver* sv, bool halveRadius) {
  for (int32_t j = 0; j < sv->N; ++j) sv->iterBlock[j] = sv->saved[j];
  const int32_t rc = nlpIPMEvaluatePoint(ctx, sv);
  if (sv->setup->eval->status == -2) return 20;
  if (rc != 0) return rc;  // an evaluation code, or 20 (beyond 1e40, DBL_MAX merit)
  if (sv->merit < DBL_MAX) nlpIPMUpdateResiduals(ctx, sv);
  if (halveRadius) sv->tr.radius /= 2.0;
  return 200;
}

}  // namespace

int32_t nlpIPMPeriodicCheck(NlpContext*, NlpIPMSolver*) { return 0; }

int32_t nlpIPMStepLineSearch(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  const NlpOptions* o = su->options;
  const NlpIPMMeasures* ms = su->measures;
  const int32_t n = su->projected->n, nS = su->nS, N = sv->N;
  if (ev->status == -2) return 20;
  for (int32_t j = 0; j < N; ++j) sv->saved[j] = sv->iterBlock[j];
  double* d = sv->tr.step;
  const double s0 = dot(N, sv->meritGrad, d);
  if (s0 >= 0.0) {
    nlpVecNegate(N, d, 1);
    sv->slope = -s0;
  }
  const NlpIPMIterate* it = sv->iterate;
  const double a1 = nlpIPMFractionToBoundary(nS, 0.95, su->muI, it->s, d + n);
  const double a2 = nlpIPMFractionToBoundary(nS, 0.95, su->muI, it->z, d + n + 2 * nS);
  sv->stepBound = std::fmin(1.0, nlpIPMFractionToBoundaryPair(nS, 0.95, std::fmin(a1, a2), it->s,
                                                              it->z, d + n, d + n + 2 * nS, 0.001));
  if (sv->stepBound == 1.0) nlpIPMModelValues(ctx, sv);  // the bound never shortens the step
  sv->stepLength = 1.0;
  const double M0 = sv->merit;
  const double g0 = std::fmax(ms->gLNorm, ms->infeas), v0 = ms->infeas;
  sv->lsFailures = 0;
  sv->prevMerit = sv->merit;
  int32_t mode = 1;
  for (int32_t i = 0; i < 80; ++i) {
    double M = DBL_MAX;
    const int32_t rc =
        nlpIPMTrialPoint(ctx, sv, mode, sv->iterBlock, d, sv->trialAlt, &M, sv->trialGrad);
    if (ev->status == -2) return 20;
    if (rc != 0) {
      ++sv->lsFailures;
      if (i >= 78) return failureExit(ctx, sv, false);
      sv->stepLength *= 0.5;
      continue;
    }
    bool accept = false;
    if (M <= M0 + 1.0) {
      const double infT = ms->infeas;
      accept = (std::fmax(ms->gLNorm, infT) <= g0 && infT <= std::fmax(v0, o->optTol)) ||
               (ms->gNorm == 0.0 && std::fmax(infT, o->optTol) < v0) ||
               std::fmax(infT, o->optTol) < v0 - 1e-10;
      if (!accept) {
        if (mode == 0 && nS > 0) {
          mode = 1;  // the same length as an x step
        } else {
          mode = 1;
          sv->stepLength *= 0.5;
        }
      }
    } else if (mode == 1 || nS == 0) {
      mode = 0;
      sv->stepLength *= 0.5;
    } else {
      mode = 1;
    }
    if (accept) {
      sv->lsTrials = i;
      for (int32_t j = 0; j < N; ++j) {
        sv->iterBlock[j] = sv->trialAlt[j];
        sv->meritGrad[j] = sv->trialGrad[j];
      }
      sv->merit = M;
      nlpIPMUpdateResiduals(ctx, sv);
      return 0;
    }
  }
  sv->lsTrials = 80;
  return failureExit(ctx, sv, true);
}

int32_t nlpIPMPeriodicStep(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  const NlpOptions* o = su->options;
  const NlpIPMMeasures* ms = su->measures;
  const NlpSpMat* mask = sv->activeMask;
  const int32_t nS = su->nS, N = sv->N;
  if (ev->status == -2) return 20;
  const Saved at = {sv->tr.lambda, su->muE, su->muI};
  sv->tr.lambda = 1e-4;
  su->muE *= 1e-5;
  su->muI *= 1e-5;
  nlpIPMUpdateResiduals(ctx, sv);
  if (nS > 0) nlpIPMResetSlacks(ctx, sv);
  for (int32_t pass = 0; pass < 5; ++pass) {
    nlpIPMUpdateResiduals(ctx, sv);
    if (sv->optMeasure < o->optTol && ms->infeas < o->feasTol) break;
    if (nlpTimeLimitCheck(&sv->timer) == 16) {
      ++su->iter;
      nlpIPMRecordIteration(ctx, sv, 1);
      return -700;  // the solve ends: the parameters may stay reduced
    }
    nlpIPMCombineGradientTerms(ctx, su, sv->iterate, 0);
    int32_t rc = nlpIPMUpdateHessian(ctx, su);
    if (rc == 0) {
      nlpIPMRecenterInner(ctx, sv);
      int32_t good = 0;  // the factor serves whatever its inertia
      rc = nlpIPMFactorFull(ctx, sv, sv->tr.lambda < 1e-10 ? 0.0 : sv->tr.lambda, &good);
    }
    if (rc != 0) {
      restore(sv, at);
      return rc;  // ends the solve
    }
    // Step: -D P D g (the sign is fixed by the line search).
    double* g = sv->meritGrad;
    double* d = sv->tr.step;
    for (int32_t k = 0; k < N; ++k) g[k] *= mask->values[k];
    rc = sv->precondFn(ctx, sv->precondData, g, d);
    for (int32_t k = 0; k < N; ++k) d[k] *= mask->values[k];
    if (rc == 0)
      for (int32_t k = 0; k < N && rc == 0; ++k)
        if (!std::isfinite(d[k])) rc = 20;
    if (rc == 0) {
      for (int32_t j = 0; j < N; ++j) sv->saved[j] = sv->iterBlock[j];
      rc = nlpIPMStepLineSearch(ctx, sv);
    }
    if (rc != 0) {
      restore(sv, at);
      if (nS > 0 && ev->status == 0) nlpIPMResetSlacks(ctx, sv);
      nlpIPMUpdateResiduals(ctx, sv);
      return rc;
    }
  }
  nlpIPMUpdateResiduals(ctx, sv);
  if (sv->optMeasure < o->optTol) {
    bool still = true;
    if (nS > 0) {
      nlpIPMUpdateResiduals(ctx, sv);
      if (ms->gNorm < 0.001 && std::fmax(ms->infeas, ms->multNorm) < 0.001 && ev->objScale < 1.0) {
        ev->objScale *= 10.0;
        nlpEvalApplyScaling(ctx, ev, nullptr, nullptr);
        ++sv->scaleChanges;
        nlpIPMUpdateResiduals(ctx, sv);
        still = sv->optMeasure < o->optTol;
      }
    }
    if (still && ms->infeas < o->feasTol) {
      ++su->iter;
      nlpIPMRecordIteration(ctx, sv, 1);
      return 10;
    }
  }
  restore(sv, at);
  if (nS > 0) nlpIPMResetSlacks(ctx, sv);
  nlpIPMUpdateResiduals(ctx, sv);
  return 0;
}
