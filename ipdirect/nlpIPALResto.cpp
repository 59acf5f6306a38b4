// nlpIPALResto.cpp - the feasibility restoration phase: a second interior-point problem in
// its own record (ipal->prbOther), solved by the main loop with its own evaluation table.
//
// Restoration problem, from the main problem's iterate x_R (primal variables v: the host
// variables, then the slacks; m rows; nz bounds):
//   variables  v, then p (m values), then n (m values), every p_j, n_j >= 0 (relaxed -1e-8);
//   rows       r_j = c_j(x) sc_j + p_j - n_j - t_j  (t_j the slack or the scaled rhs);
//   objective  f_R = rho sum (p + n) + zeta/2 sum_i D_i (x_i - x_R,i)^2 over the host
//              variables, rho = 1000, zeta = sqrt(mu_R), D_i = 1 / max(1, |x_R,i|);
//              gradient zeta D_i (x_i - x_R,i), curvature zeta D_i (added to the KKT
//              diagonal by the step);
//   Hessian    the host's Lagrangian Hessian with objective factor 0 (exact kinds), nothing
//              with a quasi-Newton kind;
//   bounds     the main problem's, then z_p and z_n.
// The pairs are ordinary bounded variables of the restoration record (its KKT order is
// numPrimal + 3m, inertia numPrimal + 2m positive and m negative), so the step, the measures
// and the filter line search run on it unchanged.
//
// Start (nlpIPALStartRestoration): mu_R = max(mu, |c|_inf), the pairs in closed form
// (the minimizer of rho(p + n) - mu_R (ln p + ln n) with p - n = -d, d the row's residual
// c sc - t), z_p = mu_R / p, z_n = mu_R / n, y = 0, z = min(main z, rho).  No callback runs:
// the values come from the main problem's current point.
//
// Convergence test (slot 12): after the first test of a phase, the phase succeeds when the
// main problem's violation at the restoration point falls to max(0.9 of its value at the
// start of the phase, min(optTol, feasTol)) and the main filter accepts the point (with
// sufficient decrease against the main references), or, for a square system, when the
// violation is within min(optTol, feasTol).  When the restoration problem itself is solved
// without that, the main problem is locally infeasible (14) unless its violation is within
// 100 feasTol (-1341: the point is nearly feasible but unacceptable).
//
// Return (nlpIPALRestoration): the restoration point becomes the main trial point with
// y = 0 and the bound multipliers reset to the primal-dual estimate of the main barrier
// parameter (all 1 when that exceeds boundMultReset); objective and rows are evaluated
// there.  Success returns 0 (the line search accepts the point); any other outcome makes
// that point the main iterate and returns the phase's status.
#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "ipdirect/NlpIPAL.h"
#include "linalg/nlpVec.h"
#include "solve/NlpEval.h"

namespace {

constexpr double kRho = 1000.0;
constexpr double kPairRelax = 1e-8;
constexpr int32_t kNearlyFeasible = -1341;

double norm1(int32_t n, const double* v) {
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) s += std::fabs(v[i]);
  return s;
}

// Copies the first main->numPrimal values of the restoration point w into main x_t.
void mainTrialPrimal(NlpIPAL* ipal, const double* w) {
  NlpIPALProblem* main = ipal->prb;
  for (int32_t j = 0; j < main->numPrimal; ++j) main->trialIterate[j] = w[j];
}

int32_t callbackFailed(NlpIPAL* ipal, int32_t* kindRc, int32_t rc) {
  *kindRc = rc;
  ipal->eval->status = rc;
  ipal->evalError = 1;
  return NLP_ERR_CALLBACK;
}

}  // namespace

bool nlpIPALMainFilterAcceptable(const NlpIPALProblem* main) {
  for (int64_t i = 0; i < main->filter.size; ++i) {
    const double fp = main->filter.phi[i], ft = main->filter.theta[i];
    if (main->phiTrial - fp > 1e-15 * std::fabs(fp) && main->thetaTrial - ft > 1e-15 * ft)
      return false;
  }
  return nlpIPALLessEqualRel(main->thetaTrial, (1.0 - main->gammaTheta) * main->reference_theta,
                             main->reference_theta) ||
         nlpIPALLessEqualRel(main->phiTrial - main->reference_phi,
                             -main->gammaPhi * main->reference_theta, main->reference_phi);
}

namespace {

// ---- the restoration problem's evaluation slots ------------------------------------------

int32_t restoObjective(NlpContext*, NlpIPAL* ipal, NlpIPALProblem* prb) {
  prb->fObj = prb->fObjScaled = nlpIPALRestoObjectiveAt(prb, prb->iterate, nullptr);
  ipal->objOverflow = std::isfinite(prb->fObj) ? 0 : 1;
  return 0;
}

// f_R at the trial point, and the host objective there into the main problem's trial value
// (the best-point tracking and the main filter read it).
int32_t restoObjectiveTrial(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  mainTrialPrimal(ipal, prb->trialIterate);
  const int32_t rc = ipal->tableMain.objectiveTrial(ctx, ipal, ipal->prb);
  if (rc != 0) return rc;
  prb->fObjTrial = prb->fObjTrialScaled = nlpIPALRestoObjectiveAt(prb, prb->trialIterate, nullptr);
  if (!std::isfinite(prb->fObjTrial)) ipal->objOverflow = 1;
  return 0;
}

int32_t restoGradient(NlpContext*, NlpIPAL*, NlpIPALProblem* prb) {
  nlpIPALRestoObjectiveAt(prb, prb->iterate, prb->gradObj);
  prb->gradNorm = nlpVecNormInf(prb->numPrimal, prb->gradObj, 1);
  return 0;
}

int32_t restoGradientTrial(NlpContext*, NlpIPAL*, NlpIPALProblem* prb) {
  nlpIPALRestoObjectiveAt(prb, prb->trialIterate, prb->gradObjTrial);
  return 0;
}

int32_t restoConstraints(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  NlpEval* ev = ipal->eval;
  ev->status = 0;
  ++ev->nCon;
  const int32_t rc = ipal->problem->conFn(ctx->evalHandle, ipal->xCur, prb->conRaw, nullptr);
  if (rc != 0) return callbackFailed(ipal, &ev->conRc, rc);
  nlpIPALResiduals(ipal, prb, prb->conRaw, prb->iterate, prb->conResidual);
  return 0;
}

// Rows at the trial point: the main problem's trial rows (its residual with the slacks of the
// restoration point) and the restoration residual with the pairs.
int32_t restoConstraintsTrial(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  NlpIPALProblem* main = ipal->prb;
  mainTrialPrimal(ipal, prb->trialIterate);
  const int32_t rc = ipal->tableMain.constraintsTrial(ctx, ipal, main);
  if (rc != 0) return rc;
  for (int32_t i = 0; i < ipal->numCons; ++i) prb->conRawTrial[i] = main->conRawTrial[i];
  nlpIPALResiduals(ipal, prb, prb->conRawTrial, prb->trialIterate, prb->conResidualTrial);
  return 0;
}

// The main Jacobian slots fill the restoration pattern (with the pairs' +1 and -1).
int32_t restoJacobian(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  return ipal->tableMain.jacobian(ctx, ipal, prb);
}
int32_t restoJacobianTrial(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  return ipal->tableMain.jacobianTrial(ctx, ipal, prb);
}

int32_t restoHessian(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  NlpEval* ev = ipal->eval;
  for (int32_t q = 0; q < prb->hessNnz; ++q) prb->hessValues[q] = 0.0;
  if (!nlpHessIsExact(ipal->hessType) || !ipal->problem->hessFn || prb->hessNnz == 0) return 0;
  nlpIPALSetPoint(ipal, prb->iterate);
  nlpIPALFillConMult(ipal, prb, prb->iterate + prb->numPrimal);
  ev->status = 0;
  ++ev->nHess;
  const int32_t rc =
      ipal->problem->hessFn(ctx->evalHandle, ipal->xCur, 0.0, ipal->conMultOut, prb->hessValues);
  if (rc != 0) {
    ev->hessRc = rc;
    ev->status = rc;
    return NLP_ERR_CALLBACK;
  }
  return 0;
}

int32_t restoConvergenceTest(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  (void)ctx;
  const NlpOptions* o = ipal->options;
  NlpIPALProblem* main = ipal->prb;
  if (ipal->outerIter >= ipal->maxOuterIter || prb->restoIter >= prb->restoIterMax)
    return NLP_ERR_ITER_LIMIT;
  if (ipal->timerStarted && nlpTimeLimitCheck(&ipal->timer) != 0) return NLP_ERR_TIME_LIMIT;
  // The main problem at the restoration point (rows from the restoration's current values).
  mainTrialPrimal(ipal, prb->iterate);
  for (int32_t i = 0; i < ipal->numCons; ++i) main->conRawTrial[i] = prb->conRaw[i];
  nlpIPALResiduals(ipal, main, main->conRawTrial, main->trialIterate, main->conResidualTrial);
  const int32_t nr = main->numRows;
  const double vt = nlpVecNormInf(nr, main->conResidualTrial, 1);
  const double tol = std::fmin(o->optTol, o->feasTol);
  const double required = std::fmax(prb->infeasReduction * prb->restoStartViol, tol);
  int32_t rc = 0;
  if (!prb->restoFirstTest) {
    if (ipal->squareSystem && vt <= tol) {
      rc = NLP_STATUS_OPTIMAL;
    } else if (vt <= required) {
      main->thetaTrial = norm1(nr, main->conResidualTrial);
      main->phiTrial =
          main->fObjTrialScaled - main->mu * nlpIPALLogBarrier(main, main->trialIterate);
      if (std::isfinite(main->phiTrial) && nlpIPALMainFilterAcceptable(main)) rc = NLP_STATUS_OPTIMAL;
    }
  }
  prb->restoFirstTest = 0;
  if (rc == 0) {
    // The restoration problem itself solved without an acceptable main point: a stationary
    // point of the violation.
    const NlpIPALOuterError* e = ipal->outererror;
    const double scale = std::fmax(1.0, nlpVecNormInf(prb->numPrimal, prb->gradObj, 1));
    if (e->errOverall < o->optTol * scale && e->c_internal < o->feasTol)
      return vt <= 100.0 * o->feasTol ? kNearlyFeasible
             : o->feasTol < ipal->bestInfeas ? int32_t(NLP_STATUS_LOCAL_INFEAS)
                                             : int32_t(NLP_RC_FAILURE);
    if (nlpVecNormInf(prb->numPrimal, prb->iterate, 1) >= ipal->divergeLimit)
      return NLP_RC_FAILURE;
  }
  if (rc != 0) return rc;
  // One more iteration of the phase, counted with the solve's.
  ++prb->restoIter;
  ipal->hessAtTop = 1;
  ++ipal->outerIter;
  ipal->iterTracked = 0;
  prb->innerIterNumber = 0;
  return 0;
}

void installRestoTable(NlpIPAL* ipal) {
  ipal->table = NlpIPALEvalTable{restoObjective,      restoGradient,         restoConstraints,
                                 restoJacobian,       restoHessian,          restoObjectiveTrial,
                                 restoGradientTrial,  restoConstraintsTrial, restoJacobianTrial,
                                 restoConvergenceTest};
}

// The main problem's trial multipliers after a phase: y = 0, and for each bound the
// primal-dual estimate z + dz of the main barrier parameter along the move x_R -> x_t, cut
// by the dual fraction to the boundary; all 1 when that exceeds boundMultReset.
void resetMultipliers(NlpIPAL* ipal, NlpIPALProblem* main) {
  const int32_t np = main->numPrimal, nr = main->numRows, nb = main->numBounds;
  const double* x = main->iterate;
  const double* z = x + np + nr;
  double* xt = main->trialIterate;
  double* zt = xt + np + nr;
  double* dz = main->work;
  const double mu = main->mu;
  for (int32_t j = 0; j < np; ++j) {
    const double dx = xt[j] - x[j];
    if (const int32_t i = main->zLow[j]; i >= 0) {
      const double s = x[j] - main->xlowRelaxed[j];
      dz[i] = (mu - z[i] * dx) / s - z[i];
    }
    if (const int32_t i = main->zUpp[j]; i >= 0) {
      const double s = main->xuppRelaxed[j] - x[j];
      dz[i] = (mu + z[i] * dx) / s - z[i];
    }
  }
  const double az = nlpIPALDualFractionToBoundary(main, z, dz, main->tau);
  for (int32_t i = 0; i < nb; ++i) zt[i] = z[i] + az * dz[i];
  if (nlpVecNormInf(nb, zt, 1) > ipal->boundMultReset)
    for (int32_t i = 0; i < nb; ++i) zt[i] = 1.0;
  for (int32_t k = 0; k < nr; ++k) xt[np + k] = 0.0;
  main->alpha = std::fmin(main->alpha_x, az);
}

// The solver state a phase changes and the main problem keeps.
struct MainState {
  double delta_x_curr, delta_x_last, delta_c;
  int32_t inertiaSuspended;
  NlpIPALOuterError outer, inner;
};

}  // namespace

double nlpIPALRestoObjectiveAt(NlpIPALProblem* resto, const double* w, double* g) {
  resto->zeta = std::sqrt(resto->mu);
  const int32_t n = resto->numVars, m = resto->numPairs;
  const double* p = w + resto->pairBase;
  const double* nv = p + m;
  double pen = 0.0, prox = 0.0;
  for (int32_t k = 0; k < m; ++k) pen += p[k] + nv[k];
  for (int32_t j = 0; j < n; ++j) {
    const double d = w[j] - resto->xR[j];
    prox += resto->proxScale[j] * d * d;
    if (g) g[j] = resto->zeta * resto->proxScale[j] * d;
  }
  if (g) {
    for (int32_t j = n; j < resto->pairBase; ++j) g[j] = 0.0;
    for (int32_t j = resto->pairBase; j < resto->numPrimal; ++j) g[j] = resto->rho;
  }
  return resto->rho * pen + 0.5 * resto->zeta * prox;
}

int32_t nlpIPALStartRestoration(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* resto) {
  NlpIPALProblem* main = ipal->prb;
  nlpIPALInstallEvalTable(ctx, ipal);
  ipal->tableMain = ipal->table;
  installRestoTable(ipal);
  const int32_t np = main->numPrimal, nr = main->numRows, nb = main->numBounds;
  const int32_t n = ipal->numVars, m = ipal->numCons;
  // Defaults of the phase.
  resto->tauMin = 0.99;
  resto->outerIterNumber = resto->innerIterNumber = 0;
  resto->fscale = 1.0;
  for (int32_t k = 0; k < nr; ++k) {
    resto->cscale[k] = main->cscale[k];
    resto->rhsUnscaled[k] = main->rhsUnscaled[k];
    resto->rhsScaled[k] = main->rhsScaled[k];
  }
  for (int32_t j = 0; j < np; ++j) {
    resto->xlow[j] = main->xlow[j];
    resto->xupp[j] = main->xupp[j];
    resto->xlowRelaxed[j] = main->xlowRelaxed[j];
    resto->xuppRelaxed[j] = main->xuppRelaxed[j];
  }
  for (int32_t j = np; j < resto->numPrimal; ++j) {
    resto->xlowRelaxed[j] = -kPairRelax;
    resto->xuppRelaxed[j] = kPairRelax;
  }
  nlpIPALLineSearchDefaults(resto);
  resto->thetaMaxFactor = 1e8;
  ipal->delta_x_curr = ipal->delta_x_last = 0.0;
  ipal->delta_c = 1e-10;
  ipal->inertiaSuspended = 0;
  resto->restoIter = 0;
  resto->restoIterMax = ipal->options->maxIter;
  resto->infeasReduction = 0.9;
  resto->restoFirstTest = 1;
  resto->rho = kRho;
  // The start point: the main iterate, y = 0, the main z capped at rho.
  const double* xm = main->iterate;
  const double* zm = xm + np + nr;
  double* x = resto->iterate;
  double* y = x + resto->numPrimal;
  double* z = y + nr;
  for (int32_t j = 0; j < np; ++j) resto->xR[j] = x[j] = xm[j];
  for (int32_t k = 0; k < nr; ++k) y[k] = 0.0;
  for (int32_t i = 0; i < nb; ++i) z[i] = std::fmin(zm[i], kRho);
  resto->restoStartViol = nlpVecNormInf(nr, main->conResidual, 1);
  const double muR = std::fmax(main->mu, resto->restoStartViol);
  resto->mu = resto->oldMu = muR;
  resto->tau = std::fmax(resto->tauMin, 1.0 - muR);
  resto->zeta = std::sqrt(muR);
  for (int32_t j = 0; j < n; ++j) resto->proxScale[j] = 1.0 / std::fmax(1.0, std::fabs(x[j]));
  // Values of the main point: host rows and the Jacobian with the pairs' entries.
  for (int32_t i = 0; i < m; ++i) resto->conRaw[i] = main->conRaw[i];
  for (int32_t k = 0, e = 0; k < nr; ++k) {
    for (int32_t q = main->jacT.colPtr[k]; q < main->jacT.colPtr[k + 1]; ++q)
      resto->jacT.values[e++] = main->jacT.values[q];
    resto->jacT.values[e++] = 1.0;
    resto->jacT.values[e++] = -1.0;
  }
  // Pairs in closed form: d the row's residual, p - n = -d.
  double* pv = x + resto->pairBase;
  double* nv = pv + nr;
  double* zp = z + nb;
  double* zn = zp + nr;
  for (int32_t k = 0; k < nr; ++k) {
    const double d = main->conResidual[k];
    const double a = (muR - kRho * d) / (2.0 * kRho);
    pv[k] = a + std::sqrt(a * a + muR * d / (2.0 * kRho));
    nv[k] = d + pv[k];
    zp[k] = muR / (pv[k] + kPairRelax);
    zn[k] = muR / (nv[k] + kPairRelax);
  }
  nlpIPALResiduals(ipal, resto, resto->conRaw, x, resto->conResidual);
  resto->fObj = resto->fObjScaled = nlpIPALRestoObjectiveAt(resto, x, resto->gradObj);
  resto->gradNorm = nlpVecNormInf(resto->numPrimal, resto->gradObj, 1);
  // Trial values := current ones, in both records.
  const int32_t jn = resto->jacT.colPtr[nr];
  for (int32_t q = 0; q < jn; ++q) resto->jacTTrialValues[q] = resto->jacT.values[q];
  for (int32_t i = 0; i < resto->numAll; ++i) resto->trialIterate[i] = resto->iterate[i];
  for (int32_t i = 0; i < m; ++i) resto->conRawTrial[i] = main->conRawTrial[i] = main->conRaw[i];
  for (int32_t k = 0; k < nr; ++k) {
    resto->conResidualTrial[k] = resto->conResidual[k];
    main->conResidualTrial[k] = main->conResidual[k];
  }
  for (int32_t j = 0; j < resto->numPrimal; ++j) resto->gradObjTrial[j] = resto->gradObj[j];
  for (int32_t j = 0; j < np; ++j) main->trialIterate[j] = xm[j];
  main->fObjTrial = main->fObj;
  main->fObjTrialScaled = main->fObjScaled;
  resto->fObjTrial = resto->fObjTrialScaled = resto->fObj;
  // Measures and the filter's start values.
  nlpIPALMeasures(ctx, ipal, resto, ipal->outererror, muR, 0);
  *ipal->innererror = *ipal->outererror;
  resto->theta = norm1(nr, resto->conResidual);
  resto->phi = resto->fObjScaled - muR * nlpIPALLogBarrier(resto, x);
  ipal->hessAtTop = 1;
  return 0;
}

namespace {

int32_t restorationPhase(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  if (norm1(prb->numRows, prb->conResidual) == 0.0) return NLP_RC_FAILURE;
  if (!nlpHessIsExact(ipal->hessType)) return nlpIPALRestorationGaussNewton(ctx, ipal, prb);
  if (!ipal->prbOther) {
    int32_t err = 0;
    ipal->prbOther = static_cast<NlpIPALProblem*>(nlpAlloc(ctx, sizeof(NlpIPALProblem), &err));
    if (!ipal->prbOther) return NLP_ERR_NO_MEMORY;
    const int32_t rc = nlpIPALProblemCreate(ctx, ipal, ipal->prbOther, prb->numRows, &err);
    if (rc != 0) {
      nlpIPALProblemFree(ctx, &ipal->prbOther);
      return rc == NLP_RC_FAILURE ? int32_t(NLP_RC_FAILURE) : int32_t(NLP_ERR_NO_MEMORY);
    }
  }
  NlpIPALProblem* resto = ipal->prbOther;
  ++ipal->restoCount;
  const MainState saved = {ipal->delta_x_curr, ipal->delta_x_last, ipal->delta_c,
                           ipal->inertiaSuspended, *ipal->outererror, *ipal->innererror};
  const double thetaStart = norm1(prb->numRows, prb->conResidual);
  int32_t rc = nlpIPALStartRestoration(ctx, ipal, resto);
  if (rc == 0) rc = nlpIPALSolve(ctx, ipal, resto);
  nlpIPALInstallEvalTable(ctx, ipal);
  ipal->delta_x_curr = saved.delta_x_curr;
  ipal->delta_x_last = saved.delta_x_last;
  ipal->delta_c = saved.delta_c;
  ipal->inertiaSuspended = saved.inertiaSuspended;
  *ipal->outererror = saved.outer;
  *ipal->innererror = saved.inner;
  ipal->evalError = ipal->objOverflow = 0;
  if (rc == NLP_ERR_STOP || rc == NLP_ERR_CALLBACK || rc == NLP_ERR_NO_MEMORY ||
      rc == NLP_RC_EXCEPTION || rc == NLP_RC_NO_MEMORY)
    return rc;
  // The phase's point becomes the main trial point.
  mainTrialPrimal(ipal, resto->iterate);
  prb->alpha_x = 1.0;
  resetMultipliers(ipal, prb);
  // The phase evaluated its last point: a failure there now means the callbacks fail for
  // good.
  int32_t erc = nlpIPALEvalTrialFunctions(ctx, ipal, prb);
  if (erc != 0) return erc == NLP_ERR_STOP ? erc : int32_t(NLP_ERR_CALLBACK);
  if (rc == NLP_STATUS_OPTIMAL) {
    ipal->restoStatus = 0;
    return 0;
  }
  switch (rc) {
    case NLP_STATUS_LOCAL_INFEAS: ipal->restoStatus = NLP_STATUS_LOCAL_INFEAS; break;
    case NLP_ERR_ITER_LIMIT:
    case NLP_ERR_TIME_LIMIT: ipal->restoStatus = rc; break;
    case kNearlyFeasible:
      ipal->restoStatus = thetaStart > 100.0 * ipal->options->optTol
                              ? int32_t(NLP_STATUS_LOCAL_INFEAS)
                              : int32_t(NLP_RC_FAILURE);
      break;
    default: ipal->restoStatus = NLP_RC_FAILURE; break;
  }
  // The main iterate moves to the phase's last point.
  nlpIPALSetPoint(ipal, prb->trialIterate);
  erc = ipal->table.gradientTrial(ctx, ipal, prb);
  if (erc == 0) erc = ipal->table.jacobianTrial(ctx, ipal, prb);
  if (erc != 0) return erc == NLP_ERR_STOP ? erc : int32_t(NLP_ERR_CALLBACK);
  nlpIPALAcceptTrialPoint(ctx, ipal, prb);
  nlpIPALMeasures(ctx, ipal, prb, ipal->outererror, prb->mu, 0);
  *ipal->innererror = *ipal->outererror;
  return ipal->restoStatus;
}

}  // namespace

int32_t nlpIPALRestoration(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  if (!prb->isMain || prb->numRows == 0) return NLP_RC_FAILURE;  // none within a phase
  const int32_t rc = restorationPhase(ctx, ipal, prb);
  // The record stays for a later phase, which starts it afresh from the then current
  // point; its factor, the bulk of its memory, goes now (the next phase analyses again).
  if (ipal->prbOther) nlpLDLSystemReset(ctx, &ipal->prbOther->kkt);
  return rc;
}
