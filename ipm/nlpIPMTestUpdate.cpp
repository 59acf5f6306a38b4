// nlpIPMTestUpdate.cpp - the once-per-iteration convergence test, parameter
// update, activity and scale maintenance of the bound terms, the multipliers
// of exactly met bounds, and the restarts of the interior-point solver.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "ipm/NlpIPMSolver.h"
#include "ipm/nlpIPMKKT.h"
#include "ipm/nlpIPMResiduals.h"
#include "linalg/NlpLDLSystem.h"
#include "linalg/NlpKKTSystem.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpVec.h"
#include "solve/NlpEval.h"
#include "solve/NlpIdxSet.h"
#include "solve/NlpProjected.h"

namespace {

double minEntry(int32_t n, const double* v) {
  double m = DBL_MAX;
  for (int32_t i = 0; i < n; ++i) m = std::fmin(m, v[i]);
  return m;
}

// b_i(x) for term i = rB_i + s_i.
double boundValue(const NlpIPMSetup* su, const NlpIPMIterate* it, int32_t i) {
  return su->measures->rB[i] + it->s[i];
}

// Terms whose bound is violated by feasTol come back; dropped terms get
// s := max(1e-10, b(x)), z := muI / s; y, ye := 0 where Dy = 0.
void reactivate(NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpIPMIterate* it = sv->iterate;
  NlpIPMJacScale* js = su->jac;
  const double feasTol = su->options->feasTol;
  for (int32_t i = 0; i < su->nS; ++i) {
    const double h = boundValue(su, it, i);
    if (h / nlpIPMTermScale(su->projected, i) <= -feasTol) js->Ds[i] = js->Dy[i] = js->Dz[i] = 1.0;
    if (js->Ds[i] == 0.0) {
      it->s[i] = std::fmax(1e-10, h);
      it->z[i] = su->muI / it->s[i];
    }
    if (js->Dy[i] == 0.0) it->y[i] = su->ye[i] = 0.0;
  }
}

// Evaluates the iterate for a restart: 0 accepted, 1 refused or failed, 2
// not interior (accepted without evaluation), -2 stop.
int32_t restartTrial(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  if (!nlpIPMIterateIsInterior(su->projected, sv->iterate)) {
    sv->merit = DBL_MAX;
    nlpVecFill(sv->N, 1e20, sv->meritGrad, 1);
    return 2;
  }
  if (su->eval->status == -2) return -2;
  const int32_t rc = nlpIPMEvaluatePoint(ctx, sv);
  if (su->eval->status == -2) return -2;
  return rc == 0 && sv->merit < DBL_MAX ? 0 : 1;
}

}  // namespace

int32_t nlpIPMBoundMultipliers(NlpContext* ctx, NlpIPMSolver* sv, NlpIPMIterate* it) {
  NlpIPMSetup* su = sv->setup;
  if (su->measures->infeas > su->options->feasTol) return 0;
  const NlpProjected* p = su->projected;
  const int32_t n = p->n, N = sv->N;
  for (int32_t k = 0; k < N; ++k) sv->saved[k] = sv->iterBlock[k];
  nlpIPMScatterBoundTerms(p, it->y, it->xMult, it->cMult);
  double* r = sv->gradWork;
  NlpEval* ev = su->eval;
  if (p->m > 0) {
    nlpSpMatMultiply(ctx, &ev->jac, it->cMult, r);
  } else {
    nlpVecFill(n, 0.0, r, 1);
  }
  for (int32_t j = 0; j < n; ++j) r[j] = ev->gScaled[j] - r[j];
  int32_t counted = 0;
  const NlpIdxSet* sets[4];
  nlpIPMClassSets(p, sets);
  for (int32_t k = 0; k < sets[0]->count; ++k) {
    const int32_t j = sets[0]->indices[k];
    const double sg = sets[0]->scales[k];
    double& y = it->ySeg[0][k];
    if (std::fabs((it->x[j] - p->xl[j]) * sg) < 1e-6) {
      ++counted;
      y = std::fmax(0.0, r[j] / sg);
      su->ye[k] = y;
    }
    r[j] -= y * sg;
  }
  const int32_t o1 = sets[0]->count;
  for (int32_t k = 0; k < sets[1]->count; ++k) {
    const int32_t j = sets[1]->indices[k];
    const double sg = sets[1]->scales[k];
    double& y = it->ySeg[1][k];
    if (std::fabs((p->xu[j] - it->x[j]) * sg) < 1e-6) {
      ++counted;
      y = std::fmax(0.0, -r[j] / sg);
      su->ye[o1 + k] = y;
    }
    r[j] += y * sg;
  }
  if (counted > 0) {
    nlpIPMUpdateResiduals(ctx, sv);
    nlpIPMRecenter(ctx, sv);
  }
  return 0;
}

int32_t nlpIPMRestart(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  const NlpProjected* p = su->projected;
  const int32_t n = p->n;
  NlpIPMIterate* it = sv->iterate;
  ++sv->restarts;
  if (sv->restarts > 3) return 0;
  const double* from = sv->restarts == 2 ? su->eval->best.x : sv->startPoint;
  for (int32_t j = 0; j < n; ++j) it->x[j] = from[j];
  if (sv->restarts < 3) nlpPushInsideBounds(n, it->x, p->xl, p->xu, p->varCode);
  int32_t rc = restartTrial(ctx, sv);
  if (rc == -2) return 20;
  if (rc == 1) {
    for (int32_t j = 0; j < n; ++j) it->x[j] = su->eval->best.x[j];
    rc = restartTrial(ctx, sv);
    if (rc == -2 || rc == 1) return 20;
  }
  su->muI = std::fmax(su->muI, 0.001);
  for (int32_t i = 0; i < su->nS; ++i) {
    double& w = nlpIPMTermScale(p, i);
    w = std::fmax(1.0, w);
    it->y[i] = su->ye[i] = 0.0;
    it->s[i] = it->z[i] = 1.0;
  }
  // After a point that was not evaluated the record still holds the old
  // point: evaluate now so that the measures belong to the iterate.
  if (rc == 2) nlpIPMEvaluatePoint(ctx, sv);
  nlpTRSubspaceNormalize(ctx, &sv->subspace);
  nlpIPMUpdateResiduals(ctx, sv);
  return 0;
}

int32_t nlpIPMTerminationTest(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  const NlpOptions* o = su->options;
  NlpIPMMeasures* ms = su->measures;
  const NlpProjected* p = su->projected;
  const int32_t n = p->n, nS = su->nS, N = sv->N;
  nlpIPMRowScaling(ctx, su->jac);
  nlpIPMUpdateResiduals(ctx, sv);
  int32_t rc = nlpTimeLimitCheck(&sv->timer);
  if (rc != 0) return rc;
  if (sv->optMeasure < o->optTol && ms->infeas < o->feasTol)
    return ev->fRaw < -o->objLimit ? 15 : 10;
  bool flag = false;
  if (ev->fRaw < -o->objLimit) {
    if (ms->infeas < o->feasTol) return 15;
    flag = true;
  }
  if (std::fabs(sv->merit) > 1e20) flag = true;
  const NlpEvalBest& b = ev->best;
  if (b.violation < 1e300 && std::fmax(b.violation, nlpIPMBestMeasure(sv)) < o->optTol &&
      b.violation < o->feasTol)
    return 10;
  if (su->iter >= o->maxIter) return -600;
  if (flag) {
    rc = nlpIPMRestart(ctx, sv);
    if (rc != 0) return rc;
  }
  nlpIPMRecordIteration(ctx, sv, 1);
  if (ev->fRaw < -o->objLimit) return ms->infeas < o->feasTol ? 15 : nlpIPMRestart(ctx, sv);
  if (nS > 0 && (std::fabs(sv->merit) > 1e20 ||
                 nlpVecNormInf(N, sv->meritGrad, 1) >
                     3.402823669209385e38 / std::fmax(1.0, std::sqrt((double)N))))
    return nlpIPMRestart(ctx, sv);
  if (sv->optMeasure > 1.3407807929942596e154) return 20;
  if (nS > 0) {
    sv->infeasRing[su->iter % 10] = ms->infeas;
    double* v = sv->gradWork;  // nS, then its scatters
    NlpIPMIterate* it = sv->iterate;
    // Stationary point of the violation: with u the unscaled violation of
    // each active term and yU its unscaled multiplier, J_b' u vanishes while
    // the multipliers grow and the violation no longer moves.  The term
    // scales are divided out so that rescaling a term changes nothing.
    double uMax = 0.0, yMax = 0.0;
    for (int32_t i = 0; i < nS; ++i) {
      const double w = nlpIPMTermScale(p, i);
      const double u = su->jac->Dy[i] * std::fmin(0.0, boundValue(su, it, i)) / w;
      uMax = std::fmax(uMax, std::fabs(u));
      yMax = std::fmax(yMax, std::fabs(it->y[i] * w));
      v[i] = u / w;
    }
    double* vx = sv->dirWork;
    double* vc = sv->testWork;
    nlpIPMScatterBoundTerms(p, v, vx, p->m > 0 ? vc : nullptr);
    if (p->m > 0) {
      nlpSpMatMultiply(ctx, &ev->jac, vc, v);
      for (int32_t j = 0; j < n; ++j) vx[j] += v[j];
    }
    const double tol = std::fmin(o->optTol, o->feasTol);
    const double ringMax = *std::max_element(sv->infeasRing, sv->infeasRing + 10);
    const double ringMin = *std::min_element(sv->infeasRing, sv->infeasRing + 10);
    // Either the violation itself is stationary, or the multipliers have
    // outgrown the objective while the Lagrangian stays stationary: then
    // J_b' y / |y| vanishes, a weighted stationary point of the violation.
    const bool stalled = ringMax - ringMin <= std::fmax(tol, 1e-6) * std::fmax(1.0, ringMax);
    const bool violStationary = yMax > 1e5 && nlpVecNormInf(n, vx, 1) <= 1e-4 * std::fmax(1.0, uMax);
    const bool multStationary =
        yMax > 1e5 * std::fmax(1.0, ms->gNorm) && ms->gLNorm <= 1e-5 * yMax;
    if (ms->infeas > o->feasTol && stalled && (violStationary || multStationary)) return 14;
  }
  if (o->stallTest == 1 && o->stallIterLimit > 0 && sv->stallCount > o->stallIterLimit) return 11;
  // Held at the floor the rounding allows, next to the tolerances: conditionally
  // optimal on the best point (nlpIPMFinish).
  if (nlpIPMStalledNearTolerance(sv)) return 11;
  return 0;
}

int32_t nlpIPMTestAndUpdate(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  const NlpOptions* o = su->options;
  NlpIPMMeasures* ms = su->measures;
  NlpIPMJacScale* js = su->jac;
  const NlpProjected* p = su->projected;
  NlpIPMIterate* it = sv->iterate;
  const int32_t nS = su->nS, N = sv->N;
  const double mu = nS > 0 ? std::fmin(su->muE, su->muI) : 0.0;
  nlpIPMUpdateResiduals(ctx, sv);
  if (ms->gNorm < 0.01 * ms->multNorm && nS > 0 && ms->infeas < o->optTol &&
      o->optTol < ms->multNorm) {
    const double f = std::fmax(ms->gNorm, 0.1 * o->optTol) / ms->multNorm;
    for (int32_t i = 0; i < nS; ++i) su->ye[i] = it->y[i] *= f;
    if (minEntry(nS, it->s) > 1e-7) su->muI *= 0.1;
    nlpIPMUpdateResiduals(ctx, sv);
  }
  if (sv->optMeasure > o->optTol || ms->infeas > o->feasTol) nlpIPMBoundMultipliers(ctx, sv, it);
  int32_t rc = nlpIPMTerminationTest(ctx, sv);
  if (rc != 0) return rc;
  if (ms->gNorm > 1.0 || ev->fScaled < -1000.0) nlpIPMDecreaseObjScale(ctx, sv);
  if (ms->gNorm + ms->multNorm < 0.01) nlpIPMIncreaseObjScale(ctx, sv);
  const bool noUpdate =
      su->iter < 1 || nS < 1 ||
      (ms->gradMxNorm + ms->gradMsNorm + ms->gradMyNorm + ms->gradMzNorm >=
           std::fmax(1e-5, 10.0 * mu) &&
       ms->rPNorm2 + ms->gLNorm + ms->compNorm >= 10.0 * mu &&
       ms->violtn + ms->gLNorm + ms->compNorm >= 10.0 * mu && sv->failCount <= 3);
  if (!noUpdate) {
    ++su->majorIter;
    sv->merit = 1e20;
    sv->subspace.applyCount = 0;
    sv->dirMode = 1;
    // The next factorization starts afresh: every assembly is factorized anew,
    // so only the ordering and symbolic analysis of an unchanged pattern carry
    // over (dropping them here cost one analysis per parameter update).
    nlpIPMUpdateResiduals(ctx, sv);
    for (int32_t i = 0; i < nS; ++i) su->ye[i] = it->y[i];
    nlpIPMUpdateResiduals(ctx, sv);
    if (minEntry(nS, it->s) > 1e-7) {
      double sz = 0.0;
      for (int32_t i = 0; i < nS; ++i) sz += it->s[i] * it->z[i];
      su->muI = 0.1 * std::fmin(0.1 * su->muI, sz / std::max(nS, 1));
    }
    if (minEntry(nS, it->s) < 1e-5) {
      for (int32_t i = 0; i < nS; ++i) {
        double& w = nlpIPMTermScale(p, i);
        if (w < 100.0 && it->s[i] < 1e-5) {
          const double f = std::fmin(10.0, std::fmax(1.0, 2.0 * it->y[i]));
          w *= f;
          it->y[i] /= f;
          su->ye[i] /= f;
        }
      }
      su->muE *= 0.5;
    } else {
      nlpIPMIncreaseObjScale(ctx, sv);
      su->muE *= 0.1;
    }
    nlpIPMUpdateResiduals(ctx, sv);
    const double pen = std::fmax(sv->meritTerms[1], sv->meritTerms[2]);
    for (int32_t i = 0; i < nS; ++i) {
      const bool drop = su->sOverZ[i] / nlpIPMTermScale(p, i) > 1e4 ||
                        su->muI * std::log(it->s[i]) > pen;
      const double d = drop ? 0.0 : 1.0;
      js->Ds[i] = js->Dy[i] = js->Dz[i] = d;
    }
    reactivate(sv);
    nlpIPMUpdateResiduals(ctx, sv);
    nlpIPMScaleForFactor(ctx, su, it, std::fmax(1.0, ms->residualNorm));
    sv->subspace.radius = std::fmax(sv->subspace.radius, sv->radiusFloor);
    sv->prevMerit = sv->merit;
    nlpIPMSetMetric(sv);
    for (int32_t k = 0; k < N; ++k) sv->subspace.step[k] = -sv->meritGrad[k];
    nlpIPMModelValues(ctx, sv);
    if (sv->metricNorm2 != 0.0 && sv->curvature > 1e-9 * sv->metricNorm2) {
      const double f = std::fabs(sv->slope / sv->curvature);
      for (int32_t k = 0; k < N; ++k) sv->subspace.step[k] *= f;
      nlpIPMModelValues(ctx, sv);
      sv->subspace.radius =
          std::fmax(sv->subspace.radius, 64.0 * std::sqrt(std::fmax(0.0, sv->metricNorm2)));
    }
    nlpTRSubspaceNormalize(ctx, &sv->subspace);
  } else {
    nlpIPMUpdateResiduals(ctx, sv);
    reactivate(sv);
    if (nS > 0 && minEntry(nS, it->s) < 5e-10 && su->iter % 10 == 9) {
      su->muI = std::fmin(1.0, 10.0 * su->muI);
      nlpIPMUpdateResiduals(ctx, sv);
      const int32_t first = p->nLowerVar + p->nUpperVar;
      for (int32_t cls = 2; cls < 4; ++cls) {
        const int32_t lo = cls == 2 ? first : first + p->nLowerCon;
        const int32_t hi = cls == 2 ? first + p->nLowerCon : nS;
        for (int32_t i = lo; i < hi; ++i) {
          if (it->s[i] >= 0.001) continue;
          int32_t row = 0;
          nlpIPMTermClass(p, i, &row);
          double& w = nlpIPMTermScale(p, i);
          double rn = 0.0;
          const NlpSpMat& J = ev->jac;
          for (int32_t e = J.colPtr[row]; e < J.colPtr[row + 1]; ++e)
            rn = std::fmax(rn, std::fabs(J.values[e]));
          const double q = w * rn;
          if (q > 1.0) {
            w /= q;
            it->s[i] /= q;
          }
        }
        nlpIPMUpdateResiduals(ctx, sv);
      }
    }
  }
  // Closing tests.
  nlpIPMUpdateResiduals(ctx, sv);
  rc = nlpTimeLimitCheck(&sv->timer);
  if (rc == 0) {
    if (sv->optMeasure < o->optTol && ms->infeas < o->feasTol) {
      rc = ev->fRaw < -o->objLimit ? 15 : 10;
    } else if (ev->fRaw < -o->objLimit && ms->infeas < o->feasTol) {
      rc = 15;
    } else if (su->iter >= o->maxIter) {
      rc = -600;
    } else if (ev->fRaw < -o->objLimit || std::fabs(sv->merit) > 1e20) {
      rc = nlpIPMRestart(ctx, sv);
    }
  }
  if (rc == 10) {
    ++su->iter;
    nlpIPMRecordIteration(ctx, sv, 1);
    return 10;
  }
  nlpIPMRecenter(ctx, sv);
  if (sv->meritTerms[0] < 0.0) {
    bool changed = false;
    for (int32_t i = 0; i < nS; ++i) {
      if (ms->rB[i] * su->ye[i] > 1e-6 && su->ye[i] != 0.0 && it->y[i] != 0.0) {
        su->ye[i] = it->y[i] = 0.0;
        changed = true;
      }
    }
    if (changed) nlpIPMUpdateResiduals(ctx, sv);
  }
  nlpIPMRowScaling(ctx, js);
  bool changed = false;
  for (int32_t i = 0; i < nS; ++i) {
    const double h = boundValue(su, it, i);
    if ((std::fabs(it->s[i] - h) < 1e-10 && h > 2.0) || std::fmax(it->s[i], h) > 1000.0) {
      const double f = 1.0 / it->s[i];
      nlpIPMTermScale(p, i) *= f;
      it->s[i] *= f;
      it->y[i] /= f;
      su->ye[i] /= f;
      changed = true;
    }
  }
  if (changed) nlpIPMUpdateResiduals(ctx, sv);
  changed = false;
  for (int32_t i = 0; i < nS; ++i) {
    double& w = nlpIPMTermScale(p, i);
    if (it->s[i] < 0.001 && w < 10.0) {
      const double f = std::fmin(10.0, std::fmax(1.01, it->y[i]));
      w *= f;
      it->y[i] /= f;
      su->ye[i] /= f;
      it->z[i] /= f;
      changed = true;
    }
  }
  if (changed) nlpIPMUpdateResiduals(ctx, sv);
  changed = false;
  for (int32_t i = 0; i < nS; ++i) {
    double& w = nlpIPMTermScale(p, i);
    if (boundValue(su, it, i) / w < 1e-6 && w < 1.0 && js->rowNorm[i] * w < js->rowNormScaledMax) {
      w *= 10.0;
      it->y[i] /= 10.0;
      su->ye[i] /= 10.0;
      changed = true;
    }
  }
  if (changed) nlpIPMUpdateResiduals(ctx, sv);
  nlpIPMRecenter(ctx, sv);
  return rc;
}
