// nlpIPMDirection.cpp - the search direction of the interior-point solver.
//
// The step is the preconditioned model step d = -D P D g (g the merit
// gradient, D the activity mask, P the preconditioner), turned into a descent
// step and scaled to the model minimiser along it or to the trust radius in
// the metric M.  P is, in order of preference: the condensed KKT solve with
// the full Hessian (its inverse relation to the primal-dual operator makes d
// the Newton step of the merit function), with a shift raised until the
// factorization has exactly n positive pivots; the same with the clipped
// Hessian diagonal; the plain diagonal M^-1.  A gradient beyond 1e20, or a
// preconditioner product that fails, gives the scaled steepest-descent step.
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "ipm/NlpIPMSolver.h"
#include "ipm/nlpIPMKKT.h"
#include "linalg/NlpKKTSystem.h"
#include "linalg/NlpLDLControl.h"
#include "linalg/NlpLDLSystem.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpPrecond.h"
#include "linalg/nlpVec.h"
#include "quasinewton/NlpLMQN.h"
#include "solve/NlpEval.h"
#include "solve/NlpProjected.h"

namespace {

double dot(int32_t n, const double* a, const double* b) {
  double s = 0.0;
  for (int32_t k = 0; k < n; ++k) s += a[k] * b[k];
  return s;
}

// One factorization of the condensed system with the full Hessian and shift
// delta: rc, and *good when it has n positive pivots (and, for the limited-
// memory kind, the low-rank correction could be prepared).
int32_t fullFactor(NlpContext* ctx, NlpIPMSolver* sv, double delta, int32_t* good) {
  NlpIPMSetup* su = sv->setup;
  const int32_t n = su->projected->n;
  ++sv->kktFactorCount;
  NlpLMQN* lm = su->lmqn;
  if (lm) lm->useCorrection = 0;  // cleared at every assembly
  int32_t rc = nlpIPMAssembleKKT(ctx, su->kkt, &su->eval->hess, su->jac, su->muE, su->sOverZ,
                                 su->kktDiag, delta);
  if (rc != 0) return rc;
  int32_t nonPos = 0, pos = 0;
  rc = nlpIPMFactorKKT(ctx, su->kkt, &nonPos, &pos);
  if (rc != 0) return rc;
  *good = pos == n ? 1 : 0;
  if (*good && su->eval->hessType == NLP_HESS_LIMITED && lm) {
    su->kkt->kkt->ldl->engineCode = NLP_LDL_OK;
    if (nlpLMQNLinSysMultiVectorSolve(ctx, lm, su->kkt->kkt) == 0) {
      lm->useCorrection = 1;
    } else {
      if (su->kkt->kkt->ldl->engineCode == NLP_LDL_NO_MEMORY) return NLP_ERR_NO_MEMORY;
      *good = 0;
    }
  }
  return 0;
}

// The full factorization with the shift raised (from the last good shift, at
// most eight tries) until the inertia is right.  rc; *good.
int32_t fullFactorShifted(NlpContext* ctx, NlpIPMSolver* sv, int32_t* good) {
  double delta = sv->tr.lambda < 1e-10 ? 0.0 : sv->tr.lambda;
  for (int32_t k = 0; k < 8; ++k) {
    const int32_t rc = fullFactor(ctx, sv, delta, good);
    if (rc != 0) return rc;
    if (*good) {
      // Next time start from a smaller shift.
      sv->tr.lambda = delta / 10.0;
      return 0;
    }
    delta = delta < 1e-4 ? 1e-4 : 10.0 * delta;
  }
  return 0;
}

void usePlainDiagonal(NlpIPMSolver* sv) {
  sv->precondFn = nlpPrecondDiagonal;
  sv->precondData = sv->metric;
}

// Chooses the preconditioner: 0 or a factorization's code.
int32_t choosePreconditioner(NlpContext* ctx, NlpIPMSolver* sv) {
  int32_t good = 0;
  if (sv->dirMode == 2) {
    const int32_t rc = fullFactorShifted(ctx, sv, &good);
    if (rc != 0) return rc;
    if (good || sv->setup->options->stallTest == 1) {
      sv->precondFn = nlpIPMPrecondApply;
      sv->precondData = sv;
      return 0;
    }
    sv->dirMode = 1;
  }
  if (sv->dirMode == 1) {
    const int32_t rc = nlpIPMSolveWithRetry(ctx, sv, &good);
    if (rc != 0) return rc;
    if (good) {
      sv->precondFn = nlpIPMPrecondApply;
      sv->precondData = sv;
      return 0;
    }
  }
  usePlainDiagonal(sv);
  return 0;
}

// step := -D P D g; 0 or the preconditioner's code.
int32_t preconditionedStep(NlpContext* ctx, NlpIPMSolver* sv) {
  const int32_t N = sv->N;
  double* g = sv->work;  // a copy: the mask is applied in place
  for (int32_t k = 0; k < N; ++k) g[k] = sv->meritGrad[k];
  const int32_t rc = nlpIPMDiagonalApply(ctx, sv, g, sv->tr.step);
  if (rc != 0) return rc;
  for (int32_t k = 0; k < N; ++k) {
    sv->tr.step[k] = -sv->tr.step[k];
    if (!std::isfinite(sv->tr.step[k])) return 20;
  }
  return 0;
}

void steepestDescent(NlpContext* ctx, NlpIPMSolver* sv) {
  for (int32_t k = 0; k < sv->N; ++k) sv->tr.step[k] = -sv->meritGrad[k];
  nlpIPMSafeguardDirection(ctx, sv);
  const double dM = std::sqrt(std::fmax(0.0, sv->metricNorm2));
  sv->tr.interior = (std::fabs(dM - sv->tr.radius) < 1e-6 && sv->tr.radius < 1e6) ? 0 : 1;
}

}  // namespace

void nlpIPMModelValues(NlpContext* ctx, NlpIPMSolver* sv) {
  const int32_t N = sv->N;
  double* d = sv->tr.step;
  double* Kd = sv->work;
  double* dc = sv->work + N;
  sv->slope = dot(N, sv->meritGrad, d);
  for (int32_t k = 0; k < N; ++k) dc[k] = d[k];
  nlpIPMOperatorApply(ctx, sv, dc, Kd);
  sv->curvature = dot(N, d, Kd);
  double m2 = 0.0;
  const double* M = sv->metric->values;
  for (int32_t k = 0; k < N; ++k) m2 += d[k] * M[k] * d[k];
  sv->metricNorm2 = m2;
}

void nlpIPMSafeguardDirection(NlpContext* ctx, NlpIPMSolver* sv) {
  const int32_t N = sv->N;
  double* d = sv->tr.step;
  const double gn = std::sqrt(dot(N, sv->meritGrad, sv->meritGrad));
  sv->slope = dot(N, sv->meritGrad, d);
  if (sv->slope > 0.0) nlpVecNegate(N, d, 1);
  nlpIPMModelValues(ctx, sv);
  if (sv->metricNorm2 == 0.0) return;
  const double Delta = sv->tr.radius;
  const double toRadius = Delta / std::sqrt(std::fmax(0.0, sv->metricNorm2));
  double alpha = toRadius;
  if (sv->curvature > 1e-9 * sv->metricNorm2)
    alpha = std::fmin(std::fabs(sv->slope / sv->curvature), toRadius);
  sv->tr.interior = alpha < toRadius ? 1 : 0;
  for (int32_t k = 0; k < N; ++k) d[k] *= alpha;
  nlpIPMModelValues(ctx, sv);
  if (gn > 1e20) {
    const double dM = std::sqrt(std::fmax(0.0, sv->metricNorm2));
    sv->tr.interior = (std::fabs(dM - Delta) < 1e-6 && Delta < 1e6) ? 0 : 1;
  }
}

int32_t nlpIPMSearchDirection(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  if (ev->status == -2) return 20;
  nlpIPMCombineGradientTerms(ctx, su, sv->iterate, 0);
  int32_t rc = nlpIPMUpdateHessian(ctx, su);
  if (rc != 0) return rc;
  if (ev->status == 0) nlpIPMUpdateResiduals(ctx, sv);
  nlpIPMScaleForFactor(ctx, su, sv->iterate, std::fmax(1.0, su->measures->residualNorm));
  sv->tr.radius = std::fmax(sv->tr.radius, sv->radiusFloor);
  sv->prevMerit = sv->merit;
  nlpIPMSetMetric(sv);
  const double gn = std::sqrt(dot(sv->N, sv->meritGrad, sv->meritGrad));
  if (gn > 1e20) {
    steepestDescent(ctx, sv);
    return 0;
  }
  rc = choosePreconditioner(ctx, sv);
  if (rc != 0) return rc;
  // Out of memory ends the direction; any other failure of a step falls back.
  rc = preconditionedStep(ctx, sv);
  if (rc == NLP_ERR_NO_MEMORY) return rc;
  if (rc != 0) {
    // Recovery: the diagonal factorization, then the plain diagonal.
    if (sv->dirMode == 2) {
      sv->dirMode = 1;
      rc = choosePreconditioner(ctx, sv);
      if (rc != 0) return rc;
    } else {
      usePlainDiagonal(sv);
    }
    rc = preconditionedStep(ctx, sv);
    if (rc == NLP_ERR_NO_MEMORY) return rc;
    if (rc != 0) {
      usePlainDiagonal(sv);
      sv->dirMode = 1;
      nlpIPMUpdateResiduals(ctx, sv);
      if (preconditionedStep(ctx, sv) != 0) {
        steepestDescent(ctx, sv);
        return 0;
      }
    }
  }
  nlpIPMSafeguardDirection(ctx, sv);
  sv->stepLength = 1.0;
  return 0;
}
