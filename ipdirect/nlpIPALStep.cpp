// nlpIPALStep.cpp - the primal-dual Newton step of the barrier problem.
//
// With Sigma = z_L/(x - l) + z_U/(u - x) (xinvz) and the residuals
//   r_d = gradObj + J'y - z_L + z_U      (dualResidual)
//   r_c = conResidual                    (rows)
//   c_L = (x - l) z_L - mu, c_U = (u - x) z_U - mu   (complResidual, bounds in primal order)
// the reduced system [H + Sigma + dx I, J'; J, -dc I] s = (r_d + c_L/(x - l) - c_U/(u - x),
// r_c) is factored with inertia correction and solved; the step is d = -(s, dz) with
// dz from nlpIPALBoundMultStep.  Bounds are the relaxed ones.
#include <cmath>

#include "core/NlpContext.h"
#include "ipdirect/NlpIPAL.h"
#include "linalg/nlpVec.h"

void nlpIPALBoundMultStep(NlpIPALProblem* prb, const double* x, const double* z,
                          const double* dx, const double* compl_, double* dz) {
  for (int32_t j = 0; j < prb->numPrimal; ++j) {
    const int32_t lo = prb->zLow[j], up = prb->zUpp[j];
    if (lo >= 0) {
      const double s = x[j] - prb->xlowRelaxed[j];
      dz[lo] = compl_[lo] / s - z[lo] / s * dx[j];
    }
    if (up >= 0) {
      const double s = prb->xuppRelaxed[j] - x[j];
      dz[up] = compl_[up] / s + z[up] / s * dx[j];
    }
  }
}

namespace {

// A solution large against its right-hand side (condition estimate above 1e8) while no
// correction has been needed yet is solved once more with delta_x = 1e-4; the new solution
// replaces the first only when that factorization succeeded.
void conditioningRetry(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  const int32_t nk = prb->numKKT;
  const double S = nlpVecNormInf(nk, prb->kktSol, 1);
  const double R = nlpVecNormInf(nk, prb->rhs, 1);
  ipal->rhsNorm = R;
  double est = 1.0;
  if (!((R <= 1.0 && S <= 1e6) || S < 1000.0)) {
    double norm1 = 0.0;
    const NlpSpMat* K = prb->kkt.matrix;
    for (int32_t j = 0; j < nk; ++j) {
      double c = 0.0;
      for (int32_t q = K->colPtr[j]; q < K->colPtr[j + 1]; ++q) c += std::fabs(prb->kktMain[q]);
      norm1 = std::fmax(norm1, c);
    }
    ipal->kktNorm1 = norm1;
    est = R > 0.0 ? norm1 * S / R : INFINITY;
    if (S > 1e7 && est < 1e8) est = 1e10;
  }
  ipal->condEstimate = est;
  ipal->condRetried = 0;
  if (!(est > 1e8) || ipal->delta_x_last != 0.0) return;
  ipal->condRetried = 1;
  double* keep = prb->work;
  for (int32_t i = 0; i < nk; ++i) keep[i] = prb->kktSol[i];
  if (nlpIPALFactorKKT(ctx, ipal, prb, 1e-4, prb->rhs, prb->kktSol) != 0)
    for (int32_t i = 0; i < nk; ++i) prb->kktSol[i] = keep[i];
}

}  // namespace

int32_t nlpIPALComputeStep(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  const int32_t np = prb->numPrimal, nr = prb->numRows;
  const double* x = prb->iterate;
  const double* y = x + np;
  const double* z = y + nr;
  const double mu = prb->mu;
  // The augmented-Lagrangian rows (class 1) regularize the row block with the penalty b
  // and shift the row residual by b (lambdaEst - y): the outer step takes sigmaStep, the
  // inner iterations sigmaInner.
  const bool al = ipal->rowShiftOn && nr > 0;
  const double b = prb->innerIterNumber > 0 ? prb->sigmaInner : prb->sigmaStep;
  if (al) ipal->delta_c = b;
  // J'y with the current values.
  for (int32_t j = 0; j < np; ++j) prb->jacTy[j] = 0.0;
  for (int32_t k = 0; k < nr; ++k)
    for (int32_t q = prb->jacT.colPtr[k]; q < prb->jacT.colPtr[k + 1]; ++q)
      prb->jacTy[prb->jacT.rowInd[q]] += prb->jacT.values[q] * y[k];
  for (int32_t j = 0; j < np; ++j) {
    double sig = 0.0, rd = prb->gradObj[j] + prb->jacTy[j], r = 0.0;
    const int32_t lo = prb->zLow[j], up = prb->zUpp[j];
    if (lo >= 0) {
      const double s = x[j] - prb->xlowRelaxed[j];
      sig += z[lo] / s;
      rd -= z[lo];
      prb->complResidual[lo] = s * z[lo] - mu;
      r += prb->complResidual[lo] / s;
    }
    if (up >= 0) {
      const double s = prb->xuppRelaxed[j] - x[j];
      sig += z[up] / s;
      rd += z[up];
      prb->complResidual[up] = s * z[up] - mu;
      r -= prb->complResidual[up] / s;
    }
    prb->xinvz[j] = sig;
    prb->dualResidual[j] = rd;
    prb->rhs[j] = rd + r;
  }
  for (int32_t k = 0; k < nr; ++k)
    prb->rhs[np + k] = prb->conResidual[k] + (al ? b * (prb->lambdaEst[k] - y[k]) : 0.0);
  // A restoration problem: the proximity term's curvature zeta D_i.
  if (!prb->isMain)
    for (int32_t j = 0; j < prb->numVars; ++j) prb->xinvz[j] += prb->zeta * prb->proxScale[j];
  nlpIPALAssembleKKT(ctx, ipal, prb, 1, prb->xinvz);
  int32_t rc = nlpIPALFactorKKT(ctx, ipal, prb, 0.0, prb->rhs, prb->kktSol);
  // A failed factorization or solve (engine failure, a solution that is not finite) earns
  // retries with a primal regularization a hundred times larger each, from 1e-4 or from the
  // last value that worked.
  for (double dx = std::fmax(1e-4, 100.0 * ipal->delta_x_last);
       rc != 0 && rc != -1 && rc != NLP_ERR_NO_MEMORY && dx < ipal->delta_x_max; dx *= 100.0)
    rc = nlpIPALFactorKKT(ctx, ipal, prb, dx, prb->rhs, prb->kktSol);
  if (rc != 0) return rc;
  if (ipal->condRetryOn) conditioningRetry(ctx, ipal, prb);
  double* d = prb->step;
  for (int32_t i = 0; i < np + nr; ++i) d[i] = prb->kktSol[i];
  nlpIPALBoundMultStep(prb, x, z, d, prb->complResidual, d + np + nr);
  for (int32_t i = 0; i < prb->numAll; ++i) d[i] = -d[i];
  return 0;
}
