// nlpIPALInit.cpp - initialization of the Interior Point Direct solver: defaults, the
// gradient-based scaling of objective and rows, the start point moved inside its bounds,
// the slacks, the initial multipliers and the first measures.
//
// Scaling, at the start point: fscale = max(1e-6, min(1, scaleTarget / max(1, |g|_inf))) in
// every class and, when there are rows, per row cscale = max(1e-6, min(1, scaleTarget /
// max(1, |row of J|_inf))), each up to 1e3 for derivatives below 1e-2.  A bound is relaxed
// outward by min(1e-8, feasTol) for a variable and a row's by 1e-8 in its scaled units, at
// most feasTol / 2 in its own.  Bound multipliers start at 1; row
// multipliers at the least-squares estimate (0 when it fails or exceeds maxInitMult).  The
// barrier parameter starts at 0.1 (at its floor without bounds).
#include <cmath>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/NlpExcFrame.h"
#include "core/nlpCodes.h"
#include "ipdirect/NlpIPAL.h"
#include "linalg/nlpVec.h"
#include "quasinewton/NlpLMQN.h"
#include "solve/NlpEval.h"

double nlpIPALPushInside(int32_t kind, double v, double l, double u) {
  switch (kind) {
    case 1: return std::fmin(v, u - 0.01 * std::fmax(1.0, std::fabs(u)));
    case 2: return std::fmax(v, l + 0.01 * std::fmax(1.0, std::fabs(l)));
    case 3: {
      const double L = std::fmin(l + 0.01 * (u - l), l + 0.01 * std::fmax(1.0, std::fabs(l)));
      const double U = std::fmax(u - 0.01 * (u - l), u - 0.01 * std::fmax(1.0, std::fabs(u)));
      return std::fmax(L, std::fmin(v, U));
    }
    default: return v;
  }
}

void nlpIPALSlacksFromRows(NlpIPALProblem* prb, const double* c, double* x) {
  for (int32_t k = 0; k < prb->numRows; ++k) {
    const int32_t s = prb->rowSlack[k];
    if (s < 0) continue;
    const double v = c[prb->rowHost[k]] * prb->cscale[k];
    x[s] = nlpIPALPushInside(prb->primalKind[s], v, prb->xlow[s], prb->xupp[s]);
  }
}

namespace {

constexpr uint32_t kMsgStartMoved = 0x937fca65u;

// Class 1 with an exact Hessian: one full Newton step on [H J'; J 0] from the start (the
// multipliers of the step are the same whatever y the start holds).  The step is taken,
// through the ordinary acceptance of a trial point, only when it lowers the overall error;
// a failed factorization or evaluation leaves the start as it was.  0, -2 (a stop was
// requested) or -100.
int32_t newtonStart(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  NlpEval* ev = ipal->eval;
  const int32_t np = prb->numPrimal, nr = prb->numRows;
  if (np <= nr || !nlpHessIsExact(ipal->hessType)) return 0;
  int32_t rc = ipal->table.hessian(ctx, ipal, prb);
  if (rc != 0) {
    ev->status = 0;
    ev->hessRc = 0;
    return 0;
  }
  const double* x = prb->iterate;
  const double* y = x + np;
  for (int32_t j = 0; j < np; ++j) prb->rhs[j] = prb->gradObj[j];
  for (int32_t k = 0; k < nr; ++k)
    for (int32_t q = prb->jacT.colPtr[k]; q < prb->jacT.colPtr[k + 1]; ++q)
      prb->rhs[prb->jacT.rowInd[q]] += prb->jacT.values[q] * y[k];
  for (int32_t k = 0; k < nr; ++k) prb->rhs[np + k] = prb->conResidual[k];
  nlpIPALAssembleKKT(ctx, ipal, prb, 1, nullptr);
  rc = nlpIPALFactorKKT(ctx, ipal, prb, 0.0, prb->rhs, prb->kktSol);
  if (rc == NLP_ERR_NO_MEMORY) return rc;
  if (rc != 0) return 0;
  NlpIPALOuterError cur{}, trial{};
  nlpIPALMeasures(ctx, ipal, prb, &cur, 0.0, 0);
  const double viol = ev->maxViol;
  for (int32_t i = 0; i < prb->numKKT; ++i) prb->trialIterate[i] = x[i] - prb->kktSol[i];
  rc = nlpIPALEvalTrialFunctions(ctx, ipal, prb);
  if (rc == 0) {
    nlpIPALSetPoint(ipal, prb->trialIterate);
    rc = ipal->table.gradientTrial(ctx, ipal, prb);
    if (rc == 0) rc = ipal->table.jacobianTrial(ctx, ipal, prb);
  }
  if (rc == NLP_ERR_STOP) return rc;
  if (rc == 0 && !ipal->objOverflow) {
    nlpIPALMeasures(ctx, ipal, prb, &trial, 0.0, 1);
    if (trial.errOverall < cur.errOverall) {
      nlpIPALAcceptTrialPoint(ctx, ipal, prb);
      return 0;
    }
  }
  // The start stays: its values and codes as they were.
  ev->status = 0;
  ev->objRc = ev->conRc = ev->gradRc = ev->jacRc = 0;
  ev->maxViol = viol;
  ipal->evalError = ipal->objOverflow = 0;
  nlpIPALSetPoint(ipal, x);
  return 0;
}

int32_t derivativesAtStart(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  int32_t rc = ipal->table.gradient(ctx, ipal, prb);
  if (rc == 0) rc = ipal->table.jacobian(ctx, ipal, prb);
  return rc;
}

// The objective scale in every class, fscale = max(1e-6, min(1, scaleTarget / max(1,
// |g|_inf))), and with row scaling on, per row cscale = max(1e-6, min(1, scaleTarget /
// max(1, |row of J|_inf))), from the raw gradient and Jacobian in the evaluation record.
// An objective or a row whose derivatives are all below 1e-2 is scaled up by the factor the
// other solvers take (nlpEvalScaleUpFactor): the steps and the optimality test work in the
// scaled units with absolute tolerances, where an objective of size 1e-8 passed far from its
// optimum and a row of size 1e-6 weighed too little to be brought inside its bounds.
void setScales(NlpIPAL* ipal, NlpIPALProblem* prb) {
  const NlpEval* ev = ipal->eval;
  const double g = nlpVecNormInf(prb->numVars, ev->gRaw, 1);
  prb->fscale = std::fmax(1e-6, std::fmin(1.0, ipal->scaleTarget / std::fmax(1.0, g))) *
                nlpEvalScaleUpFactor(g);
  if (!ipal->useCScale) return;
  const NlpProblem* p = ipal->problem;
  for (int32_t k = 0; k < prb->numRows; ++k) {
    const int32_t i = prb->rowHost[k];
    double rn = 0.0;
    for (int32_t q = p->jacRowStart[i]; q < p->jacRowStart[i + 1]; ++q)
      rn = std::fmax(rn, std::fabs(ev->jacRaw[q]));
    prb->cscale[k] = std::fmax(1e-6, std::fmin(1.0, ipal->scaleTarget / std::fmax(1.0, rn))) *
                     nlpEvalScaleUpFactor(rn);
  }
}

// Gradient and Jacobian at the start point x as given (n values, not modified), under an
// exception frame of its own, and the scales from them.  0 when the scales were set; 1 when
// the point could not be evaluated there or gave values that are not finite (the evaluation
// record's codes are then as they were, and the caller evaluates the moved point); 5
// (NLP_RC_NO_MEMORY) when no frame could be pushed.
int32_t scalesAtGivenStart(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, const double* x) {
  NlpEval* ev = ipal->eval;
  nlpIPALSetPoint(ipal, x);
  int32_t rc = 0;
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 1, ctx->log);
  const int32_t ran = nlpExcProtect(&frame, nullptr, [&] { rc = derivativesAtStart(ctx, ipal, prb); });
  if (ran == NLP_EXC_NO_PUSH) return NLP_RC_NO_MEMORY;
  bool finite = ran == NLP_EXC_NONE && rc == 0;
  for (int32_t j = 0; finite && j < prb->numVars; ++j) finite = std::isfinite(ev->gRaw[j]);
  const int64_t nnz = ipal->numCons > 0 ? ipal->problem->jacRowStart[ipal->numCons] : 0;
  for (int64_t q = 0; finite && q < nnz; ++q) finite = std::isfinite(ev->jacRaw[q]);
  if (!finite) {
    ev->status = 0;
    ev->gradRc = ev->jacRc = 0;
    ipal->evalError = 0;
    return 1;
  }
  setScales(ipal, prb);
  return 0;
}

}  // namespace

int32_t nlpIPALMoveInsideBounds(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, double* x) {
  int32_t moved = 0;
  for (int32_t j = 0; j < prb->numVars; ++j) {
    const double v = nlpIPALPushInside(prb->primalKind[j], x[j], prb->xlow[j], prb->xupp[j]);
    if (v != x[j]) ++moved;
    x[j] = v;
  }
  if (moved > 0) {
    ipal->startMoved = 1;
    if (!ipal->options->multistart && ctx->log)
      ctx->log->message(ctx->log, JNL_NOTE, kMsgStartMoved);
  }
  return moved;
}

int32_t nlpIPALInitialize(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  NlpEval* ev = ipal->eval;
  NlpOptions* o = ipal->options;
  NlpResult* res = ipal->result;
  if (nlpTimerStart(ctx, o, res, &ipal->timer) == 0) ipal->timerStarted = 1;
  nlpIPALInstallEvalTable(ctx, ipal);
  const int32_t np = prb->numPrimal, nr = prb->numRows, n = prb->numVars;
  // Defaults.
  ipal->outerIter = 0;
  ipal->hessAtTop = 0;
  ipal->maxOuterIter = o->maxIter;
  ipal->lastReported = -1;
  ipal->iterTracked = ipal->restoredOptimal = 0;
  ipal->objSign = ipal->problem->maximize ? -1 : 1;
  ipal->evalError = ipal->objOverflow = 0;
  ipal->scaleTarget = 100.0;
  ipal->divergeLimit = 1e20;
  ipal->maxInitMult = 1000.0;
  ipal->sMax = 100.0;
  // Problems with rows and bounds take the filter line search; the others outer trial steps
  // and inner iterations with merit searches: equality rows without bounds (class 1) on
  // the augmented Lagrangian of the rows, with its penalty and multiplier estimate.  With a
  // quasi-Newton Hessian class 1 takes the filter line search from the start: the
  // augmented-Lagrangian variant takes full outer steps, which an early approximation
  // (a multiple of I, nothing of the rows' curvature) sends far off (HS56's angles ran to
  // 1e12 and never came back).
  const bool qn = ipal->hessType == NLP_HESS_DENSE_QN || ipal->hessType == NLP_HESS_LIMITED;
  const bool al = ipal->problemClass == 1 && !qn;
  ipal->useFilter = (nr > 0 && !al) ? 1 : 0;
  ipal->rowShiftOn = al ? 1 : 0;
  ipal->condRetryOn = al ? 1 : 0;
  ipal->useOuter_Iters = (ipal->problemClass == 0 && qn) ? 0 : 1;
  ipal->updateLambda = 1;
  ipal->primalTarget = ipal->dualTarget = 1000.0;
  ipal->lambdaUpdateTol = 0.01;
  ipal->corrAllowed = 1;
  ipal->lastCorrIter = 0;
  ipal->lastStepNorm = INFINITY;
  // The merit searches of classes 0 and 2 halve the step.  The interpolating search (type
  // 1) models a merit that is far from quadratic along Newton steps in nonconvex regions
  // (Wood's function) by a parabola whose minimizer falls below its 0.1 floor, and accepts
  // that tenth of the step at once: the iterates then crawl (56 iterations on Wood where
  // halving takes 38).
  ipal->line_search_type = (ipal->problemClass == 0 && qn) ? 3 : al ? 1 : 2;
  ipal->outerStepAccepted = ipal->innerIterLast = ipal->tinyStepCount = 0;
  ipal->tinyStepMax = 2;
  ipal->meritWeight = 1.0;
  ipal->dynamicfscale = ipal->problemClass == 1 ? 1 : 0;
  // The barrier update repeats while the error stays within muErrorFactor mu; a factor of
  // 100 lets one update cut mu by orders of magnitude before the iterate is near the
  // barrier problem's solution (the merit searches then crawl), so every class takes 10.
  ipal->muErrorFactor = 10.0;
  prb->innerIterNumber = 0;
  ipal->delta_x_curr = ipal->delta_x_last = 0.0;
  ipal->delta_x_init = 1e-4;
  ipal->delta_x_min = 1e-20;
  ipal->delta_x_max = 1e20;
  ipal->kappa_x_plus_first = 100.0;
  ipal->kappa_x_plus = 8.0;
  ipal->kappa_x_minus = 0.333333;
  ipal->delta_c = 1e-10;
  ipal->inertiaControl = 1;
  ipal->inertiaSuspended = 0;
  ipal->qnShrink = 1.0;
  ipal->acceptableCount = 0;
  ipal->boundMultReset = 1e4;
  prb->tauMin = 0.99;
  prb->fscale = 1.0;
  for (int32_t k = 0; k < nr; ++k) prb->cscale[k] = 1.0;
  nlpIPALLineSearchDefaults(prb);
  // The quasi-Newton matrix starts at the unit matrix where the More-Thuente search takes
  // the steps: it stretches a step as far as the curvature along it asks.  The merit
  // searches only shorten steps, so a unit start on a problem whose curvature is far from 1
  // would bound every step in the directions no pair has reached yet: there the start is
  // scaled by s'y / s's of the newest pair.
  if (ipal->lmqn) nlpLMQNStart(ctx, ipal->lmqn, ipal->line_search_type == 3 ? 5 : 1);
  // The result before any evaluation.
  ev->status = 0;
  ev->nFunc = ev->nGrad = ev->nHess = ev->nJac = ev->nCon = 0;
  res->objective = res->optError = res->infeas = nlpMissingValue();
  if (res->conMult)
    for (int32_t i = 0; i < ipal->numCons; ++i) res->conMult[i] = 0.0;
  double* x = prb->iterate;
  for (int32_t j = 0; j < n; ++j) x[j] = res->x[j];
  // The scales come from the derivatives at the start point as the caller gave it, where
  // they describe the caller's model; the point is then moved strictly inside its bounds
  // (the barrier needs it) and evaluated again.  When the given point cannot be evaluated,
  // or gives values that are not finite, the moved point gives the scales.
  const int32_t srun = scalesAtGivenStart(ctx, ipal, prb, x);
  if (srun == NLP_RC_NO_MEMORY) return srun;
  const bool moved = nlpIPALMoveInsideBounds(ctx, ipal, prb, x) > 0;
  if (moved || srun != 0) {
    nlpIPALSetPoint(ipal, x);
    if (derivativesAtStart(ctx, ipal, prb) != 0) return NLP_RC_EVAL_FAILED;
    if (srun != 0) setScales(ipal, prb);
  }
  for (int32_t j = 0; j < n; ++j) prb->gradObj[j] = prb->fscale * ev->gRaw[j];
  prb->gradNorm = nlpVecNormInf(np, prb->gradObj, 1);
  if (ipal->useCScale) nlpIPALJacobianValues(ipal, prb, ev->jacRaw, prb->jacT.values);
  // Scaled row bounds onto the slacks and the right-hand sides; relaxed copies.
  for (int32_t k = 0; k < nr; ++k) {
    prb->rhsScaled[k] = prb->rhsUnscaled[k] * prb->cscale[k];
    const int32_t s = prb->rowSlack[k];
    if (s >= 0) {
      const int32_t i = prb->rowHost[k];
      prb->xlow[s] = ipal->problem->cl[i] * prb->cscale[k];
      prb->xupp[s] = ipal->problem->cu[i] * prb->cscale[k];
    }
  }
  // Relaxed bounds, each within the feasibility tolerance in the problem's own units, so a
  // point strictly inside them violates no bound by feasTol: a variable by min(1e-8,
  // feasTol); a row by 1e-8 in its scaled units, at most feasTol / 2 in its own (the other
  // half is left to the residual between the row and its slack).
  const double varRelax = std::fmin(1e-8, std::fmax(0.0, o->feasTol));
  const double rowRelax = 0.5 * std::fmax(0.0, o->feasTol);
  for (int32_t j = 0; j < n; ++j) {
    prb->xlowRelaxed[j] = prb->xlow[j] - varRelax;
    prb->xuppRelaxed[j] = prb->xupp[j] + varRelax;
  }
  for (int32_t k = 0; k < nr; ++k) {
    const int32_t s = prb->rowSlack[k];
    if (s < 0) continue;
    const double r = std::fmin(1e-8, rowRelax * prb->cscale[k]);
    prb->xlowRelaxed[s] = prb->xlow[s] - r;
    prb->xuppRelaxed[s] = prb->xupp[s] + r;
  }
  // Objective and constraints at the start; slacks pushed inside their bounds.
  int32_t rc = ipal->table.objective(ctx, ipal, prb);
  if (rc == 0 && ipal->numCons > 0) {
    ++ev->nCon;
    const int32_t crc = ipal->problem->conFn(ctx->evalHandle, ipal->xCur, prb->conRaw, nullptr);
    if (crc != 0) {
      ev->conRc = crc;
      ev->status = crc;
      ipal->evalError = 1;
      rc = NLP_ERR_CALLBACK;
    }
  }
  if (rc == NLP_ERR_STOP) return rc;
  if (rc != 0 || ipal->objOverflow) return NLP_RC_EVAL_FAILED;
  nlpIPALSlacksFromRows(prb, prb->conRaw, x);
  nlpIPALResiduals(ipal, prb, prb->conRaw, x, prb->conResidual);
  // Multipliers.
  double* y = x + np;
  double* z = y + nr;
  for (int32_t i = 0; i < prb->numBounds; ++i) z[i] = 1.0;
  for (int32_t k = 0; k < nr; ++k) y[k] = 0.0;
  if (nr > 0 && nr < np) {
    // A failed factorization leaves y at 0; a lost allocation ends the solve.
    const int32_t lrc = nlpIPALLeastSquaresMultipliers(ctx, ipal, prb, prb->gradObj, prb->work);
    if (lrc == NLP_ERR_NO_MEMORY) return lrc;
    if (lrc == 0 && nlpVecNormInf(nr, prb->work, 1) <= ipal->maxInitMult)
      for (int32_t k = 0; k < nr; ++k) y[k] = prb->work[k];
  }
  nlpIPALFillConMult(ipal, prb, y);
  if (al) {
    prb->sigmaInner = 0.0;
    rc = newtonStart(ctx, ipal, prb);
    if (rc != 0) return rc;
    nlpIPALFillConMult(ipal, prb, y);
  }
  // Barrier parameter, measures and the filter's start values.
  const double floorMu = std::fmin(o->optTol, o->optTol * prb->fscale) / 11.0;
  prb->mu = prb->numBounds > 0 ? 0.1 : floorMu;
  prb->tau = std::fmax(prb->tauMin, 1.0 - prb->mu);
  ipal->gradNorm0 = nlpVecNormInf(np, prb->gradObj, 1);
  for (int32_t k = 0; k < nr; ++k) prb->lambdaEst[k] = y[k];
  prb->sigmaInner = 0.0;
  nlpIPALMeasures(ctx, ipal, prb, ipal->outererror, prb->mu, 0);
  if (al) {
    prb->sigmaactual = prb->sigmaStep = prb->sigmaInner =
        std::fmin(0.1, ipal->outererror->errOverall);
    prb->sigmaNext = prb->sigmaInner;
    prb->sigmaMax = 0.1;
  }
  prb->rowReg = 1e-4;
  prb->rowRegMin = 1e-10;
  double t = 0.0;
  for (int32_t k = 0; k < nr; ++k) t += std::fabs(prb->conResidual[k]);
  prb->theta = t;
  prb->phi = prb->fObjScaled - prb->mu * nlpIPALLogBarrier(prb, x);
  if (prb->numBounds > 0) nlpIPALUpdateBarrier(ctx, ipal, prb);
  prb->oldMu = prb->mu;
  NlpIPALOuterError* out = ipal->outererror;
  out->windowLength = nr > 0 ? 5 : 3;
  for (int32_t i = 0; i < 5; ++i) out->window[i] = 0.0;
  nlpIPALWindowPush(out, out->errWindowed);
  *ipal->innererror = *out;
  res->optError = prb->measOptError;
  res->infeas = prb->measInfeas;
  res->objective = prb->fObj;
  ipal->finalObj = ipal->objSign * prb->fObj;
  return 0;
}
