// nlpIPALRestoGaussNewton.cpp - the feasibility restoration of the quasi-Newton Hessian
// kinds.  The restoration problem of nlpIPALResto.cpp needs the curvature of the rows, which
// a quasi-Newton approximation of the main Lagrangian does not give; this phase works on the
// main KKT matrix with a Gauss-Newton model instead.
//
// From the current iterate x_R the phase minimizes
//     M(x) = 1/2 |r(x)|^2 + zeta/2 |D (x - x_R)|^2 - mu_R sum ln(distances to the bounds)
// by regularized Gauss-Newton steps on the KKT matrix of the main problem:
//     [zeta D^2 + Sigma_R, J'; J, -I] (v, w) = (grad of the last two terms, r),  dx = -v,
// where Sigma_R = mu_R / (x - l)^2 + mu_R / (u - x)^2 (so that the first block is positive
// definite and the inertia is right by construction), D_i = 1 / max(1, |x_R,i|), and
// zeta = sqrt(mu_R).  Each iteration backtracks on M inside the bounds (fraction to the
// boundary 0.99), lowers mu_R by a factor 5 (floor 1e-12) and counts as an iteration of the
// solve.  The phase succeeds when the main problem's trial point lowers the violation below
// max(0.9 of the start violation, min(optTol, feasTol)) and is acceptable to the main
// filter; the bound multipliers are then reset to the primal-dual estimate of the main
// barrier parameter (all set to 1 when that exceeds 1e4) and the row multipliers to 0.
// A phase that no longer reduces the violation ends with 14 (locally infeasible) when the
// point is still infeasible, its last backtracking found a decrease of M and the gradient
// of the violation (capped at the bounds) is below a tenth of the violation: the steps
// go on but the violation stays, the mark of a minimizer of the violation.  When the last
// search found no decrease along the descent direction of M, the phase has stalled on
// rounding (far out, where the rows keep no digits) rather than at such a minimizer, and it
// ends with 20.  The last point becomes the iterate either way.
#include <cmath>

#include "core/NlpContext.h"
#include "ipdirect/NlpIPAL.h"
#include "linalg/nlpVec.h"
#include "solve/NlpEval.h"

namespace {

constexpr double kInfeasReduction = 0.9;
constexpr int32_t kRestoIterMax = 3000;
constexpr double kStationaryShare = 0.1;

double norm1(int32_t n, const double* v) {
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) s += std::fabs(v[i]);
  return s;
}

double meritAt(NlpIPALProblem* prb, const double* x, const double* r, const double* xR,
               double zeta, double muR) {
  double m = 0.0;
  for (int32_t k = 0; k < prb->numRows; ++k) m += 0.5 * r[k] * r[k];
  for (int32_t j = 0; j < prb->numPrimal; ++j) {
    const double dj = (x[j] - xR[j]) / std::fmax(1.0, std::fabs(xR[j]));
    m += 0.5 * zeta * dj * dj;
  }
  return m - muR * nlpIPALLogBarrier(prb, x);
}

// Bound multipliers of the trial point after a successful phase.
void resetBoundMultipliers(NlpIPAL* ipal, NlpIPALProblem* prb) {
  const int32_t np = prb->numPrimal, nr = prb->numRows;
  double* xt = prb->trialIterate;
  double* zt = xt + np + nr;
  double zmax = 0.0;
  for (int32_t j = 0; j < np; ++j) {
    if (prb->zLow[j] >= 0) zt[prb->zLow[j]] = prb->mu / (xt[j] - prb->xlowRelaxed[j]);
    if (prb->zUpp[j] >= 0) zt[prb->zUpp[j]] = prb->mu / (prb->xuppRelaxed[j] - xt[j]);
  }
  zmax = nlpVecNormInf(prb->numBounds, zt, 1);
  if (zmax > ipal->boundMultReset)
    for (int32_t i = 0; i < prb->numBounds; ++i) zt[i] = 1.0;
  for (int32_t k = 0; k < nr; ++k) xt[np + k] = 0.0;
}

}  // namespace

int32_t nlpIPALRestorationGaussNewton(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  const int32_t np = prb->numPrimal, nr = prb->numRows;
  if (nr == 0) return NLP_RC_FAILURE;
  ++ipal->restoCount;
  int32_t err = 0;
  double* xR = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(3 * int64_t(np), sizeof(double)), &err));
  if (!xR) return NLP_ERR_NO_MEMORY;
  double* diag = xR + np;
  double* rhsX = diag + np;
  int32_t rc = 0;
  // The restoration iterate lives in trialIterate (with the main y and z kept).
  for (int32_t i = 0; i < prb->numAll; ++i) prb->trialIterate[i] = prb->iterate[i];
  for (int32_t j = 0; j < np; ++j) xR[j] = prb->iterate[j];
  for (int32_t k = 0; k < nr; ++k) prb->conResidualTrial[k] = prb->conResidual[k];
  for (int32_t i = 0; i < ipal->numCons; ++i) prb->conRawTrial[i] = prb->conRaw[i];
  const int32_t jn = prb->jacT.colPtr[nr];
  for (int32_t q = 0; q < jn; ++q) prb->jacTTrialValues[q] = prb->jacT.values[q];
  const double theta0 = norm1(nr, prb->conResidual);
  const double vStart = nlpVecNormInf(nr, prb->conResidual, 1);
  const double tol = std::fmin(ipal->options->optTol, ipal->options->feasTol);
  const double required = std::fmax(kInfeasReduction * vStart, tol);
  double muR = std::fmax(prb->mu, vStart);
  double* x = prb->trialIterate;
  double* r = prb->conResidualTrial;
  // Swap the Jacobian values: the step uses jacT, which holds the restoration point's.
  double* mainJac = prb->jacT.values;
  prb->jacT.values = prb->jacTTrialValues;
  prb->jacTTrialValues = mainJac;
  // jacT.values is now the trial (restoration) Jacobian, jacTTrialValues the main one.
  const double saveDeltaC = ipal->delta_c;
  int32_t stall = 0;
  double bestTheta = theta0;
  bool success = false, lastMoved = false;
  rc = NLP_RC_FAILURE;
  for (int32_t it = 0; it < kRestoIterMax; ++it) {
    if (ipal->outerIter >= ipal->maxOuterIter) {
      rc = NLP_ERR_ITER_LIMIT;
      break;
    }
    if (ipal->timerStarted && nlpTimeLimitCheck(&ipal->timer) != 0) {
      rc = NLP_ERR_TIME_LIMIT;
      break;
    }
    ++ipal->outerIter;
    const double zeta = std::sqrt(muR);
    for (int32_t j = 0; j < np; ++j) {
      const double s = 1.0 / std::fmax(1.0, std::fabs(xR[j]));
      double d = zeta * s * s, g = zeta * s * s * (x[j] - xR[j]);
      if (prb->zLow[j] >= 0) {
        const double t = x[j] - prb->xlowRelaxed[j];
        d += muR / (t * t);
        g -= muR / t;
      }
      if (prb->zUpp[j] >= 0) {
        const double t = prb->xuppRelaxed[j] - x[j];
        d += muR / (t * t);
        g += muR / t;
      }
      diag[j] = d;
      rhsX[j] = g;
      prb->rhs[j] = g;
    }
    for (int32_t k = 0; k < nr; ++k) prb->rhs[np + k] = r[k];
    nlpIPALAssembleKKT(ctx, ipal, prb, -1, diag);
    ipal->delta_c = 1.0;
    const double saveLast = ipal->delta_x_last;
    ipal->delta_x_last = 0.0;
    const int32_t frc = nlpIPALFactorKKT(ctx, ipal, prb, 0.0, prb->rhs, prb->kktSol);
    ipal->delta_x_last = saveLast;
    ipal->delta_c = saveDeltaC;
    if (frc == NLP_ERR_NO_MEMORY) rc = frc;
    if (frc != 0) break;
    double* dx = prb->stepSoc;
    double slope = 0.0;
    for (int32_t j = 0; j < np; ++j) dx[j] = -prb->kktSol[j];
    // Slope of M along dx: grad M = rhsX + J'r.
    for (int32_t j = 0; j < np; ++j) slope += rhsX[j] * dx[j];
    for (int32_t k = 0; k < nr; ++k) {
      double jd = 0.0;
      for (int32_t q = prb->jacT.colPtr[k]; q < prb->jacT.colPtr[k + 1]; ++q)
        jd += prb->jacT.values[q] * dx[prb->jacT.rowInd[q]];
      slope += r[k] * jd;
    }
    const double m0 = meritAt(prb, x, r, xR, zeta, muR);
    double alpha = nlpIPALFractionToBoundary(prb, x, dx, 0.99);
    double* xOld = prb->work;
    for (int32_t j = 0; j < np; ++j) xOld[j] = x[j];
    bool moved = false;
    for (int32_t k = 0; k < 40; ++k, alpha *= 0.5) {
      for (int32_t j = 0; j < np; ++j) x[j] = xOld[j] + alpha * dx[j];
      nlpIPALSetPoint(ipal, x);
      const int32_t erc = ipal->table.constraintsTrial(ctx, ipal, prb);
      if (erc == NLP_ERR_STOP) {
        rc = erc;
        break;
      }
      if (erc != 0) continue;
      if (nlpCtxStopTest(ctx) != 0) {
        ipal->eval->status = NLP_ERR_STOP;
        rc = NLP_ERR_STOP;
        break;
      }
      const double m1 = meritAt(prb, x, r, xR, zeta, muR);
      if (std::isfinite(m1) && m1 <= m0 + 1e-4 * alpha * std::fmin(slope, 0.0)) {
        moved = true;
        break;
      }
    }
    if (rc == NLP_ERR_STOP) break;
    lastMoved = moved;
    if (!moved) {
      for (int32_t j = 0; j < np; ++j) x[j] = xOld[j];
      nlpIPALSetPoint(ipal, x);
      if (ipal->table.constraintsTrial(ctx, ipal, prb) != 0) {
        rc = NLP_ERR_CALLBACK;  // the callbacks fail even where they worked before
        break;
      }
    }
    // Main problem's view of the new point.
    int32_t erc = nlpIPALEvalTrialFunctions(ctx, ipal, prb);
    if (erc == NLP_ERR_STOP) {
      rc = erc;
      break;
    }
    if (erc == 0) erc = ipal->table.gradientTrial(ctx, ipal, prb);
    if (erc == 0) {
      // Jacobian at the new point into jacT (the restoration's values).
      double* keep = prb->jacTTrialValues;
      prb->jacTTrialValues = prb->jacT.values;
      erc = ipal->table.jacobianTrial(ctx, ipal, prb);
      prb->jacTTrialValues = keep;
    }
    if (erc == NLP_ERR_STOP) {
      rc = erc;
      break;
    }
    if (erc != 0) {
      rc = NLP_ERR_CALLBACK;
      break;
    }
    const double vt = nlpVecNormInf(nr, r, 1);
    if (vt <= required && nlpIPALMainFilterAcceptable(prb)) {
      success = true;
      rc = 0;
      break;
    }
    const double th = prb->thetaTrial;
    if (th < (1.0 - 1e-6) * bestTheta) {
      bestTheta = th;
      stall = 0;
    } else if (++stall >= 8 && muR <= 1e-8) {
      break;
    }
    muR = std::fmax(1e-12, 0.2 * muR);
  }
  // Main Jacobian values back in place; the trial values are the restoration point's.
  mainJac = prb->jacT.values;
  prb->jacT.values = prb->jacTTrialValues;
  prb->jacTTrialValues = mainJac;
  nlpFree(ctx, &xR);
  if (success) {
    resetBoundMultipliers(ipal, prb);
    return 0;
  }
  if (rc == NLP_ERR_STOP || rc == NLP_ERR_CALLBACK || rc == NLP_ERR_NO_MEMORY) return rc;
  // The phase failed: its last point becomes the iterate when it was evaluated.
  if (ipal->eval->status == 0 && std::isfinite(prb->phiTrial)) {
    resetBoundMultipliers(ipal, prb);
    nlpIPALAcceptTrialPoint(ctx, ipal, prb);
    nlpIPALMeasures(ctx, ipal, prb, ipal->outererror, prb->mu, 0);
    *ipal->innererror = *ipal->outererror;
  }
  if (rc == NLP_ERR_ITER_LIMIT || rc == NLP_ERR_TIME_LIMIT) return rc;
  // A minimizer of the violation: its gradient J'r, capped at the bounds, is small beside
  // the violation itself.  Where it is not (rows degenerate on their bounds, as
  // complementarity pairs are), the barrier kept the steps from the descent that remains
  // and the phase failed rather than found the problem infeasible.
  const bool stationary =
      nlpIPALInfeasStationarity(prb) <= kStationaryShare * nlpVecNormInf(nr, prb->conResidual, 1);
  return prb->measInfeas > ipal->options->feasTol && lastMoved && stationary
             ? int32_t(NLP_STATUS_LOCAL_INFEAS)
             : int32_t(NLP_RC_FAILURE);
}
