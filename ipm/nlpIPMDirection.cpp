// nlpIPMDirection.cpp - the search direction of the interior-point solver.
//
// The step is the subspace trust-region step (NlpTRSubspace) of the merit
// function's quadratic model q(d) = g'd + 0.5 d'Kd subject to sqrt(d'Md) <=
// radius, g the merit gradient, K the masked primal-dual operator and M the
// diagonal metric, with its CG preconditioned by P, in order of preference:
// the condensed KKT solve with the full Hessian (taken once the CG needed more
// than its limit of products; shifted by the last step's multiplier), the same
// with the clipped Hessian diagonal, the plain diagonal M^-1.  A breakdown of
// the preconditioned CG falls back down that list; two failed solves, or a
// gradient beyond 1e20, give the scaled steepest-descent step.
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

}  // namespace

int32_t nlpIPMFactorFull(NlpContext* ctx, NlpIPMSolver* sv, double delta, int32_t* good) {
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

namespace {

void usePlainDiagonal(NlpIPMSolver* sv) {
  sv->precondFn = nlpPrecondDiagonal;
  sv->precondData = sv->metric;
}

void useFactor(NlpIPMSolver* sv) {
  sv->precondFn = nlpIPMPrecondApply;
  sv->precondData = sv;
}

// dirMode 1: the factorization with the Hessian diagonal, else the plain
// diagonal.  0 or the factorization's code.
int32_t diagonalChoice(NlpContext* ctx, NlpIPMSolver* sv) {
  int32_t good = 0;
  const int32_t rc = nlpIPMSolveWithRetry(ctx, sv, &good);
  if (rc != 0) return rc;
  if (good) {
    useFactor(sv);
  } else {
    usePlainDiagonal(sv);
  }
  return 0;
}

// Chooses the preconditioner by dirMode: 0 or a factorization's code.
int32_t choosePreconditioner(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpTRSubspace* T = &sv->subspace;
  if (T->applyCount > T->maxCG && sv->setup->measures->gNorm < 100.0) sv->dirMode = 2;
  if (sv->dirMode == 2) {
    int32_t good = 0;
    const int32_t rc = nlpIPMFactorFull(ctx, sv, T->lambda < 1e-10 ? 0.0 : T->lambda, &good);
    if (rc != 0) return rc;
    if (good || sv->setup->options->stallTest == 1) {
      useFactor(sv);
      return 0;
    }
    sv->dirMode = 1;
  }
  if (sv->dirMode == 1) return diagonalChoice(ctx, sv);
  usePlainDiagonal(sv);
  return 0;
}

// With the factorized full system as preconditioner, -P g is the model's
// Newton point.  The subspace step is built from directions orthonormal in the
// diagonal metric, which stops scaling the Hessian once the residual is small
// (its entries are capped at max(1, residual)); on a badly conditioned Hessian
// its projection then loses the stiff components: the step falls far short of
// the minimiser (misra1a sat at its optimum), or its error across the rows
// grows with the point (lp_unbounded stalled near 1e18).  The point on the
// line of -P g that minimises the model within the radius replaces the
// subspace step when it lowers the model value:
//   - without bound terms P is the operator's inverse and any t <= 1 counts;
//   - with them the factor only approximates the operator (z capped at 1, the
//     last step's shift), so the Newton point itself does not replace the
//     step, and a point cut to the radius must lower the model value by a
//     tenth of the subspace step's to do so.
// Returns 0 (step kept or replaced) or -100 when the solve ran out of memory.
int32_t preferNewtonPoint(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpTRSubspace* T = &sv->subspace;
  const int32_t N = sv->N;
  double* dN = sv->dirWork;
  double* Kd = sv->work;
  const int32_t rc = nlpIPMPrecondOpApply(ctx, sv, sv->meritGrad, dN);
  if (rc == NLP_ERR_NO_MEMORY) return rc;
  if (rc != 0 && rc != 7) return 0;  // 7: an inaccurate solve, still a candidate
  nlpVecNegate(N, dN, 1);
  if (nlpIPMKKTOpApply(ctx, sv, dN, Kd) != 0) return 0;
  const double slope = dot(N, sv->meritGrad, dN), curv = dot(N, dN, Kd);
  double m2 = 0.0;
  const double* M = sv->metric->values;
  for (int32_t k = 0; k < N; ++k) m2 += dN[k] * M[k] * dN[k];
  if (!std::isfinite(slope) || !std::isfinite(curv) || !std::isfinite(m2) || slope >= 0.0 ||
      curv < 0.0 || m2 <= 0.0)
    return 0;
  // Along dN the model falls to t* = -slope/curv; the point is taken at
  // min(t*, radius) on that line (t = 1 is the Newton point itself).
  const double toRadius = T->radius / std::sqrt(m2);
  double t = std::fmin(1.0, curv > 0.0 ? std::fmin(-slope / curv, toRadius) : toRadius);
  if (t >= 1.0 && sv->setup->nS > 0) return 0;
  if (!(t > 0.0)) return 0;
  const double q = t * slope + 0.5 * t * t * curv;
  const double qS = T->gs + 0.5 * T->sBs;
  if (!(q < qS - (sv->setup->nS > 0 ? 0.1 * std::fabs(qS) : 0.0))) return 0;
  for (int32_t k = 0; k < N; ++k) T->step[k] = T->warmStep[k] = t * dN[k];
  T->sBs = t * t * curv;
  T->sMs = t * t * m2;
  T->gs = t * slope;
  T->qSub = q;
  T->interior = t < toRadius ? 1 : 0;
  if (T->interior) T->lambda = 0.0;
  return 0;
}

void steepestDescent(NlpContext* ctx, NlpIPMSolver* sv) {
  for (int32_t k = 0; k < sv->N; ++k) sv->subspace.step[k] = -sv->meritGrad[k];
  nlpIPMSafeguardDirection(ctx, sv);
  const double dM = std::sqrt(std::fmax(0.0, sv->metricNorm2));
  sv->subspace.interior = (std::fabs(dM - sv->subspace.radius) < 1e-6 && sv->subspace.radius < 1e6) ? 0 : 1;
}

}  // namespace

void nlpIPMModelValues(NlpContext* ctx, NlpIPMSolver* sv) {
  const int32_t N = sv->N;
  const double* d = sv->subspace.step;
  double* Kd = sv->work;
  sv->slope = dot(N, sv->meritGrad, d);
  // The masked operator's product of d (d itself is not modified), then the
  // curvature and the metric length in one sweep, each sum in index order.
  nlpIPMKKTOpApply(ctx, sv, d, Kd);
  double curv = 0.0, m2 = 0.0;
  const double* M = sv->metric->values;
  for (int32_t k = 0; k < N; ++k) {
    curv += d[k] * Kd[k];
    m2 += d[k] * M[k] * d[k];
  }
  sv->curvature = curv;
  sv->metricNorm2 = m2;
}

void nlpIPMSafeguardDirection(NlpContext* ctx, NlpIPMSolver* sv) {
  const int32_t N = sv->N;
  double* d = sv->subspace.step;
  const double* g = sv->meritGrad;
  double gg = 0.0, gd = 0.0;  // g'g and g'd in one sweep, each sum in index order
  for (int32_t k = 0; k < N; ++k) {
    gg += g[k] * g[k];
    gd += g[k] * d[k];
  }
  const double gn = std::sqrt(gg);
  sv->slope = gd;
  if (sv->slope > 0.0) nlpVecNegate(N, d, 1);
  nlpIPMModelValues(ctx, sv);
  if (sv->metricNorm2 == 0.0) return;
  const double Delta = sv->subspace.radius;
  const double toRadius = Delta / std::sqrt(std::fmax(0.0, sv->metricNorm2));
  double alpha = toRadius;
  if (sv->curvature > 1e-9 * sv->metricNorm2)
    alpha = std::fmin(std::fabs(sv->slope / sv->curvature), toRadius);
  // A step scaled to the radius lies on the boundary, whatever the solve said of the
  // step it was given (the radius may grow after it).
  if (alpha == toRadius) sv->subspace.interior = 0;
  for (int32_t k = 0; k < N; ++k) d[k] *= alpha;
  nlpIPMModelValues(ctx, sv);
  if (gn > 1e20) {
    const double dM = std::sqrt(std::fmax(0.0, sv->metricNorm2));
    sv->subspace.interior = (std::fabs(dM - Delta) < 1e-6 && Delta < 1e6) ? 0 : 1;
  }
}

int32_t nlpIPMSearchDirection(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  NlpTRSubspace* T = &sv->subspace;
  if (ev->status == -2) return 20;
  nlpIPMCombineGradientTerms(ctx, su, sv->iterate, 0);
  int32_t rc = nlpIPMUpdateHessian(ctx, su);
  if (rc != 0) return rc;
  if (ev->status == 0) nlpIPMUpdateResiduals(ctx, sv);
  nlpIPMScaleForFactor(ctx, su, sv->iterate, std::fmax(1.0, su->measures->residualNorm));
  T->radius = std::fmax(T->radius, sv->radiusFloor);
  sv->prevMerit = sv->merit;
  nlpIPMSetMetric(sv);
  const double gn = std::sqrt(dot(sv->N, sv->meritGrad, sv->meritGrad));
  double tol = std::fmin(1e-4, 1e-4 * gn);
  if (su->muE > 0.0) tol = std::fmin(tol, 0.1 * su->muE);
  if (su->muI > 0.0) tol = std::fmin(tol, 0.1 * su->muI);
  rc = choosePreconditioner(ctx, sv);
  if (rc != 0) return rc;
  if (gn > 1e20) {
    steepestDescent(ctx, sv);
    return 0;
  }
  auto solve = [&] {
    return nlpTRSubspaceSolve(T, &sv->kktOp, &sv->metricOp, &sv->precondOp, sv->meritGrad,
                              T->radius, tol, 0.001, T->maxCG);
  };
  rc = solve();
  if (rc == NLP_ERR_NO_MEMORY) return rc;
  if (rc == -1000 || rc == -900) {
    // The preconditioned CG broke down: one step down the preconditioner list.
    if (sv->dirMode == 2) {
      sv->dirMode = 1;
      rc = diagonalChoice(ctx, sv);
      if (rc != 0) return rc;
    } else {
      usePlainDiagonal(sv);
    }
    rc = solve();
    if (rc == NLP_ERR_NO_MEMORY) return rc;
  }
  if (rc != 0) {
    usePlainDiagonal(sv);
    sv->dirMode = 1;
    nlpIPMUpdateResiduals(ctx, sv);
    rc = solve();
    if (rc == NLP_ERR_NO_MEMORY) return rc;
    if (rc != 0) {
      steepestDescent(ctx, sv);
      return 0;
    }
  }
  if (sv->precondFn == nlpIPMPrecondApply && sv->dirMode == 2) {
    rc = preferNewtonPoint(ctx, sv);
    if (rc != 0) return rc;
  }
  sv->curvature = T->sBs;
  sv->metricNorm2 = T->sMs;
  sv->slope = T->gs;
  sv->stepLength = 1.0;
  return 0;
}
