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

// Whether bound term i is one of the two terms of an equality row or of a
// fixed variable.
bool termOfEquality(const NlpProjected* p, int32_t i) {
  int32_t j = 0;
  const int32_t cls = nlpIPMTermClass(p, i, &j);
  return cls < 2 ? p->xl[j] == p->xu[j] : p->cl[j] == p->cu[j];
}

// Smallest slack over the terms of inequalities.  The two terms of an
// equality row or of a fixed variable have slacks that go to zero with the
// penalty parameter muE (their sum is muE times the multiplier gap), whatever
// muI does; DBL_MAX when every term belongs to an equality.
double minInequalitySlack(const NlpIPMSetup* su, const double* s) {
  double m = DBL_MAX;
  for (int32_t i = 0; i < su->nS; ++i)
    if (!termOfEquality(su->projected, i)) m = std::fmin(m, s[i]);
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

// The largest multiplier of the active terms counted against its row's own
// size: |sigma_i y_i| times the larger of the row's gradient norm (1 for a
// variable's bound) and its bound expression's size over the point's,
// |b_i(x) / sigma_i| / max(1, |x|).  A row multiplied by 1e-6 has
// multipliers 1e6 times its own, which are not outgrowing the objective;
// a violated row whose gradient vanishes at the least violation (x^2 <= -1
// at x = 0) keeps its size through its violation.  Reads the row norms of
// nlpIPMRowScaling.
double termMultiplierMax(const NlpIPMSolver* sv) {
  const NlpIPMSetup* su = sv->setup;
  const NlpProjected* p = su->projected;
  const NlpIPMIterate* it = sv->iterate;
  const double xSize = std::fmax(1.0, nlpVecNormInf(p->n, it->x, 1));
  double worst = 0.0;
  for (int32_t i = 0; i < su->nS; ++i) {
    if (su->jac->Dy[i] == 0.0) continue;
    const double w = nlpIPMTermScale(p, i);
    const double b = std::fabs(boundValue(su, it, i) / w) / xSize;
    worst = std::fmax(worst, std::fabs(w * it->y[i]) * std::fmax(su->jac->rowNorm[i], b));
  }
  return worst;
}

// Whether the violation of the active terms is stationary in the problem's
// own weighting: with u the unscaled violation of each active term, the
// gradient J_b' u of 0.5 |u|^2 is below 1e-4 max(1, |u|) in the infinity
// norm.  Leaves J_b' u in dirWork (n).  Work: gradWork (nS), testWork (m).
bool violationStationary(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  const NlpProjected* p = su->projected;
  const NlpIPMIterate* it = sv->iterate;
  const int32_t n = p->n, nS = su->nS;
  double* v = sv->gradWork;
  double uMax = 0.0, uRow = 0.0;
  for (int32_t i = 0; i < nS; ++i) {
    const double w = nlpIPMTermScale(p, i);
    const double u = su->jac->Dy[i] * std::fmin(0.0, boundValue(su, it, i)) / w;
    uMax = std::fmax(uMax, std::fabs(u));
    uRow = std::fmax(uRow, std::fabs(u) * su->jac->rowNorm[i]);
    v[i] = u / w;  // the scatter multiplies by the scale
  }
  double* vx = sv->dirWork;
  double* vc = sv->testWork;
  nlpIPMScatterBoundTerms(p, v, vx, p->m > 0 ? vc : nullptr);
  if (p->m > 0) {
    nlpSpMatMultiply(ctx, &su->eval->jac, vc, v);
    for (int32_t j = 0; j < n; ++j) vx[j] += v[j];
  }
  // Against the size the violation's gradient would have if nothing
  // cancelled (each violated term times its row's size), never against a
  // floor of 1: a violation of 3e-7 on a row whose gradient does not vanish
  // (x2 <= x1^3 near the origin) passed as stationary.
  return nlpVecNormInf(n, vx, 1) <= 1e-4 * std::fmin(std::fmax(1.0, uMax), uRow);
}

// The y-weighted violation W(x) = sum_i yU_i max(0, -bU_i(x)) over the active
// terms (bU, yU the unscaled bound expression and multiplier), at the point x
// (n) whose scaled constraint values the evaluation record holds.  b: nS.
double weightedViolation(const NlpIPMSetup* su, const double* x, const double* yU, double* b) {
  const NlpProjected* p = su->projected;
  nlpIPMBoundExpressions(p, x, su->eval->cScaled, b);
  double W = 0.0;
  for (int32_t i = 0; i < su->nS; ++i)
    if (su->jac->Dy[i] != 0.0) W += yU[i] * std::fmax(0.0, -b[i] / nlpIPMTermScale(p, i));
  return W;
}

// Whether the iterate, a Fritz-John point of the y-weighted violation W, is
// a saddle of W rather than a minimum: the second difference of W along
// +-t d, d the descent direction of the unweighted violation (J_b' u in
// dirWork, from violationStationary), is clearly negative for one of three
// step lengths.  A point with W(x + t d) + W(x - t d) < 2 W(x) has nearby
// points of smaller weighted violation in one of the two directions, so its
// violation is not stationary (the first-order terms cancel in the sum,
// whatever the small residual of the Fritz-John condition).  Evaluates the
// functions at up to six points, then the iterate again.  Returns -1 (a
// minimum as far as the probes see), 1 (a saddle), or 20 when the iterate
// cannot be evaluated again.  Work: trialAlt (n), saved (n + nS), gradWork.
int32_t weightedViolationSaddle(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  const NlpProjected* p = su->projected;
  NlpIPMIterate* it = sv->iterate;
  const int32_t n = p->n, nS = su->nS;
  const double* d = sv->dirWork;
  const double dMax = nlpVecNormInf(n, d, 1);
  if (!(dMax > 0.0) || !std::isfinite(dMax)) return -1;
  double* yU = sv->saved + n;
  double* b = sv->gradWork;
  double ySum = 0.0;
  for (int32_t i = 0; i < nS; ++i) {
    yU[i] = std::fmax(0.0, it->y[i] * nlpIPMTermScale(p, i));
    ySum += yU[i];
  }
  if (!(ySum > 0.0)) return -1;
  for (int32_t i = 0; i < nS; ++i) yU[i] /= ySum;
  const double W0 = weightedViolation(su, it->x, yU, b);
  const double xMax = std::fmax(1.0, nlpVecNormInf(n, it->x, 1));
  double* xt = sv->trialAlt;
  bool saddle = false;
  for (double t : {1e-1, 1e-2, 1e-3}) {
    const double a = t * xMax / dMax;
    double W[2];
    bool ok = true;
    for (int32_t side = 0; side < 2 && ok; ++side) {
      const double sg = side == 0 ? a : -a;
      for (int32_t j = 0; j < n; ++j) xt[j] = it->x[j] + sg * d[j];
      ok = nlpEvalFunctions(ctx, xt, ev) == 0;
      if (ok) W[side] = weightedViolation(su, xt, yU, b);
    }
    if (ev->status == -2) break;
    if (ok && W[0] + W[1] - 2.0 * W0 < -1e-6 * std::fmax(1.0, W0)) {
      saddle = true;
      break;
    }
  }
  // The iterate's own values come back into the layer.
  if (ev->status == -2) return 20;
  ev->status = 0;
  if (nlpEvalFunctions(ctx, it->x, ev) != 0 || nlpEvalJacobian(ctx, it->x, ev) != 0) return 20;
  nlpIPMUpdateResiduals(ctx, sv);
  return saddle ? 1 : -1;
}

// The complementarity term of the optimality measure counted in the problem's
// own units.
double ownComplementarity(const NlpIPMSolver* sv) {
  return nlpIPMComplementarity(sv->complMax, nlpIPMComplementarityUnits(sv));
}

// Whether the complementarity meets the tolerance in the scaled problem's
// units but not in the problem's own: the barrier parameter must fall
// further, however small the slacks are.
bool complementarityShort(const NlpIPMSolver* sv) {
  const double tol = sv->setup->options->optTol;
  return nlpIPMComplementarity(sv->complMax, 1.0) < tol && !(ownComplementarity(sv) < tol);
}

// Whether the complementarity alone keeps the optimality test from passing:
// the residuals and the violation meet the tolerances, the complementarity
// counted in the problem's own units does not.  The barrier parameter must
// then come down whatever the slacks' size: the active terms' slacks are
// about muI / z, and holding muI until every slack exceeds 1e-7 would hold
// the complementarity at muI for good.
bool onlyComplementarityShort(const NlpIPMSolver* sv) {
  const NlpIPMSetup* su = sv->setup;
  const NlpOptions* o = su->options;
  return su->nS > 0 && sv->stationMeasure < o->optTol && su->measures->infeas < o->feasTol &&
         !(std::fmax(ownComplementarity(sv), nlpIPMRelativeGap(sv)) < o->optTol);
}

// The rounding of the value of constraint k at x: DBL_EPSILON times the
// largest of 1, |cl_k| and the sum of |J_kj x_j| over the row.
double rowRounding(const NlpIPMSetup* su, const double* x, int32_t k) {
  const NlpSpMat& J = su->eval->jac;
  double sum = 0.0;
  for (int32_t e = J.colPtr[k]; e < J.colPtr[k + 1]; ++e)
    sum += std::fabs(J.values[e] * x[J.rowInd[e]]);
  return DBL_EPSILON * std::fmax(1.0, std::fmax(sum, std::fabs(su->projected->cl[k])));
}

// The two terms of an equality row or of a fixed variable enter the
// Lagrangian only through their difference sigma_L y_L - sigma_U y_U (the
// row's multiplier); the common part min(sigma_L y_L, sigma_U y_U) of the
// pair is free, and only the parameter update moves it: the penalty keeps
// each y at its estimate (y - ye = s / muE), and z = muI / s pins each slack
// at muI over its multiplier.  With a common part y the rounding r of the
// row's value moves z by about y^2 r / muI; a common part carried from the
// start (y = 1) on a row whose multiplier is far smaller, with muI at its
// floor and rows with coefficients of 1e8, makes z, y - z and the row's
// multiplier rounding noise far above the tolerance, and the run wanders at
// the optimum until something resets the multipliers.  At the update
// (ye = y, parameters already reduced), a pair whose common part exceeds
// sqrt(muI optTol / r), where that noise reaches the tolerance, keeps only
// that much, or sqrt(muI / muE) (what the new parameters give a pair of its
// own) when that is more.  The row's multiplier, and so the Lagrangian
// gradient, stay as they were; the other pairs are left alone.
void trimPinnedPairs(NlpIPMSetup* su, NlpIPMIterate* it) {
  const NlpProjected* p = su->projected;
  if (!(su->muE > 0.0) || !(su->muI > 0.0) || !(su->options->optTol > 0.0)) return;
  const NlpIdxSet* sets[4];
  nlpIPMClassSets(p, sets);
  const double* Dy = su->jac->Dy;
  const double central = std::sqrt(su->muI / su->muE);
  int32_t first = 0;  // the lower class's first term
  for (int32_t cls = 0; cls < 4; cls += 2) {
    const NlpIdxSet* lo = sets[cls];
    const NlpIdxSet* up = sets[cls + 1];
    const double* bl = cls == 0 ? p->xl : p->cl;
    const double* bu = cls == 0 ? p->xu : p->cu;
    const int32_t second = first + lo->count;  // the upper class's first term
    // Both index lists ascend: walk them side by side.
    for (int32_t a = 0, b = 0; a < lo->count && b < up->count;) {
      const int32_t j = lo->indices[a];
      if (j != up->indices[b]) {
        j < up->indices[b] ? ++a : ++b;
        continue;
      }
      const int32_t i = first + a, k = second + b;
      const double wl = lo->scales[a++], wu = up->scales[b++];
      if (bl[j] != bu[j] || Dy[i] == 0.0 || Dy[k] == 0.0) continue;
      const double common = std::fmin(wl * it->y[i], wu * it->y[k]);
      const double noise =
          cls == 0 ? DBL_EPSILON * std::fmax(1.0, std::fabs(it->x[j])) : rowRounding(su, it->x, j);
      const double pinned = std::sqrt(su->muI * su->options->optTol / noise);
      if (!(common > pinned)) continue;
      const double excess = common - std::fmax(pinned, std::fmin(wl, wu) * central);
      if (!(excess > 0.0)) continue;
      su->ye[i] = it->y[i] = (wl * it->y[i] - excess) / wl;
      su->ye[k] = it->y[k] = (wu * it->y[k] - excess) / wu;
    }
    first = second + up->count;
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

double nlpIPMGradientBeyondRounding(const NlpIPMSolver* sv) {
  const NlpIPMSetup* su = sv->setup;
  const NlpProjected* p = su->projected;
  const NlpEval* ev = su->eval;
  const NlpIPMMeasures* ms = su->measures;
  const double* y = sv->iterate->y;
  const int32_t n = p->n, m = p->m;
  double* r = ms->scratch + su->N;  // n: each entry's rounding, over DBL_EPSILON
  double* t = r + n;                // m
  for (int32_t j = 0; j < n; ++j) r[j] = std::fabs(ev->gScaled[j]);
  for (int32_t k = 0; k < m; ++k) t[k] = 0.0;
  const NlpIdxSet* sets[4];
  nlpIPMClassSets(p, sets);
  for (int32_t cls = 0, i = 0; cls < 4; ++cls) {
    const NlpIdxSet* set = sets[cls];
    double* into = cls < 2 ? r : t;
    for (int32_t a = 0; a < set->count; ++a, ++i)
      into[set->indices[a]] += std::fabs(set->scales[a] * y[i]);
  }
  const NlpSpMat& J = ev->jac;
  for (int32_t k = 0; k < m; ++k)
    for (int32_t e = J.colPtr[k]; e < J.colPtr[k + 1]; ++e)
      r[J.rowInd[e]] += std::fabs(J.values[e]) * t[k];
  double worst = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double a = std::fabs(ms->rDx[j]);
    if (std::isnan(a)) return DBL_MAX;
    // A rounding that overflows allows nothing.
    const double d = std::isfinite(r[j]) ? a - DBL_EPSILON * r[j] : a;
    worst = std::fmax(worst, d);
  }
  return worst;
}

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
  // The bound terms start afresh before the trial is measured: the restart
  // drops them whatever the trial gives, and the diverged iterate's
  // multipliers (1e71 on an infeasible problem whose violation the solver
  // kept weighting up) overflow the merit at every point, which refused both
  // trials and ended the run as a failure.
  su->muI = std::fmax(su->muI, 0.001);
  for (int32_t i = 0; i < su->nS; ++i) {
    double& w = nlpIPMTermScale(p, i);
    w = std::fmax(1.0, w);
    it->y[i] = su->ye[i] = 0.0;
    it->s[i] = it->z[i] = 1.0;
  }
  int32_t rc = restartTrial(ctx, sv);
  if (rc == -2) return 20;
  if (rc == 1) {
    for (int32_t j = 0; j < n; ++j) it->x[j] = su->eval->best.x[j];
    rc = restartTrial(ctx, sv);
    if (rc == -2 || rc == 1) return 20;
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
  const int32_t nS = su->nS, N = sv->N;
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
  if (b.violation < 1e300 && std::fmax(b.violation, nlpIPMBestMeasureForOptimal(sv)) < o->optTol &&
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
    // Local infeasibility: the violation of the active terms no longer moves
    // and is stationary, either under the problem's own weighting (J_b' u
    // vanishes against the unscaled violation u) or under the multipliers'
    // (J_b' y vanishes while y outgrows the objective: a Fritz-John point of
    // the y-weighted violation).  The second needs a minimum of that weighted
    // violation, not a saddle: where its bound gradients are dependent the
    // multipliers grow while the violation can still fall.
    double yMax = 0.0;
    for (int32_t i = 0; i < nS; ++i)
      yMax = std::fmax(yMax, std::fabs(sv->iterate->y[i] * nlpIPMTermScale(p, i)));
    const double tol = std::fmin(o->optTol, o->feasTol);
    const double ringMax = *std::max_element(sv->infeasRing, sv->infeasRing + 10);
    const double ringMin = *std::min_element(sv->infeasRing, sv->infeasRing + 10);
    const bool stalled = ringMax - ringMin <= std::fmax(tol, 1e-6) * std::fmax(1.0, ringMax);
    if (ms->infeas > o->feasTol && stalled) {
      const bool violStationary = yMax > 1e5 && violationStationary(ctx, sv);
      const bool multStationary = yMax > 1e5 * std::fmax(1.0, ms->gNorm) &&
                                  ms->gLNorm <= 1e-5 * yMax &&
                                  termMultiplierMax(sv) > 1e5 * std::fmax(1.0, ms->gNorm);
      if (violStationary) return 14;
      if (multStationary) {
        rc = weightedViolationSaddle(ctx, sv);
        if (rc < 0) return 14;
        if (rc == 20) return 20;
      }
    }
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
  // The gradient residual counts beyond its own rounding next to a feasible
  // point, as in the optimality measure: with rows of coefficients 5e9 the
  // rounding of the equality rows' multipliers alone held it above 10 mu, and
  // the parameters stayed where they were for the rest of the run.
  const double gL = nS > 0 && ms->infeas < o->feasTol
                        ? std::fmax(0.0, nlpIPMGradientBeyondRounding(sv))
                        : ms->gLNorm;
  const bool noUpdate =
      su->iter < 1 || nS < 1 ||
      (ms->gradMxNorm + ms->gradMsNorm + ms->gradMyNorm + ms->gradMzNorm >=
           std::fmax(1e-5, 10.0 * mu) &&
       ms->rPNorm2 + gL + ms->compNorm >= 10.0 * mu &&
       ms->violtn + gL + ms->compNorm >= 10.0 * mu && sv->failCount <= 3 &&
       !onlyComplementarityShort(sv));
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
    if (minInequalitySlack(su, it->s) > 1e-7 || complementarityShort(sv) ||
        onlyComplementarityShort(sv)) {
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
    trimPinnedPairs(su, it);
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
    // Inequality slacks jammed against zero: raise the barrier parameter and
    // bring the rows of the nearly active inequalities to unit size.  The
    // terms of equality rows stay as they are: their slacks are tiny at every
    // nearly feasible point, and dividing their scales by their rows' sizes
    // weakens their penalty by the square of that size, which throws the
    // iterate back to violations of the rows' own order.
    if (nS > 0 && minInequalitySlack(su, it->s) < 5e-10 && su->iter % 10 == 9) {
      su->muI = std::fmin(1.0, 10.0 * su->muI);
      nlpIPMUpdateResiduals(ctx, sv);
      const int32_t first = p->nLowerVar + p->nUpperVar;
      for (int32_t cls = 2; cls < 4; ++cls) {
        const int32_t lo = cls == 2 ? first : first + p->nLowerCon;
        const int32_t hi = cls == 2 ? first + p->nLowerCon : nS;
        for (int32_t i = lo; i < hi; ++i) {
          if (it->s[i] >= 0.001 || termOfEquality(p, i)) continue;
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
  // The terms of a nearly active or violated bound rise back towards scale 1,
  // and the terms of a row far below unit size (scaled derivatives all under
  // kTinyRow) past it, up to the cap the start's scale-ups keep: rows are
  // otherwise only ever scaled down, and such a row's violation weighs nothing
  // in the merit next to the objective (HS118 with rows times 1e-6 crawled to
  // the iteration limit 1e-6 outside them).  A row without derivatives at the
  // point cannot be moved by scaling it: raised every iteration, the
  // violated empty row of an infeasible problem blew the merit up.
  constexpr double kTinyRow = 1e-4;
  for (int32_t i = 0; i < nS; ++i) {
    double& w = nlpIPMTermScale(p, i);
    const double rowSize = js->rowNorm[i] * w;
    const bool tiny = rowSize > 0.0 && rowSize < kTinyRow && w < kNlpScaleUpCap;
    if (boundValue(su, it, i) / w < 1e-6 && (w < 1.0 || tiny) && rowSize < js->rowNormScaledMax) {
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
