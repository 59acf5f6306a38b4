// nlpASStepUpdates.cpp - the active-set step's smaller updates (contracts in
// nlpASStepUpdates.h).
#include "activeset/nlpASStepUpdates.h"

#include <algorithm>
#include <cmath>

#include "activeset/NlpASWork.h"
#include "activeset/nlpASMerit.h"
#include "core/nlpCodes.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpVec.h"
#include "solve/NlpEval.h"
#include "solve/NlpProjected.h"
#include "trustregion/NlpLineSearch.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTROptions.h"
#include "trustregion/NlpTRSubproblem.h"

namespace {
constexpr double kHuge = 1.157920892373162e77;  // 2^256

double dot(int32_t n, const double* a, const double* b) {
  double d = 0.0;
  for (int32_t i = 0; i < n; ++i) d += a[i] * b[i];
  return d;
}
}  // namespace

// The metric is laid out like v: n variables, m slacks, then m multipliers. Every entry gets a
// default first, so the later loops only touch the entries they have a value for.
int32_t nlpASWorkingSetScaling(NlpContext*, NlpASWork* work) {
  const int32_t n = work->n, m = work->m;
  double* M = work->metric->values;
  const int32_t* flags = work->sub->flags;
  for (int32_t j = 0; j < n; ++j) M[j] = 1.0;
  for (int32_t i = 0; i < m; ++i) {
    M[n + i] = 0.0;
    M[n + m + i] = work->mu;
  }
  // Slacks near an active bound get the curvature of a barrier.
  const double* c = work->eval->cScaled;
  const double* lo = work->vLower + n;
  const double* up = work->vUpper + n;
  const double* gs = work->meritGrad + n;
  const double* ks = work->kktResid + n;
  for (int32_t i = 0; i < m; ++i) {
    // A flagged slack keeps the zero set above; only unflagged ones can get a barrier weight.
    if (flags[n + i] != 0) continue;
    // With gs = 2 and c 1e-8 above the bound the entry becomes 2e8. The 1e-14 floor keeps the
    // divisor positive when c sits on the bound or slightly past it, and fabs keeps the entry
    // nonnegative when only ks passed the sign test.
    if (std::fabs(c[i] - lo[i]) < 1e-6 && (gs[i] > 0.0 || ks[i] > 0.0)) {
      M[n + i] = std::fabs(gs[i]) / std::max(1e-14, c[i] - lo[i]);
    } else if (std::fabs(up[i] - c[i]) < 1e-6 && (gs[i] < 0.0 || ks[i] < 0.0)) {
      M[n + i] = std::fabs(gs[i]) / std::max(1e-14, up[i] - c[i]);
    }
  }
  // x part from the stored Hessian's diagonal.
  const NlpSpMat* H = &work->eval->hess;
  // The stored Hessian may have fewer than n columns; variables beyond them keep the default 1.
  for (int32_t j = 0; j < n && j < H->nCols; ++j) {
    for (int32_t p = H->colPtr[j]; p < H->colPtr[j + 1]; ++p) {
      if (H->rowInd[p] != j) continue;
      const double h = std::fabs(H->values[p]);
      // This has to come before the cap: std::min(1e5, h) returns 1e5 for a NaN as well as for a
      // huge h, so the bad value would vanish.
      if (h > kHuge || std::isnan(h)) return 20;
      M[j] = std::max(M[j], std::min(1e5, h));
    }
  }
  return 0;
}

int32_t nlpASWorkingSetState(NlpContext* ctx, NlpASWork* work, int32_t) {
  const int32_t m = work->m, N = work->nAll;
  // This return and the next leave wsFlags alone, so a later wsFlagChange compares with the last
  // call that got past both.
  if (std::max(work->conViol, work->kktNorm) < 0.001) {
    work->wsState = 2;
    return 0;
  }
  if (work->wsChangeCount <= 2 && (m == 0 || work->mu > 0.01)) {
    work->wsState = 0;
    return 0;
  }
  const int32_t* flags = work->sub->flags;
  nlpTRSubFreeIndices(ctx, work->sub->freeSet, flags);
  int32_t change = 0, fmax = 0;
  for (int32_t k = 0; k < N; ++k) {
    // The old flag is read before it is overwritten below. A flag going from -1 to 1 counts as a
    // change of 2.
    change = std::max(change, std::abs(flags[k] - work->wsFlags[k]));
    fmax = std::max(fmax, std::abs(flags[k]));
    work->wsFlags[k] = flags[k];
  }
  work->wsFlagChange = change;
  work->wsFlagMax = fmax;
  // Level 2 is kept here whatever the flags say; the early return above can still drop it to 0.
  if (work->wsState != 2) work->wsState = fmax != 0 ? 1 : 0;
  // More inner iterations than krylovMem raise the preconditioner one level; without rows, level 0
  // goes straight to 2.
  if (work->krylovMem < work->trSet->iterate->innerIters) {
    if (work->wsState == 0) {
      work->wsState = m < 1 ? 2 : 1;
    } else if (work->wsState == 1) {
      work->wsState = 2;
    }
  }
  // The largest multiplier change ye - y; vWork holds the saved start of the step and is
  // not used as scratch here.
  double dyMax = 0.0;
  for (int32_t i = 0; i < m; ++i) dyMax = std::max(dyMax, std::abs(work->ye[i] - work->y[i]));
  if (work->pgNorm < 0.01 && (m == 0 || dyMax * work->mu < 1e-5)) work->wsState = 2;
  if (work->pgNorm < 5e-4 && work->hessKind == 1) work->wsState = 2;
  return 0;
}

// Call this after the move, while vWork still holds the point the step started from. The line
// search's gTrial and xTrial are overwritten as scratch.
void nlpASUpdateRadius(NlpContext* ctx, NlpASWork* work, int32_t wsAge) {
  NlpTRIterate* it = work->trSet->iterate;
  NlpLineSearch* ls = work->trSet->lineSearch;
  const NlpTROptions* opt = work->trSet->options;
  const int32_t n = work->n, m = work->m, N = work->nAll;
  const bool feas = work->feasMode == 1;
  const bool phase = work->kjtPhase > 0 || work->localPhase > 0;
  const double F = feas ? 0.5 : 1.0;
  double* d = ls->gTrial;
  double* Hd = ls->xTrial;
  // 1-2. Slope and curvature of the step taken.
  for (int32_t k = 0; k < N; ++k) d[k] = work->v[k] - work->vWork[k];
  work->stepSlope = dot(N, d, work->projGrad);
  nlpASMeritHessProduct(ctx, work, d, Hd);
  work->stepCurv = dot(N, d, Hd);
  if (!feas && m > 0) {
    work->stepSlopeLag = dot(n + m, d, work->lagGradPi);
    // Clearing the multiplier part restricts the second product to x and the slacks. The full
    // step's slope and curvature must already be taken, since d and Hd are both overwritten.
    for (int32_t k = n + m; k < N; ++k) d[k] = 0.0;
    nlpASMeritHessProduct(ctx, work, d, Hd);
    work->stepCurvXS = dot(n + m, Hd, d);
  } else if (feas) {
    // The feasibility phase's merit gradient carries a factor 1 / mu; multiplying by mu takes it
    // out of the prediction.
    work->stepSlope *= work->mu;
    work->stepCurv *= work->mu;
  }
  // 3. Predicted and actual change.
  const double pred = work->hessKind == 0 ? work->stepSlope + 0.5 * std::min(0.0, work->stepCurv)
                                          : work->stepSlope + 0.5 * work->stepCurv;
  // Decreases are negative here. A predicted increase counts as 0, so the ratio tests below then
  // only ask for the sign of act.
  const double predN = std::min(0.0, pred);
  // fPrev is the value stored at the end of the previous call, or the 1e20 that the full
  // multiplier update sets, which makes act look like a very large decrease.
  const double act = it->f - it->fPrev;
  const double eta2 = opt->shrinkRatio, eta1 = opt->expandRatio;
  // 4. Radius.
  if (wsAge == 0 && !feas) {
    it->radius = opt->initRadius;
  } else if (it->alpha < 1.0) {
    if (!feas) {
      // For example, with eta2 = 0.25, F = 1 and predN = -2 the threshold is -0.5: act = -0.3
      // halves the radius, act = -1 multiplies it by 0.75.
      it->radius *= (act > eta2 * F * predN || it->alpha < 1e-4) ? 0.5 : 0.75;
      if (phase) work->kjtReg *= 10.0;
    } else {
      work->kjtReg *= 10.0;
    }
  } else if (act < eta1 * F * predN) {
    const double len = std::sqrt(std::max(0.0, it->sMs));
    // Only a step of 0.1 to 1.9 radii counts, and the radius grows only if the step exceeds half
    // of it: at radius 1, a length of 0.8 gives 1.6 while 0.4 leaves 1.
    if (!feas && std::fabs(len - it->radius) < 0.9 * it->radius)
      it->radius = std::max(it->radius, 2.0 * len);
    if (feas || phase) work->kjtReg *= 0.1;
  }
  it->radius = std::max(it->radius, opt->minRadius);
  // 5. Regularization.
  if (feas) {
    work->kjtReg = std::min(1e7, work->kjtReg);
    work->mu = std::max(1e-9, std::min(1.0, work->mu));
  } else if (!phase && m > 0) {
    // Both terms were set earlier in this call, under the same condition of rows and no
    // feasibility phase.
    const double pm = 0.5 * std::min(0.0, work->stepCurvXS) + work->stepSlopeLag;
    const double pmN = std::min(0.0, pm);
    const double amN = std::min(0.0, work->meritCore - work->meritCorePrev);
    if (it->alpha < 1.0 || work->lagSlope >= 0.0) {
      const double c = work->lagSlope >= 0.0 ? 10.0 : (amN <= F * eta2 * pmN ? 3.0 : 8.0);
      work->kjtReg = std::min(1e4, c * work->kjtReg);
    } else {
      // With eta1 = 0.75, F = 1 and pmN = -4 the threshold is -3: amN = -2 keeps kjtReg, amN =
      // -3.5 halves it.
      work->kjtReg = F * eta1 * pmN <= amN ? std::min(1e4, work->kjtReg)
                                           : std::min(1e4, 0.5 * work->kjtReg);
    }
  }
  // 6.
  it->fPrev = it->f;
}

void nlpASLagrangianPair(NlpContext* ctx, int32_t n, double* scratch, const double* xPrev,
                         const double* x, const double* g, const double* gPrev, const NlpSpMat* jac,
                         const NlpSpMat* jacPrev, const double* mult, double* s, double* y,
                         double objScale) {
  for (int32_t j = 0; j < n; ++j) {
    s[j] = x[j] - xPrev[j];
    y[j] = objScale * (g[j] - gPrev[j]);
  }
  // Without constraint columns, y stays the scaled gradient difference.
  if (jac->nCols == 0) return;
  nlpSpMatMultiply(ctx, jac, mult, scratch);
  for (int32_t j = 0; j < n; ++j) y[j] += scratch[j];
  // The same scratch serves both products, so the first must be added before this one overwrites
  // it. Using one mult for both makes the terms cancel when the two Jacobians are equal.
  nlpSpMatMultiply(ctx, jacPrev, mult, scratch);
  for (int32_t j = 0; j < n; ++j) y[j] -= scratch[j];
}

double nlpASMultiplierStepLength(NlpContext* ctx, NlpASWork* work) {
  const int32_t n = work->n, m = work->m;
  const double* p = work->trSet->iterate->step;
  // Testing m first skips the norm when there are no multipliers.
  if (m == 0 || nlpVecNormInf(m, p + n + m, 1) < 1e-20) return 0.0;
  double* w = work->trSet->lineSearch->xTrial;
  nlpASJacobianStackProduct(ctx, work, p + n + m, w);
  const double ww = dot(n + m, w, w);
  if (ww < 1e-20) return 0.0;
  // Setting the derivative of ||r - t w||^2 to zero gives t = r'w / w'w; r = (2, 0) and w = (1, 1)
  // give t = 1.
  return dot(n + m, work->kktResid, w) / ww;
}

int32_t nlpASEqPenaltyFloor(NlpContext*, NlpASWork* work) {
  const int32_t m = work->m;
  // ||y - ye||_2 without scratch: vWork holds the saved start of the step's move, which a
  // rejected step goes back to.
  double aa = 0.0;
  for (int32_t i = 0; i < m; ++i) aa += (work->y[i] - work->ye[i]) * (work->y[i] - work->ye[i]);
  const double a = std::sqrt(aa);
  const double c = std::sqrt(dot(m, work->resid, work->resid));
  // The zero test avoids dividing by a = 0. With c = 0.2 and a = 4 the floor is 0.05, unless muCap
  // is smaller.
  const double b = a == 0.0 ? 1.0 : std::min(work->stepStats->muCap, c / a);
  work->mu = std::max(work->mu, b);
  return 0;
}

void nlpASReleaseFlags(const NlpProjected* bounds, const double* x, const double* g,
                       int32_t* flags, double tol) {
  const int32_t N = bounds->n;
  const double* l = bounds->xl;
  const double* u = bounds->xu;
  for (int32_t i = 0; i < N; ++i) {
    flags[i] = 0;
    // Capping the distance at 1 keeps an infinite bound from giving an infinite tolerance. For tol
    // below 1, the comparisons below can hold only within 1e-10 of the bound or beyond it.
    const double cu = std::max(1e-10, std::min(1.0, std::fabs(x[i] - u[i])) * tol);
    const double cl = std::max(1e-10, std::min(1.0, std::fabs(x[i] - l[i])) * tol);
    const bool uFin = u[i] < NLP_INFINITY, lFin = l[i] > -NLP_INFINITY;
    if (uFin && lFin) {
      // A box no wider than the tolerance is treated as fixed before any gradient sign is looked
      // at.
      if (cu >= std::fabs(u[i] - l[i])) {
        flags[i] = 2;
      } else if ((x[i] - l[i] <= cl && g[i] < 0.0) || (x[i] - u[i] >= -cu && g[i] > 0.0)) {
        flags[i] = 0;
      } else {
        flags[i] = 1;
      }
    } else if (uFin) {
      flags[i] = (x[i] - u[i] >= -cu && g[i] > 0.0) ? 0 : 1;
    } else {
      // Components without any finite bound also land here.
      flags[i] = (x[i] - l[i] <= cl && g[i] < 0.0) ? 0 : 1;
    }
  }
}
