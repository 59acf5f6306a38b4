// nlpASTest.cpp - the active-set optimality test and its updates, the merit
// refresh, the penalty update of the equality mode and the restarts
// (contracts in nlpASTest.h).
#include "activeset/nlpASTest.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "activeset/NlpASKJt.h"
#include "activeset/NlpASWork.h"
#include "activeset/nlpASMerit.h"
#include "activeset/nlpASSetup.h"
#include "activeset/nlpASSolve.h"
#include "activeset/nlpASStepUpdates.h"
#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpVec.h"
#include "nlp_messages.h"
#include "quasinewton/NlpDenseQN.h"
#include "quasinewton/NlpLMQN.h"
#include "solve/NlpEval.h"
#include "solve/NlpProjected.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTRSubproblem.h"
#include "trustregion/nlpTRBoundFlags.h"

namespace {
constexpr double kHuge = 1.157920892373162e77;  // 2^256
// The largest part the variables and slacks, and the multipliers, take in the
// optimality scale: a point far out must not make any gradient look small (an
// unbounded problem's runaway iterate would pass as optimal), nor may multipliers
// that run away with it (a row holding back an unbounded direction).
constexpr double kOptScaleCap = 1e3;

void message(NlpContext* ctx, int64_t severity, uint32_t id) {
  if (ctx->log) ctx->log->message(ctx->log, severity, id);
}

// Scaled objective, its gradient, sigma, y and ye (each when asked) times s.
void scaleObjective(NlpASWork* work, double s, bool mults) {
  NlpEval* ev = work->eval;
  ev->objScale *= s;
  ev->fScaled *= s;
  for (int32_t j = 0; j < work->n; ++j) ev->gScaled[j] *= s;
  if (!mults) return;
  for (int32_t i = 0; i < work->m; ++i) {
    work->y[i] *= s;
    work->ye[i] *= s;
  }
}

// Multiplies the scaled objective and gradient by sigma and squares sigma.
void squareObjectiveScale(NlpASWork* work) {
  NlpEval* ev = work->eval;
  const double s = ev->objScale;
  ev->fScaled *= s;
  for (int32_t j = 0; j < work->n; ++j) ev->gScaled[j] *= s;
  ev->objScale = s * s;
}

// The measure with the feasibility floor.
double floored(const NlpASWork* work, double value) {
  if (work->feasMode == 1 && work->eval->fRaw != 0.0 && work->conViol < work->options->feasTol)
    return std::max(value, 100.0 * work->options->optTol * work->optScale);
  return value;
}

// The objective below which the first unbounded ray is tried, and the factor by which
// the objective must grow past a failed try before the next one: at most a dozen tries
// between here and the objective limit, two evaluations each.
constexpr double kRayStart = -1e6;
constexpr double kRayGrowth = 10.0;

// The penalty at or below which the local-infeasibility test also runs outside the
// feasibility phase.
constexpr double kInfeasPenalty = 1e-6;

// The witness of an unbounded problem whose iterates cannot reach -objLimit: once the
// objective is beyond kRayStart (and beyond kRayGrowth times the objective of the last
// failed try) at a feasible x, further than the best earlier feasible point b, the ray
// x + t (x - b) is tried at the t where the objective's linear model lies
// 2 (objLimit + f) below f.  The iterates of a quasi-Newton model move along such a ray
// by steps of a fixed length, so the objective limit is out of their reach.  The trial point is taken (v moves
// there) only when it is within the variable bounds, feasible and below -objLimit:
// then the test may report 300.  Returns 1 taken, 0 not (v and its evaluation as
// before), or the code of a failed evaluation of v.
int32_t unboundedRay(NlpContext* ctx, NlpASWork* work) {
  const NlpEval* ev = work->eval;
  const NlpOptions* opt = work->options;
  const int32_t n = work->n, N = work->nAll;
  const double f = ev->fRaw, limit = opt->objLimit;
  const double gate = work->rayObjective < 0.0 ? work->rayObjective : kRayStart;
  if (!(work->conViol < opt->feasTol) || !(f < gate) || !(f >= -limit) ||
      work->bestFeasible != 1 || !(work->bestObj > f) || !std::isfinite(limit))
    return 0;
  double gd = 0.0;
  for (int32_t j = 0; j < n; ++j) gd += ev->gRaw[j] * (work->x[j] - work->bestX[j]);
  if (!(gd < 0.0)) return 0;
  work->rayObjective = kRayGrowth * f;
  const double t = 2.0 * (limit + f) / -gd;
  double* save = work->vWork;
  for (int32_t k = 0; k < N; ++k) save[k] = work->v[k];
  bool inside = std::isfinite(t);
  for (int32_t j = 0; j < n && inside; ++j) {
    const double xt = work->x[j] + t * (work->x[j] - work->bestX[j]);
    inside = std::isfinite(xt) && xt >= work->vLower[j] && xt <= work->vUpper[j];
    work->x[j] = xt;
  }
  if (inside) {
    const int32_t rc = nlpASEvaluateIterate(work);
    if (rc == NLP_ERR_STOP) return rc;
    nlpASConstraintViolation(ctx, work);
    if (rc == 0 && work->conViol < opt->feasTol && ev->fRaw < -limit) return 1;
  }
  // Back to v.
  for (int32_t k = 0; k < N; ++k) work->v[k] = save[k];
  const int32_t rc = nlpASEvaluateIterate(work);
  if (rc != 0) return rc;
  nlpASConstraintViolation(ctx, work);
  return nlpASReevaluate(ctx, work);
}

// The infinity norm of the violation's own gradient, the gradient [J r; -r] of 0.5 r'r
// over (x, s), without the components that point out of an active bound (a descent
// step on 0.5 r'r cannot move along them).  Uses vWork [N] as scratch.
double violationGradientNorm(NlpContext* ctx, NlpASWork* work) {
  const int32_t nm = work->n + work->m;
  double* g = work->vWork;
  nlpASJacobianStackProduct(ctx, work, work->resid, g);
  double norm = 0.0;
  for (int32_t k = 0; k < nm; ++k) {
    const double l = work->vLower[k], u = work->vUpper[k], x = work->v[k];
    if (g[k] > 0.0 && x - l <= 1e-10 * std::max(1.0, std::fabs(l))) continue;
    if (g[k] < 0.0 && u - x <= 1e-10 * std::max(1.0, std::fabs(u))) continue;
    norm = std::max(norm, std::fabs(g[k]));
  }
  return norm;
}

// Resets the working-set bookkeeping after a rescale or a restart.
void resetWorkingSet(NlpASWork* work) {
  work->wsChangeCount = 0;
  work->trSet->iterate->iter = 0;
  work->wsState = 1;
}

// How far above the optimality tolerance a point may be where a stalled solve still
// ends conditionally optimal: steps whose decrease is lost in the rounding of the
// objective cannot close the last digits of the measure.
constexpr double kStallNear = 100.0;
// Successive tests that find a failed step's point unchanged before the solve ends.
constexpr int32_t kFrozenTests = 20;
// The relative change of the merit value that a frozen point may show.
constexpr double kFrozenMerit = 1e-10;

// The measure meas of the test's start, taken at the smallest objective scale at which the
// first optimality test takes a scaled measure as it stands (condition A: the objective
// scale above 0.9, at least the scale of the start test, or for a problem without rows
// above 0.8 min(1, 1 / (|f| + 1))).  Below that scale the test would rescale rather than
// accept, so a measure made small by the objective scale alone does not count as near.
double stallMeasure(const NlpASWork* work, double meas, bool condA) {
  if (condA) return meas;
  const double sigma = work->objScaleIn;
  if (!(sigma > 0.0)) return DBL_MAX;
  double accept = std::min(0.9, work->savedObjScale);
  if (work->m == 0)
    accept = std::min(accept, 0.8 * std::min(1.0, 1.0 / (std::fabs(work->eval->fRaw) + 1.0)));
  return meas * std::max(1.0, accept / sigma);
}

// The optimality measure of a frozen point, continuous in the point: the largest
// |v_k - P(v_k - w_k)| over x and the slacks, where w is the gradient of the Lagrangian
// f - y'(c - s) with the multipliers of the point and P the projection onto the bounds
// (a slack's entry weighted by its row's size, as in the stationarity norm), over the
// optimality scale.  The test's own measure takes a component as held at its bound by
// the merit gradient's sign; under a small penalty that sign follows the violation, and a
// slack 1e-8 short of its bound then counts its whole multiplier.  Here such a slack
// counts the distance it lacks.  Uses vWork as scratch.
double frozenMeasure(NlpContext* ctx, NlpASWork* work) {
  const int32_t n = work->n, m = work->m;
  const NlpEval* ev = work->eval;
  const double* lo = work->sub->bounds->xl;
  const double* up = work->sub->bounds->xu;
  double* jy = work->vWork;
  nlpVecFill(n, 0.0, jy, 1);
  if (m > 0) nlpSpMatMultiply(ctx, work->jac, work->y, jy);
  // The projected step's length, |w| where v - w stays within the bounds: formed as the
  // difference v - P(v - w) it rounds to 0 when |w| is below the spacing of doubles at v
  // (a point at 2.5e19 with a gradient of 1 then measured 0).
  auto gap = [&](int32_t k, double w) {
    const double v = work->v[k], t = v - w;
    if (t < lo[k]) return std::fabs(v - lo[k]);
    if (t > up[k]) return std::fabs(up[k] - v);
    return std::fabs(w);
  };
  double e = 0.0;
  for (int32_t j = 0; j < n; ++j) e = std::max(e, gap(j, ev->gScaled[j] - jy[j]));
  const double* rowNorm = ev->colNorm;
  for (int32_t i = 0; i < m; ++i)
    e = std::max(e, gap(n + i, work->y[i]) * std::max(1.0, rowNorm ? rowNorm[i] : 1.0));
  return e / work->optScale;
}

// The multipliers of an optimal end, in the problem's own units: the host's signs, the
// rows' scales and the objective scale sigma taken out.
void leaveInOwnUnits(NlpASWork* work, double sigma) {
  nlpASHostMultipliers(work, 1);
  const double* conScale = work->eval->conScale;
  for (int32_t i = 0; i < work->m; ++i) {
    work->y[i] *= conScale[i];
    work->y[i] = sigma > 0.0 ? work->y[i] / sigma : DBL_MAX;
  }
}

// Shortenings of a restart move whose point cannot be evaluated.
constexpr int32_t kRestartRetries = 3;

// Moves every variable off a stall point, by t times its restart distance: toward its lower
// bound when above it, else toward its upper bound.  The distance is one unit for variables
// of magnitude 10 and more and a tenth of the magnitude below that (at least 1e-3), so that
// a variable of a small scale is moved on its own scale and not far outside it.
void restartMove(NlpASWork* work, double t) {
  for (int32_t j = 0; j < work->n; ++j) {
    const double xj = work->x[j], l = work->vLower[j], u = work->vUpper[j];
    const double d = t * std::min(1.0, std::max(0.1 * std::fabs(xj), 1e-3));
    work->x[j] = xj > l ? std::max(xj - d, l) : std::min(xj + d, u);
  }
}

// Pairs each row with the one other row whose gradient at the first test has the same
// pattern and the same direction (entries over the largest one agree to 1e-9), when there
// is exactly one (rowPartner; -1 for every other row).  Two rows that bound one function
// from either side come as such a pair.
void findRowPairs(NlpContext* ctx, NlpASWork* work) {
  work->rowPairsFound = 1;
  const int32_t m = work->m;
  int32_t* partner = work->rowPartner;
  const NlpSpMat* J = work->jac;
  if (!partner) return;
  for (int32_t i = 0; i < m; ++i) partner[i] = -1;
  if (!J || m < 2) return;
  int32_t err = 0;
  auto* key = static_cast<uint64_t*>(nlpAlloc(ctx, nlpAllocSize(m, sizeof(uint64_t)), &err));
  auto* order = static_cast<int32_t*>(nlpAlloc(ctx, nlpAllocSize(m, sizeof(int32_t)), &err));
  if (key && order) {
    for (int32_t i = 0; i < m; ++i) {
      uint64_t h = 1469598103934665603ull;
      double top = 0.0;
      for (int32_t k = J->colPtr[i]; k < J->colPtr[i + 1]; ++k)
        if (std::fabs(J->values[k]) > std::fabs(top)) top = J->values[k];
      for (int32_t k = J->colPtr[i]; k < J->colPtr[i + 1]; ++k) {
        const double q = top != 0.0 ? std::round(J->values[k] / top * 1e9) : 0.0;
        const uint64_t bits = std::isfinite(q) ? uint64_t(int64_t(q)) : 0;
        h = (h ^ uint64_t(uint32_t(J->rowInd[k]))) * 1099511628211ull;
        h = (h ^ bits) * 1099511628211ull;
      }
      key[i] = (h ^ uint64_t(J->colPtr[i + 1] - J->colPtr[i])) * 1099511628211ull;
      order[i] = i;
    }
    std::sort(order, order + m, [key](int32_t a, int32_t b) {
      return key[a] < key[b] || (key[a] == key[b] && a < b);
    });
    auto samePattern = [J](int32_t a, int32_t b) {
      const int32_t la = J->colPtr[a + 1] - J->colPtr[a];
      if (la == 0 || la != J->colPtr[b + 1] - J->colPtr[b]) return false;
      for (int32_t k = 0; k < la; ++k)
        if (J->rowInd[J->colPtr[a] + k] != J->rowInd[J->colPtr[b] + k]) return false;
      return true;
    };
    for (int32_t r = 0; r < m;) {
      int32_t e = r + 1;
      while (e < m && key[order[e]] == key[order[r]]) ++e;
      if (e - r == 2 && samePattern(order[r], order[r + 1])) {
        partner[order[r]] = order[r + 1];
        partner[order[r + 1]] = order[r];
      }
      r = e;
    }
  }
  nlpFree(ctx, &key);
  nlpFree(ctx, &order);
}

// The sign a row's multiplier takes with its slack at a bound that the row's value meets:
// +1 at the lower bound, -1 at the upper one, 0 when the slack is inside, the row's value
// away from it (the row is violated), or the slack fixed (either sign holds).
int32_t activeSide(const NlpASWork* work, int32_t i) {
  const int32_t k = work->n + i;
  const double s = work->v[k], l = work->vLower[k], u = work->vUpper[k];
  if (!(u - l > 1e-28) || !(std::fabs(work->resid[i]) <= 1e-6 * std::max(1.0, std::fabs(s))))
    return 0;
  if (l > -NLP_INFINITY && s - l <= 1e-8 * std::max(1.0, std::fabs(l))) return 1;
  if (u < NLP_INFINITY && u - s <= 1e-8 * std::max(1.0, std::fabs(u))) return -1;
  return 0;
}

// Two rows with parallel gradients whose slacks sit at opposite bounds hold one equality
// between them, and only the combination y_i + rho y_k of their multipliers (J_k = rho J_i)
// is determined.  Split both ways, the part of it that the working set does not hold at
// its bound counts in the measure for as long as the split lasts, and the steps cannot
// settle it (ed_split_chain with limited memory stalled at 5e-7).  When one of the two is
// not held, the combination goes whole to the row whose bound admits its sign, in y and
// in ye alike; the gradient J'y of the Lagrangian stays as it was.
void balanceRowPairs(NlpASWork* work) {
  const NlpSpMat* J = work->jac;
  const int32_t* partner = work->rowPartner;
  if (!partner || !J) return;
  for (int32_t i = 0; i < work->m; ++i) {
    const int32_t k = partner[i];
    if (k < i || (work->y[i] == 0.0 && work->ye[i] == 0.0) ||
        (work->y[k] == 0.0 && work->ye[k] == 0.0))
      continue;
    // Only a split that the working set does not hold counts.
    const int32_t* flags = work->sub->flags;
    const int32_t n = work->n;
    if (!((flags[n + i] == 0 && work->y[i] != 0.0) || (flags[n + k] == 0 && work->y[k] != 0.0)))
      continue;
    const int32_t si = activeSide(work, i), sk = activeSide(work, k);
    if (si == 0 || sk == 0) continue;
    // rho from the largest entry of row i, then every entry checked.
    const int32_t pi = J->colPtr[i], pk = J->colPtr[k], len = J->colPtr[i + 1] - pi;
    int32_t top = 0;
    for (int32_t t = 1; t < len; ++t)
      if (std::fabs(J->values[pi + t]) > std::fabs(J->values[pi + top])) top = t;
    if (len == 0 || J->values[pi + top] == 0.0) continue;
    const double rho = J->values[pk + top] / J->values[pi + top];
    bool parallel = rho != 0.0 && std::isfinite(rho);
    for (int32_t t = 0; t < len && parallel; ++t) {
      const double a = rho * J->values[pi + t], b = J->values[pk + t];
      parallel = std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
    }
    if (!parallel) continue;
    const double lambda = work->y[i] + rho * work->y[k];
    int32_t keep = -1;
    if (lambda * si >= 0.0) {
      keep = i;
    } else if (lambda / rho * sk >= 0.0) {
      keep = k;
    }
    if (keep < 0) continue;
    for (double* w : {work->y, work->ye}) {
      const double total = w[i] + rho * w[k];
      w[i] = keep == i ? total : 0.0;
      w[k] = keep == k ? total / rho : 0.0;
    }
  }
}
}  // namespace

double nlpASOptScale(const NlpASWork* work, const double* u) {
  const int32_t n = work->n, m = work->m;
  // With rows or bounds the residual g - J'y - z is made of terms of the gradient's size
  // at a solution: the point's size counts only up to the gradient's, so that a point far
  // out cannot make a residual large against its gradient look small (a point of size 5e4
  // let a residual of 1.2e-3 pass a tolerance of 1e-6 next to a constrained maximum of a
  // gradient of 0.3).  Nor does a large gradient make the measure looser than the point's
  // size: the slack and complementarity parts of the residual are not of its size.
  // Without rows or bounds the residual is the gradient itself, which vanishes at a
  // solution: the point's size counts there.
  bool terms = m > 0;
  for (int32_t j = 0; j < n && !terms; ++j)
    terms = work->vLower[j] > -NLP_INFINITY || work->vUpper[j] < NLP_INFINITY;
  double xs = nlpVecNormInf(n + m, u, 1);
  if (terms) xs = std::min(xs, nlpVecNormInf(n, work->eval->gRaw, 1));
  xs = std::min(xs, kOptScaleCap);
  // Multipliers that balance a gradient larger than the cap are of its size at a solution,
  // and so are the terms of the residual: up to the gradient's size they count.  A row's
  // multiplier counts as the size of its term y_i J_i in the residual, and no more than
  // its own size: the multiplier of a row given in small units (Jacobian row norm 1e-3)
  // is a thousand times its term, and counted whole it let a residual of 1.8e-5 against
  // a gradient of 3 pass a tolerance of 1e-6, 2.3e-5 above the optimum.
  const NlpEval* ev = work->eval;
  const double yCap = std::max(kOptScaleCap, nlpVecNormInf(n, ev->gRaw, 1));
  double ys = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    double rowNorm = 0.0;
    if (ev->jacRaw)
      for (int32_t k = ev->jac.colPtr[i]; k < ev->jac.colPtr[i + 1]; ++k)
        rowNorm = std::max(rowNorm, std::fabs(ev->jacRaw[k]));
    else
      rowNorm = 1.0;
    ys = std::max(ys, std::fabs(u[n + m + i]) * std::min(1.0, rowNorm));
  }
  ys = std::min(ys, yCap);
  return 1.0 + std::max({1.0, xs, ys});
}

double nlpASStationarityNorm(const NlpASWork* work, const double* w) {
  const int32_t n = work->n;
  const double* rowNorm = work->eval->colNorm;
  double norm = nlpVecNormInf(n, w, 1);
  for (int32_t i = 0; i < work->m; ++i)
    norm = std::max(norm, std::fabs(w[n + i]) * std::max(1.0, rowNorm ? rowNorm[i] : 1.0));
  return norm;
}

double nlpASComplementarity(const NlpASWork* work, const double* w) {
  const int32_t n = work->n;
  const NlpEval* ev = work->eval;
  double comp = 0.0;
  for (int32_t i = 0; i < work->m; ++i) {
    const int32_t flag = work->sub->flags[n + i];
    if (flag != -1 && flag != 1) continue;
    // r = c - s, positive when c lies above a lower bound, negative below an upper one.
    const double r = work->resid[i];
    const double cs = ev->scaleOn && ev->conScale[i] > 0.0 ? ev->conScale[i] : 1.0;
    if (!(flag * r / cs < -work->options->feasTol)) continue;
    comp = std::max(comp, std::fabs(w[i] * r));
  }
  return comp;
}

int32_t nlpASEvaluateIterate(NlpASWork* work) {
  NlpTRIterate* it = work->trSet->iterate;
  return it->evalFn(it, work->v, &it->f, it->g);
}

void nlpASHostMultipliers(NlpASWork* work, int32_t unscale) {
  NlpResult* res = work->result;
  if (!res->conMult) return;
  const NlpEval* ev = work->eval;
  const double sigma = ev->objScale;
  for (int32_t i = 0; i < work->m; ++i) {
    double v = work->y[i];
    if (unscale) {
      v *= ev->conScale[i];
      v = sigma > 0.0 ? v / sigma : DBL_MAX;
    }
    res->conMult[i] =
        nlpEvalHostRowMultiplier(work->problem->conType ? work->problem->conType[i] : 'E', v);
  }
}

int32_t nlpASReevaluate(NlpContext* ctx, NlpASWork* work) {
  NlpTRIterate* it = work->trSet->iterate;
  const int32_t N = work->nAll;
  work->slackReset = 1;
  if (work->eqMode == 0) work->mu = std::max(work->mu, 1e-9);
  int32_t rc = nlpASMeritValue(ctx, work, work->v, &it->f);
  if (rc != 0) return rc;
  nlpASMeritGradient(ctx, work, work->v, work->meritGrad);
  if (work->feasMode == 1)
    for (int32_t k = 0; k < N; ++k) work->kktResid[k] *= work->mu;
  int32_t* flags = work->sub->flags;
  nlpTRBoundActiveFlags(work->sub->bounds, work->v, work->meritGrad, flags);
  nlpVecZeroFlagged(N, work->meritGrad, flags);
  work->pgNorm = nlpVecNormInf(N, work->meritGrad, 1);
  if ((work->pgNorm > kHuge || std::isnan(work->pgNorm)) && work->iter > 0) return 20;
  nlpVecZeroFlagged(N, work->kktResid, flags);
  work->kktNorm = nlpVecNormInf(N, work->kktResid, 1);
  return 0;
}

void nlpASLimitedMemoryRestart(NlpContext* ctx, NlpASWork* work) {
  NlpLMQN* L = work->lmqn;
  NlpEval* ev = work->eval;
  const int32_t n = work->n;
  nlpLMQNStart(ctx, L, 5);
  L->sigma = 1.0 / std::max(0.001, nlpVecNormInf(work->nAll, work->meritGrad, 1));
  for (int32_t j = 0; j < n; ++j) L->xPrev[j] = L->gPrev[j] = 0.0;
  if (L->jacPrev && work->m > 0) nlpSpMatCopy(ctx, work->jac, L->jacPrev);
  const NlpSpMat* jp = L->jacPrev ? L->jacPrev : work->jac;
  nlpASLagrangianPair(ctx, n, L->work, L->xPrev, work->x, ev->gRaw, L->gPrev, work->jac, jp,
                      work->y, L->s, L->y, ev->objScale);
  int32_t skipped = 0, second = 0;
  nlpLMQNUpdate(ctx, L, work->x, work->y, ev->gRaw, work->jac, &skipped, &second);
  if (skipped) {
    ++L->lm_skipped_iter;
  } else {
    for (int32_t j = 0; j < n; ++j) {
      ev->hess.colPtr[j] = j;
      ev->hess.rowInd[j] = j;
      ev->hess.values[j] = L->sigma;
    }
    L->lm_skipped_iter = second ? L->lm_skipped_iter + 1 : 0;
  }
  // The stored Hessian is the diagonal of order n.
  for (int32_t j = 0; j < n; ++j) {
    ev->hess.colPtr[j] = j;
    ev->hess.rowInd[j] = j;
  }
  ev->hess.colPtr[n] = n;
}

int32_t nlpASRestart(NlpContext* ctx, NlpASWork* work) {
  NlpEval* ev = work->eval;
  const int32_t m = work->m;
  work->smallStepCount = 0;
  work->stallIter = 0;
  int32_t rc = nlpEvalRestart(ctx, work->x, ev);
  if (rc != 0) return ev->status == NLP_ERR_STOP ? NLP_ERR_STOP : NLP_ERR_CALLBACK;
  // The constraint bounds of v from the unscaled bounds, as the start builds them.
  rc = nlpASScaleAndStartQN(ctx, work);
  if (rc != 0) return rc;
  for (int32_t i = 0; i < m; ++i) work->ye[i] = work->y[i] = 0.0;
  work->slackReset = 1;
  rc = nlpASEvaluateIterate(work);
  if (rc != 0) return rc;
  nlpASConstraintViolation(ctx, work);
  if (m > 0 && work->rTr < 0.1) nlpASMultiplierSolve(ctx, work);
  return nlpASHessianStoreCheck(ctx, work);
}

int32_t nlpASRefreshViolation(NlpContext* ctx, NlpASWork* work) {
  NlpTRIterate* it = work->trSet->iterate;
  NlpASStepStats* st = work->stepStats;
  const int32_t N = work->nAll, m = work->m;
  const double optTol = work->options->optTol, feasTol = work->options->feasTol;
  const double ref = m > 0 ? st->muStart : 0.0;
  st->eqMeasure = nlpVecNormInf(N, work->kktResid, 1);
  if (work->fullStepAlpha > 0.0) {
    for (int32_t k = 0; k < N; ++k) work->v[k] += work->fullStepAlpha * it->step[k];
    const int32_t rc = nlpASEvaluateIterate(work);
    if (rc != 0) return rc;
    nlpASConstraintViolation(ctx, work);
  }
  const double o = nlpVecNormInf(N, work->kktResid, 1), c = work->conViol;
  if (o < optTol && c < feasTol) return 0;
  double* hl = work->histLong;
  double* hs = work->histShort;
  const int32_t L = work->histLongLen, S = work->histShortLen;
  if (o < *std::max_element(hl, hl + L)) {
    work->kjtPhase = 1;
    ++st->eqUpdates;
    st->eqSteps = 0;
    std::rotate(hl, hl + 1, hl + L);
    hl[L - 1] = 0.95 * o + 10.0 * work->mu;
    work->fullStep = 1;
    it->alpha = work->fullStepAlpha;
    work->optTarget = std::max(0.95 * work->kktNorm, optTol);
    st->muStart = work->mu;
    const bool cut = work->kktNorm >= optTol || c <= feasTol;
    const double upd = 1.0 / (st->eqUpdates + 1.0);
    if (c >= *std::max_element(hs, hs + S)) {
      std::rotate(hs, hs + 1, hs + S);
      hs[S - 1] = hs[S - 2 >= 0 ? S - 2 : 0];
      work->mu = cut ? std::min({0.1 * work->mu, 0.1 * work->kktNorm, upd}) : 0.1 * work->mu;
    } else {
      for (int32_t i = 0; i < m; ++i) work->ye[i] = work->y[i];
      std::rotate(hs, hs + 1, hs + S);
      hs[S - 1] = 10.0 * ref + 0.95 * c;
      work->feasTarget = std::max(0.855 * c, feasTol);
      work->mu = cut ? std::min({0.2 * work->mu, 0.2 * work->kktNorm, upd}) : 0.1 * work->mu;
    }
    // A penalty of zero would end the merit function's penalty terms.
    work->mu = std::max(work->mu, 1e-12);
  }
  return 0;
}

int32_t nlpASTestAndUpdate(NlpContext* ctx, NlpASWork* work) {
  NlpEval* ev = work->eval;
  NlpTRIterate* it = work->trSet->iterate;
  const NlpOptions* opt = work->options;
  const int32_t n = work->n, m = work->m, N = work->nAll;
  const double optTol = opt->optTol, feasTol = opt->feasTol;
  // 1. The optimality scale from the unscaled v.
  double sigma = ev->objScale;
  work->objScaleIn = sigma;
  for (int32_t k = 0; k < N; ++k) work->vWork[k] = work->v[k];
  for (int32_t i = 0; i < m; ++i) {
    if (sigma > 0.0) work->vWork[n + m + i] /= sigma;
    work->vWork[n + m + i] *= ev->conScale[i];
  }
  work->optScale = nlpASOptScale(work, work->vWork);
  work->hessRefresh = 0;
  // 2.
  nlpASConstraintViolation(ctx, work);
  if (work->feasMode == 1 && work->conViol < feasTol)
    for (int32_t i = 0; i < m; ++i) work->y[i] = 0.0;
  if (work->rowPairsFound == 0) findRowPairs(ctx, work);
  if (work->feasMode == 0) balanceRowPairs(work);
  // 3.
  int32_t rc = nlpASReevaluate(ctx, work);
  if (rc != 0) return rc;
  // The unbounded ray (before the best point takes this one).
  rc = unboundedRay(ctx, work);
  if (rc == 1) {
    work->optReported = 1;
    nlpASReportIteration(ctx, work);
    return 300;
  }
  if (rc != 0) return rc;
  // 4. Measures.
  const double f = ev->fRaw;
  const double gf = nlpVecNormInf(n, ev->gRaw, 1);
  const double gfs = nlpVecNormInf(n, ev->gScaled, 1);
  // The optimality measures count the complementarity of the multipliers with them.
  work->kktNorm = floored(work, std::max(nlpASStationarityNorm(work, work->kktResid),
                                         nlpASComplementarity(work, work->y)));
  double meas = work->kktNorm / work->optScale;
  double gm = floored(work, nlpASStationarityNorm(work, work->meritGrad));
  double gap = std::max(work->slackGap, work->conViol);
  for (int32_t i = 0; i < m; ++i) work->vWork[i] = work->y[i] - work->ye[i];
  const double dy = nlpVecNormInf(m, work->vWork, 1);
  // The start's scale stands only while it still fits the gradient: set from a start far
  // out (a gradient of 4e30 at 1e10), it left the gradient at the end 1e-25 of its size,
  // and a point 3.7 times the optimum passed in those units.  Below it the pass rescales
  // (or checks the measure in the problem's own units) as for any smaller scale.
  const bool startScaleFits = nlpEvalScaleUpFactor(gfs) == 1.0;
  const bool condA = (m == 0 && sigma > 0.8 * std::min(1.0, 1.0 / (std::fabs(f) + 1.0))) ||
                     (gf < 1e-10 && std::fabs(f) < 1e-10) || sigma > 0.9 ||
                     (sigma >= work->savedObjScale && startScaleFits);
  const double t = condA ? 1.0 : std::max(1.0, 1.0 / work->objScaleIn);
  // 5. Best point.
  bool taken = false;
  auto takeBest = [&](bool limit) {
    for (int32_t j = 0; j < n; ++j) work->bestX[j] = work->x[j];
    work->bestObj = f;
    work->bestViol = work->conViol;
    work->bestOpt = t * meas;
    work->bestIter = work->iter;
    taken = true;
    if (!limit) return;
    if (work->conViol > feasTol) {
      work->bestViolLimit = work->conViol;
    } else {
      work->bestFeasible = 1;
      work->bestViolLimit = feasTol;
    }
  };
  if (work->bestFeasible == 0 && work->conViol < work->bestViolLimit) {
    takeBest(true);
  } else if (work->bestFeasible == 1 && f < work->bestObj && work->conViol <= feasTol) {
    takeBest(false);
  }
  // 6. Vanishing step.
  bool z = false;
  if (work->hostHint == 1 && it->step) {
    const double sn = nlpVecNormInf(N, it->step, 1);
    z = sn < 1e-8 && std::fabs(f - work->prevObj) < 1e-6 * std::fabs(f);
  }
  bool rescaled = false;
  // The three exits of an optimality pass: 10 or a rescale of the objective.
  auto optimalExit = [&]() -> int32_t {
    if (condA) {
      leaveInOwnUnits(work, sigma);
      work->optReported = 1;
      if (taken) work->bestOpt = work->kktNorm / work->optScale;
      nlpASReportIteration(ctx, work);
      return 10;
    }
    if (0.9 * work->kktNorm / (work->optScale * sigma) < optTol) {
      // The multipliers leave in the problem's own units (not those of the
      // objective scale 0.9 the record keeps).
      for (int32_t i = 0; i < m; ++i) work->y[i] *= ev->conScale[i] / sigma;
      nlpASHostMultipliers(work, 0);
      work->kktNorm *= 0.9 / sigma;
      ev->objScale = 0.9;
      work->optReported = 1;
      if (taken) work->bestOpt = work->kktNorm / work->optScale;
      nlpASReportIteration(ctx, work);
      return 10;
    }
    work->kktNorm *= 0.1 / sigma;
    const double s = std::min(10.0, 1.0 / sigma);
    scaleObjective(work, s, false);
    for (int32_t i = 0; i < m; ++i) {
      work->y[i] *= s;
      work->ye[i] = work->y[i];
    }
    sigma = ev->objScale;
    work->hessRefresh = 1;
    resetWorkingSet(work);
    rescaled = true;
    return 0;
  };
  // 7. First optimality test.
  if ((meas < optTol || z) && (work->conViol < feasTol || m == 0)) {
    work->multUpdState = 2;
    work->feasExitCount = 0;
    work->muCutMode = 0;
    rc = optimalExit();
    if (rc != 0) return rc;
  }
  // 8. Second optimality test: the first-order multiplier update.
  for (int32_t i = 0; i < m; ++i) work->vWork[i] = 2.0 * work->pi[i] - work->y[i];
  const double gmComp = floored(work, std::max(gm, nlpASComplementarity(work, work->vWork)));
  if (!rescaled && gmComp / work->optScale < optTol && work->conViol < feasTol) {
    work->multUpdState = 2;
    work->feasExitCount = 0;
    work->muCutMode = 0;
    for (int32_t i = 0; i < m; ++i) {
      work->y[i] = 2.0 * work->pi[i] - work->y[i];
      work->ye[i] = work->y[i];
    }
    work->kktNorm = gmComp;
    rc = optimalExit();
    if (rc != 0) return rc;
  }
  // 9. Stall.
  work->kktNorm = floored(work, nlpASStationarityNorm(work, work->kktResid));
  const double q = std::min(gm, work->kktNorm) / work->optScale;
  bool restart = false;
  if (q < optTol && work->conViol > 100.0 * feasTol && !rescaled && work->smallStepCount >= 4 &&
      (work->feasMode == 1 ||
       (gfs * work->mu < 1e-6 && work->mu < 1e-6 && work->stallIter >= 6))) {
    if (work->restartCount > 0) {
      work->optReported = 1;
      nlpASReportIteration(ctx, work);
      return 14;
    }
    restart = true;
  } else if (m == 0 && work->smallStepCount >= 6 && work->restartCount == 0) {
    restart = true;
  }
  // A frozen solve: the steps fail and nothing the test or the step changes moves the
  // point (the decrease they promise is below the rounding of the merit value), so the
  // same failed iteration would repeat to the limit.  The point counts as unchanged while
  // its objective, violation and penalty stay as they were, its merit value within
  // kFrozenMerit of what it was when they last changed (estimates that toggle between two
  // values move it in its last digits) and its measure above half of what it was then
  // (multipliers that creep by a fraction of a percent per test make no progress).  Once
  // a failed step has left the point unchanged, every further test on it counts, whatever
  // the step in between did: a failed step whose stall count the full update clears,
  // followed by a step that moves nothing, repeats for ever as well.  The solve then ends by the
  // measure of frozenMeasure: optimal when it and the violation pass their tolerances,
  // conditionally optimal within kStallNear times both, else as a failure; a problem without rows
  // first takes its one restart.
  {
    double* fs = work->frozenState;
    const bool same = f == fs[0] && work->conViol == fs[3] && work->mu == fs[4] &&
                      std::fabs(it->f - fs[1]) <= kFrozenMerit * std::max(1.0, std::fabs(fs[1])) &&
                      meas >= 0.5 * fs[2];
    if (!same) {
      fs[0] = f;
      fs[1] = it->f;
      fs[2] = meas;
      fs[3] = work->conViol;
      fs[4] = work->mu;
    }
    work->frozenCount =
        same && (work->smallStepCount > 0 || work->frozenCount > 0) ? work->frozenCount + 1 : 0;
    if (!restart && work->frozenCount >= kFrozenTests && (m > 0 || work->restartCount > 0)) {
      work->optReported = 1;
      // The multipliers that the null steps leave may have drifted where the point has
      // not (rows active with zero multipliers leave them undetermined): least-squares
      // multipliers at the point replace them when they measure better.  The report and
      // the result carry the measure of the multipliers kept.
      double fm0 = frozenMeasure(ctx, work);
      if (fm0 >= optTol && m > 0) {
        double* yKept = work->vWork + n + m;  // frozenMeasure uses the first n entries
        for (int32_t i = 0; i < m; ++i) yKept[i] = work->y[i];
        const double fm1 = nlpASMultiplierSolve(ctx, work) == 0 ? frozenMeasure(ctx, work) : DBL_MAX;
        if (fm1 < fm0) {
          fm0 = fm1;
        } else {
          for (int32_t i = 0; i < m; ++i) work->y[i] = yKept[i];
        }
      }
      work->kktNorm = fm0 * work->optScale;
      const double fm = stallMeasure(work, fm0, condA);
      if (fm < optTol && work->conViol < feasTol) {
        // The multipliers leave in the problem's own units, as from an optimal test.
        leaveInOwnUnits(work, sigma);
        if (!condA) work->kktNorm = fm * work->optScale;
        nlpASReportIteration(ctx, work);
        return 10;
      }
      nlpASReportIteration(ctx, work);
      const bool near = fm <= kStallNear * optTol && work->conViol <= kStallNear * feasTol;
      return near ? NLP_STATUS_COND_OPTIMAL : 20;
    }
  }
  // 10. Restart from a moved x.
  if (restart) {
    work->hessRefresh = 1;
    // The moved point may lie where the functions cannot be evaluated: a failed restart
    // then ends on the point the move started from, with its values, not on the moved one.
    int32_t err = 0;
    double* kept = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(double)), &err));
    for (int32_t j = 0; kept && j < n; ++j) kept[j] = work->x[j];
    restartMove(work, 1.0);
    work->qnRestart = 1;
    rc = nlpASRestart(ctx, work);
    // A move into a region where the functions overflow or fail is shortened tenfold, a
    // few times, before the restart counts as failed.
    for (int32_t t = 0; t < kRestartRetries && rc != 0 && rc != NLP_ERR_STOP && kept; ++t) {
      for (int32_t j = 0; j < n; ++j) work->x[j] = kept[j];
      restartMove(work, std::pow(0.1, t + 1));
      rc = nlpASRestart(ctx, work);
    }
    if (rc != 0 && rc != NLP_ERR_STOP && kept) {
      for (int32_t j = 0; j < n; ++j) work->x[j] = kept[j];
      nlpEvalFunctions(ctx, work->x, ev);
    }
    nlpFree(ctx, &kept);
    if (rc != 0) {
      if (rc == NLP_ERR_STOP) return rc;
      message(ctx, JNL_CLEANUP, NLP_MSG_OBJ_FAILED);
      return 20;
    }
    resetWorkingSet(work);
    work->mu = 1.0;
    ++work->restartCount;
    rescaled = true;
    sigma = ev->objScale;
  }
  // 11.
  rc = nlpTimeLimitCheck(&work->timer);
  if (rc != 0) return rc;
  // 12. Large objective.
  if (m > 0 && (f < -1e12 || gfs > 1e10)) {
    scaleObjective(work, std::max(0.1, 1e-9 / sigma), true);
    sigma = ev->objScale;
  }
  // 13. Unbounded.
  if (work->conViol < feasTol && f < -opt->objLimit) {
    work->optReported = 1;
    nlpASReportIteration(ctx, work);
    return 300;
  }
  // 14. Local infeasibility.
  // The feasibility phase's merit gradient is that of 0.5 r'r divided by mu: the
  // stationarity of the violation is measured on 0.5 r'r itself.  A violation that
  // stays put over two tests of the phase at a nearly stationary point is local
  // infeasibility as well (the phase's steps can drift off such a point).
  // Outside the phase the stall half of the test applies once the penalty has been cut to
  // 1e-6 or below: the merit function is then the violation's, and its steps can vanish at
  // a stationary point of the violation without the phase ever being entered.  There the
  // gradient is measured against the violation itself (a small violation that is still
  // falling has a small gradient too).
  const bool penaltyFloor = work->feasMode == 0 && m > 0 && work->mu <= kInfeasPenalty;
  if ((work->feasMode == 1 || penaltyFloor) && work->conViol > 10.0 * feasTol) {
    const bool phase = work->feasMode == 1;
    const double g0 = phase ? work->pgNorm * std::min(1.0, work->mu)
                            : violationGradientNorm(ctx, work);
    // The stall half holds the gradient, made of the scaled residual and Jacobian,
    // against the scaled residual itself: the gradient of 0.5 r'r is of the order of r
    // wherever the violation can still be reduced, so a violation near the tolerance
    // (held against 1) or rows scaled down (held against the unscaled violation) would
    // make any gradient look small.
    const double cvs = std::max(1.0, work->conViol);
    const double rs = nlpVecNormInf(m, work->resid, 1);
    // Outside the phase the violation must stay put both ways: one that rises and falls
    // is being worked on.
    const bool flat = phase ? work->conViol >= (1.0 - 1e-6) * work->infeasPrev
                            : std::fabs(work->conViol - work->infeasPrev) <= 1e-6 * work->infeasPrev;
    work->infeasStall = (flat && g0 < std::sqrt(optTol) * rs) ? work->infeasStall + 1 : 0;
    work->infeasPrev = work->conViol;
    // The immediate half as well: against the unscaled violation alone, rows of
    // coefficients 1e5..1e7 scaled down (HS84) made a violation of 4e7 whose gradient
    // was still 1 look stationary.
    if ((phase && g0 < 0.1 * optTol * std::min(cvs, rs)) || work->infeasStall >= 2) {
      work->optReported = 1;
      nlpASReportIteration(ctx, work);
      return 14;
    }
  } else {
    work->infeasStall = 0;
    work->infeasPrev = DBL_MAX;
  }
  // 15. The report.
  if (work->iter >= opt->maxIter) work->optReported = 1;
  {
    const double keep = work->kktNorm;
    if (taken) work->kktNorm = work->bestOpt * work->optScale;
    nlpASReportIteration(ctx, work);
    work->kktNorm = keep;
  }
  if (work->iter >= opt->maxIter) return 0;
  // 16. Runaway merit.
  if (it->f < -1e10 && gm > 0.01 && work->mu > 0.01) {
    work->mu *= 0.1;
    rc = nlpASRestart(ctx, work);
    if (rc != 0) {
      if (rc == NLP_ERR_STOP) return rc;
      message(ctx, JNL_CLEANUP, NLP_MSG_OBJ_FAILED);
      return 20;
    }
    work->hessRefresh = 1;
    resetWorkingSet(work);
    rescaled = true;
    sigma = ev->objScale;
  }
  // 17. The full multiplier update.
  if ((std::min(gap, std::max(optTol, work->mu)) > work->pgNorm || dy * work->mu > work->pgNorm ||
       work->smallStepCount >= 6) &&
      m > 0 && work->feasMode == 0 && work->kjtPhase == 0) {
    resetWorkingSet(work);
    it->innerIters = 0;
    work->hessRefresh = 1;
    work->qnRestart = 1;
    work->kjtPhase = 1;
    if (gap < 0.001)
      for (int32_t i = 0; i < m; ++i) work->ye[i] = 2.0 * work->pi[i] - work->y[i];
    // Slack snap onto nearly active bounds.
    bool moved = false;
    for (int32_t i = 0; i < m; ++i) {
      const double c = ev->cScaled[i], lo = work->vLower[n + i], up = work->vUpper[n + i];
      if (up < NLP_INFINITY && c > up - feasTol) {
        moved = moved || work->s[i] != up;
        work->s[i] = up;
      } else if (lo > -NLP_INFINITY && c < lo + feasTol) {
        moved = moved || work->s[i] != lo;
        work->s[i] = lo;
      }
    }
    if (moved) (void)nlpASReevaluate(ctx, work);
    const double ny = nlpVecNormInf(m, work->y, 1);
    if (ny > 10.0 && gfs > 1.0 && sigma > 1e-30) {
      scaleObjective(work, 1.0 / std::max(10.0, gfs), true);
      work->mu *= 0.75;
    } else if (f < -1e10 && gfs > 1.1 && sigma < 1e-10) {
      squareObjectiveScale(work);
      work->mu *= 0.75;
    } else {
      if (gfs < 0.001 && sigma < 0.001 && gfs > 0.0 && std::fabs(f) > 1e-10 && sigma > 0.0 &&
          work->multUpdState != 1)
        scaleObjective(work, std::min(10.0, 1.0 / gfs), false);
      // The penalty is cut only while the violation exceeds the tolerance: at a feasible
      // point a smaller penalty buys no feasibility, and cut at every stalled step it
      // fell to its floor, where the penalty term swamps the model and each step gains
      // a few units of the objective's last digits (HS111).
      if (gap > feasTol) work->mu *= 0.25;
    }
    sigma = ev->objScale;
    rescaled = true;
    it->fPrev = 1e20;
    work->smallStepCount = 0;
    gap = work->conViol;
  } else if (f < -1e10 && work->conViol > 0.001 && work->mu > 1e-7) {
    work->mu *= 0.25;
    work->kjtPhase = 1;
  } else {
    ++work->wsChangeCount;
    ++it->iter;
    gap = work->conViol;
  }
  // 18. Targets.
  const double K = work->kktNorm;
  if (work->fullStep == 0 && !rescaled && K < std::max(optTol, work->optTarget) &&
      work->feasMode == 0 && m > 0 && work->eqMode == 0) {
    work->hessRefresh = 1;
    rescaled = true;
    const double d = std::max(K, gap);
    const double fac = d < 1e-5 ? 0.95 : d < 0.001 ? 0.9 : d < 0.1 ? 0.75 : 0.5;
    work->optTarget = std::max(optTol, fac * K);
    if (std::max(feasTol, work->feasTarget) > gap || (K < optTol && gap > feasTol)) {
      for (int32_t i = 0; i < m; ++i) work->ye[i] = work->y[i];
      work->feasTarget = std::max(feasTol, 0.9 * fac * gap);
      if (K < optTol && gap > feasTol) work->mu *= 0.75;
      work->mu = std::max(work->mu, 1e-9);
    } else {
      work->mu = std::max(0.75 * work->mu, 1e-9);
    }
  } else if (work->eqMode == 1) {
    if (work->localPhase == 0 && work->kjtPhase == 0 && m > 0 && work->feasMode == 0) {
      work->fullStepAlpha = 0.0;
      rc = nlpASRefreshViolation(ctx, work);
      if (rc != 0) return rc;
    }
  } else {
    work->mu = std::max(work->mu, 1e-9);
  }
  // 19. Estimate damping.
  for (int32_t i = 0; i < m; ++i) {
    if (work->resid[i] * work->ye[i] > 0.01) {
      work->ye[i] *= 0.5;
      work->hessRefresh = 1;
    }
  }
  // 20. Constraint scaling.  Every row whose scaled gradient is large is scaled down,
  // inequalities as well as equalities: the penalty part J'r / mu of the merit gradient
  // grows with the rows' norms, and rows of norm 1e3 and more (HS106's bilinear rows)
  // otherwise dominate it for good, so that the full update of step 17, which compares
  // the violation and the multipliers' change with that gradient, never fires.
  if (work->eqMode == 0 && !rescaled && work->feasMode == 0 && m > 0) {
    if (f < -1e10 && gfs > 1.1 && sigma < 1e-10) {
      work->hessRefresh = 1;
      squareObjectiveScale(work);
    }
    bool changed = false;
    for (int32_t i = 0; i < m; ++i) {
      // colNorm holds the row norm with the row scale applied.
      const double cs = ev->conScale[i];
      const double w = ev->colNorm ? std::max(0.0, ev->colNorm[i]) : 0.0;
      const double rowNorm = cs > 0.0 ? w / cs : 0.0;
      const bool equality = work->proj->conCode && work->proj->cl[i] == work->proj->cu[i];
      double factor = 1.0;
      if (w > 10.0 && cs > 1e-10) {
        factor = std::max(1e-4, 1.0 / w);
      } else if (!equality && w < 0.0009 && cs < 100.0 && rowNorm > 1e-10 &&
                 std::fabs(work->y[i]) > 1e4) {
        factor = std::min(0.001 / w, 1e4);
        work->y[i] /= factor;
        work->ye[i] /= factor;
      }
      if (factor != 1.0) {
        ev->conScale[i] *= factor;
        work->s[i] *= factor;
        changed = true;
      }
    }
    if (changed) {
      work->hessRefresh = 1;
      for (int32_t i = 0; i < m; ++i) {
        work->vLower[n + i] = work->proj->cl[i];
        work->vUpper[n + i] = work->proj->cu[i];
      }
      nlpEvalApplyScaling(ctx, ev, work->vLower + n, work->vUpper + n);
    }
  }
  // 21. Feasibility-phase constraint scaling.
  if (work->feasMode == 1 &&
      ((work->pgNorm < optTol && work->conViol > feasTol) || work->smallStepCount > 0 ||
       it->gs > -1e-10)) {
    work->hessRefresh = 1;
    for (int32_t i = 0; i < m; ++i) {
      if (std::fabs(ev->cRaw[i]) > feasTol && ev->conScale[i] < 1e5) {
        ev->conScale[i] *= 10.0;
        work->s[i] *= 10.0;
      }
    }
    for (int32_t i = 0; i < m; ++i) {
      work->vLower[n + i] = work->proj->cl[i];
      work->vUpper[n + i] = work->proj->cu[i];
    }
    nlpEvalApplyScaling(ctx, ev, work->vLower + n, work->vUpper + n);
  }
  // 22.
  if (std::max(work->pgNorm, work->kktNorm) > kHuge) return 20;
  if (work->eqMode == 0) work->mu = std::max(work->mu, 1e-9);
  return 0;
}
