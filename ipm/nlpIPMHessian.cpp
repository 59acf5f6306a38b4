// nlpIPMHessian.cpp - the Hessian of the Lagrangian for the interior-point
// solver (exact, dense quasi-Newton kind 10, limited-memory kind 11) and the
// two step-length rules (fraction to the boundary, and its centrality cut).
#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "core/nlpNumeric.h"
#include "ipm/NlpIPMSolver.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpVec.h"
#include "quasinewton/NlpLMQN.h"
#include "solve/NlpEval.h"
#include "solve/NlpProjected.h"

// Fills the multipliers and point that nlpIPMUpdateHessian reads from su->lagr, so it has to run
// before that call. The mode picks the bound-term multipliers, which are scattered to the rows and
// negated into hMult; with no rows, hMult is left untouched.
void nlpIPMCombineGradientTerms(NlpContext*, NlpIPMSetup* su, NlpIPMIterate* it, int32_t mode) {
  NlpIPMLagrTerms* lg = su->lagr;
  const NlpProjected* p = su->projected;
  const int32_t nS = su->nS;
  for (int32_t i = 0; i < nS; ++i) {
    switch (mode) {
      case -1:
        lg->yMix[i] = 0.0;
        break;
      case 1:
        lg->yMix[i] = su->measures->pi[i];
        break;
      case 2:
        // Reflects y about pi: pi = 3 and y = 1 give 5.
        lg->yMix[i] = 2.0 * su->measures->pi[i] - it->y[i];
        break;
      default:
        lg->yMix[i] = it->y[i];
        break;
    }
  }
  if (p->m > 0) {
    nlpIPMScatterBoundTerms(p, lg->yMix, nullptr, lg->hMult);
    nlpVecNegate(p->m, lg->hMult, 1);
  }
  for (int32_t j = 0; j < p->n; ++j) lg->hx[j] = it->x[j];
}

namespace {

// Pattern of the Hessian store: the full upper triangle (dense) or the diagonal.
void upperPattern(NlpSpMat* H, int32_t n) {
  // Column j holds rows 0 to j, so colPtr[j] is j(j+1)/2: n = 3 gives 0, 1, 3, 6. This order has
  // to match the packed values written just before.
  int32_t k = 0;
  for (int32_t j = 0; j < n; ++j) {
    H->colPtr[j] = k;
    for (int32_t r = 0; r <= j; ++r) H->rowInd[k++] = r;
  }
  H->colPtr[n] = k;
}

void diagonalPattern(NlpSpMat* H, int32_t n) {
  for (int32_t j = 0; j < n; ++j) {
    H->colPtr[j] = j;
    H->rowInd[j] = j;
  }
  H->colPtr[n] = n;
}

}  // namespace

int32_t nlpIPMUpdateHessian(NlpContext* ctx, NlpIPMSetup* su) {
  NlpEval* ev = su->eval;
  NlpIPMLagrTerms* lg = su->lagr;
  NlpLMQN* lm = su->lmqn;
  const int32_t n = su->projected->n;
  switch (ev->hessType) {
    case NLP_HESS_DENSE_QN:
      nlpIPMLMQNPair(ctx, n, lm->work, lm->xPrev, lg->hx, ev->gScaled, lm->gPrev, &ev->jac,
                     lm->jacPrev, lg->hMult, lm->s, lm->y);
      nlpQNUpdateSigmauv(ctx, lm, lg->hx, lg->hMult, ev->gScaled, &ev->jac);
      nlpLMQNDenseToUpperPacked(n, &lm->B, &ev->hess);
      upperPattern(&ev->hess, n);
      return 0;
    case NLP_HESS_LIMITED: {
      // The correction stays off until nlpIPMFactorFull has a good factor and its multi-vector
      // solve succeeds.
      lm->useCorrection = 0;
      nlpIPMLMQNPair(ctx, n, lm->work, lm->xPrev, lg->hx, ev->gScaled, lm->gPrev, &ev->jac,
                     lm->jacPrev, lg->hMult, lm->s, lm->y);
      int32_t skipped = 0, also = 0;
      nlpLMQNUpdate(ctx, lm, lg->hx, lg->hMult, ev->gScaled, &ev->jac, &skipped, &also);
      // A skipped update keeps the earlier diagonal values; the counter therefore counts
      // consecutive skips.
      if (skipped) {
        ++lm->lm_skipped_iter;
      } else {
        nlpVecFill(n, lm->sigma, ev->hess.values, 1);
        lm->lm_skipped_iter = 0;
      }
      diagonalPattern(&ev->hess, n);
      return 0;
    }
    default:
      if (!nlpHessIsExact(ev->hessType)) return 0;  // products only: nothing stored
      return nlpEvalHessian(ctx, lg->hx, lg->hMult, ev);
  }
}

// Returns the largest step up to 1 that keeps each v[i] + alpha * dv[i] at or above (1 - tau) *
// v[i], for positive v. With tau = 0.98, v = 1 and dv = -2 it gives 0.49, leaving 0.02. Without a
// negative dv[i] the result is 1.
double nlpIPMFractionToBoundary(int32_t count, double tauMin, double mu, const double* v,
                                const double* dv) {
  const double tau = std::fmax(tauMin, 1.0 - mu);
  double alpha = 1.0;
  for (int32_t i = 0; i < count; ++i)
    if (dv[i] < 0.0) alpha = std::fmin(alpha, -tau * v[i] / dv[i]);
  return alpha;
}

double nlpIPMFractionToBoundaryPair(int32_t count, double shrink, double alpha, const double* s,
                                    const double* z, const double* ds, const double* dz,
                                    double ratio) {
  if (count == 0) return alpha;
  for (int32_t k = 0; k < 10; ++k) {
    // The powers compound, and k = 0 tests the incoming alpha unchanged: from 1 with shrink 0.5
    // the trials are 1, 0.5, 0.125, 0.015625. If all ten fail, the last alpha is returned.
    alpha *= nlpPow(shrink, k);
    double pmin = DBL_MAX, sum = 0.0;
    for (int32_t j = 0; j < count; ++j) {
      const double pj = (s[j] + alpha * ds[j]) * (z[j] + alpha * dz[j]);
      pmin = std::fmin(pmin, pj);
      sum += pj;
    }
    // Accepts once the smallest product is not too far below the mean: products 1 and 3 with ratio
    // 0.1 need pmin >= 0.2.
    if (pmin >= ratio * (sum / count)) break;
  }
  return alpha;
}
