// nlpIPALInner.cpp - the outer trial step and the inner iterations of the Interior Point
// Direct solver for problems without rows (class 0: no bounds either; class 2: bounds).
//
// Outer trial step: w_t = w + (alpha_x dx, alpha_x dy, alpha_z dz) with the fractions to
// the boundary (class 2) or the full step (class 0), a convergence test at w_t, and an
// acceptance test: class 0 rejects f_t > f, class 2 a barrier objective that rises by more
// than 1; both reject an error e_t > 100 e once e_t >= 100.  A rejected trial halves alpha
// and the inner iterations search along the same step.
//
// Inner iterations: for the fixed barrier parameter mu, Newton steps on the same system as
// the outer step, each followed by a line search on the merit function
//     class 0: M = f
//     class 2: M = f - mu sum ln d_i + nu sum (d_i z_i - mu ln(d_i z_i))
// (d_i the distances to the relaxed bounds, z_i their multipliers, nu = meritWeight), with
// an interpolating (type 1) or halving (type 2) Armijo search, or the More-Thuente search of
// the objective (type 3, class 0 with a quasi-Newton Hessian).  The phase ends when the
// inner error max(dualInf, complMuNorm) falls to 0.9 times the largest of the recent outer
// errors plus 10 mu_old (class 2), at the inner iteration limit, or after more than
// tinyStepMax steps below 1e-8.  Every inner iteration counts as an iteration of the solve.
//
// Trial evaluations of the searches run under a host exception frame: a failed evaluation
// halves the step up to five times, a trapped exception halves it and starts again; a step
// at or below 1e-20 ends the phase with 20.
#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/NlpExcFrame.h"
#include "core/nlpCodes.h"
#include "ipdirect/NlpIPAL.h"
#include "linalg/nlpVec.h"
#include "quasinewton/nlpLSMoreThuente.h"
#include "solve/NlpEval.h"

namespace {

enum : int32_t {
  kOuterRejected = 299,
  kOuterNone = 499,
  kNotDescent = 100,
  kStepTooSmall = 200,
  kMoreThuenteFailed = 21,
};

constexpr double kArmijo = 1e-8;
constexpr double kAlphaFloor = 1e-20;
constexpr double kTinyStep = 1e-8;
constexpr int32_t kEvalRetries = 5;
constexpr int32_t kShortInnerMax = 10;  // cut-back merit steps in a row before the filter
constexpr int32_t kRejectedOuterMax = 1;  // rejected outer trials in a row before the filter

// Merit function at the primal-dual point w with the scaled objective f and the row
// residual r (see the file comment).  A class-1 point whose squared residual exceeds 1e60
// has no value: +infinity, which every search rejects.
double meritAt(const NlpIPAL* ipal, const NlpIPALProblem* prb, const double* w, double f,
               const double* r) {
  if (prb->problemClass == 1) {
    const double* y = w + prb->numPrimal;
    const double b = prb->sigmaInner;
    double lc = 0.0, cc = 0.0, ww = 0.0;
    for (int32_t k = 0; k < prb->numRows; ++k) {
      const double wk = r[k] + ipal->rowShiftOn * b * (prb->lambdaEst[k] - y[k]);
      lc += prb->lambdaEst[k] * r[k];
      cc += r[k] * r[k];
      ww += wk * wk;
    }
    if (!(cc <= 1e60)) return INFINITY;
    return f + lc + (cc + ww) / (2.0 * b);
  }
  if (prb->problemClass != 2) return f;
  const double* z = w + prb->numPrimal + prb->numRows;
  const double mu = prb->mu, nu = ipal->meritWeight;
  double m = f;
  auto term = [&](double d, double zi) { m += -mu * std::log(d) + nu * (d * zi - mu * std::log(d * zi)); };
  for (int32_t j = 0; j < prb->numPrimal; ++j) {
    if (prb->zLow[j] >= 0) term(w[j] - prb->xlowRelaxed[j], z[prb->zLow[j]]);
    if (prb->zUpp[j] >= 0) term(prb->xuppRelaxed[j] - w[j], z[prb->zUpp[j]]);
  }
  return m;
}

// Directional derivative of the merit function at the iterate along the step.
double meritSlope(const NlpIPAL* ipal, const NlpIPALProblem* prb) {
  const int32_t np = prb->numPrimal, nr = prb->numRows;
  const double* x = prb->iterate;
  const double* z = x + np + nr;
  const double* dx = prb->step;
  const double* dz = dx + np + nr;
  const double mu = prb->mu, nu = ipal->meritWeight;
  double s = 0.0;
  if (prb->problemClass == 1) {
    // g_x = g + J'(2 lambdaEst - y + 2 c/b), g_y = -(c + b (lambdaEst - y)).
    const double* y = x + np;
    const double* dy = dx + np;
    const double b = prb->sigmaInner;
    for (int32_t j = 0; j < np; ++j) s += prb->gradObj[j] * dx[j];
    for (int32_t k = 0; k < nr; ++k) {
      double jdx = 0.0;
      for (int32_t q = prb->jacT.colPtr[k]; q < prb->jacT.colPtr[k + 1]; ++q)
        jdx += prb->jacT.values[q] * dx[prb->jacT.rowInd[q]];
      const double c = prb->conResidual[k], shift = b * (prb->lambdaEst[k] - y[k]);
      s += (2.0 * prb->lambdaEst[k] - y[k] + 2.0 * c / b) * jdx - (c + shift) * dy[k];
    }
    return s;
  }
  for (int32_t j = 0; j < np; ++j) {
    double gx = prb->gradObj[j];
    if (prb->problemClass == 2) {
      if (const int32_t i = prb->zLow[j]; i >= 0) {
        const double d = x[j] - prb->xlowRelaxed[j];
        gx += -mu / d + nu * (z[i] - mu / d);
        s += nu * (d - mu / z[i]) * dz[i];
      }
      if (const int32_t i = prb->zUpp[j]; i >= 0) {
        const double d = prb->xuppRelaxed[j] - x[j];
        gx += mu / d + nu * (mu / d - z[i]);
        s += nu * (d - mu / z[i]) * dz[i];
      }
    }
    s += gx * dx[j];
  }
  return s;
}

// trialIterate := iterate + alpha step (all three parts).
void takeStep(NlpIPALProblem* prb, double alpha) {
  for (int32_t i = 0; i < prb->numAll; ++i)
    prb->trialIterate[i] = prb->iterate[i] + alpha * prb->step[i];
}

// Evaluates the trial point at *alpha under an exception frame, halving *alpha on failed
// evaluations (at most kEvalRetries times) and on trapped exceptions; *Mt its merit value.
// 0, 20 (the step fell to 1e-20), 5 (no frame), -2 or -1100.
int32_t evalTrialCutBack(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, double* alpha,
                         double* Mt) {
  for (;;) {
    NlpExcFrame frame;
    nlpExcFrameInit(&frame, 1, ctx->log);
    int32_t rc = 0;
    const int32_t ran = nlpExcProtect(&frame, nullptr, [&] {
      rc = nlpIPALEvalTrialFunctions(ctx, ipal, prb);
      for (int32_t k = 0; rc != 0 && rc != NLP_ERR_STOP && k < kEvalRetries; ++k) {
        *alpha *= 0.5;
        if (*alpha <= kAlphaFloor) {
          rc = NLP_RC_FAILURE;
          return;
        }
        takeStep(prb, *alpha);
        rc = nlpIPALEvalTrialFunctions(ctx, ipal, prb);
      }
      if (rc != 0) return;
      ipal->evalError = 0;
      *Mt = meritAt(ipal, prb, prb->trialIterate, prb->fObjTrialScaled, prb->conResidualTrial);
    });
    if (ran == NLP_EXC_NO_PUSH) return NLP_RC_NO_MEMORY;
    if (ran != NLP_EXC_TRAPPED) return rc;
    *alpha *= 0.5;
    if (*alpha <= kAlphaFloor) return NLP_RC_FAILURE;
    takeStep(prb, *alpha);
  }
}

bool armijoHolds(double Mt, double M0, double alpha, double slope) {
  return Mt - M0 - kArmijo * alpha * slope <= 0.0;
}

// The rounding of the merit function as a failed search sees it: the largest change of M
// at trial steps whose first-order change alpha |slope| lies below the rounding unit of M0
// (there any change is the evaluation's own rounding, or a rise no smaller step avoids),
// and at least that unit.
struct MeritNoise {
  double M0, slope, level;
};

MeritNoise meritNoiseStart(double M0, double slope) {
  return {M0, slope, DBL_EPSILON * std::fabs(M0)};
}

void meritNoiseAdd(MeritNoise* n, double alpha, double Mt) {
  if (alpha * std::fabs(n->slope) <= DBL_EPSILON * std::fabs(n->M0) && std::isfinite(Mt))
    n->level = std::fmax(n->level, std::fabs(Mt - n->M0));
}

// End of a merit search whose step fell to kAlphaFloor.  Without rows, the decrease the
// step's model promises, -slope / 2 at the full step, no larger than the rounding of the
// merit function means that no decrease left along the step can be told from rounding: the
// point is a minimizer to the precision the functions allow, and the solve ends
// conditionally optimal (with bounds only once the complementarity meets the tolerance,
// so that the barrier problem is the problem's own).  Otherwise the step is too small.
int32_t searchExhausted(NlpIPAL* ipal, NlpIPALProblem* prb, const MeritNoise& n) {
  if (prb->numRows > 0 || !prb->isMain) return kStepTooSmall;
  if (!(-0.5 * n.slope <= n.level)) return kStepTooSmall;
  if (prb->numBounds > 0) {
    NlpIPALOuterError e = *ipal->innererror;
    nlpIPALMeasures(nullptr, ipal, prb, &e, prb->mu, 0);
    if (nlpIPALComplementarityMissed(ipal, &e)) return kStepTooSmall;
  }
  return NLP_STATUS_COND_OPTIMAL;
}

// Halving merit search (type 2) from alpha = prb->alpha.
int32_t meritSearch(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  const double M0 = meritAt(ipal, prb, prb->iterate, prb->fObjScaled, prb->conResidual);
  const double slope = meritSlope(ipal, prb);
  if (!(slope < 0.0)) return kNotDescent;
  double alpha = prb->alpha, Mt = 0.0;
  MeritNoise noise = meritNoiseStart(M0, slope);
  takeStep(prb, alpha);
  int32_t rc = evalTrialCutBack(ctx, ipal, prb, &alpha, &Mt);
  if (rc != 0) return rc;
  while (!armijoHolds(Mt, M0, alpha, slope)) {
    meritNoiseAdd(&noise, alpha, Mt);
    alpha *= 0.5;
    if (alpha <= kAlphaFloor) return searchExhausted(ipal, prb, noise);
    takeStep(prb, alpha);
    rc = evalTrialCutBack(ctx, ipal, prb, &alpha, &Mt);
    if (rc != 0) return rc;
  }
  prb->alpha = alpha;
  return 0;
}

// Interpolating merit search (type 1): quadratic, then cubic interpolation of the merit
// function along the step, each new step within [0.1, 0.9] of the last.
int32_t meritSearchClassed(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  const double M0 = meritAt(ipal, prb, prb->iterate, prb->fObjScaled, prb->conResidual);
  const double f0 = prb->fObjScaled;
  const double slope = meritSlope(ipal, prb);
  if (!(slope < 0.0)) return kNotDescent;
  double alpha = prb->alpha, Mt = 0.0;
  takeStep(prb, alpha);
  int32_t rc = evalTrialCutBack(ctx, ipal, prb, &alpha, &Mt);
  if (rc != 0) return rc;
  double alphaP = 0.0, Mp = 0.0;
  bool first = true;
  MeritNoise noise = meritNoiseStart(M0, slope);
  while (!armijoHolds(Mt, M0, alpha, slope)) {
    meritNoiseAdd(&noise, alpha, Mt);
    if (alpha <= kAlphaFloor) return searchExhausted(ipal, prb, noise);
    double next;
    if (first) {
      const double q = -alpha * alpha * slope / (2.0 * (Mt - alpha * slope - M0));
      next = q < 0.1 * alpha ? 0.1 * alpha : std::fmin(0.9 * alpha, q);
      first = false;
    } else {
      const double r1 = Mt - alpha * slope - M0, r2 = Mp - alphaP * slope - M0;
      const double k = 1.0 / (alpha * alpha * alphaP * alphaP * (alpha - alphaP));
      const double a = k * (alphaP * alphaP * r1 - alpha * alpha * r2);
      const double bb = k * (-alphaP * alphaP * alphaP * r1 + alpha * alpha * alpha * r2);
      const double cand = (std::sqrt(bb * bb - 3.0 * a * slope) - bb) / (3.0 * a);
      next = (a == 0.0 || std::isnan(cand))
                 ? 0.1 * alpha
                 : std::fmax(0.1 * alpha, std::fmin(0.9 * alpha, cand));
    }
    alphaP = alpha;
    Mp = Mt;
    alpha = next;
    takeStep(prb, alpha);
    rc = nlpIPALEvalTrialFunctions(ctx, ipal, prb);
    if (rc == 0 && prb->fObjTrialScaled <= f0 + slope &&
        ipal->eval->maxViol <= ipal->options->feasTol)
      break;
    if (rc != 0) return rc;
    Mt = meritAt(ipal, prb, prb->trialIterate, prb->fObjTrialScaled, prb->conResidualTrial);
  }
  prb->alpha = alpha;
  if (alpha < kTinyStep) {
    ++ipal->tinyStepCount;
    // Only the multiplier correction of the problems with rows clears the suspension; without
    // rows it would stop every later inertia correction, so it is not set there.
    if (prb->numRows > 0) ipal->inertiaSuspended = 1;
  }
  return 0;
}

// More-Thuente search of the objective along dx (type 3).
int32_t moreThuente(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  const int32_t np = prb->numPrimal;
  double* xt = prb->trialIterate;
  for (int32_t j = 0; j < np; ++j) {
    xt[j] = prb->iterate[j];
    prb->gradObjTrial[j] = prb->gradObj[j];
  }
  prb->fObjTrialScaled = prb->fObjScaled;
  double alpha = prb->alpha;
  const int32_t rc = nlpLSMoreThuente(ctx, nullptr, ipal->eval, np, xt, prb->fscale,
                                      &prb->fObjTrialScaled, prb->gradObjTrial, prb->step,
                                      &alpha, prb->iterate);
  prb->alpha = alpha;
  prb->fObjTrial = prb->fObjTrialScaled / prb->fscale;
  if (rc == NLP_MT_STOP) {
    ipal->eval->status = NLP_ERR_STOP;
    return NLP_ERR_STOP;
  }
  if (rc == NLP_MT_MAX_STEP || prb->fObjTrial < -ipal->options->objLimit)
    return NLP_STATUS_UNBOUNDED;
  if (rc < 0) return kMoreThuenteFailed;
  prb->gradNorm = nlpVecNormInf(np, prb->gradObjTrial, 1);
  return 0;
}

// Class 1 after an inner step: the penalty the next inner iteration takes (from the second
// inner iteration on, |r|_2 / |lambdaEst - y|_2 when it lies in [sigmaInner, sigmaMax]),
// and lambdaEst := y when the primal or dual measure reached half its target or the
// shifted error fell below lambdaUpdateTol; then the multiplier correction.  0 or -100.
int32_t innerMultiplierUpdate(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  const int32_t np = prb->numPrimal, nr = prb->numRows;
  const double* y = prb->iterate + np;
  NlpIPALOuterError* e = ipal->innererror;
  if (prb->innerIterNumber >= 2) {
    prb->sigmaNext = prb->sigmaInner;
    double cc = 0.0, ss = 0.0;
    for (int32_t k = 0; k < nr; ++k) {
      cc += prb->conResidual[k] * prb->conResidual[k];
      const double d = prb->lambdaEst[k] - y[k];
      ss += d * d;
    }
    const double r = ss > 0.0 ? std::sqrt(cc) / std::sqrt(ss) : DBL_MAX;
    if (prb->sigmaInner <= r && r <= prb->sigmaMax) prb->sigmaNext = r;
  }
  bool take = false;
  if (ipal->dualMeasure <= 0.5 * ipal->dualTarget) {
    ipal->dualTarget *= 0.5;
    take = true;
  } else if (ipal->primalMeasure <= 0.5 * ipal->primalTarget) {
    ipal->primalTarget *= 0.5;
    take = true;
  } else if (e->errWindowed < ipal->lambdaUpdateTol) {
    ipal->lambdaUpdateTol *= 0.5;
    take = true;
  }
  if (take) {
    ipal->updateLambda = 1;
    for (int32_t k = 0; k < nr; ++k) prb->lambdaEst[k] = y[k];
    e->cpertNorm = e->c_internal;
    e->errWindowed = std::fmax(e->dualInf / e->s_d, std::fmax(e->c_internal, e->complMuNorm / e->s_c));
  }
  const int32_t rc = nlpIPALCorrectMultipliers(ctx, ipal, prb, e);
  return rc < 0 ? rc : 0;
}

// The inner phase's convergence block: 0 go on, 1 the phase is done, else an ending code.
int32_t innerConvergence(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  const NlpOptions* o = ipal->options;
  const NlpIPALOuterError* e = ipal->innererror;
  if (prb->innerIterNumber >= ipal->maxOuterIter) {
    ipal->innerIterLast = prb->innerIterNumber;
    return 1;
  }
  const double G = nlpIPALToleranceScale(ipal, prb->problemClass, prb->fObjScaled,
                                         nlpVecNormInf(prb->numPrimal, prb->gradObj, 1));
  const double infeas = ipal->eval->maxViol;
  if (e->errOverall < o->optTol * G && infeas < o->feasTol && !nlpIPALComplementarityMissed(ipal, e) &&
      !nlpIPALDualMissed(ipal, e, nlpVecNormInf(prb->numPrimal, prb->gradObj, 1)) &&
      !nlpIPALObjectiveOutweighed(ipal, prb, e, nlpVecNormInf(prb->numPrimal, prb->gradObj, 1), 0))
    return prb->fObj < -o->objLimit ? NLP_STATUS_UNBOUNDED : NLP_STATUS_OPTIMAL;
  if (prb->fObj < -o->objLimit && infeas < o->feasTol) return NLP_STATUS_UNBOUNDED;
  if (nlpVecNormInf(prb->numPrimal, prb->iterate, 1) >= ipal->divergeLimit) return NLP_RC_FAILURE;
  const double t = prb->problemClass == 2   ? 10.0 * prb->oldMu
                   : prb->problemClass == 1 ? 10.0 * prb->sigmaactual
                                            : 0.0;
  const NlpIPALOuterError* out = ipal->outererror;
  const double W = nlpVecNormInf(out->windowLength, out->window, 1);
  if (ipal->timerStarted && nlpTimeLimitCheck(&ipal->timer) != 0) return NLP_ERR_TIME_LIMIT;
  if (e->errWindowed <= 0.9 * W + t) return 1;
  if (ipal->outerIter >= ipal->maxOuterIter) return NLP_ERR_ITER_LIMIT;
  if (ipal->tinyStepCount > ipal->tinyStepMax) return 1;
  (void)ctx;
  return 0;
}

}  // namespace

void nlpIPALSwitchToFilter(NlpIPAL* ipal, NlpIPALProblem* prb) {
  ipal->useFilter = 1;
  ipal->rowShiftOn = 0;
  ipal->condRetryOn = 0;
  ipal->delta_c = 1e-10;
  ipal->shortInnerCount = 0;
  prb->lastMu = -1.0;  // the filter starts empty, phi from the current point
  for (int32_t k = 0; k < prb->numRows; ++k) prb->lambdaEst[k] = prb->iterate[prb->numPrimal + k];
  // The measures the end of this outer iteration takes over are the iterate's.
  nlpIPALMeasures(nullptr, ipal, prb, ipal->innererror, prb->mu, 0);
}

void nlpIPALWindowPush(NlpIPALOuterError* err, double v) {
  const int32_t L = err->windowLength;
  if (L <= 0) return;
  for (int32_t i = 0; i + 1 < L; ++i) err->window[i] = err->window[i + 1];
  err->window[L - 1] = v;
}

int32_t nlpIPALOuterTrialStep(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  const NlpOptions* o = ipal->options;
  const int32_t np = prb->numPrimal, nr = prb->numRows;
  const double* w = prb->iterate;
  const double* d = prb->step;
  double* wt = prb->trialIterate;
  prb->alpha = 1.0;
  // Class 1: the trial is judged, and searched along when rejected, with the penalty the
  // step was computed with.
  if (prb->problemClass == 1) prb->sigmaInner = prb->sigmaNext = prb->sigmaStep;
  double ax = 1.0, az = 1.0;
  if (prb->problemClass == 2) {
    ax = nlpIPALFractionToBoundary(prb, w, d, prb->tau);
    az = nlpIPALDualFractionToBoundary(prb, w + np + nr, d + np + nr, prb->tau);
  }
  if (!ipal->useOuter_Iters) {
    ipal->outerStepAccepted = 0;
    return kOuterNone;
  }
  for (int32_t i = 0; i < np + nr; ++i) wt[i] = w[i] + ax * d[i];
  for (int32_t i = np + nr; i < prb->numAll; ++i) wt[i] = w[i] + az * d[i];
  prb->alpha = std::fmin(ax, az);
  int32_t rc = nlpIPALEvalTrialFunctions(ctx, ipal, prb);
  if (rc == 0) {
    nlpIPALSetPoint(ipal, wt);
    rc = ipal->table.gradientTrial(ctx, ipal, prb);
    if (rc == 0) rc = ipal->table.jacobianTrial(ctx, ipal, prb);
  }
  if (rc == NLP_ERR_STOP) return rc;
  if (rc != 0) {
    ipal->evalError = 1;
    ipal->outerStepAccepted = 0;
    return kOuterNone;
  }
  NlpIPALOuterError* et = ipal->innererror;
  nlpIPALMeasures(ctx, ipal, prb, et, prb->mu, 1);
  const double s = nlpIPALToleranceScale(ipal, prb->problemClass, prb->fObjTrialScaled,
                                         nlpVecNormInf(np, prb->gradObjTrial, 1));
  if (et->errOverall < o->optTol * s && ipal->eval->maxViol < o->feasTol &&
      prb->fObjTrial >= -o->objLimit && !nlpIPALComplementarityMissed(ipal, et) &&
      !nlpIPALDualMissed(ipal, et, nlpVecNormInf(np, prb->gradObjTrial, 1)) &&
      !nlpIPALObjectiveOutweighed(ipal, prb, et, nlpVecNormInf(np, prb->gradObjTrial, 1), 0)) {
    nlpIPALAcceptTrialPoint(ctx, ipal, prb);
    nlpIPALMeasures(ctx, ipal, prb, et, prb->mu, 0);
    nlpIPALUpdateParameters(ctx, ipal, prb);
    nlpIPALTrackBestPoint(ctx, ipal, prb);
    return NLP_STATUS_OPTIMAL;
  }
  const double e = ipal->outererror->errOverall;
  const bool errorGrew = et->errOverall > 100.0 * e && et->errOverall >= 100.0;
  bool reject;
  if (prb->problemClass == 2) {
    const double phiT = prb->fObjTrialScaled - prb->mu * nlpIPALLogBarrier(prb, wt);
    const double phi = prb->fObjScaled - prb->mu * nlpIPALLogBarrier(prb, w);
    reject = !(phiT <= phi + 1.0) || errorGrew;
  } else if (prb->problemClass == 1) {
    // Full Newton steps on the optimality conditions may raise the error for a while, but
    // not beyond the largest of the recent outer errors: a step that does is searched
    // along with the merit function instead (unguarded, the steps wander off on
    // nonconvex problems, and the error can grow without bound).
    const NlpIPALOuterError* out = ipal->outererror;
    const double W = nlpVecNormInf(out->windowLength, out->window, 1);
    reject = errorGrew || !(et->errOverall <= W);
  } else {
    reject = !(prb->fObjTrialScaled <= prb->fObjScaled) || errorGrew;
  }
  if (reject) {
    prb->alpha *= 0.5;
    ipal->outerStepAccepted = 0;
    // Class 1: Newton steps that the error test keeps rejecting are far from their region
    // of convergence; the filter line search takes over before the merit searches on the
    // rows' penalty lead the iterates astray.
    if (prb->problemClass == 1 && ++ipal->rejectedOuterCount >= kRejectedOuterMax)
      nlpIPALSwitchToFilter(ipal, prb);
    return kOuterRejected;
  }
  ipal->rejectedOuterCount = 0;
  ipal->lastStepNorm = prb->alpha * nlpVecNormInf(np, d, 1);
  nlpIPALAcceptTrialPoint(ctx, ipal, prb);
  ipal->outerStepAccepted = 1;
  if (prb->problemClass == 1) {
    const int32_t crc = nlpIPALCorrectMultipliers(ctx, ipal, prb, et);
    if (crc < 0) return crc;
  }
  return 0;
}

int32_t nlpIPALInnerIterations(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  if (ipal->useFilter) return 0;
  bool search = true;
  if (ipal->evalError) {
    ipal->evalError = 0;
    prb->alpha *= 0.5;
    ipal->outerStepAccepted = 0;
    prb->innerIterNumber = ipal->innerIterLast + 1;
  } else if (ipal->outerStepAccepted) {
    nlpIPALTrackBestPoint(ctx, ipal, prb);
    ipal->tinyStepCount = 0;
    prb->innerIterNumber = 1;
    search = false;
  } else {
    prb->innerIterNumber = ipal->innerIterLast + 1;
  }
  for (;;) {
    if (search) {
      int32_t rc;
      bool halved = false;
      switch (ipal->line_search_type) {
        case 2: rc = meritSearch(ctx, ipal, prb); break;
        case 3:
          rc = moreThuente(ctx, ipal, prb);
          // A quasi-Newton direction on a badly scaled objective can overshoot so far that
          // the search's interpolation from the first trial proposes steps below the
          // rounding of x, and the search fails along a descent direction.  The halving
          // search from the full step still finds the decrease there.
          if (rc == kMoreThuenteFailed) {
            prb->alpha = 1.0;
            rc = meritSearch(ctx, ipal, prb);
            halved = true;
          }
          break;
        default: rc = meritSearchClassed(ctx, ipal, prb); break;
      }
      if (rc != 0) return rc;
      if (ipal->line_search_type != 3 || halved) {
        nlpIPALSetPoint(ipal, prb->trialIterate);
        rc = ipal->table.gradientTrial(ctx, ipal, prb);
        if (rc == 0) rc = ipal->table.jacobianTrial(ctx, ipal, prb);
        if (rc != 0) return rc;
      }
      ipal->lastStepNorm = prb->alpha * nlpVecNormInf(prb->numPrimal, prb->step, 1);
      const double fBefore = prb->fObj;
      nlpIPALAcceptTrialPoint(ctx, ipal, prb);
      nlpIPALMeasures(ctx, ipal, prb, ipal->innererror, prb->mu, 0);
      // An inner phase on a problem unbounded below may never end by its own test: the
      // ray test watches every inner step as it watches the outer ones.
      if (prb->isMain) {
        rc = nlpIPALUnboundedRay(ctx, ipal, prb, fBefore);
        if (rc != 0) return rc;
      }
      nlpIPALTrackBestPoint(ctx, ipal, prb);
      if (prb->problemClass == 1) {
        rc = innerMultiplierUpdate(ctx, ipal, prb);
        if (rc != 0) return rc;
        // Merit searches that keep cutting the step back: the rows' penalty has made the
        // merit function too stiff for its searches to get anywhere (a long hanging chain
        // takes steps of 1e-3 for hundreds of iterations).  The solve goes on from this
        // point with the filter line search, which needs no penalty.
        ipal->shortInnerCount = prb->alpha < 1.0 ? ipal->shortInnerCount + 1 : 0;
        if (ipal->shortInnerCount >= kShortInnerMax) {
          nlpIPALSwitchToFilter(ipal, prb);
          ++prb->innerIterNumber;
          return 0;
        }
      }
      ++prb->innerIterNumber;
    }
    search = true;
    const int32_t c = innerConvergence(ctx, ipal, prb);
    if (c == 1) return 0;
    if (c != 0) return c;
    if (prb->problemClass == 1) prb->sigmaInner = prb->sigmaNext;
    ++ipal->outerIter;
    ipal->iterTracked = 0;
    int32_t rc = ipal->table.hessian(ctx, ipal, prb);
    if (rc == 0) rc = nlpIPALComputeStep(ctx, ipal, prb);
    if (rc != 0) return rc;
    const int32_t np = prb->numPrimal, nr = prb->numRows;
    const double ax = nlpIPALFractionToBoundary(prb, prb->iterate, prb->step, prb->tau);
    const double az = nlpIPALDualFractionToBoundary(prb, prb->iterate + np + nr,
                                                    prb->step + np + nr, prb->tau);
    prb->alpha = std::fmin(ax, az);
  }
}

void nlpIPALUpdateParameters(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  NlpIPALOuterError* out = ipal->outererror;
  double window[5];
  for (int32_t i = 0; i < 5; ++i) window[i] = out->window[i];
  const int32_t L = out->windowLength;
  const double stationarity = out->infeasStationarity;
  *out = *ipal->innererror;
  for (int32_t i = 0; i < 5; ++i) out->window[i] = window[i];
  out->windowLength = L;
  out->infeasStationarity = stationarity;
  nlpIPALWindowPush(out, out->errWindowed);
  prb->oldMu = prb->mu;
  if (prb->numBounds > 0) nlpIPALUpdateBarrier(ctx, ipal, prb);
  if (prb->problemClass == 1) nlpIPALUpdateMultipliers(ctx, ipal, prb);
}
