// nlpIPMInitialPoint.cpp - the first step of every interior-point run: a
// usable primal-dual point from the started iterate (push inside the bounds,
// initial slacks and multipliers, both parameters 0.01, activity of the
// terms, rescaling of badly scaled terms, quasi-Newton start, report of
// iteration 0), the optimal-start check, and the slack reset shared with the
// periodic step.
//
// At a start that already meets both tolerances the run ends Optimal unless
// the merit model has a direction of negative curvature there (the smallest
// Ritz direction of the subspace step); along such a direction the start is
// left by one merit line search, and the iteration proceeds from there.
#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlpHostHelpers.h"
#include "core/nlpCodes.h"
#include "ipm/NlpIPMSolver.h"
#include "ipm/nlpIPMKKT.h"
#include "ipm/nlpIPMResiduals.h"
#include "linalg/nlpVec.h"
#include "quasinewton/NlpLMQN.h"
#include "solve/NlpEval.h"
#include "solve/NlpIdxSet.h"
#include "solve/NlpProjected.h"

namespace {
constexpr int64_t kMsgStartMoved = 0x937fca65;

// Restart from the start point (first restart) or the best point; 0 or 20.
int32_t restartFromStart(NlpContext* ctx, NlpIPMSolver* sv, bool lenient) {
  NlpIPMSetup* su = sv->setup;
  const NlpProjected* p = su->projected;
  NlpIPMIterate* it = sv->iterate;
  ++sv->restarts;
  for (int32_t j = 0; j < p->n; ++j) it->x[j] = sv->startPoint[j];
  nlpPushInsideBounds(p->n, it->x, p->xl, p->xu, p->varCode);
  auto tryPoint = [&]() {
    if (!nlpIPMIterateIsInterior(p, it)) {
      nlpIPMEvaluatePoint(ctx, sv);
      return true;
    }
    const int32_t rc = nlpIPMEvaluatePoint(ctx, sv);
    return rc == 0 && sv->merit < DBL_MAX;
  };
  if (!tryPoint()) {
    for (int32_t j = 0; j < p->n; ++j) it->x[j] = su->eval->best.x[j];
    if (!tryPoint()) return lenient ? 1 : 20;
  }
  su->muI = std::fmax(0.001, su->muI);
  for (int32_t i = 0; i < su->nS; ++i) {
    double& w = nlpIPMTermScale(p, i);
    w = std::fmax(1.0, w);
    it->y[i] = su->ye[i] = 0.0;
    it->s[i] = it->z[i] = 1.0;
  }
  nlpTRSubspaceNormalize(ctx, &sv->subspace);
  nlpIPMUpdateResiduals(ctx, sv);
  return 0;
}

void quasiNewtonStart(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  const int32_t ht = su->eval->hessType;
  if (ht != NLP_HESS_DENSE_QN && ht != NLP_HESS_LIMITED) return;
  const int32_t cc = su->problem->conClass;
  nlpLMQNStart(ctx, su->lmqn, ht == NLP_HESS_DENSE_QN ? 5 : (cc == 1 || cc == 2 ? 2 : 1));
}

// Closing steps: activity by slack size, reactivation, term rescaling, slack
// reset, radius floor.
void closingSteps(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpIPMIterate* it = sv->iterate;
  NlpIPMJacScale* js = su->jac;
  const NlpIPMMeasures* ms = su->measures;
  const NlpProjected* p = su->projected;
  const int32_t nS = su->nS;
  nlpIPMUpdateResiduals(ctx, sv);
  for (int32_t i = 0; i < nS; ++i) {
    const double d = it->s[i] <= 1000.0 ? 1.0 : 0.0;
    js->Ds[i] = js->Dy[i] = js->Dz[i] = d;
  }
  nlpIPMUpdateResiduals(ctx, sv);
  const double feasTol = su->options->feasTol;
  for (int32_t i = 0; i < nS; ++i) {
    const double h = ms->rB[i] + it->s[i];
    if (h / nlpIPMTermScale(p, i) <= -feasTol) js->Ds[i] = js->Dy[i] = js->Dz[i] = 1.0;
    if (js->Ds[i] == 0.0) {
      it->s[i] = std::fmax(1e-10, h);
      it->z[i] = su->muI / it->s[i];
    }
    if (js->Dy[i] == 0.0) it->y[i] = su->ye[i] = 0.0;
  }
  nlpIPMUpdateResiduals(ctx, sv);
  if (nS > 0) {
    for (int32_t i = 0; i < nS; ++i) {
      const double s = it->s[i], h = ms->rB[i] + s;
      double& w = nlpIPMTermScale(p, i);
      if (std::fabs(s - h) >= 1e-10 || h <= 2.0) {
        if (s < 0.001 && w < 10.0) {
          const double t = std::fmin(10.0, std::fmax(1.01, it->y[i]));
          w *= t;
          it->y[i] /= t;
          su->ye[i] /= t;
          it->z[i] /= t;
        }
      } else {
        w /= s;
        it->s[i] = 1.0;
        it->y[i] *= s;
        su->ye[i] *= s;
      }
    }
    nlpIPMUpdateResiduals(ctx, sv);
    nlpIPMResetSlacks(ctx, sv);
  }
  nlpIPMUpdateResiduals(ctx, sv);
  sv->radiusFloor = 1e-7;
}

// At a start that meets both tolerances: the Hessian at the start, then the
// direction of least curvature of the merit model (the subspace step from a
// generated start vector, radius 1).  1 when that curvature is not negative
// (the start is optimal), 0 when the direction is in the step vector with
// slope, curvature and metricNorm2 set, or a nonzero code of the Hessian or
// the subspace step (never 1 or 0).
int32_t curvatureCheck(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpTRSubspace* T = &sv->subspace;
  const int32_t N = sv->N;
  nlpIPMCombineGradientTerms(ctx, su, sv->iterate, 0);
  quasiNewtonStart(ctx, sv);
  int32_t rc = nlpIPMUpdateHessian(ctx, su);
  if (rc != 0) return rc;
  nlpIPMScaleForFactor(ctx, su, sv->iterate, 10000.0);
  rc = nlpTRSubspaceSolve(T, &sv->kktOp, &sv->metricOp, &sv->precondOp, nullptr, 1.0, 1e-10,
                          0.001, T->maxCG);
  if (rc != 0) return rc;
  double* d = T->step;
  for (int32_t k = 0; k < N; ++k) d[k] = T->ritz[k];
  sv->curvature = nlpLinearOpQuadForm(ctx, &sv->kktOp, d, d, sv->work);
  sv->metricNorm2 = nlpLinearOpQuadForm(ctx, &sv->metricOp, d, d, sv->work);
  double slope = 0.0;
  for (int32_t k = 0; k < N; ++k) slope += sv->meritGrad[k] * d[k];
  sv->slope = slope;
  return sv->curvature >= 0.0 ? 1 : 0;
}


// A quasi-Newton matrix that has seen no curvature pair knows nothing of the
// curvature at a stationary start: its model is positive definite there even
// at a maximum or a saddle.  The start is probed instead by two gradient
// differences (a two-step Lanczos run on the objective's Hessian from a fixed
// pseudo-random direction); along a direction of negative curvature the
// point a short step away on either side that stays inside the bounds and
// feasible, and lowers the objective by a tenth of the model's decrease, is
// taken.  1 when no such point is found (the start stands), 0 when the
// iterate was moved there (evaluated, its slacks not yet reset), or an
// evaluation code.  The evaluation record is back at the start whenever 1 is
// returned.
int32_t quasiNewtonProbe(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  const NlpProjected* p = su->projected;
  NlpIPMIterate* it = sv->iterate;
  const int32_t n = p->n;
  if (n == 0) return 1;
  double* x0 = sv->trial;
  double* g0 = x0 + n;
  double* q1 = sv->trialAlt;
  double* q2 = q1 + n;
  double* Hq = sv->testWork;
  double* xt = sv->gradWork;
  const double f0 = ev->fScaled;
  for (int32_t j = 0; j < n; ++j) {
    x0[j] = it->x[j];
    g0[j] = ev->gScaled[j];
  }
  const double h = 1e-4 * std::fmax(1.0, nlpVecNormInf(n, x0, 1));
  int64_t state = 1;
  double norm = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    q1[j] = 2.0 * static_cast<double>(nlpParkMillerNext(&state)) / 2147483647.0 - 1.0;
    if (p->xl[j] == p->xu[j]) q1[j] = 0.0;  // a fixed variable does not move
    norm += q1[j] * q1[j];
  }
  if (norm == 0.0) return 1;
  norm = std::sqrt(norm);
  for (int32_t j = 0; j < n; ++j) q1[j] /= norm;
  // Hq := (g(x0 + h q) - g(x0)) / h; 0 or an evaluation code.
  auto product = [&](const double* q) {
    for (int32_t j = 0; j < n; ++j) xt[j] = x0[j] + h * q[j];
    int32_t rc = nlpEvalFunctions(ctx, xt, ev);
    if (rc == 0) rc = nlpEvalJacobian(ctx, xt, ev);
    if (rc != 0) return rc;
    for (int32_t j = 0; j < n; ++j) Hq[j] = (ev->gScaled[j] - g0[j]) / h;
    return 0;
  };
  auto backAtStart = [&](int32_t code) {
    for (int32_t j = 0; j < n; ++j) it->x[j] = x0[j];
    if (ev->status != -2) ev->status = 0;
    const int32_t rc = nlpIPMEvaluatePoint(ctx, sv);
    return rc != 0 ? rc : code;
  };
  int32_t rc = product(q1);
  if (rc != 0) return backAtStart(rc == -2 ? 20 : 1);
  double a1 = 0.0;
  for (int32_t j = 0; j < n; ++j) a1 += q1[j] * Hq[j];
  double beta = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    q2[j] = p->xl[j] == p->xu[j] ? 0.0 : Hq[j] - a1 * q1[j];
    beta += q2[j] * q2[j];
  }
  beta = std::sqrt(beta);
  double a2 = 0.0;
  if (beta > 0.0) {
    for (int32_t j = 0; j < n; ++j) q2[j] /= beta;
    rc = product(q2);
    if (rc != 0) return backAtStart(rc == -2 ? 20 : 1);
    for (int32_t j = 0; j < n; ++j) a2 += q2[j] * Hq[j];
  }
  // Smallest eigenvalue of [[a1, beta], [beta, a2]] and its eigenvector (c1, c2).
  const double mid = 0.5 * (a1 + a2), rad = std::hypot(0.5 * (a1 - a2), beta);
  const double theta = mid - rad;
  if (!(theta < 0.0)) return backAtStart(1);
  double c1 = 1.0, c2 = 0.0;
  if (beta > 0.0) {
    c1 = beta;
    c2 = theta - a1;
    const double c = std::hypot(c1, c2);
    c1 /= c;
    c2 /= c;
  } else if (a2 < a1) {
    c1 = 0.0;
    c2 = 1.0;
  }
  const double t = 10.0 * h;
  const double want = 0.05 * std::fabs(theta) * t * t;
  const double feasTol = su->options->feasTol;
  for (double side : {1.0, -1.0}) {
    bool inside = true;
    for (int32_t j = 0; j < n; ++j) {
      xt[j] = x0[j] + side * t * (c1 * q1[j] + c2 * q2[j]);
      if (xt[j] != x0[j] && (!(xt[j] > p->xl[j] || p->xl[j] <= -NLP_INFINITY) ||
                             !(xt[j] < p->xu[j] || p->xu[j] >= NLP_INFINITY)))
        inside = false;
    }
    if (!inside) continue;
    rc = nlpEvalFunctions(ctx, xt, ev);
    if (rc == -2) return backAtStart(20);
    if (rc != 0) {
      ev->status = 0;
      continue;
    }
    if (ev->maxViol <= feasTol && ev->fScaled < f0 - want) {
      for (int32_t j = 0; j < n; ++j) it->x[j] = xt[j];
      return nlpIPMEvaluatePoint(ctx, sv);
    }
  }
  return backAtStart(1);
}

}  // namespace

void nlpIPMResetSlacks(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpIPMIterate* it = sv->iterate;
  const NlpIPMMeasures* ms = su->measures;
  const double v = 1.0 / su->muE, muI = su->muI;
  nlpIPMResidualsAndMeasures(ctx, su, it);
  for (int32_t i = 0; i < su->nS; ++i) {
    const double s = it->s[i], h = ms->rB[i] + s;
    if (s <= 0.001) {
      const double t = v * h - su->ye[i];
      it->z[i] = std::fmax(1e-10, (std::sqrt(t * t + 4.0 * muI * v) - t) / 2.0);
      it->s[i] = muI / it->z[i];
    } else {
      const double t = su->ye[i] - v * h;
      it->s[i] = std::fmax(1e-10, (std::sqrt(t * t + 4.0 * muI * v) - t) / (2.0 * v));
      it->z[i] = muI / it->s[i];
    }
    it->y[i] = std::fmin(1.0, std::fmax(-1.0, su->ye[i] - (h - it->s[i]) * v));
  }
  nlpIPMResidualsAndMeasures(ctx, su, it);
}

int32_t nlpIPMInitialPoint(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  const NlpOptions* o = su->options;
  const NlpProjected* p = su->projected;
  NlpIPMIterate* it = sv->iterate;
  const int32_t n = p->n, m = p->m, nS = su->nS, N = sv->N;
  nlpVecFill(N, 1.0, sv->activeMask->values, 1);
  sv->headerShown = 0;
  sv->restarts = 0;
  for (double& r : sv->infeasRing) r = 0.0;
  sv->subspace.maxPhases = 1;
  sv->subspace.radius = sv->initRadius;
  for (int32_t k = 0; k < m; ++k)
    if (std::fabs(ev->cScaled[k]) * m >= 1.3407807929942596e154) return 20;
  for (int32_t k = 0; k < N; ++k) sv->saved[k] = sv->iterBlock[k];
  const int32_t rc1 = nlpIPMEvaluatePoint(ctx, sv);
  int32_t rc = rc1;
  if (!o->keepStart && nlpPushInsideBounds(n, it->x, p->xl, p->xu, p->varCode) > 0) {
    rc = nlpIPMEvaluatePoint(ctx, sv);
    if (rc == 0) {
      if (su->startMoves == 0 && !o->multistart && ctx->log)
        ctx->log->message(ctx->log, JNL_NOTE, kMsgStartMoved);
      ++su->startMoves;
    } else if (rc1 == 0) {
      for (int32_t k = 0; k < N; ++k) sv->iterBlock[k] = sv->saved[k];
      rc = nlpIPMEvaluatePoint(ctx, sv);
    }
  }
  if (rc != 0) return rc;
  nlpIPMUpdateResiduals(ctx, sv);
  rc = nlpTimeLimitCheck(&sv->timer);
  if (rc != 0) return rc;
  nlpIPMUpdateResiduals(ctx, sv);
  // Slacks at the floored bound distances, small duals, both parameters 0.01.
  auto startSlacks = [&]() {
    const NlpIdxSet* sets[4];
    nlpIPMClassSets(p, sets);
    nlpIPMScaledBoundDistances(sets[0], it->sSeg[0], it->x, p->xl, 0.01, 1);
    nlpIPMScaledBoundDistances(sets[1], it->sSeg[1], it->x, p->xu, 0.01, 0);
    nlpIPMScaledBoundDistances(sets[2], it->sSeg[2], ev->cScaled, p->cl, 0.01, 1);
    nlpIPMScaledBoundDistances(sets[3], it->sSeg[3], ev->cScaled, p->cu, 0.01, 0);
    for (int32_t i = 0; i < nS; ++i) {
      it->z[i] = 0.01;
      it->y[i] = su->ye[i] = 0.0;
    }
    nlpIPMUpdateResiduals(ctx, sv);
    if (nS == 0) sv->muEFloor = sv->muIFloor = 0.0;
    su->muE = su->muI = 0.01;
    nlpIPMUpdateResiduals(ctx, sv);
  };
  startSlacks();
  nlpIPMRecordFinal(ctx, sv, 0);
  rc = nlpTimeLimitCheck(&sv->timer);
  if (rc != 0) return rc;
  const double f = ev->fRaw;
  if (sv->optMeasure < o->optTol && su->measures->infeas < o->feasTol) {
    if (f < -o->objLimit) return 15;
    const int32_t ht = ev->hessType;
    if (ht == NLP_HESS_DENSE_QN || ht == NLP_HESS_LIMITED) {
      rc = quasiNewtonProbe(ctx, sv);
      if (rc == 1) return 10;
      if (rc != 0) return rc;
      // Moved off the start: the run goes on from the probe's point as from
      // a start that is not optimal.
      startSlacks();
      quasiNewtonStart(ctx, sv);
      closingSteps(ctx, sv);
      return 0;
    }
    rc = curvatureCheck(ctx, sv);
    if (rc == 1) return 10;
    if (rc != 0) return rc;
    // A direction of negative curvature: leave the start along it.
    sv->stepLength = 1.0;
    rc = nlpIPMLineSearch(ctx, sv);
    if (rc == 200) return 10;
    if (rc != 0) return rc;
    rc = nlpTimeLimitCheck(&sv->timer);
    const bool done = rc != 0 || (sv->optMeasure < o->optTol && su->measures->infeas < o->feasTol);
    if (!done) {
      bool bad = false;
      bool feasibleBelow = false;
      if (ev->fRaw < -o->objLimit) {
        if (su->measures->infeas < o->feasTol) {
          feasibleBelow = true;
        } else {
          bad = true;
        }
      }
      if (std::fabs(sv->merit) > 1e20) bad = true;
      if (!feasibleBelow && bad && su->iter < o->maxIter) restartFromStart(ctx, sv, true);
    }
  } else {
    bool bad = false;
    if (f < -o->objLimit) {
      if (su->measures->infeas < o->feasTol) return 15;
      bad = true;
    }
    if (std::fabs(sv->merit) > 1e20) bad = true;
    if (su->iter >= o->maxIter) return -600;
    if (bad && restartFromStart(ctx, sv, false) != 0) return 20;
    quasiNewtonStart(ctx, sv);
  }
  closingSteps(ctx, sv);
  return 0;
}
