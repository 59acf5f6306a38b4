// nlpIPALSolve.cpp - the main loop of the Interior Point Direct solver, its convergence
// test and the end-of-solve steps (copy-out, best point, infeasibility verdict).
//
// Internal codes that end the loop: 10 optimal; 11 conditionally optimal (the scaled problem
// solved, the host's violation below 100 feasTol for 15 iterations in a row); 14 locally
// infeasible; 15 unbounded; 20 failure or diverging iterates; -1 a KKT system whose inertia
// cannot be corrected; -600 iteration limit; -700 time limit; -1100 a callback failed; -2 a
// stop was requested; -100 out of memory; 4 a host exception was trapped; 5 no exception
// frame.
#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/NlpExcFrame.h"
#include "ipdirect/NlpIPAL.h"
#include "linalg/nlpVec.h"
#include "solve/NlpEval.h"

namespace {
constexpr int32_t kAcceptableIters = 15;
constexpr double kAcceptableViolation = 100.0;
// An accepted point whose every entry moved by at most the rounding of its value leaves the
// iteration where it was; kStallIters such outer iterations in a row end the solve as a
// failed step (the steps have fallen below what the iterate can represent, as far out
// along a ray where the rows keep no digits, and each further iteration repeats the last).
constexpr int32_t kStallIters = 10;

// Multiplies the objective scale by ratio: the scaled objective, its gradient and the row
// multipliers (which are in the objective's units) follow, and the filter starts afresh
// (its barrier objectives were in the old units).
void rescaleObjective(NlpIPAL* ipal, NlpIPALProblem* prb, double ratio) {
  prb->fscale *= ratio;
  prb->fObjScaled = prb->fscale * prb->fObj;
  for (int32_t j = 0; j < prb->numPrimal; ++j) prb->gradObj[j] *= ratio;
  prb->gradNorm *= ratio;
  double* y = prb->iterate + prb->numPrimal;
  for (int32_t k = 0; k < prb->numRows; ++k) {
    y[k] *= ratio;
    prb->lambdaEst[k] *= ratio;
  }
  nlpIPALFillConMult(ipal, prb, y);
  prb->lastMu = -1.0;
}

// Objective scale of problems with equality rows and no bounds: an objective gradient
// above 1.1 with multipliers above 1 is scaled to 1 (floor 1e-6); a gradient and a J'y
// both below 0.001 scale up tenfold while the scale is below 1.
void dynamicObjectiveScale(NlpIPAL* ipal, NlpIPALProblem* prb) {
  if (prb->numRows == 0) return;
  const double g = prb->gradNorm;
  const double* y = prb->iterate + prb->numPrimal;
  const double yNorm = nlpVecNormInf(prb->numRows, y, 1);
  if ((g > 1.0 || prb->fObjScaled < -1000.0) && g > 1.1 && yNorm > 1.0) {
    const double next = std::fmax(1e-6, prb->fscale / g);
    if (next < prb->fscale) rescaleObjective(ipal, prb, next / prb->fscale);
    return;
  }
  double* jty = prb->work;
  for (int32_t j = 0; j < prb->numPrimal; ++j) jty[j] = 0.0;
  for (int32_t k = 0; k < prb->numRows; ++k)
    for (int32_t q = prb->jacT.colPtr[k]; q < prb->jacT.colPtr[k + 1]; ++q)
      jty[prb->jacT.rowInd[q]] += prb->jacT.values[q] * y[k];
  const double jtyNorm = nlpVecNormInf(prb->numPrimal, jty, 1);
  prb->jacTyNorm = jtyNorm;
  if (g + jtyNorm < 0.01 && g < 0.001 && jtyNorm < 0.001 && prb->fscale < 1.0)
    rescaleObjective(ipal, prb, 10.0);
}
}  // namespace

bool nlpIPALObjectiveOutweighed(NlpIPAL* ipal, NlpIPALProblem* prb, const NlpIPALOuterError* e,
                                double gradNorm, int32_t rescale) {
  const double f = prb->fscale;
  if (!ipal->dynamicfscale || !prb->isMain || !(f < 1.0) || f <= 0.0) return false;
  // Both the objective gradient and the multipliers carry the factor fscale.
  const double dualOwn = e->dualInf / e->s_d / f;
  if (dualOwn < ipal->options->optTol * std::fmax(1.0, gradNorm / f)) return false;
  if (rescale) rescaleObjective(ipal, prb, std::fmin(10.0, 1.0 / f));
  return true;
}

int32_t nlpIPALConvergenceTest(NlpContext*, NlpIPAL* ipal, NlpIPALProblem* prb) {
  const NlpOptions* o = ipal->options;
  const NlpIPALOuterError* e = ipal->outererror;
  const double scale = nlpIPALToleranceScale(ipal, ipal->problemClass, prb->fObjScaled,
                                             nlpVecNormInf(prb->numPrimal, prb->gradObj, 1));
  const double infeas = ipal->eval->maxViol;
  if (e->errOverall < o->optTol * scale && !nlpIPALComplementarityMissed(ipal, e) &&
      !nlpIPALDualMissed(ipal, e, nlpVecNormInf(prb->numPrimal, prb->gradObj, 1)) &&
      !nlpIPALObjectiveOutweighed(ipal, prb, e, nlpVecNormInf(prb->numPrimal, prb->gradObj, 1), 1)) {
    if (infeas < o->feasTol)
      return prb->fObj < -o->objLimit ? NLP_STATUS_UNBOUNDED : NLP_STATUS_OPTIMAL;
    // Optimal for the scaled problem, but the host's rows miss feasTol by a little: the
    // rounding of badly scaled rows can keep them there.  After kAcceptableIters such
    // iterations in a row the point is conditionally optimal.
    if (infeas < kAcceptableViolation * o->feasTol && ++ipal->acceptableCount >= kAcceptableIters)
      return NLP_STATUS_COND_OPTIMAL;
  } else {
    ipal->acceptableCount = 0;
  }
  if (prb->fObj < -o->objLimit && infeas < o->feasTol) return NLP_STATUS_UNBOUNDED;
  if (nlpVecNormInf(prb->numPrimal, prb->iterate, 1) >= ipal->divergeLimit)
    return NLP_RC_FAILURE;
  if (ipal->outerIter >= ipal->maxOuterIter) return NLP_ERR_ITER_LIMIT;
  if (ipal->timerStarted && nlpTimeLimitCheck(&ipal->timer) != 0) return NLP_ERR_TIME_LIMIT;
  ipal->hessAtTop = 1;
  ++ipal->outerIter;
  ipal->iterTracked = 0;
  prb->innerIterNumber = 0;
  if (ipal->dynamicfscale) dynamicObjectiveScale(ipal, prb);
  return 0;
}

void nlpIPALHostMultipliers(NlpIPAL* ipal, NlpIPALProblem* prb, double* out) {
  // The solver's y enters the Lagrangian with the sign opposite to the one the shared
  // rule takes (a G row reports -y, every other row y), in the problem's unscaled units.
  const double* y = prb->iterate + prb->numPrimal;
  const double f = prb->fscale > 0.0 ? prb->fscale : 1.0;
  for (int32_t i = 0; i < ipal->numCons; ++i) out[i] = 0.0;
  for (int32_t k = 0; k < prb->numRows; ++k) {
    const int32_t i = prb->rowHost[k];
    const double v = (ipal->useCScale ? prb->cscale[k] : 1.0) * y[k] / f;
    out[i] = nlpEvalHostRowMultiplier(ipal->problem->conType[i], -v);
  }
}

void nlpIPALCopyOut(NlpContext*, NlpIPAL* ipal, NlpIPALProblem* prb) {
  NlpResult* res = ipal->result;
  if (!ipal->iterTracked) ipal->outerIter = ipal->outerIter > 0 ? ipal->outerIter - 1 : 0;
  if (ipal->eval->status != 0) return;
  res->optError = prb->measOptError;
  res->infeas = prb->measInfeas;
  res->solverMeas[0] = prb->measOptError;
  res->solverMeas[1] = ipal->innererror->complNorm;
  res->solverMeas[2] = prb->measInfeas;
  res->solverMeas[3] = ipal->innererror->complNorm;
  res->solverMeas[4] = ipal->innererror->dualInf;
  res->iterations = ipal->outerIter;
  res->valid = 1;
  for (int32_t j = 0; j < ipal->numVars; ++j) res->x[j] = prb->iterate[j];
  nlpIPALHostMultipliers(ipal, prb, ipal->conMultOut);
  if (res->conMult)
    for (int32_t i = 0; i < ipal->numCons; ++i) res->conMult[i] = ipal->conMultOut[i];
  ipal->finalObj = ipal->objSign * prb->fObj;
  res->objective = prb->fObj;  // minimisation sense; the dispatcher restores the sign
}

void nlpIPALRestoreBestPoint(NlpContext*, NlpIPAL* ipal, NlpIPALProblem* prb) {
  ipal->bestFlag = 1;
  const NlpOptions* o = ipal->options;
  if (ipal->problemClass == 0 || ipal->problemClass == 2 || o->bestPoint != 1) return;
  if (ipal->bestInfeas == DBL_MAX || ipal->eval->status != 0) return;
  const bool better =
      (o->feasTol >= std::fmax(prb->measInfeas, ipal->bestInfeas) &&
       ipal->bestObj < prb->fObj - 1e-14) ||
      (prb->measInfeas > o->feasTol && prb->measInfeas > ipal->bestInfeas);
  if (!better) return;
  NlpResult* res = ipal->result;
  ipal->bestFlag = (o->optTol > ipal->bestOptError && o->feasTol > ipal->bestInfeas) ? 1 : 0;
  prb->fObj = ipal->bestObj;
  prb->measOptError = ipal->bestOptError;
  prb->measInfeas = ipal->bestInfeas;
  for (int32_t j = 0; j < ipal->numVars; ++j) res->x[j] = prb->iterate[j] = ipal->bestX[j];
  res->optError = ipal->bestOptError;
  res->infeas = ipal->bestInfeas;
  res->iterations = ipal->outerIter;
  res->valid = 1;
  if (res->conMult)
    for (int32_t i = 0; i < ipal->numCons; ++i) res->conMult[i] = ipal->bestMult[i];
  res->objective = prb->fObj;
  ipal->finalObj = ipal->objSign * prb->fObj;
}

double nlpIPALInfeasStationarity(NlpIPALProblem* prb) {
  double* t = prb->work;
  const double* x = prb->iterate;
  for (int32_t j = 0; j < prb->numPrimal; ++j) t[j] = 0.0;
  for (int32_t k = 0; k < prb->numRows; ++k)
    for (int32_t q = prb->jacT.colPtr[k]; q < prb->jacT.colPtr[k + 1]; ++q)
      t[prb->jacT.rowInd[q]] += prb->jacT.values[q] * prb->conResidual[k];
  // The projected gradient of 1/2 |r|^2: the steepest-descent step -t clipped to the box,
  // so an entry is capped by the distance to the bound that its descent runs into.
  for (int32_t j = 0; j < prb->numPrimal; ++j) {
    if (prb->zLow[j] >= 0) t[j] = std::fmin(t[j], x[j] - prb->xlowRelaxed[j]);
    if (prb->zUpp[j] >= 0) t[j] = std::fmax(t[j], x[j] - prb->xuppRelaxed[j]);
  }
  return nlpVecNormInf(prb->numPrimal, t, 1);
}

int32_t nlpIPALInfeasibilityVerdict(NlpContext*, NlpIPAL* ipal, NlpIPALProblem* prb,
                                    int32_t rc) {
  // Only a step or line-search failure can turn into a verdict of local infeasibility;
  // callback failures, traps, limits and memory keep their codes.
  if (rc != NLP_RC_FAILURE && rc != -1) return rc;
  double v = 1.0;
  if (ipal->problemClass == 1 || ipal->problemClass == 3) v = nlpIPALInfeasStationarity(prb);
  ipal->outererror->infeasStationarity = v;
  const NlpOptions* o = ipal->options;
  if (ipal->outerIter < o->maxIter && v < o->optTol &&
      o->feasTol < ipal->outererror->c_internal && o->feasTol < ipal->bestInfeas &&
      o->feasTol < prb->measInfeas)
    return NLP_STATUS_LOCAL_INFEAS;
  return rc;
}

int32_t nlpIPALSolve(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  nlpIPALPrintPreamble(ctx, ipal, prb);
  nlpIPALTrackBestPoint(ctx, ipal, prb);
  int32_t rc = ipal->table.convergenceTest(ctx, ipal, prb);
  bool stepFailed = false;
  prb->stallCount = 0;
  if (rc == 0) {
    NlpExcFrame frame;
    nlpExcFrameInit(&frame, 1, ctx->log);
    const int32_t ran = nlpExcProtect(&frame, nullptr, [&] {
      prb->outerIterNumber = 1;
      while (ipal->outerIter <= ipal->maxOuterIter) {
        if (ipal->hessAtTop) {
          rc = ipal->table.hessian(ctx, ipal, prb);
          if (rc != 0) break;
        }
        rc = nlpIPALComputeStep(ctx, ipal, prb);
        if (rc != 0) {
          stepFailed = true;
          break;
        }
        const double fBefore = prb->fObj;
        if (ipal->useFilter) {
          rc = nlpIPALOuterStep(ctx, ipal, prb);
          if (rc == 0 && prb->isMain) rc = nlpIPALUnboundedRay(ctx, ipal, prb, fBefore);
          if (rc != 0) break;
          prb->stallCount = prb->lastChange <= DBL_EPSILON ? prb->stallCount + 1 : 0;
          if (prb->stallCount >= kStallIters) {
            rc = NLP_RC_FAILURE;
            break;
          }
          nlpIPALTrackBestPoint(ctx, ipal, prb);
          if (prb->numBounds > 0) nlpIPALUpdateBarrier(ctx, ipal, prb);
        } else {
          rc = nlpIPALOuterTrialStep(ctx, ipal, prb);
          if (rc != 0 && rc != 299 && rc != 499) break;
          rc = nlpIPALInnerIterations(ctx, ipal, prb);
          if (rc == 0) rc = nlpIPALUnboundedRay(ctx, ipal, prb, fBefore);
          if (rc != 0) break;
          nlpIPALUpdateParameters(ctx, ipal, prb);
        }
        rc = ipal->table.convergenceTest(ctx, ipal, prb);
        if (rc != 0) break;
        ++prb->outerIterNumber;
      }
    });
    if (ran == NLP_EXC_NO_PUSH) return NLP_RC_NO_MEMORY;
    if (ran == NLP_EXC_TRAPPED) rc = NLP_RC_EXCEPTION;
  }
  // A restoration phase ends here: its caller takes its point over.
  if (!prb->isMain) return rc;
  // A failed step keeps the point the last report wrote; the rest copies out.
  if (!stepFailed) nlpIPALCopyOut(ctx, ipal, prb);
  else if (!ipal->iterTracked) ipal->outerIter = ipal->outerIter > 0 ? ipal->outerIter - 1 : 0;
  nlpIPALReportIteration(ctx, ipal, prb);
  nlpIPALRestoreBestPoint(ctx, ipal, prb);
  return nlpIPALInfeasibilityVerdict(ctx, ipal, prb, rc);
}
