// nlpIPALMultipliers.cpp - the outer parameters of the augmented-Lagrangian rows (equality
// rows without bounds) and the least-squares multiplier correction.
//
// Outer update, with k the outer iteration number of the problem and E the overall error of
// the last outer iterate:
//   sigmaactual := sigmaInner, lambdaEst := y,
//   sigmaStep := max(min(0.2 sigmaactual, 0.2 E, 1/(k+1)), 5e-11), sigmaMax := 1/(k+1),
//   rowReg := max(rowRegMin, min(r, E^1.5)), r = rowReg/2 once the shifted error is below
//   lambdaUpdateTol, else rowReg.
// The step takes sigmaStep as its row regularization and shift, so near a solution the outer
// steps become Newton steps on the optimality conditions.
//
// Correction: requested when the dual infeasibility stays at or above 1e-3 at a point
// feasible to feasTol while the primal steps have become tiny (5e-7, 5e-5 after 80 inner
// iterations), when the point is feasible and complementary but not dual feasible, or when a
// merit search ended with a step below 1e-8 (inertiaSuspended).  The multipliers then become
// the least-squares estimate of the iterate; a correction that did not lower the dual
// infeasibility makes the next one wait 30 outer iterations.
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "ipdirect/NlpIPAL.h"

namespace {
constexpr int32_t kCorrectionWait = 30;
constexpr double kYZero = 1e7;
}  // namespace

void nlpIPALUpdateMultipliers(NlpContext*, NlpIPAL* ipal, NlpIPALProblem* prb) {
  if (prb->problemClass != 1) return;
  const NlpIPALOuterError* out = ipal->outererror;
  const double* y = prb->iterate + prb->numPrimal;
  prb->sigmaactual = prb->sigmaInner;
  ipal->updateLambda = 1;
  for (int32_t k = 0; k < prb->numRows; ++k) prb->lambdaEst[k] = y[k];
  const double inv = 1.0 / (double(prb->outerIterNumber) + 1.0);
  const double c = std::fmin(std::fmin(0.2 * prb->sigmaactual, 0.2 * out->errOverall), inv);
  prb->sigmaStep = std::fmax(c, 5e-11);
  prb->sigmaMax = inv;
  const double r = out->errWindowed <= ipal->lambdaUpdateTol ? 0.5 * prb->rowReg : prb->rowReg;
  prb->rowReg = std::fmax(prb->rowRegMin, std::fmin(r, std::pow(out->errOverall, 1.5)));
}

int32_t nlpIPALCorrectMultipliers(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb,
                                  NlpIPALOuterError* err) {
  const NlpOptions* o = ipal->options;
  const int32_t np = prb->numPrimal, nr = prb->numRows;
  if (nr == 0) return 0;
  const double tinyStep = prb->innerIterNumber > 80 ? 5e-5 : 5e-7;
  const bool feasible = o->feasTol >= err->c_internal;
  if ((err->dualInf >= 1e-3 && feasible && ipal->lastStepNorm <= tinyStep) ||
      (feasible && o->optTol >= err->complNorm && o->optTol < err->dualInf))
    ipal->inertiaSuspended = 1;
  if (!ipal->inertiaSuspended) return 0;
  ipal->inertiaSuspended = 0;
  if (!ipal->corrAllowed && ipal->outerIter - ipal->lastCorrIter < kCorrectionWait) return 0;
  double* y = prb->iterate + np;
  if (nr < np) {
    const int32_t rc = nlpIPALLeastSquaresMultipliers(ctx, ipal, prb, prb->gradObj, prb->work);
    if (rc == NLP_ERR_NO_MEMORY) return rc;
    if (rc == 0)
      for (int32_t k = 0; k < nr; ++k) y[k] = prb->work[k];
    else if (err->yNorm >= kYZero)
      for (int32_t k = 0; k < nr; ++k) y[k] = 0.0;
    else
      return 0;
  } else {
    if (err->yNorm < kYZero) return 0;
    for (int32_t k = 0; k < nr; ++k) y[k] = 0.0;
  }
  nlpIPALFillConMult(ipal, prb, y);
  for (int32_t k = 0; k < nr; ++k) prb->lambdaEst[k] = y[k];
  const double dualBefore = err->dualInf;
  nlpIPALMeasures(ctx, ipal, prb, err, prb->mu, 0);
  ipal->lastCorrIter = ipal->outerIter;
  ipal->corrAllowed = err->dualInf < dualBefore ? 1 : 0;
  return 1;
}
