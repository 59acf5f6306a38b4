// nlpIPALLineSearch.cpp - the outer step: filter line search of Waechter and Biegler on the
// barrier objective phi = f - mu sum ln(distances) and the violation theta = |r|_1, with
// the switching condition and Armijo test, second-order corrections at the first trial,
// a tiny-step rule, soft restoration and the feasibility restoration phase.
//
// Acceptance (nlpIPALFilterAcceptable): theta above thetaMax rejects; with the switching
// condition alpha (-gradBarrTDelta)^2.3 > delta theta^1.1 and theta <= thetaMin the Armijo
// test on phi alone decides; otherwise sufficient decrease in theta or phi (margins
// gammaTheta, gammaPhi), then the filter (worse in both measures than an entry rejects).
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpNumeric.h"
#include "ipdirect/NlpIPAL.h"
#include "linalg/nlpVec.h"
#include "solve/NlpEval.h"

namespace {

// Row-multiplier size beyond which an infeasible iterate goes to the restoration phase.
constexpr double kYRestoration = 1e8;

void trialPrimal(NlpIPALProblem* prb, double alpha, const double* dx) {
  for (int32_t j = 0; j < prb->numPrimal; ++j)
    prb->trialIterate[j] = prb->iterate[j] + alpha * dx[j];
}

// Directional derivative of the barrier objective along dx.
double barrierSlope(NlpIPALProblem* prb, double mu) {
  const double* x = prb->iterate;
  const double* dx = prb->step;
  double s = 0.0;
  for (int32_t j = 0; j < prb->numPrimal; ++j) {
    double g = prb->gradObj[j];
    if (prb->zLow[j] >= 0) g -= mu / (x[j] - prb->xlowRelaxed[j]);
    if (prb->zUpp[j] >= 0) g += mu / (prb->xuppRelaxed[j] - x[j]);
    s += g * dx[j];
  }
  return s;
}

// The switching condition for step size alpha (a zero violation with a tiny positive slope
// counts as descent).
bool switchingHolds(NlpIPALProblem* prb, double alpha) {
  if (prb->reference_theta == 0.0 && prb->reference_gradBarrTDelta > 0.0 &&
      prb->reference_gradBarrTDelta < 1e-14)
    prb->reference_gradBarrTDelta = -1e-16;
  const double g = prb->reference_gradBarrTDelta;
  return g < 0.0 && alpha * nlpPow(-g, prb->switchExpPhi) >
                        prb->switchDelta * nlpPow(prb->reference_theta, prb->switchExpTheta);
}

bool armijo(NlpIPALProblem* prb, double alpha, double phiT) {
  return nlpIPALLessEqualRel(phiT - prb->reference_phi,
                             alpha * prb->armijoEta * prb->reference_gradBarrTDelta,
                             prb->reference_phi) != 0;
}

// The switching condition together with the Armijo test: such a step leaves the filter as
// it is.
bool switchingArmijo(NlpIPALProblem* prb, double alpha, double phiT) {
  return switchingHolds(prb, alpha) && armijo(prb, alpha, phiT);
}

// Primal-dual error of the barrier problem at the iterate or the trial point (soft
// restoration).
double primalDualError(NlpIPAL* ipal, NlpIPALProblem* prb, int32_t trial) {
  NlpIPALOuterError e{};
  nlpIPALMeasures(nullptr, ipal, prb, &e, prb->mu, trial);
  const int32_t np = prb->numPrimal, nr = prb->numRows, nb = prb->numBounds;
  const double* x = trial ? prb->trialIterate : prb->iterate;
  const double* z = x + np + nr;
  const double* r = trial ? prb->conResidualTrial : prb->conResidual;
  double d1 = 0.0, c1 = 0.0, m1 = 0.0;
  for (int32_t j = 0; j < np; ++j) d1 += std::fabs(prb->work[j]);  // dual residual of Measures
  for (int32_t k = 0; k < nr; ++k) c1 += std::fabs(r[k]);
  for (int32_t j = 0; j < np; ++j) {
    if (prb->zLow[j] >= 0)
      m1 += std::fabs((x[j] - prb->xlowRelaxed[j]) * z[prb->zLow[j]] - prb->mu);
    if (prb->zUpp[j] >= 0)
      m1 += std::fabs((prb->xuppRelaxed[j] - x[j]) * z[prb->zUpp[j]] - prb->mu);
  }
  return d1 / np + (nr > 0 ? c1 / nr : 0.0) + (nb > 0 ? m1 / nb : 0.0);
}

// Gradient and Jacobian at the trial point.
int32_t trialDerivatives(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  nlpIPALSetPoint(ipal, prb->trialIterate);
  int32_t rc = ipal->table.gradientTrial(ctx, ipal, prb);
  if (rc == 0) rc = ipal->table.jacobianTrial(ctx, ipal, prb);
  return rc;
}

// Backtracking from the largest step inside the bounds (half of it with skipFirst) with
// second-order corrections at the first trial.  While the watchdog runs only one trial is
// made, without corrections, so that an unaccepted trial can be taken as it stands.
// 1 accepted (trial x in trialIterate, *alphaOut its step), 0 not (*alphaOut the last step
// tried, *evalError whether its functions failed), -2 stop, -100 out of memory.  *nSteps
// counts the cut-backs and carries over a repeated call.
int32_t acceptTrialStep(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, int32_t skipFirst,
                        double* alphaOut, int32_t* nSteps, int32_t* evalError) {
  const int32_t np = prb->numPrimal, nr = prb->numRows;
  double* dx = prb->step;
  const double alphaMax = nlpIPALFractionToBoundary(prb, prb->iterate, dx, prb->tau);
  double alphaMin = prb->gammaTheta;
  const double g = prb->reference_gradBarrTDelta;
  if (g < 0.0) {
    alphaMin = std::fmin(alphaMin, prb->gammaPhi * prb->reference_theta / (-g));
    if (prb->thetaMin >= 0.0 && prb->reference_theta <= prb->thetaMin)
      alphaMin = std::fmin(alphaMin, prb->switchDelta *
                                         nlpPow(prb->reference_theta, prb->switchExpTheta) /
                                         nlpPow(-g, prb->switchExpPhi));
  }
  alphaMin *= prb->alphaMinFactor;
  if (prb->watchdogActive) alphaMin = alphaMax;
  double alpha = skipFirst ? prb->alphaReduction * alphaMax : alphaMax;
  const int32_t firstStep = *nSteps;
  *evalError = 0;
  while (alpha > alphaMin || *nSteps == firstStep) {
    trialPrimal(prb, alpha, dx);
    int32_t rc = nlpIPALEvalTrialFunctions(ctx, ipal, prb);
    if (rc == NLP_ERR_STOP) return rc;
    *evalError = rc != 0 ? 1 : 0;
    *alphaOut = alpha;
    if (rc == 0 && nlpIPALFilterAcceptable(prb, alpha, prb->phiTrial, prb->thetaTrial)) {
      if (!switchingArmijo(prb, alpha, prb->phiTrial) && nlpIPALFilterAugment(ctx, prb) != 0)
        return NLP_ERR_NO_MEMORY;
      return 1;
    }
    if (prb->watchdogActive) return 0;
    if (rc == 0 && alpha == alphaMax && prb->thetaTrial >= prb->theta &&
        prb->maxSecondOrder > 0 && nr > 0) {
      // Second-order corrections.
      for (int32_t k = 0; k < nr; ++k) prb->cSoc[k] = prb->conResidual[k];
      double alphaSoc = alpha, thetaOld = prb->thetaTrial;
      for (int32_t k = 0; k < prb->maxSecondOrder; ++k) {
        for (int32_t i = 0; i < nr; ++i) {
          prb->cSoc[i] = alphaSoc * prb->cSoc[i] + prb->conResidualTrial[i];
          prb->rhs[np + i] = prb->cSoc[i];
        }
        const int32_t src = nlpIPALSolveKKT(ctx, ipal, prb, prb->rhs, prb->kktSol);
        if (src == NLP_ERR_NO_MEMORY) return src;
        if (src != 0) break;
        double* ds = prb->stepSoc;
        for (int32_t i = 0; i < np + nr; ++i) ds[i] = prb->kktSol[i];
        nlpIPALBoundMultStep(prb, prb->iterate, prb->iterate + np + nr, ds,
                             prb->complResidual, ds + np + nr);
        for (int32_t i = 0; i < prb->numAll; ++i) ds[i] = -ds[i];
        alphaSoc = nlpIPALFractionToBoundary(prb, prb->iterate, ds, prb->tau);
        trialPrimal(prb, alphaSoc, ds);
        rc = nlpIPALEvalTrialFunctions(ctx, ipal, prb);
        if (rc == NLP_ERR_STOP) return rc;
        if (rc != 0) break;
        if (nlpIPALFilterAcceptable(prb, alpha, prb->phiTrial, prb->thetaTrial)) {
          for (int32_t i = 0; i < prb->numAll; ++i) dx[i] = ds[i];
          *alphaOut = alphaSoc;
          if (!switchingArmijo(prb, alpha, prb->phiTrial) && nlpIPALFilterAugment(ctx, prb) != 0)
            return NLP_ERR_NO_MEMORY;
          return 1;
        }
        if (prb->thetaTrial > prb->socReduction * thetaOld) break;
        thetaOld = prb->thetaTrial;
      }
      for (int32_t k = 0; k < nr; ++k) prb->rhs[np + k] = prb->conResidual[k];
    }
    alpha *= prb->alphaReduction;
    ++*nSteps;
  }
  return 0;
}

// A trial point the filter did not accept may still be taken on trust (an unaccepted
// watchdog step, a soft restoration step that lowers the primal-dual error), but never past
// the filter's upper limit of the violation: thetaMax bounds every iterate the filter
// accepts, and a step taken on trust beyond it lands where neither the filter nor the
// restoration can bring the iterate back (a violation of 1e12 from 5e3, with free variables
// of periodic rows run out to 1e12, where their rows keep no digits).
bool withinThetaMax(const NlpIPALProblem* prb) {
  return !(prb->thetaMax > 0.0) || prb->thetaTrial <= prb->thetaMax;
}

// Soft restoration: the primal-dual step cut back only by the bounds, taken when the filter
// accepts it or when, within the filter's limit of the violation, it lowers the primal-dual
// error by softRestoFactor.  1 taken, 0 not, -2 stop; *byFilter tells which.
int32_t softRestoration(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, int32_t* byFilter) {
  const int32_t np = prb->numPrimal, nr = prb->numRows;
  *byFilter = 0;
  const double* d = prb->step;
  const double a = std::fmin(nlpIPALFractionToBoundary(prb, prb->iterate, d, prb->tau),
                             nlpIPALDualFractionToBoundary(prb, prb->iterate + np + nr,
                                                           d + np + nr, prb->tau));
  for (int32_t i = 0; i < prb->numAll; ++i) prb->trialIterate[i] = prb->iterate[i] + a * d[i];
  prb->alpha_x = prb->alpha_z = prb->alpha = a;
  int32_t rc = nlpIPALEvalTrialFunctions(ctx, ipal, prb);
  if (rc != 0) return rc == NLP_ERR_STOP ? rc : 0;
  if (nlpIPALFilterAcceptable(prb, 0.0, prb->phiTrial, prb->thetaTrial)) {
    *byFilter = 1;
    return 1;
  }
  if (!withinThetaMax(prb)) return 0;
  rc = trialDerivatives(ctx, ipal, prb);
  if (rc != 0) return 0;
  const double et = primalDualError(ipal, prb, 1);
  const double e = primalDualError(ipal, prb, 0);
  return et <= prb->softRestoFactor * e ? 1 : 0;
}

}  // namespace

void nlpIPALLineSearchDefaults(NlpIPALProblem* prb) {
  prb->lastMu = -1.0;
  prb->filter.size = 0;
  prb->gammaTheta = 1e-5;
  prb->gammaPhi = 1e-8;
  prb->switchDelta = 1.0;
  prb->switchExpPhi = 2.3;
  prb->switchExpTheta = 1.1;
  prb->armijoEta = 1e-8;
  prb->objMaxIncrease = 5.0;
  prb->alphaMinFactor = 0.05;
  prb->maxSecondOrder = 4;
  prb->socReduction = 0.99;
  prb->thetaMin = prb->thetaMax = -1.0;
  prb->thetaMinFactor = 1e-4;
  prb->thetaMaxFactor = 1e4;
  prb->filterRejected = prb->filterRejectCount = 0;
  prb->maxFilterResets = 5;
  prb->filterResetTrigger = 5;
  prb->filterResets = 0;
  prb->alphaReduction = 0.5;
  prb->tinyStepTol = 2.22045e-15;
  prb->tinyStepYTol = 0.01;
  prb->tinyStepLast = prb->tinyStepTwice = 0;
  prb->watchdogActive = prb->shortenedCount = 0;
  prb->watchdogTrigger = 10;
  prb->watchdogTrials = 0;
  prb->watchdogTrialMax = 3;
  prb->softRestoActive = prb->softRestoCount = 0;
  prb->softRestoMax = 10;
  prb->softRestoFactor = 0.9999;
}

int32_t nlpIPALLessEqualRel(double a, double b, double base) {
  return (a - b <= 1e-15 * std::fabs(base)) ? 1 : 0;
}

double nlpIPALFractionToBoundary(NlpIPALProblem* prb, const double* x, const double* dx,
                                 double tau) {
  double alpha = 1.0;
  for (int32_t j = 0; j < prb->numPrimal; ++j) {
    if (prb->zLow[j] >= 0 && dx[j] < 0.0)
      alpha = std::fmin(alpha, -tau * (x[j] - prb->xlowRelaxed[j]) / dx[j]);
    if (prb->zUpp[j] >= 0 && dx[j] > 0.0)
      alpha = std::fmin(alpha, tau * (prb->xuppRelaxed[j] - x[j]) / dx[j]);
  }
  prb->alpha_x = alpha;
  return alpha;
}

double nlpIPALDualFractionToBoundary(NlpIPALProblem* prb, const double* z, const double* dz,
                                     double tau) {
  double alpha = 1.0;
  for (int32_t i = 0; i < prb->numBounds; ++i)
    if (dz[i] < 0.0) alpha = std::fmin(alpha, -tau * z[i] / dz[i]);
  prb->alpha_z = alpha;
  return alpha;
}

int32_t nlpIPALFilterAcceptable(NlpIPALProblem* prb, double alphaTest, double phiT,
                                double thetaT) {
  if (!std::isfinite(phiT) || !std::isfinite(thetaT)) return 0;
  const double refTheta = prb->reference_theta, refPhi = prb->reference_phi;
  if (prb->thetaMax < 0.0) prb->thetaMax = std::fmax(1.0, refTheta) * prb->thetaMaxFactor;
  if (prb->thetaMin < 0.0) prb->thetaMin = std::fmax(1.0, refTheta) * prb->thetaMinFactor;
  if (prb->thetaMax > 0.0 && thetaT > prb->thetaMax) return 0;
  bool ok;
  if (alphaTest > 0.0 && refTheta <= prb->thetaMin && switchingHolds(prb, alphaTest)) {
    ok = armijo(prb, alphaTest, phiT);
  } else {
    if (phiT > refPhi) {
      const double e = std::fabs(refPhi) > 10.0 ? std::log10(std::fabs(refPhi)) : 1.0;
      if (std::log10(phiT - refPhi) > e + prb->objMaxIncrease) {
        prb->filterRejected = 0;
        return 0;
      }
    }
    ok = nlpIPALLessEqualRel(thetaT, (1.0 - prb->gammaTheta) * refTheta, refTheta) ||
         nlpIPALLessEqualRel(phiT - refPhi, -prb->gammaPhi * refTheta, refPhi);
  }
  if (!ok) {
    prb->filterRejected = 0;
    return 0;
  }
  for (int64_t i = 0; i < prb->filter.size; ++i) {
    const double fp = prb->filter.phi[i], ft = prb->filter.theta[i];
    if (phiT - fp > 1e-15 * std::fabs(fp) && thetaT - ft > 1e-15 * ft) {
      prb->filterRejected = 1;
      return 0;
    }
  }
  // Acceptances that follow a filter rejection: at filterResetTrigger of them in a row the
  // filter is emptied (at most maxFilterResets times).
  if (prb->maxFilterResets > 0 && prb->filterResets < prb->maxFilterResets) {
    if (prb->filterRejected) {
      if (++prb->filterRejectCount >= prb->filterResetTrigger) {
        prb->filterRejectCount = 0;
        prb->filter.size = 0;
        ++prb->filterResets;
      }
    } else {
      prb->filterRejectCount = 0;
    }
  }
  prb->filterRejected = 0;
  return 1;
}

int32_t nlpIPALFilterAugment(NlpContext* ctx, NlpIPALProblem* prb) {
  const double phiNew = prb->reference_phi - prb->gammaPhi * prb->reference_theta;
  const double thetaNew = (1.0 - prb->gammaTheta) * prb->reference_theta;
  NlpIPALFilter& f = prb->filter;
  int64_t kept = 0;
  for (int64_t i = 0; i < f.size; ++i)
    if (!(f.phi[i] >= phiNew && f.theta[i] >= thetaNew)) {
      f.phi[kept] = f.phi[i];
      f.theta[kept] = f.theta[i];
      ++kept;
    }
  f.size = kept;
  if (nlpIPALFilterReserve(ctx, &f, f.size + 1) != 0) return NLP_ERR_NO_MEMORY;
  f.phi[f.size] = phiNew;
  f.theta[f.size] = thetaNew;
  ++f.size;
  return 0;
}

int32_t nlpIPALEvalTrialFunctions(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  nlpIPALSetPoint(ipal, prb->trialIterate);
  int32_t rc = ipal->table.objectiveTrial(ctx, ipal, prb);
  if (rc != 0) return rc;
  if (ipal->objOverflow) return NLP_ERR_CALLBACK;
  rc = ipal->table.constraintsTrial(ctx, ipal, prb);
  if (rc != 0) return rc;
  prb->phiTrial = prb->fObjTrialScaled - prb->mu * nlpIPALLogBarrier(prb, prb->trialIterate);
  double t = 0.0;
  for (int32_t k = 0; k < prb->numRows; ++k) t += std::fabs(prb->conResidualTrial[k]);
  prb->thetaTrial = t;
  if (std::isnan(prb->phiTrial) || std::isnan(t)) return NLP_ERR_CALLBACK;
  return 0;
}

void nlpIPALAcceptTrialPoint(NlpContext*, NlpIPAL* ipal, NlpIPALProblem* prb) {
  const int32_t np = prb->numPrimal, nr = prb->numRows;
  double* xt = prb->trialIterate;
  double* zt = xt + np + nr;
  const double mu = prb->mu;
  for (int32_t j = 0; j < np; ++j) {
    if (prb->zLow[j] >= 0) {
      const double s = xt[j] - prb->xlowRelaxed[j];
      double& z = zt[prb->zLow[j]];
      z = std::fmax(std::fmin(z, 1e10 * mu / s), mu / s / 1e10);
    }
    if (prb->zUpp[j] >= 0) {
      const double s = prb->xuppRelaxed[j] - xt[j];
      double& z = zt[prb->zUpp[j]];
      z = std::fmax(std::fmin(z, 1e10 * mu / s), mu / s / 1e10);
    }
  }
  double change = 0.0;
  for (int32_t i = 0; i < prb->numAll; ++i) {
    change = std::fmax(change, std::fabs(xt[i] - prb->iterate[i]) / (1.0 + std::fabs(prb->iterate[i])));
    prb->iterate[i] = xt[i];
  }
  prb->lastChange = change;
  prb->fObj = prb->fObjTrial;
  prb->fObjScaled = prb->fObjTrialScaled;
  for (int32_t j = 0; j < np; ++j) prb->gradObj[j] = prb->gradObjTrial[j];
  for (int32_t i = 0; i < ipal->numCons; ++i) prb->conRaw[i] = prb->conRawTrial[i];
  for (int32_t k = 0; k < nr; ++k) prb->conResidual[k] = prb->conResidualTrial[k];
  const int32_t jn = nr > 0 ? prb->jacT.colPtr[nr] : 0;
  for (int32_t q = 0; q < jn; ++q) prb->jacT.values[q] = prb->jacTTrialValues[q];
  prb->gradNorm = nlpVecNormInf(np, prb->gradObj, 1);
  prb->phi = prb->phiTrial;
  prb->theta = prb->thetaTrial;
}

int32_t nlpIPALOuterStep(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  const int32_t np = prb->numPrimal, nr = prb->numRows;
  const double mu = prb->mu;
  if (mu != prb->lastMu) {
    prb->watchdogActive = prb->shortenedCount = 0;
    prb->lastMu = mu;
    prb->phi = prb->fObjScaled - mu * nlpIPALLogBarrier(prb, prb->iterate);
    nlpIPALResetLineSearchCounters(prb);
  }
  double t = 0.0;
  for (int32_t k = 0; k < nr; ++k) t += std::fabs(prb->conResidual[k]);
  prb->theta = t;
  prb->gradBarrTDelta = barrierSlope(prb, mu);
  // References: the current point, or while the watchdog runs the point where it started.
  auto watchdogReferences = [prb] {
    prb->reference_theta = prb->watchdogTheta;
    prb->reference_phi = prb->watchdogPhi;
    prb->reference_gradBarrTDelta = prb->watchdogGradBarrTDelta;
  };
  if (prb->watchdogActive) {
    watchdogReferences();
  } else {
    prb->reference_theta = prb->theta;
    prb->reference_phi = prb->phi;
    prb->reference_gradBarrTDelta = prb->gradBarrTDelta;
  }
  const double* d = prb->step;
  double alphaP = 0.0;
  int32_t nSteps = 0, accepted = 0, viaSoft = 0;
  // Tiny step: taken without a test (a tiny step stops the watchdog).
  double rel = 0.0;
  for (int32_t j = 0; j < np; ++j)
    rel = std::fmax(rel, std::fabs(d[j]) / (1.0 + std::fabs(prb->iterate[j])));
  bool tiny = rel <= prb->tinyStepTol && prb->theta <= 1e-4;
  if (tiny && prb->watchdogActive) {
    prb->watchdogActive = prb->shortenedCount = 0;
    watchdogReferences();
    tiny = false;
  }
  if (tiny) {
    alphaP = nlpIPALFractionToBoundary(prb, prb->iterate, d, prb->tau);
    trialPrimal(prb, alphaP, d);
    const int32_t rc = nlpIPALEvalTrialFunctions(ctx, ipal, prb);
    if (rc == NLP_ERR_STOP) return rc;
    if (rc == 0) {
      if (prb->tinyStepLast) prb->tinyStepTwice = 1;
      accepted = 1;
    }
    prb->tinyStepLast = nlpVecNormInf(nr, d + np, 1) < prb->tinyStepYTol ? 1 : 0;
  } else {
    prb->tinyStepLast = 0;
    if (!prb->watchdogActive && prb->watchdogTrigger >= 1 && !prb->softRestoActive &&
        prb->shortenedCount >= prb->watchdogTrigger) {
      // Steps cut back watchdogTrigger times in a row: the next few trial steps are taken
      // on trust and judged against the references of this point.
      prb->watchdogActive = 1;
      prb->watchdogTheta = prb->theta;
      prb->watchdogPhi = prb->phi;
      prb->watchdogGradBarrTDelta = prb->gradBarrTDelta;
    }
  }
  // Row multipliers beyond kYRestoration at an infeasible point: the rows are likely
  // inconsistent, and the barrier problem's multipliers diverge while its steps shrink.
  // The feasibility restoration decides instead of the line search.
  const bool diverging = nr > 0 && nlpVecNormInf(nr, prb->iterate + np, 1) > kYRestoration &&
                         ipal->eval->maxViol > ipal->options->feasTol;
  if (!accepted && diverging) {
    if (prb->theta <= 0.01 * ipal->options->optTol) return NLP_RC_FAILURE;
    const int32_t rc = nlpIPALRestoration(ctx, ipal, prb);
    prb->softRestoActive = prb->softRestoCount = prb->shortenedCount = 0;
    if (rc != 0) return rc;
    accepted = 1;
    viaSoft = 1;
  }
  if (!accepted && !prb->softRestoActive) {
    int32_t skipFirst = 0, evalError = 0;
    for (;;) {
      const int32_t rc = acceptTrialStep(ctx, ipal, prb, skipFirst, &alphaP, &nSteps, &evalError);
      if (rc < 0) return rc;
      accepted = rc;
      if (!prb->watchdogActive) break;
      if (accepted) {
        prb->watchdogActive = 0;  // the watchdog succeeded
        break;
      }
      ++prb->watchdogTrials;
      if (!evalError && prb->watchdogTrials <= prb->watchdogTrialMax &&
          withinThetaMax(prb)) {
        accepted = 1;  // an unaccepted watchdog step is taken as it stands
        break;
      }
      // The watchdog gives up: a search from the references, the first trial skipped.
      prb->watchdogActive = prb->shortenedCount = 0;
      watchdogReferences();
      skipFirst = 1;
    }
  }
  if (!accepted) {
    // Soft restoration, then the full restoration phase.
    int32_t byFilter = 0, rc = 0;
    if (!prb->softRestoActive) {
      if (nlpIPALFilterAugment(ctx, prb) != 0) return NLP_ERR_NO_MEMORY;
      rc = softRestoration(ctx, ipal, prb, &byFilter);
      if (rc > 0) prb->softRestoActive = byFilter ? 0 : 1;
    } else if (++prb->softRestoCount <= prb->softRestoMax) {
      rc = softRestoration(ctx, ipal, prb, &byFilter);
      if (rc > 0 && byFilter) prb->softRestoActive = prb->softRestoCount = 0;
    }
    if (rc < 0) return rc;
    if (rc > 0) {
      viaSoft = 1;
    } else {
      if (prb->theta <= 0.01 * ipal->options->optTol) return NLP_RC_FAILURE;
      rc = nlpIPALRestoration(ctx, ipal, prb);
      prb->softRestoActive = prb->softRestoCount = prb->shortenedCount = 0;
      if (rc != 0) return rc;
      viaSoft = 1;  // the restoration left the whole trial point
    }
  }
  if (!viaSoft) {
    prb->alpha_x = alphaP;
    const double az =
        nlpIPALDualFractionToBoundary(prb, prb->iterate + np + nr, d + np + nr, prb->tau);
    for (int32_t k = 0; k < nr; ++k)
      prb->trialIterate[np + k] = prb->iterate[np + k] + alphaP * d[np + k];
    for (int32_t i = np + nr; i < prb->numAll; ++i)
      prb->trialIterate[i] = prb->iterate[i] + az * d[i];
    prb->alpha = std::fmin(alphaP, az);
    prb->shortenedCount = nSteps > 0 ? prb->shortenedCount + 1 : 0;
  }
  // Derivatives at the accepted point (the restoration left them current).
  int32_t rc = trialDerivatives(ctx, ipal, prb);
  if (rc != 0) return rc;
  nlpIPALAcceptTrialPoint(ctx, ipal, prb);
  nlpIPALMeasures(ctx, ipal, prb, ipal->outererror, prb->mu, 0);
  *ipal->innererror = *ipal->outererror;
  return 0;
}
