// nlpIPALEval.cpp - the evaluation slots of the Interior Point Direct solver: every call of
// the host's callbacks, with the objective scale fscale, the row scales cscale, the slack
// residuals and the slack entries of the transposed Jacobian, and the Hessian or its
// quasi-Newton update.
//
// Common to the slots: the sticky status of the evaluation record is cleared first; a
// callback that returns nonzero has its code kept as the last code of its kind and as the
// sticky status, sets evalError (not the Hessian slot) and gives -1100.  The objective slots
// run the context's stop test first: a stop makes the sticky status -2 and returns -2.
#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "ipdirect/NlpIPAL.h"
#include "linalg/nlpVec.h"
#include "quasinewton/NlpLMQN.h"
#include "solve/NlpEval.h"

namespace {

int32_t fail(NlpIPAL* ipal, int32_t* kindRc, int32_t rc, bool markError) {
  *kindRc = rc;
  ipal->eval->status = rc;
  if (markError) ipal->evalError = 1;
  return NLP_ERR_CALLBACK;
}

// (J'y) over the rows of jacT with the given values: out (numPrimal).
void jacTimes(const NlpIPALProblem* prb, const double* values, const double* y, double* out) {
  for (int32_t j = 0; j < prb->numPrimal; ++j) out[j] = 0.0;
  for (int32_t k = 0; k < prb->numRows; ++k)
    for (int32_t q = prb->jacT.colPtr[k]; q < prb->jacT.colPtr[k + 1]; ++q)
      out[prb->jacT.rowInd[q]] += values[q] * y[k];
}

int32_t objectiveAt(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, bool trial) {
  NlpEval* ev = ipal->eval;
  ev->status = 0;
  if (nlpCtxStopTest(ctx) != 0) {
    ev->status = NLP_ERR_STOP;
    return NLP_ERR_STOP;
  }
  if (ctx->newPoint) ctx->newPoint(ctx->evalHandle, ipal->xCur);
  double f = 0.0;
  ++ev->nFunc;
  const int32_t rc = ipal->problem->objFn(ctx->evalHandle, ipal->xCur, &f, nullptr);
  if (rc != 0) return fail(ipal, &ev->objRc, rc, true);
  ev->fRaw = f;
  const double scaled = prb->fscale * f;
  ev->fScaled = scaled;
  if (trial) {
    prb->fObjTrial = f;
    prb->fObjTrialScaled = scaled;
  } else {
    prb->fObj = f;
    prb->fObjScaled = scaled;
  }
  ipal->objOverflow = (std::fabs(scaled) <= DBL_MAX) ? 0 : 1;
  return 0;
}

int32_t gradientAt(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, double* g) {
  NlpEval* ev = ipal->eval;
  ev->status = 0;
  ++ev->nGrad;
  const int32_t rc = ipal->problem->objFn(ctx->evalHandle, ipal->xCur, nullptr, ev->gRaw);
  if (rc != 0) return fail(ipal, &ev->gradRc, rc, true);
  for (int32_t j = 0; j < prb->numVars; ++j) g[j] = prb->fscale * ev->gRaw[j];
  for (int32_t j = prb->numVars; j < prb->numPrimal; ++j) g[j] = 0.0;
  prb->gradNorm = nlpVecNormInf(prb->numPrimal, g, 1);
  return 0;
}

int32_t constraintsAt(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, double* c,
                      const double* x, double* residual) {
  NlpEval* ev = ipal->eval;
  ev->status = 0;
  if (ipal->numCons == 0) return 0;
  ++ev->nCon;
  const int32_t rc = ipal->problem->conFn(ctx->evalHandle, ipal->xCur, c, nullptr);
  if (rc != 0) return fail(ipal, &ev->conRc, rc, true);
  nlpIPALResiduals(ipal, prb, c, x, residual);
  return 0;
}

int32_t jacobianAt(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, double* values,
                   const double* y) {
  NlpEval* ev = ipal->eval;
  ev->status = 0;
  if (ipal->numCons == 0) return 0;
  ++ev->nJac;
  const int32_t rc = ipal->problem->conFn(ctx->evalHandle, ipal->xCur, nullptr, ev->jacRaw);
  if (rc != 0) return fail(ipal, &ev->jacRc, rc, true);
  nlpIPALJacobianValues(ipal, prb, ev->jacRaw, values);
  jacTimes(prb, values, y, prb->jacTy);
  prb->jacTyNorm = nlpVecNormInf(prb->numPrimal, prb->jacTy, 1);
  return 0;
}

int32_t slotObjective(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  return objectiveAt(ctx, ipal, prb, false);
}
int32_t slotObjectiveTrial(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  return objectiveAt(ctx, ipal, prb, true);
}
int32_t slotGradient(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  return gradientAt(ctx, ipal, prb, prb->gradObj);
}
int32_t slotGradientTrial(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  return gradientAt(ctx, ipal, prb, prb->gradObjTrial);
}
int32_t slotConstraints(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  return constraintsAt(ctx, ipal, prb, prb->conRaw, prb->iterate, prb->conResidual);
}
int32_t slotConstraintsTrial(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  return constraintsAt(ctx, ipal, prb, prb->conRawTrial, prb->trialIterate,
                       prb->conResidualTrial);
}
int32_t slotJacobian(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  return jacobianAt(ctx, ipal, prb, prb->jacT.values, prb->iterate + prb->numPrimal);
}
int32_t slotJacobianTrial(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  return jacobianAt(ctx, ipal, prb, prb->jacTTrialValues, prb->trialIterate + prb->numPrimal);
}

// Quasi-Newton update at the iterate: s and the change of the Lagrangian gradient with the
// current multipliers (the old Jacobian from the record), then the update of the kind.
void quasiNewton(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  NlpLMQN* q = ipal->lmqn;
  const int32_t n = prb->numVars;
  const double* x = prb->iterate;
  const double* y = prb->iterate + prb->numPrimal;
  double* now = prb->work;
  double* before = prb->work + prb->numPrimal;
  jacTimes(prb, prb->jacT.values, y, now);
  if (q->jacPrev && q->jacPrev->values && prb->numRows > 0)
    jacTimes(prb, q->jacPrev->values, y, before);
  else
    for (int32_t j = 0; j < prb->numPrimal; ++j) before[j] = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    q->s[j] = x[j] - q->xPrev[j];
    q->y[j] = (prb->gradObj[j] - q->gPrev[j]) + now[j] - before[j];
  }
  NlpSpMat target{};
  target.nCols = n;
  target.nRows = n;
  target.nzMax = prb->hessNnz;
  target.values = prb->hessValues;
  if (ipal->hessType == NLP_HESS_DENSE_QN) {
    nlpQNUpdateSigmauv(ctx, q, x, y, prb->gradObj, &prb->jacT);
    nlpLMQNDenseToLowerPacked(n, &q->B, &target);
    return;
  }
  int32_t skipped = 0, second = 0;
  nlpLMQNUpdate(ctx, q, x, y, prb->gradObj, &prb->jacT, &skipped, &second);
  // A real step along which the Lagrangian has no positive curvature (a linear direction)
  // says nothing of the scale of steps, which the approximation alone bounds then: its
  // values shrink tenfold for each such step, until a step with curvature comes.
  double ss = 0.0, yy = 0.0, sy = 0.0, sMax = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    ss += q->s[j] * q->s[j];
    yy += q->y[j] * q->y[j];
    sy += q->s[j] * q->y[j];
    sMax = std::fmax(sMax, std::fabs(q->s[j]));
  }
  if (sMax >= 1e-14)
    ipal->qnShrink = sy > 1e-16 * std::sqrt(ss * yy) ? 1.0 : std::fmax(1e-8, 0.1 * ipal->qnShrink);
  if (skipped) ++q->lm_skipped_iter;
  if (ipal->useDense_LBFGS) {
    nlpLMQNFormDense(ctx, q);
    nlpLMQNDenseToLowerPacked(n, &q->B, &target);
    for (int32_t e = 0; e < prb->hessNnz; ++e) prb->hessValues[e] *= ipal->qnShrink;
  } else {
    // sigma I; the solves add the low-rank part, which the shrink cannot reach: it applies
    // while no pair is stored.
    const double shrink = q->pairCount == 0 ? ipal->qnShrink : 1.0;
    for (int32_t j = 0; j < n; ++j) prb->hessValues[j] = shrink * q->sigma;
  }
  if (!skipped) q->lm_skipped_iter = second ? q->lm_skipped_iter + 1 : 0;
}

int32_t slotHessian(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  NlpEval* ev = ipal->eval;
  nlpIPALSetPoint(ipal, prb->iterate);
  nlpIPALFillConMult(ipal, prb, prb->iterate + prb->numPrimal);
  if (nlpHessIsExact(ipal->hessType)) {
    ev->status = 0;
    if (!ipal->problem->hessFn || prb->hessNnz == 0) return 0;
    ++ev->nHess;
    const int32_t rc = ipal->problem->hessFn(ctx->evalHandle, ipal->xCur, prb->fscale,
                                             ipal->conMultOut, prb->hessValues);
    if (rc != 0) return fail(ipal, &ev->hessRc, rc, false);
    return 0;
  }
  if (ipal->lmqn && prb->hessNnz > 0) quasiNewton(ctx, ipal, prb);
  return 0;
}

}  // namespace

void nlpIPALSetPoint(NlpIPAL* ipal, const double* x) {
  for (int32_t j = 0; j < ipal->numVars; ++j) ipal->xCur[j] = x[j];
}

void nlpIPALFillConMult(NlpIPAL* ipal, NlpIPALProblem* prb, const double* y) {
  for (int32_t i = 0; i < ipal->numCons; ++i) ipal->conMultOut[i] = 0.0;
  for (int32_t k = 0; k < prb->numRows; ++k)
    ipal->conMultOut[prb->rowHost[k]] = ipal->useCScale ? y[k] * prb->cscale[k] : y[k];
}

void nlpIPALJacobianValues(NlpIPAL* ipal, NlpIPALProblem* prb, const double* jacRaw,
                           double* values) {
  const NlpProblem* p = ipal->problem;
  int32_t e = 0;
  for (int32_t k = 0; k < prb->numRows; ++k) {
    const int32_t i = prb->rowHost[k];
    const double s = ipal->useCScale ? prb->cscale[k] : 1.0;
    for (int32_t q = p->jacRowStart[i]; q < p->jacRowStart[i + 1]; ++q) values[e++] = s * jacRaw[q];
    if (prb->rowSlack[k] >= 0) values[e++] = -1.0;
    if (prb->numPairs > 0) {
      values[e++] = 1.0;   // p_k
      values[e++] = -1.0;  // n_k
    }
  }
}

void nlpIPALResiduals(NlpIPAL* ipal, NlpIPALProblem* prb, const double* c, const double* x,
                      double* residual) {
  for (int32_t k = 0; k < prb->numRows; ++k) {
    const double v = ipal->useCScale ? c[prb->rowHost[k]] * prb->cscale[k] : c[prb->rowHost[k]];
    residual[k] = prb->rowSlack[k] >= 0 ? v - x[prb->rowSlack[k]] : v - prb->rhsScaled[k];
  }
  // A restoration problem's pairs: r = c sc + p - n - t.
  if (prb->numPairs > 0) {
    const double* pv = x + prb->pairBase;
    const double* nv = pv + prb->numPairs;
    for (int32_t k = 0; k < prb->numRows; ++k) residual[k] += pv[k] - nv[k];
  }
}

void nlpIPALInstallEvalTable(NlpContext*, NlpIPAL* ipal) {
  NlpIPALEvalTable& t = ipal->table;
  t.objective = slotObjective;
  t.gradient = slotGradient;
  t.constraints = slotConstraints;
  t.jacobian = slotJacobian;
  t.hessian = slotHessian;
  t.objectiveTrial = slotObjectiveTrial;
  t.gradientTrial = slotGradientTrial;
  t.constraintsTrial = slotConstraintsTrial;
  t.jacobianTrial = slotJacobianTrial;
  t.convergenceTest = nlpIPALConvergenceTest;
}
