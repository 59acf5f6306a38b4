// nlpIPMMerit.cpp - the primal-dual penalty-barrier merit function, the
// recentring of the slacks, and the iteration record of the interior-point
// solver.
//
// Merit, over the active terms (Dy = 1), a = 1/(2 muE):
//   M = f_s - sum rB ye + a sum rB^2 + a sum rP^2
//       - muI sum ln s - muI sum [(muI - s z)/muI + ln(s z/muI)].
// The result record holds the objective in the minimisation sense during a
// solve (the dispatcher's final check turns it into the problem's sense);
// reports and status messages show the problem's own sense (sign f).
#include <cfloat>
#include <cmath>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlpNumeric.h"
#include "core/nlpResultOps.h"
#include "ipm/NlpIPMSolver.h"
#include "ipm/nlpIPMKKT.h"
#include "ipm/nlpIPMResiduals.h"
#include "linalg/nlpVec.h"
#include "solve/NlpEval.h"
#include "solve/NlpProjected.h"

namespace {
// Closing steps of nlpIPMRecenterInner: the factor's scaling, radius floor,
// prevMerit and the metric.
void closingSteps(NlpContext* ctx, NlpIPMSolver* sv);
constexpr int64_t kMsgHead1 = 0x937fc998;
constexpr int64_t kMsgHead2 = 0x937fc999;
constexpr int64_t kMsgRow = 0x937fc99a;
constexpr double kBig = 1.3407807929942596e154;
}  // namespace

namespace {

// The merit's guards and its reactivation of a dropped term (with bound terms):
// 1 when the point is not interior, 2 when a bound residual exceeds 1e40, 3 when
// the first dropped term whose scaled bound expression is violated by at least
// the feasibility tolerance was made active again, else 0.  Reads the measures'
// rB of the point.
int32_t meritGuards(NlpIPMSetup* su, const NlpIPMIterate* it) {
  const NlpIPMMeasures* ms = su->measures;
  NlpIPMJacScale* js = su->jac;
  const int32_t nS = su->nS;
  if (!nlpIPMIterateIsInterior(su->projected, it)) return 1;
  for (int32_t i = 0; i < nS; ++i)
    if (std::fabs(ms->rB[i]) > 1e40) return 2;
  const double feasTol = su->options->feasTol;
  for (int32_t i = 0; i < nS; ++i) {
    if (js->Dy[i] == 0.0 &&
        (ms->rB[i] + it->s[i]) / nlpIPMTermScale(su->projected, i) <= -feasTol) {
      js->Ds[i] = js->Dy[i] = js->Dz[i] = 1.0;
      return 3;
    }
  }
  return 0;
}

}  // namespace

int32_t nlpIPMMeritResidual(NlpContext*, NlpIPMSolver* sv, NlpIPMSetup* su, NlpIPMIterate* it,
                            double* merit) {
  const NlpIPMMeasures* ms = su->measures;
  NlpIPMJacScale* js = su->jac;
  const int32_t nS = su->nS;
  *merit = su->eval->fScaled;
  for (double& t : sv->meritTerms) t = 0.0;
  if (nS == 0) return 0;
  const int32_t guard = meritGuards(su, it);
  if (guard != 0) {
    *merit = DBL_MAX;
    return guard == 2 ? 20 : 0;
  }
  double L = 0.0, P1 = 0.0, P2 = 0.0, B1 = 0.0, B2 = 0.0;
  for (int32_t i = 0; i < nS; ++i) {
    if (js->Dy[i] != 1.0) continue;
    L -= ms->rB[i] * su->ye[i];
    P1 += ms->rB[i] * ms->rB[i];
    P2 += ms->rP[i] * ms->rP[i];
  }
  const double muI = su->muI;
  for (int32_t i = 0; i < nS; ++i) {
    const double s = it->s[i];
    if (!(s > 0.0) || js->Ds[i] == 0.0) continue;
    const double sz = s * it->z[i];
    B1 -= muI * std::log(s);
    B2 -= muI * ((muI - sz) / muI + std::log(sz / muI));
  }
  const double a = 1.0 / (2.0 * su->muE);
  sv->meritTerms[0] = L;
  sv->meritTerms[1] = a * P1;
  sv->meritTerms[2] = a * P2;
  sv->meritTerms[3] = B1;
  sv->meritTerms[4] = B2;
  *merit = su->eval->fScaled + a * P1 + a * P2 + L + B1 + B2;
  return 0;
}

void nlpIPMSetMetric(NlpIPMSolver* sv) {
  const NlpIPMSetup* su = sv->setup;
  const int32_t n = su->projected->n, nS = su->nS, N = su->N;
  double* d = sv->metric->values;
  for (int32_t k = 0; k < N; ++k) d[k] = su->kktDiag[k];
  if (sv->meritTerms[2] > 0.0)
    for (int32_t i = 0; i < nS; ++i) d[n + nS + i] *= 2.0;
}

void nlpIPMRecenterSlacks(NlpContext*, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpIPMIterate* it = sv->iterate;
  const NlpIPMMeasures* ms = su->measures;
  const double muE = su->muE, muI = su->muI;
  for (int32_t i = 0; i < su->nS; ++i) {
    if (std::fabs(ms->rB[i]) > 1e40) break;
    const double h = it->s[i] + ms->rB[i];
    const double t = muE * (su->ye[i] - it->y[i] / 2.0) - h;
    const double d = t * t + 2.0 * muE * muI;
    double s = d > 0.0 ? (std::sqrt(d) - t) / 2.0 : 0.0;
    s = nlpRoundSignificant(s, 11);
    it->s[i] = s > 1e-10 ? s : 1e-10;
    it->z[i] = muI / it->s[i];
  }
}

namespace {

// Steps 1 and 2 of the refresh: the parameter floors and the radius cap.
// The complementarity passes the optimality test in the problem's own units,
// so the barrier parameter's floor counts in them too: held at the floor in
// the scaled units, a problem whose objective is scaled by 5e-7 kept a
// complementarity of 1e-4 in its own and could never converge.
void paramSteps(NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  const double floorI = nlpIPMBarrierFloor(sv);
  su->muE = su->nS > 0 ? std::fmax(su->muE, sv->muEFloor) : 0.0;
  su->muI = su->nS > 0 ? std::fmax(su->muI, floorI) : 0.0;
  sv->subspace.radius = std::fmin(sv->subspace.radius, kBig);
}

// Steps 1 to 4 of the refresh: parameter floors, radius cap, bound residuals
// (only withResiduals: otherwise the measures' rB must be current) and the
// activity rule.
void boundSteps(NlpContext* ctx, NlpIPMSolver* sv, bool withResiduals) {
  NlpIPMSetup* su = sv->setup;
  NlpIPMIterate* it = sv->iterate;
  NlpIPMMeasures* ms = su->measures;
  NlpIPMJacScale* js = su->jac;
  const NlpProjected* p = su->projected;
  const int32_t nS = su->nS;
  paramSteps(sv);
  if (withResiduals) nlpIPMBoundResiduals(ctx, su, it);
  for (int32_t i = 0; i < nS; ++i) {
    const double h = ms->rB[i] + it->s[i];
    double& w = nlpIPMTermScale(p, i);
    if (w < 1e-12 && h > 1000.0 * w) {
      js->Ds[i] = js->Dy[i] = js->Dz[i] = 0.0;
      w = 1e-12;
    } else if (h < 0.0 && js->Ds[i] == 0.0) {
      js->Ds[i] = js->Dy[i] = js->Dz[i] = 1.0;
    }
    if (js->Dy[i] == 0.0) it->y[i] = su->ye[i] = 0.0;
  }
}

// The size max(|x_j|, t_j) the relative gradient weighs entry j with: t_j the
// size of x_j at the start point x0j (1 where it was 0).
double entrySize(double xj, double x0j) {
  return std::fmax(std::fabs(xj), x0j != 0.0 ? std::fabs(x0j) : 1.0);
}

// The unit objScale max(1, |f|) of the relative gradient; 0 when the objective
// scale is not usable.
double relativeUnit(double objScale, double f) {
  const double unit = objScale * std::fmax(1.0, std::fabs(f));
  return unit > 0.0 && std::isfinite(unit) ? unit : 0.0;
}

// Without bound terms: the largest relative gradient |g_j| max(|x_j|, t_j) /
// max(1, |f|) in the problem's own units (the change of f, relative to f, per
// relative change of x_j), t_j the size of x_j at the start point (1 where it
// was 0).  A gradient divided by the point's size alone passes where a few
// large entries hide the small ones: `osborne1` ended Optimal in a valley at
// f = 0.0469 (optimum 5.46e-5) with a gradient of 2e-3 on entries of 1e-4 next
// to entries of 2783.  0 when the objective scale is not usable.
double relativeGradient(const NlpIPMSolver* sv) {
  const NlpIPMSetup* su = sv->setup;
  const NlpEval* ev = su->eval;
  const double unit = relativeUnit(ev->objScale, ev->fRaw);
  if (unit == 0.0) return 0.0;
  const double* x = sv->iterate->x;
  const double* r = su->measures->rD;
  const double* x0 = sv->startPoint;
  double g = 0.0;
  for (int32_t j = 0; j < su->projected->n; ++j)
    g = std::fmax(g, std::fabs(r[j]) * entrySize(x[j], x0[j]));
  return g / unit;
}

// With bound terms: over the variables with both bounds finite, the largest
// entry of the residual r = g - J cMult - xMult relative to the terms it is
// made of or to the change of the objective it gives over the variable's
// extent, |r_j| / max(|g_j| + |g_j - r_j|, u / min(xu_j - xl_j, size_j)), u
// the unit of relativeGradient and size_j = max(|x_j|, t_j) as there.  Each
// entry is measured in its own variable's units: a change of units scales r_j
// and both of its bounds alike, where the largest gradient entry, the point's
// size and the residual's norm do not.  HS71 with its variables in units of
// 1e-6 to 1e6 ended Optimal at 17.0249 (optimum 17.0140) with its first
// variable 1% above its bound and no multiplier for it: that entry's residual,
// 4% of its own terms, was 1e-13 of the gradient's norm (set by the variable
// in units of 1e6).  A variable with an infinite bound has no extent in its
// own units; the norms speak for it.  0 when the objective scale is not
// usable.
double boxedEntryResidual(const NlpIPMSolver* sv) {
  const NlpIPMSetup* su = sv->setup;
  const NlpProjected* p = su->projected;
  const NlpEval* ev = su->eval;
  const double unit = relativeUnit(ev->objScale, ev->fRaw);
  if (unit == 0.0) return 0.0;
  const double* x = sv->iterate->x;
  const double* r = su->measures->rD;
  const double* g = ev->gScaled;
  const double* x0 = sv->startPoint;
  double worst = 0.0;
  for (int32_t j = 0; j < p->n; ++j) {
    const double a = std::fabs(r[j]);
    if (a == 0.0 || !(p->xl[j] > -NLP_INFINITY) || !(p->xu[j] < NLP_INFINITY)) continue;
    const double extent = std::fmin(p->xu[j] - p->xl[j], entrySize(x[j], x0[j]));
    if (!(extent > 0.0)) continue;  // a fixed variable
    const double terms = std::fabs(g[j]) + std::fabs(g[j] - r[j]);
    worst = std::fmax(worst, a / std::fmax(terms, unit / extent));
  }
  return worst;
}

// Whether the solver's own measure is known for the point the evaluation
// record holds as its best (the record's scalars identify the point).
bool bestOwnHolds(const NlpIPMSolver* sv) {
  const NlpEvalBest& b = sv->setup->eval->best;
  const double* key = sv->bestOwn.key;
  return sv->bestOwn.known && b.objective == key[0] && b.violation == key[1] &&
         b.measure == key[2];
}

// When the evaluation record's best point is the iterate just measured, the
// solver's own measure of it is kept for the best-point rules.  The record's
// measure alone cannot serve them: it is the largest of the violation and the
// gradient residual over the point's size, and a violation of 3e-7 hid a
// residual of 1e-5 at a point of size 3e3, whose own measure was 2e-2: a run
// whose objective was 1e-8 times its rows' size ended Optimal 45% above its
// optimum.
void noteBestMeasure(NlpIPMSolver* sv) {
  const NlpEval* ev = sv->setup->eval;
  const NlpEvalBest& b = ev->best;
  if (!b.x || b.objective != ev->fRaw || b.violation != ev->maxViol) return;
  const double* x = sv->iterate->x;
  for (int32_t j = 0; j < sv->setup->projected->n; ++j)
    if (b.x[j] != x[j]) return;
  sv->bestOwn = {1, sv->optMeasure, {b.objective, b.violation, b.measure}};
}

// Steps 6, 8 and 9 of the refresh: sOverZ, complMax and the optimality measure
// from the current measures.
void measureSteps(NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpIPMIterate* it = sv->iterate;
  NlpIPMMeasures* ms = su->measures;
  const int32_t n = su->projected->n, nS = su->nS;
  for (int32_t i = 0; i < nS; ++i) su->sOverZ[i] = it->s[i] / std::fmin(1.0, it->z[i]);
  double cmax = 0.0;
  for (int32_t i = 0; i < nS; ++i) cmax = std::fmax(cmax, std::fabs(it->s[i] * it->z[i]));
  sv->complMax = cmax;
  // With bound terms the residual g - J cMult - xMult is made of terms of
  // the gradient's size at a solution and counts relative to the gradient,
  // never to the point's size (a point of size 1.2e4 let a residual of 1.4e-3
  // of the gradient pass a tolerance of 1e-6).  Without any the residual is
  // the gradient itself, which vanishes at a solution: the point's size
  // counts there, up to sizeCap, so that a diverging point (an unbounded
  // problem) cannot make its own gradient look stationary.  The rows' sizes
  // do not count: the residual is in the gradient's units whatever the rows'
  // coefficients: dividing by the square root of the largest row (5e7 for
  // a discrete Laplacian at n = 10^4) let a residual of 0.7% of the gradient
  // pass as 2e-10.
  //
  // With bound terms the floor of C is the objective's own size, not 1: a
  // portfolio whose objective is 2e-4 (gradient entries of 3e-8 over 10^4
  // variables) passed with a residual of 1.8e-8, 64% of its gradient, and
  // ended 17% above its optimum.
  const double size = nlpVecNormInf(n, it->x, 1);
  const double unit = nS > 0 ? ms->gNorm : std::fmin(size, sv->sizeCap);
  const double floorC = nS > 0 ? nlpIPMObjectiveUnits(sv) : 1.0;
  const double C = floorC + std::fmax(su->eval->objScale * floorC, unit);
  const double own = nlpIPMComplementarityUnits(sv);
  // units own: complementarity in the problem's own units; 1: in the scaled
  // problem's.  The complementarity counts both its largest product and the
  // gap summed over the terms relative to the objective.
  // Next to a feasible point the residual counts beyond its own rounding
  // (nlpIPMGradientBeyondRounding), as a row's violation does.
  const double optTol = su->options->optTol;
  const double gL = nS > 0 && !(ms->gLNorm / C < optTol) && ms->infeas < su->options->feasTol
                        ? std::fmax(0.0, nlpIPMGradientBeyondRounding(sv))
                        : ms->gLNorm;
  auto measure = [&](double units) {
    const double comp =
        std::fmax(nlpIPMComplementarity(sv->complMax, units), nlpIPMRelativeGap(sv));
    return std::fmax(std::fmax(gL / C, comp), ms->infeas);
  };
  double I = measure(own);
  if (optTol > I && ms->rDsNorm2 > optTol) {
    // y and z apart: the bound multipliers are taken as y, and their
    // complementarity s max(0, y) enters the measure too.
    double c2 = 0.0, r2 = 0.0;
    for (int32_t i = 0; i < nS; ++i) {
      c2 = std::fmax(c2, std::fabs(it->s[i] * std::fmax(0.0, it->y[i])));
      r2 = std::fmax(r2, std::fmax(0.0, -it->y[i]));
    }
    sv->complMax = c2;
    ms->rDsNorm2 = r2;
    I = measure(own);
  }
  double station = gL / C;
  station = std::fmax(station, nS == 0 ? relativeGradient(sv) : boxedEntryResidual(sv));
  I = std::fmax(I, station);
  const double change =
      nlpIPMFarPointChange(sv, ms->gLNorm, su->eval->objScale, size, su->eval->fRaw);
  if (change > station) {
    station = change;
    I = std::fmax(I, change);
  }
  sv->optMeasure = sv->reportMeasure = ms->gNorm > 0.0 ? std::fmax(I, ms->rDsNorm2 / C) : ms->infeas;
  sv->stationMeasure = station;
  noteBestMeasure(sv);
}

// Steps 1 to 9 of the refresh shared with nlpIPMUpdateResiduals.
void commonSteps(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpIPMIterate* it = sv->iterate;
  boundSteps(ctx, sv, true);
  nlpIPMResidualsAndMeasures(ctx, su, it);
  nlpIPMMeritResidual(ctx, sv, su, it, &sv->merit);
  for (int32_t k = 0; k < su->N; ++k) sv->meritGrad[k] = su->measures->gradM[k];
  measureSteps(sv);
}

}  // namespace

void nlpIPMSetSizeCap(NlpIPMSolver* sv) {
  const NlpProjected* p = sv->setup->projected;
  // The host's start where the result holds it: a run started from a point
  // handed over (the hybrid driver's interior-point phase starts from the
  // best point of the phase before, 1.2e9 on a ray of descent) counts sizes
  // against the problem's own start, not against the point it was given.
  const NlpResult* res = sv->setup->result;
  const double* x0 = res && res->startX ? res->startX : sv->startPoint;
  double scale = std::fmax(1.0, nlpVecNormInf(p->n, x0, 1));
  auto take = [&](int32_t len, const double* v) {
    for (int32_t k = 0; k < len; ++k)
      if (std::fabs(v[k]) < NLP_INFINITY) scale = std::fmax(scale, std::fabs(v[k]));
  };
  take(p->n, p->xl);
  take(p->n, p->xu);
  take(p->m, p->cl);
  take(p->m, p->cu);
  sv->sizeCap = 1e4 * scale;
  sv->startObjective = sv->setup->eval->fRaw;
}

double nlpIPMObjectiveUnits(const NlpIPMSolver* sv) {
  const double f = sv->setup->eval->fRaw, f0 = sv->startObjective;
  const double size = std::fmax(std::fabs(f), std::fabs(f0));
  if (!std::isfinite(size) || !(size > 0.0)) return 1.0;
  return std::fmin(1.0, size);
}

double nlpIPMFarPointChange(const NlpIPMSolver* sv, double residual, double objScale,
                            double size, double f) {
  if (!(objScale > 0.0)) return 0.0;
  return nlpFarPointChange(residual / objScale, size, sv->sizeCap, f, sv->startObjective);
}

double nlpIPMOwnUnits(double objScale, double f) {
  if (!(objScale > 0.0) || !std::isfinite(objScale) || !std::isfinite(f)) return 1.0;
  return std::fmin(1.0, objScale * std::fmax(1.0, std::fabs(f)));
}

double nlpIPMComplementarityUnits(const NlpIPMSolver* sv) {
  const NlpEval* ev = sv->setup->eval;
  const double own = nlpIPMOwnUnits(ev->objScale, ev->fRaw);
  // An objective scaled up (its gradient far below 1) keeps its own size as
  // the unit of the products, as of its gradient residual; a scale of 1e3
  // on an objective of 4.4e-7 otherwise let products 2300 times its size
  // pass.  An objective scaled down, or of size 1 or more, is left as it was.
  const double size = nlpIPMObjectiveUnits(sv);
  if (!(size < 1.0) || !(ev->objScale > 1.0) || !std::isfinite(ev->objScale)) return own;
  return std::fmin(own, ev->objScale * size);
}

double nlpIPMComplementarity(double complMax, double own) { return complMax / (2.0 * own); }

double nlpIPMBarrierFloor(const NlpIPMSolver* sv) {
  return sv->muIFloor * nlpIPMComplementarityUnits(sv);
}

double nlpIPMRelativeGap(const NlpIPMSolver* sv) {
  const NlpIPMSetup* su = sv->setup;
  if (su->nS == 0 || !(su->muI > nlpIPMBarrierFloor(sv))) return 0.0;
  const double unit = relativeUnit(su->eval->objScale, su->eval->fRaw);
  return nlpIPMComplementarity(su->measures->gapSum, unit > 0.0 ? unit : 1.0);
}

double nlpIPMBestMeasure(const NlpIPMSolver* sv) {
  const NlpEvalBest& b = sv->setup->eval->best;
  if (!(b.violation < 1e300) || !b.x) return DBL_MAX;
  if (bestOwnHolds(sv)) return sv->bestOwn.measure;
  const double size = nlpVecNormInf(sv->setup->projected->n, b.x, 1);
  const double own = nlpIPMOwnUnits(b.objScale, b.objective);
  // Only the record's optimality error is divided by the point's size: a
  // measure that its violation makes up is taken as it is.
  const double counted = sv->setup->nS > 0 ? 0.0 : std::fmin(size, sv->sizeCap);
  const double undo = b.measure > b.violation ? (1.0 + size) / (1.0 + counted) : 1.0;
  double e = b.measure / own * undo;
  // The record's measure is its gradient residual over (1 + size) at most.
  e = std::fmax(e, nlpIPMFarPointChange(sv, b.measure * (1.0 + size), b.objScale, size, b.objective));
  const double unit = relativeUnit(b.objScale, b.objective);
  if (sv->setup->nS > 0 || unit == 0.0) return e;
  // Without bound terms the record's gradient norm, times the smallest of the
  // sizes that the relative gradient weighs its entries with, bounds that
  // relative gradient from below (the record keeps no gradient).
  const double* x0 = sv->startPoint;
  double sMin = DBL_MAX;
  for (int32_t j = 0; j < sv->setup->projected->n; ++j)
    sMin = std::fmin(sMin, entrySize(b.x[j], x0[j]));
  return sMin == DBL_MAX ? e : std::fmax(e, b.measure * (1.0 + size) * sMin / unit);
}

double nlpIPMBestMeasureForOptimal(const NlpIPMSolver* sv) {
  const double e = nlpIPMBestMeasure(sv);
  const NlpEvalBest& b = sv->setup->eval->best;
  if (e == DBL_MAX || bestOwnHolds(sv) || sv->setup->nS == 0) return e;
  const double size = nlpVecNormInf(sv->setup->projected->n, b.x, 1);
  return std::fmax(e, b.measure * (1.0 + size) / nlpIPMOwnUnits(b.objScale, b.objective));
}

double nlpIPMBestScore(const NlpIPMSolver* sv) {
  const NlpOptions* o = sv->setup->options;
  const NlpEvalBest& b = sv->setup->eval->best;
  const double measure = nlpIPMBestMeasure(sv);
  if (!(o->feasTol > 0.0) || !(o->optTol > 0.0) || measure == DBL_MAX || nlpIsMissing(b.violation))
    return DBL_MAX;
  return std::fmax(b.violation / o->feasTol, measure / o->optTol);
}

int32_t nlpIPMStalledNearTolerance(NlpIPMSolver* sv) {
  const NlpOptions* o = sv->setup->options;
  const double score = nlpIPMBestScore(sv);
  if (score == DBL_MAX) return 0;
  const double infeas = sv->setup->measures->infeas;
  const double current = nlpIsMissing(infeas) || nlpIsMissing(sv->optMeasure)
                             ? DBL_MAX
                             : std::fmax(infeas / o->feasTol, sv->optMeasure / o->optTol);
  if (!(score <= 100.0)) {
    sv->nearScore = DBL_MAX;
    sv->nearCount = 0;
    return 0;
  }
  if (!(current <= 100.0)) {  // the iterate itself has left the tolerances' neighbourhood
    sv->nearCount = 0;
    return 0;
  }
  if (score < 0.99 * sv->nearScore) {
    sv->nearScore = score;
    sv->nearCount = 0;
    return 0;
  }
  return ++sv->nearCount >= 20 ? 1 : 0;
}

int32_t nlpIPMUpdateResiduals(NlpContext* ctx, NlpIPMSolver* sv) {
  if (sv->setup->eval->status != 0) return 20;
  commonSteps(ctx, sv);
  return 0;
}

void nlpIPMRecenter(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  if (su->eval->status == -2 || su->nS == 0) return;
  nlpIPMRecenterSlacks(ctx, sv);
  if (su->eval->status != 0) return;
  commonSteps(ctx, sv);
}

void nlpIPMRefreshAndRecenter(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  if (su->eval->status != 0 || su->nS == 0) {
    nlpIPMUpdateResiduals(ctx, sv);
    nlpIPMRecenter(ctx, sv);
    return;
  }
  // The recentring reads the bound residuals and the activity of the terms; the
  // rest of the first refresh (measures, merit, its gradient, the optimality
  // measure) is computed again by the refresh that ends the recentring.  Of the
  // merit only its reactivation of a dropped term outlives that refresh.
  boundSteps(ctx, sv, true);
  (void)meritGuards(su, sv->iterate);
  nlpIPMRecenter(ctx, sv);
}

void nlpIPMRefreshAccepted(NlpContext* ctx, NlpIPMSolver* sv, double merit) {
  NlpIPMSetup* su = sv->setup;
  if (su->eval->status != 0) return;
  if (su->nS == 0) {
    nlpIPMUpdateResiduals(ctx, sv);
    return;
  }
  // The trial's own refresh ran its activity rule, measures, merit and merit
  // gradient on these values: the rule leaves them as they are, and only the
  // iterate's multiplier vectors (not part of the trial copied in) are formed
  // again.
  boundSteps(ctx, sv, false);
  NlpIPMIterate* it = sv->iterate;
  nlpIPMScatterBoundTerms(su->projected, it->y, it->xMult, it->cMult);
  sv->merit = merit;
  measureSteps(sv);
}

void nlpIPMRecenterInnerFresh(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  // A merit of DBL_MAX may come from the reactivation of a dropped term, after
  // which a refresh gives other values: the full recentring then.
  if (su->eval->status != 0 || !(sv->merit < DBL_MAX)) {
    nlpIPMRecenterInner(ctx, sv);
    return;
  }
  paramSteps(sv);
  closingSteps(ctx, sv);
}

void nlpIPMRecenterInner(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  if (su->eval->status == 0) commonSteps(ctx, sv);
  closingSteps(ctx, sv);
}

namespace {

void closingSteps(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  nlpIPMScaleForFactor(ctx, su, sv->iterate, std::fmax(1.0, su->measures->residualNorm));
  sv->subspace.radius = std::fmax(sv->subspace.radius, sv->radiusFloor);
  sv->prevMerit = sv->merit;
  nlpIPMSetMetric(sv);
}

void record(NlpContext* ctx, NlpIPMSolver* sv, bool final) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  NlpResult* res = su->result;
  NlpOptions* o = su->options;
  const NlpIPMMeasures* ms = su->measures;
  const int32_t n = su->projected->n, m = su->projected->m;
  if (ev->status == 0) {
    su->finalObjective = sv->sign * ev->fRaw;
    res->valid = 1;
    res->optError = sv->optMeasure;
    // The point's violation as evaluated: the measure counts a row's
    // violation within its evaluation's rounding as met, the result does not.
    res->infeas = nlpWorseViolation(ms->infeas, nlpWorseViolation(ms->xViol, ms->cViol));
    res->solverMeas[0] = sv->reportMeasure;
    res->solverMeas[1] = ms->gLNorm;
    res->solverMeas[2] = ms->gLNorm;
    res->solverMeas[3] = ms->violtn;
    res->solverMeas[4] = sv->complMax;
    for (int32_t j = 0; j < n; ++j) res->x[j] = sv->iterate->x[j];
    if (res->conMult) {
      const double sc = ev->objScale > 0.0 ? ev->objScale : 1.0;
      const char* type = su->problem->conType;
      for (int32_t k = 0; k < m; ++k)
        res->conMult[k] = nlpEvalHostRowMultiplier(type ? type[k] : 'E', sv->iterate->cMult[k] / sc);
    }
    res->objective = ev->fRaw;  // minimisation sense during the solve
  }
  if (o->stallTest == 1 && o->stallIterLimit >= 1) {
    o->stallStepTol = 1e-20;
    if (su->iter > 1) {
      double dx = 0.0;
      for (int32_t j = 0; j < n; ++j) dx = std::fmax(dx, std::fabs(ev->xCache[j] - sv->prevX[j]));
      if (std::fabs(ev->fRaw - sv->prevObjective) < o->stallObjTol || dx < o->stallStepTol) {
        ++sv->stallCount;
      } else {
        sv->stallCount = 0;
      }
    }
    sv->prevObjective = ev->fRaw;
    for (int32_t j = 0; j < n; ++j) sv->prevX[j] = ev->xCache[j];
  }
  res->iterations = su->iter;
  if (o->ipLog <= 0) {
    sv->lastReported = su->iter;
    return;
  }
  if (su->iter == sv->lastReported) return;
  if (!final && !ctx->iterReport && su->iter % o->ipLog != 0) return;
  if (ctx->iterReport) {
    // A nonzero answer asks the solve to stop: the next evaluation sees it.
    if (ctx->iterReport(ctx->evalHandle, su->iter, nlpFlushTiny(sv->sign * ev->fRaw),
                        nlpFlushTiny(sv->optMeasure), nlpFlushTiny(ms->infeas), ev->xCache,
                        nullptr, nullptr) != 0)
      nlpCtxRequestStop(ctx);
  } else if (ctx->log) {
    if (!sv->headerShown) {
      ctx->log->message(ctx->log, JNL_TABLE_HEAD, kMsgHead1);
      ctx->log->message(ctx->log, JNL_TABLE_HEAD, kMsgHead2);
      sv->headerShown = 1;
    }
    ctx->log->message(ctx->log, JNL_TABLE_ROW, kMsgRow, su->iter, nlpFlushTiny(sv->sign * ev->fRaw),
                      nlpFlushTiny(ms->infeas), nlpFlushTiny(sv->optMeasure));
  }
  sv->lastReported = su->iter;
}

}  // namespace

void nlpIPMRecordIteration(NlpContext* ctx, NlpIPMSolver* sv, int32_t) { record(ctx, sv, false); }

void nlpIPMRecordFinal(NlpContext* ctx, NlpIPMSolver* sv, int32_t) { record(ctx, sv, true); }
