// nlpIPMPeriodic.cpp - the periodic phases of the interior-point solver.
//
// The reduced-parameter step (nlpIPMPeriodicStep) tries to finish the run from
// the current point: muE and muI are divided by 1e5, the slacks and
// multipliers are derived again for them, and up to five merit steps are
// taken along the preconditioned gradient -P g (P the preconditioner of the
// last direction, over a fresh factorization with the shift 1e-4).  When the
// point then meets both tolerances the run ends converged (10); otherwise the
// parameters, the shift and the slacks are put back and the loop continues.
// Every way out that does not end the solve restores the parameters.
//
// The primal-dual filter phase (nlpIPMPeriodicCheck) leaves the merit for up
// to 20 iterations: Newton steps on the perturbed optimality conditions
// F = [g - J cMult - xMult; y - z; b(x) - s; s.*z - muI] (the residual vector
// in gradWork, laid out as a primal-dual vector), a backtracking search judged
// by a filter of (objective, violation) pairs together with the sum S of the
// four residual 2-norms, and muI driven by the mean complementarity s'z / nS.
// Between evaluations the slacks and bound multipliers are pulled back to
// smoothed positive parts of b(x) and y.
#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlp_blas.h"
#include "ipm/NlpIPMSolver.h"
#include "ipm/nlpIPMKKT.h"
#include "ipm/nlpIPMResiduals.h"
#include "linalg/nlpVec.h"
#include "solve/NlpEval.h"
#include "solve/NlpProjected.h"

namespace {

double dot(int32_t n, const double* a, const double* b) {
  double s = 0.0;
  for (int32_t k = 0; k < n; ++k) s += a[k] * b[k];
  return s;
}

// The parameters the step reduces, as they were at entry.
struct Saved {
  double lambda, muE, muI;
};

void restore(NlpIPMSolver* sv, const Saved& at) {
  sv->subspace.lambda = at.lambda;
  sv->setup->muE = at.muE;
  sv->setup->muI = at.muI;
}

// Failure exit of the step line search: the saved iterate evaluated again.
int32_t failureExit(NlpContext* ctx, NlpIPMSolver* sv, bool halveRadius) {
  for (int32_t j = 0; j < sv->N; ++j) sv->iterBlock[j] = sv->saved[j];
  const int32_t rc = nlpIPMEvaluatePoint(ctx, sv);
  if (sv->setup->eval->status == -2) return 20;
  if (rc != 0) return rc;  // an evaluation code, or 20 (beyond 1e40, DBL_MAX merit)
  if (sv->merit < DBL_MAX) nlpIPMUpdateResiduals(ctx, sv);
  if (halveRadius) sv->subspace.radius /= 2.0;
  return 200;
}

// Functions and Jacobian at the point's x: 0, 20 (not interior, constraint
// values beyond 1e40) or the evaluation's code.
int32_t evaluateInterior(NlpContext* ctx, NlpIPMSolver* sv, double* block) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  NlpIPMIterate pt;
  nlpIPMIterateLayout(su->projected, &pt, block, 1);
  if (!nlpIPMIterateIsInterior(su->projected, &pt)) return 20;
  int32_t rc = nlpEvalFunctions(ctx, pt.x, ev);
  if (rc != 0) return rc;
  if (nlpVecNormInf(ev->m, ev->cScaled, 1) > 1e40) return 20;
  return nlpEvalJacobian(ctx, pt.x, ev);
}

// The smoothed positive parts: s := max(1e-10, (h + sqrt(h^2 + 1e-20))/2)
// with h = b(x) = s + rB (rB the y part of the residual vector), and the same
// for z from y.
void smoothSlacks(NlpIPMSolver* sv, double* block) {
  NlpIPMSetup* su = sv->setup;
  NlpIPMIterate pt;
  nlpIPMIterateLayout(su->projected, &pt, block, 1);
  const double* rB = sv->gradWork + su->projected->n + 2 * su->nS;
  for (int32_t i = 0; i < su->nS; ++i) {
    const double h = pt.s[i] + rB[i];
    pt.s[i] = std::fmax(1e-10, (h + std::sqrt(h * h + 1e-20)) / 2.0);
    const double y = pt.y[i];
    pt.z[i] = std::fmax(1e-10, (y + std::sqrt(y * y + 1e-20)) / 2.0);
  }
}

// The sum S of the four residual norms.
double residualSum(const NlpIPMSolver* sv) {
  return sv->dualResNorm + sv->multResNorm + sv->primalResNorm + sv->complResNorm;
}

// Residuals, smoothing, residuals three times over: S of the smoothed point.
double recentringCycle(NlpContext* ctx, NlpIPMSolver* sv, double* block) {
  nlpIPMPrimalDualResiduals(ctx, sv, block);
  for (int32_t k = 0; k < 3; ++k) {
    smoothSlacks(sv, block);
    nlpIPMPrimalDualResiduals(ctx, sv, block);
  }
  return residualSum(sv);
}

// Filter verdict of the pair (f, h): 1 improves a pair (which it replaces),
// 0 within 0.1 of a pair in f + h, -1 worse than every pair; the last pair
// that sets the verdict decides.
int32_t filterTest(NlpIPMSolver* sv, double f, double h) {
  int32_t a = -1;
  for (auto& pair : sv->filter) {
    const double F = pair[0], H = pair[1];
    if ((f < F && h <= std::fmax(H, 1e-6)) || (f <= F && h < H) || std::fmax(h, 1e-6) < 0.9 * H) {
      pair[0] = f;
      pair[1] = h;
      a = 1;
    } else if (f + h - F - H < 0.1) {
      a = 0;
    }
  }
  return a;
}

}  // namespace

int32_t nlpIPMPrimalDualResiduals(NlpContext* ctx, NlpIPMSolver* sv, double* block) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  NlpIPMMeasures* ms = su->measures;
  const NlpProjected* p = su->projected;
  const int32_t n = p->n, nS = su->nS;
  NlpIPMIterate pt;
  nlpIPMIterateLayout(p, &pt, block, 1);
  double* r = sv->gradWork;
  nlpIPMScatterBoundTerms(p, pt.y, pt.xMult, p->m > 0 ? pt.cMult : nullptr);
  nlpEvalJacobianProduct(ctx, ev, pt.xMult, pt.cMult, r);
  ms->xViol = ev->boundViol;
  ms->cViol = ev->conViol;
  ms->infeas = nlpIPMMeasuredViolation(su);
  ms->multNorm = ev->lagNorm;
  ms->gNorm = ev->gNorm;
  sv->maxViol = ms->infeas;
  double* rs = r + n;
  double* ry = r + n + nS;
  double* rz = r + n + 2 * nS;
  if (nS > 0) nlpIPMBoundExpressions(p, pt.x, ev->cScaled, ry);
  for (int32_t i = 0; i < nS; ++i) {
    ry[i] -= pt.s[i];
    rs[i] = pt.y[i] - pt.z[i];
    rz[i] = pt.s[i] * pt.z[i] - su->muI;
  }
  sv->dualResNorm = nlpBlasNrm2(n, r, 1);
  sv->multResNorm = nlpBlasNrm2(nS, rs, 1);
  sv->primalResNorm = nlpBlasNrm2(nS, ry, 1);
  sv->complResNorm = nlpBlasNrm2(nS, rz, 1);
  return 0;
}

int32_t nlpIPMPrimalDualDirection(NlpContext* ctx, NlpIPMSolver* sv, double* dir) {
  NlpIPMSetup* su = sv->setup;
  const NlpProjected* p = su->projected;
  const int32_t n = p->n, nS = su->nS;
  const double lam0 = sv->subspace.lambda, sh0 = sv->subspace.shift;
  nlpIPMCombineGradientTerms(ctx, su, sv->iterate, 0);
  int32_t rc = nlpIPMUpdateHessian(ctx, su);
  if (rc != 0) return rc;
  nlpIPMRecenterInner(ctx, sv);
  auto back = [&] {
    sv->subspace.lambda = lam0;
    sv->subspace.shift = sh0;
  };
  int32_t good = 0;
  // a: the full Hessian without shift; b: with the last shift.
  sv->subspace.lambda = sv->subspace.shift = 0.0;
  rc = nlpIPMFactorFull(ctx, sv, 0.0, &good);
  if (rc == 0 && !good && sh0 > 0.0) {
    back();
    rc = nlpIPMFactorFull(ctx, sv, lam0 < 1e-10 ? 0.0 : lam0, &good);
  }
  // c: the clipped Hessian diagonal without shift; d: with the last shift
  // (and ten times it), kept whatever its inertia.
  if (rc == 0 && !good && nS > 0) {
    sv->subspace.lambda = sv->subspace.shift = 0.0;
    rc = nlpIPMSolveWithRetry(ctx, sv, &good);
    if (rc == 0 && !good) {
      back();
      rc = nlpIPMSolveWithRetry(ctx, sv, &good);
    }
  }
  back();
  if (rc != 0) return rc;
  // Solve with the right-hand side [gL; y - z; b(x) - s; s - muI/z].
  NlpIPMIterate d;
  nlpIPMIterateLayout(p, &d, dir, 0);
  NlpIPMMeasures rhs;
  nlpIPMKKTVectorLayout(p, &rhs, sv->gradWork);
  double* rz = sv->gradWork + n + 2 * nS;
  for (int32_t i = 0; i < nS; ++i) {
    const double z = sv->iterate->z[i];
    rz[i] = z != 0.0 ? rz[i] / z : 0.0;
  }
  return nlpIPMSolveKKT(ctx, su, su->kkt, &rhs, &d);
}

int32_t nlpIPMPeriodicCheck(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  const NlpOptions* o = su->options;
  const NlpIPMMeasures* ms = su->measures;
  const int32_t nS = su->nS, N = sv->N;
  NlpIPMIterate* it = sv->iterate;
  if (nS == 0) return 0;
  if (ev->status == -2) return 20;
  nlpIPMUpdateResiduals(ctx, sv);
  nlpIPMRecenter(ctx, sv);
  auto meanCompl = [&] { return nlpBlasDot(nS, it->s, 1, it->z, 1) / std::fmax(1.0, (double)nS); };
  su->muI = std::fmax(0.1 * su->muI, 0.9 * meanCompl());
  nlpIPMUpdateResiduals(ctx, sv);
  int32_t rc = evaluateInterior(ctx, sv, sv->iterBlock);
  if (rc != 0) return rc;
  double S0 = recentringCycle(ctx, sv, sv->iterBlock);
  for (auto& pair : sv->filter) {
    pair[0] = ev->fRaw;
    pair[1] = sv->maxViol;
  }
  const int32_t k0 = su->iter;
  while (su->iter < k0 + 20) {
    nlpIPMUpdateResiduals(ctx, sv);
    if (sv->optMeasure < o->optTol && ms->infeas < o->feasTol)
      return ev->fRaw < -o->objLimit ? 15 : 10;
    if (ev->fRaw < -o->objLimit && ms->infeas < o->feasTol) return 15;
    if (su->iter >= o->maxIter) return -600;
    rc = nlpTimeLimitCheck(&sv->timer);
    if (rc == 16) {
      ++su->iter;
      nlpIPMRecordIteration(ctx, sv, 1);
      return -700;
    }
    if (rc != 0) return rc;
    rc = nlpIPMPrimalDualDirection(ctx, sv, sv->dirWork);
    if (rc != 0) return rc;
    bool accepted = false;
    double t = 1.0;
    for (int32_t k = 0; k < 20 && !accepted; ++k, t *= 0.5) {
      double* trial = sv->trialAlt;
      for (int32_t j = 0; j < N; ++j) trial[j] = sv->iterBlock[j] + t * sv->dirWork[j];
      NlpIPMIterate tp;
      nlpIPMIterateLayout(su->projected, &tp, trial, 1);
      for (int32_t i = 0; i < nS; ++i) {
        tp.s[i] = std::fmax(tp.s[i], 1e-10);
        tp.z[i] = std::fmax(tp.z[i], 1e-10);
      }
      if (evaluateInterior(ctx, sv, trial) != 0) {
        if (ev->status == -2) return 20;
        continue;  // an error at a trial point only rejects it
      }
      nlpIPMPrimalDualResiduals(ctx, sv, trial);
      smoothSlacks(sv, trial);
      nlpIPMPrimalDualResiduals(ctx, sv, trial);
      const int32_t a = filterTest(sv, ev->fRaw, sv->maxViol);
      const double S = residualSum(sv);
      if ((S < S0 && a != -1) || (S >= S0 && a == 1)) {
        for (int32_t j = 0; j < N; ++j) sv->iterBlock[j] = trial[j];
        accepted = true;
      }
    }
    rc = evaluateInterior(ctx, sv, sv->iterBlock);
    if (rc != 0) return rc;
    const double S7 = recentringCycle(ctx, sv, sv->iterBlock);
    if (!accepted) break;
    const double w = nlpBlasDot(nS, it->s, 1, it->z, 1);
    if (o->optTol > sv->maxViol + sv->dualResNorm) {
      if (o->optTol > sv->complResNorm + su->muI) break;
      su->muI = std::fmax(0.1 * su->muI, 0.1 * w / std::fmax(1.0, (double)nS));
      S0 = recentringCycle(ctx, sv, sv->iterBlock);
    } else if (su->muI > w / std::fmax(1.0, (double)nS)) {
      su->muI = w / std::fmax(1.0, (double)nS);
      S0 = recentringCycle(ctx, sv, sv->iterBlock);
    } else {
      S0 = S7;
    }
    if (su->iter < o->maxIter || su->iter < k0 + 19) nlpIPMRecordIteration(ctx, sv, 1);
    ++su->iter;
  }
  for (int32_t i = 0; i < nS; ++i) su->ye[i] = it->y[i];
  nlpIPMUpdateResiduals(ctx, sv);
  nlpIPMRecenter(ctx, sv);
  nlpIPMRecordIteration(ctx, sv, 1);
  return 0;
}

int32_t nlpIPMStepLineSearch(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  const NlpOptions* o = su->options;
  const NlpIPMMeasures* ms = su->measures;
  const int32_t n = su->projected->n, nS = su->nS, N = sv->N;
  if (ev->status == -2) return 20;
  for (int32_t j = 0; j < N; ++j) sv->saved[j] = sv->iterBlock[j];
  double* d = sv->subspace.step;
  const double s0 = dot(N, sv->meritGrad, d);
  if (s0 >= 0.0) {
    nlpVecNegate(N, d, 1);
    sv->slope = -s0;
  }
  const NlpIPMIterate* it = sv->iterate;
  const double a1 = nlpIPMFractionToBoundary(nS, 0.95, su->muI, it->s, d + n);
  const double a2 = nlpIPMFractionToBoundary(nS, 0.95, su->muI, it->z, d + n + 2 * nS);
  sv->stepBound = std::fmin(1.0, nlpIPMFractionToBoundaryPair(nS, 0.95, std::fmin(a1, a2), it->s,
                                                              it->z, d + n, d + n + 2 * nS, 0.001));
  if (sv->stepBound == 1.0) nlpIPMModelValues(ctx, sv);  // the bound never shortens the step
  sv->stepLength = 1.0;
  const double M0 = sv->merit;
  const double g0 = std::fmax(ms->gLNorm, ms->infeas), v0 = ms->infeas;
  sv->lsFailures = 0;
  sv->prevMerit = sv->merit;
  int32_t mode = 1;
  // As in the line search: the x step after a full step of the same length that
  // left the interior is the trial in place (counted, not evaluated again).
  bool inPlace = false;
  double M = DBL_MAX;
  int32_t evalCode = 0;  // the code of the last failed trial evaluation
  // A trial whose merit rises by more than 1 is rejected on its values: its
  // derivatives are evaluated only when the test below reads them.
  bool pending = false;
  for (int32_t i = 0; i < 80; ++i) {
    int32_t rc = inPlace ? 0
                         : nlpIPMTrialValues(ctx, sv, mode, sv->iterBlock, d, sv->trialAlt, &M,
                                             sv->trialGrad, &pending);
    inPlace = false;
    if (rc == 0 && pending && M <= M0 + 1.0)
      rc = nlpIPMTrialComplete(ctx, sv, mode, sv->iterBlock, d, sv->trialAlt, &M, sv->trialGrad,
                               &pending);
    if (ev->status == -2) return 20;
    if (rc != 0 && rc != 20) evalCode = rc;
    if (evalCode != 0 && nlpIPMTrialUnmoved(sv, sv->iterBlock, sv->trialAlt)) {
      const int32_t back = failureExit(ctx, sv, false);
      return back == 200 ? evalCode : back;
    }
    if (rc != 0) {
      ++sv->lsFailures;
      if (i >= 78) return failureExit(ctx, sv, false);
      sv->stepLength *= 0.5;
      continue;
    }
    bool accept = false;
    if (M <= M0 + 1.0) {
      const double infT = ms->infeas;
      accept = (std::fmax(ms->gLNorm, infT) <= g0 && infT <= std::fmax(v0, o->optTol)) ||
               (ms->gNorm == 0.0 && std::fmax(infT, o->optTol) < v0) ||
               std::fmax(infT, o->optTol) < v0 - 1e-10;
      if (!accept) {
        if (mode == 0 && nS > 0) {
          mode = 1;  // the same length as an x step
          inPlace = sv->trialRepeats == 1;
        } else {
          mode = 1;
          sv->stepLength *= 0.5;
        }
      }
    } else if (mode == 1 || nS == 0) {
      mode = 0;
      sv->stepLength *= 0.5;
    } else {
      mode = 1;
      inPlace = sv->trialRepeats == 1;
    }
    if (accept) {
      sv->lsTrials = i;
      for (int32_t j = 0; j < N; ++j) {
        sv->iterBlock[j] = sv->trialAlt[j];
        sv->meritGrad[j] = sv->trialGrad[j];
      }
      sv->merit = M;
      nlpIPMUpdateResiduals(ctx, sv);
      return 0;
    }
  }
  sv->lsTrials = 80;
  return failureExit(ctx, sv, true);
}

int32_t nlpIPMPeriodicStep(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  const NlpOptions* o = su->options;
  const NlpIPMMeasures* ms = su->measures;
  const NlpSpMat* mask = sv->activeMask;
  const int32_t nS = su->nS, N = sv->N;
  if (ev->status == -2) return 20;
  const Saved at = {sv->subspace.lambda, su->muE, su->muI};
  sv->subspace.lambda = 1e-4;
  su->muE *= 1e-5;
  su->muI *= 1e-5;
  nlpIPMUpdateResiduals(ctx, sv);
  if (nS > 0) nlpIPMResetSlacks(ctx, sv);
  for (int32_t pass = 0; pass < 5; ++pass) {
    nlpIPMUpdateResiduals(ctx, sv);
    if (sv->optMeasure < o->optTol && ms->infeas < o->feasTol) break;
    if (nlpTimeLimitCheck(&sv->timer) == 16) {
      ++su->iter;
      nlpIPMRecordIteration(ctx, sv, 1);
      return -700;  // the solve ends: the parameters may stay reduced
    }
    nlpIPMCombineGradientTerms(ctx, su, sv->iterate, 0);
    int32_t rc = nlpIPMUpdateHessian(ctx, su);
    if (rc == 0) {
      nlpIPMRecenterInner(ctx, sv);
      int32_t good = 0;  // the factor serves whatever its inertia
      rc = nlpIPMFactorFull(ctx, sv, sv->subspace.lambda < 1e-10 ? 0.0 : sv->subspace.lambda, &good);
    }
    if (rc != 0) {
      restore(sv, at);
      return rc;  // ends the solve
    }
    // Step: -D P D g (the sign is fixed by the line search).
    double* g = sv->meritGrad;
    double* d = sv->subspace.step;
    for (int32_t k = 0; k < N; ++k) g[k] *= mask->values[k];
    rc = sv->precondFn(ctx, sv->precondData, g, d);
    for (int32_t k = 0; k < N; ++k) d[k] *= mask->values[k];
    if (rc == 0)
      for (int32_t k = 0; k < N && rc == 0; ++k)
        if (!std::isfinite(d[k])) rc = 20;
    if (rc == 0) {
      for (int32_t j = 0; j < N; ++j) sv->saved[j] = sv->iterBlock[j];
      rc = nlpIPMStepLineSearch(ctx, sv);
    }
    if (rc != 0) {
      restore(sv, at);
      if (nS > 0 && ev->status == 0) nlpIPMResetSlacks(ctx, sv);
      nlpIPMUpdateResiduals(ctx, sv);
      return rc;
    }
  }
  nlpIPMUpdateResiduals(ctx, sv);
  if (sv->optMeasure < o->optTol) {
    bool still = true;
    if (nS > 0) {
      nlpIPMUpdateResiduals(ctx, sv);
      if (ms->gNorm < 0.001 && std::fmax(ms->infeas, ms->multNorm) < 0.001 && ev->objScale < 1.0) {
        ev->objScale *= 10.0;
        nlpEvalApplyScaling(ctx, ev, nullptr, nullptr);
        ++sv->scaleChanges;
        nlpIPMUpdateResiduals(ctx, sv);
        still = sv->optMeasure < o->optTol;
      }
    }
    if (still && ms->infeas < o->feasTol) {
      ++su->iter;
      nlpIPMRecordIteration(ctx, sv, 1);
      return 10;
    }
  }
  restore(sv, at);
  if (nS > 0) nlpIPMResetSlacks(ctx, sv);
  nlpIPMUpdateResiduals(ctx, sv);
  return 0;
}
