// nlpIPMLineSearch.cpp - the merit line search of the interior-point solver,
// its trial points (mode 0 the full primal-dual step, mode 1 the x step with
// slacks and bound multipliers derived again) and the point evaluation.
//
// Problems of constraint class 1 with a quasi-Newton Hessian take the same
// merit search: the cubic More-Thuente search works on the objective of an
// n-vector and is not used on the N-vector merit.
#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "ipm/NlpIPMSolver.h"
#include "ipm/nlpIPMResiduals.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpVec.h"
#include "quasinewton/nlpLSMoreThuente.h"
#include "solve/NlpEval.h"
#include "solve/NlpProjected.h"

namespace {

double dot(int32_t n, const double* a, const double* b) {
  double s = 0.0;
  for (int32_t k = 0; k < n; ++k) s += a[k] * b[k];
  return s;
}

// Evaluates functions and Jacobian at x: 0, an evaluation code, or 20 when
// the constraint values exceed 1e40 (*Mt := DBL_MAX).
int32_t evaluateAt(NlpContext* ctx, NlpEval* ev, const double* x, double* Mt,
                   bool valuesOnly = false) {
  int32_t rc = nlpEvalFunctions(ctx, x, ev);
  if (rc != 0) return rc;
  if (nlpVecNormInf(ev->m, ev->cScaled, 1) > 1e40) {
    *Mt = DBL_MAX;
    return 20;
  }
  return valuesOnly ? 0 : nlpEvalJacobian(ctx, x, ev);
}

// Evaluates a trial x.  The method lets x leave its bounds (the bound terms'
// slacks stay positive), but a user's functions are often defined on the box
// only: a trial that cannot be evaluated outside the bounds has its escaped
// entries put back on the bounds they crossed and is evaluated once more.
int32_t evaluateTrialAt(NlpContext* ctx, NlpEval* ev, const NlpProjected* p, double* x,
                        double* Mt, bool valuesOnly) {
  const int32_t rc = evaluateAt(ctx, ev, x, Mt, valuesOnly);
  if (rc != NLP_ERR_CALLBACK || ev->status == NLP_ERR_STOP) return rc;
  bool moved = false;
  for (int32_t j = 0; j < p->n; ++j) {
    const int32_t code = p->varCode[j];
    if ((code == NLP_BOUND_LOWER || code == NLP_BOUND_BOTH) && x[j] < p->xl[j]) {
      x[j] = p->xl[j];
      moved = true;
    } else if ((code == NLP_BOUND_UPPER || code == NLP_BOUND_BOTH) && x[j] > p->xu[j]) {
      x[j] = p->xu[j];
      moved = true;
    }
  }
  return moved ? evaluateAt(ctx, ev, x, Mt, valuesOnly) : rc;
}

// The trial's measures with the trial laid out as the setup's iterate.
struct IterateSwap {
  NlpIPMSolver* sv;
  NlpIPMIterate* old;
  NlpIPMIterate view;
  IterateSwap(NlpIPMSolver* s, double* block) : sv(s), old(s->iterate) {
    nlpIPMIterateLayout(s->setup->projected, &view, block, 1);
    s->iterate = &view;
  }
  ~IterateSwap() { sv->iterate = old; }
};

// The slacks and bound multipliers of an x step, from the complementarity
// quadratic with the current parameters.
void deriveSlacks(NlpIPMSetup* su, NlpIPMIterate* t) {
  const NlpIPMMeasures* ms = su->measures;
  const double muE = su->muE, muI = su->muI;
  for (int32_t i = 0; i < su->nS; ++i) {
    if (std::fabs(ms->rB[i]) > 1e40) break;
    const double b = ms->rB[i] + t->s[i];
    const double tt = muE * (su->ye[i] - t->y[i] / 2.0) - b;
    const double d = tt * tt + 2.0 * muE * muI;
    const double sNew = d > 0.0 ? (std::sqrt(d) - tt) / 2.0 : 0.0;
    t->s[i] = std::fmax(std::fmax(1e-10, 1e-6 * std::fmax(muE, muI)), sNew);
    t->z[i] = muI / t->s[i];
  }
}

// Activity rule of the refresh, applied to a trial point.  Returns true when
// it changed the mask, a term scale or an estimate ye (state that outlives the
// trial).
bool activityRule(NlpIPMSetup* su, NlpIPMIterate* t) {
  NlpIPMJacScale* js = su->jac;
  const NlpIPMMeasures* ms = su->measures;
  bool changed = false;
  for (int32_t i = 0; i < su->nS; ++i) {
    const double h = ms->rB[i] + t->s[i];
    double& w = nlpIPMTermScale(su->projected, i);
    if (w < 1e-12 && h > 1000.0 * w) {
      js->Ds[i] = js->Dy[i] = js->Dz[i] = 0.0;
      w = 1e-12;
      changed = true;
    } else if (h < 0.0 && js->Ds[i] == 0.0) {
      js->Ds[i] = js->Dy[i] = js->Dz[i] = 1.0;
      changed = true;
    }
    if (js->Dy[i] == 0.0) {
      if (su->ye[i] != 0.0) changed = true;
      t->y[i] = su->ye[i] = 0.0;
    }
  }
  return changed;
}

}  // namespace

bool nlpIPMTrialUnmoved(const NlpIPMSolver* sv, const double* base, const double* trial) {
  const int32_t n = sv->setup->projected->n;
  for (int32_t j = 0; j < n; ++j)
    if (trial[j] != base[j]) return false;
  return true;
}

int32_t nlpIPMEvaluatePoint(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  if (ev->status == -2) return 20;
  const int32_t N = sv->N;
  NlpIPMIterate* it = sv->iterate;
  if (!nlpIPMIterateIsInterior(su->projected, it)) {
    sv->merit = DBL_MAX;
    nlpVecFill(N, 1e20, sv->meritGrad, 1);
    return 0;
  }
  int32_t rc = evaluateAt(ctx, ev, it->x, &sv->merit);
  if (rc != 0) return rc;
  nlpIPMResidualsAndMeasures(ctx, su, it);
  nlpIPMMeritResidual(ctx, sv, su, it, &sv->merit);
  if (sv->merit >= DBL_MAX) return 20;
  for (int32_t k = 0; k < N; ++k) sv->meritGrad[k] = su->measures->gradM[k];
  return 0;
}

namespace {

// The values the search reads of a trial that has no derivatives yet: the
// bound residuals and rP as the measures form them, and the measured
// violation (the rows' rounding is taken from the Jacobian at hand).
void trialValueMeasures(NlpContext* ctx, NlpIPMSetup* su, NlpIPMIterate* t) {
  NlpIPMMeasures* ms = su->measures;
  nlpIPMBoundResiduals(ctx, su, t);
  const double muE = su->muE;
  for (int32_t i = 0; i < su->nS; ++i) ms->rP[i] = ms->rB[i] + muE * t->y[i] - muE * su->ye[i];
  ms->infeas = nlpIPMMeasuredViolation(su);
}

// The trial's derivatives once its values are known: gradient and Jacobian,
// the dual residual's size test, the full measures, the merit and its
// gradient.  0, 20, or an evaluation code.
int32_t trialDerivatives(NlpContext* ctx, NlpIPMSolver* sv, double* trial, double* Mt,
                         double* trialGrad) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  if (ev->status == -2) return 20;
  const int32_t n = su->projected->n;
  IterateSwap swap(sv, trial);
  NlpIPMIterate* t = &swap.view;
  const int32_t rc = nlpEvalJacobian(ctx, t->x, ev);
  if (rc != 0) return rc;
  nlpIPMDualResidualX(ctx, su, t);
  if (nlpVecNormInf(n, su->measures->rDx, 1) > 1e40 / std::fmax(1.0, (double)n)) {
    *Mt = DBL_MAX;
    return 20;
  }
  nlpIPMResidualsAndMeasures(ctx, su, t);
  nlpIPMMeritResidual(ctx, sv, su, t, Mt);
  if (*Mt >= DBL_MAX) return 20;
  for (int32_t k = 0; k < sv->N; ++k) trialGrad[k] = su->measures->gradM[k];
  return 0;
}

// Forms and evaluates one trial point.  With valuesOnly, a trial whose
// multipliers do not need the trial's Jacobian (the full step, and the x step
// of a length of at least 0.1) is evaluated without derivatives: its merit,
// objective and violation are set, and *pending tells the caller to ask for
// trialDerivatives before it reads the gradient or accepts the point.
int32_t formTrial(NlpContext* ctx, NlpIPMSolver* sv, int32_t mode, const double* base,
                  const double* step, double* trial, double* Mt, double* trialGrad,
                  bool valuesOnly, bool* pending) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  const NlpProjected* p = su->projected;
  const int32_t n = p->n, nS = su->nS, N = sv->N;
  const double alpha = sv->stepLength;
  sv->trialRepeats = 0;
  *pending = false;
  if (ev->status == -2) return 20;
  const double limit = 1e40 / std::fmax(1.0, (double)n);
  IterateSwap swap(sv, trial);
  NlpIPMIterate* t = &swap.view;
  NlpIPMMeasures* ms = su->measures;
  bool xStep = mode == 1 && nS > 0;
  bool leftInterior = false;  // a full step taken as the x step
  bool lazy = false;          // evaluated without derivatives
  if (!xStep) {
    for (int32_t k = 0; k < N; ++k) trial[k] = base[k] + alpha * step[k];
    if (nlpIPMIterateIsInterior(p, t)) {
      for (int32_t i = 0; i < nS; ++i) {
        t->s[i] = std::fmax(t->s[i], 1e-14);
        t->z[i] = std::fmax(t->z[i], 1e-14);
      }
      lazy = valuesOnly;
      int32_t rc = evaluateTrialAt(ctx, ev, p, t->x, Mt, lazy);
      if (rc != 0) return rc;
      if (!lazy) {
        nlpIPMDualResidualX(ctx, su, t);
        if (nlpVecNormInf(n, ms->rDx, 1) > limit) {
          *Mt = DBL_MAX;
          return 20;
        }
      }
    } else {
      xStep = nS > 0;
      leftInterior = xStep;
      if (!xStep) {
        *Mt = DBL_MAX;
        nlpVecFill(N, 1e20, trialGrad, 1);
        return 0;
      }
    }
  }
  if (xStep) {
    for (int32_t k = 0; k < N; ++k) trial[k] = base[k];
    for (int32_t j = 0; j < n; ++j) trial[j] += alpha * step[j];
    lazy = valuesOnly && alpha >= 0.1;
    int32_t rc = evaluateTrialAt(ctx, ev, p, t->x, Mt, lazy);
    if (rc != 0) return rc;
    const double* sy = step + n + nS;
    const double* sz = step + n + 2 * nS;
    if (alpha >= 0.1) {
      for (int32_t i = 0; i < nS; ++i) t->y[i] += alpha * sy[i];
      if (lazy) {
        nlpIPMBoundResiduals(ctx, su, t);
      } else {
        nlpIPMDualResidualX(ctx, su, t);
        if (nlpVecNormInf(n, ms->rDx, 1) > limit) {
          *Mt = DBL_MAX;
          return 20;
        }
      }
    } else {
      nlpIPMDualResidualX(ctx, su, t);
      const double yy = dot(nS, sy, sy);
      if (nlpVecNormInf(n, ms->rDx, 1) <= limit && yy >= 8.636168555094445e-78) {
        // v := -(J_b' step_y); beta minimises |rD_x + beta v| over [0, 1].
        double* v = sv->gradWork;
        double* vc = sv->gradWork + n;
        nlpIPMScatterBoundTerms(p, sy, v, p->m > 0 ? vc : nullptr);
        if (p->m > 0) {
          double* jv = sv->dirWork;
          nlpSpMatMultiply(ctx, &ev->jac, vc, jv);
          for (int32_t j = 0; j < n; ++j) v[j] += jv[j];
        }
        nlpVecNegate(n, v, 1);
        if (nlpVecNormInf(n, v, 1) <= limit) {
          const double a = -dot(n, ms->rDx, v), b = dot(n, v, v);
          double beta = a <= 0.0 ? 0.0 : (b <= a ? 1.0 : a / b);
          beta = std::fmin(1.0, std::fmax(0.0, beta));
          for (int32_t i = 0; i < nS; ++i) t->y[i] += beta * sy[i];
        }
        bool skip = false;
        double a2 = 0.0;
        for (int32_t i = 0; i < nS && !skip; ++i) {
          if (std::fabs(ms->rB[i]) > 1e40) {
            skip = true;
            break;
          }
          a2 -= ((t->y[i] - t->z[i]) - alpha * sz[i]) * sy[i];
        }
        if (!skip) {
          double gamma = a2 <= 0.0 ? 0.0 : (yy <= a2 ? 1.0 : a2 / yy);
          gamma = std::fmin(1.0, std::fmax(0.0, gamma));
          for (int32_t i = 0; i < nS; ++i) t->y[i] += gamma * sy[i];
        }
      }
    }
    deriveSlacks(su, t);
  } else if (lazy) {
    nlpIPMBoundResiduals(ctx, su, t);
  }
  const bool changed = activityRule(su, t);
  if (lazy) {
    trialValueMeasures(ctx, su, t);
  } else {
    nlpIPMResidualsAndMeasures(ctx, su, t);
  }
  nlpIPMMeritResidual(ctx, sv, su, t, Mt);
  if (*Mt >= DBL_MAX) return 20;
  if (lazy) {
    *pending = true;
  } else {
    for (int32_t k = 0; k < N; ++k) trialGrad[k] = ms->gradM[k];
  }
  sv->trialRepeats = leftInterior && !changed ? 1 : 0;
  return 0;
}

}  // namespace

int32_t nlpIPMTrialPoint(NlpContext* ctx, NlpIPMSolver* sv, int32_t mode, const double* base,
                         const double* step, double* trial, double* Mt, double* trialGrad) {
  bool pending = false;
  return formTrial(ctx, sv, mode, base, step, trial, Mt, trialGrad, false, &pending);
}

int32_t nlpIPMTrialValues(NlpContext* ctx, NlpIPMSolver* sv, int32_t mode, const double* base,
                          const double* step, double* trial, double* Mt, double* trialGrad,
                          bool* pending) {
  return formTrial(ctx, sv, mode, base, step, trial, Mt, trialGrad, true, pending);
}

int32_t nlpIPMTrialComplete(NlpContext* ctx, NlpIPMSolver* sv, int32_t mode, const double* base,
                            const double* step, double* trial, double* Mt, double* trialGrad,
                            bool* pending) {
  if (!*pending) return 0;
  *pending = false;
  int32_t rc = trialDerivatives(ctx, sv, trial, Mt, trialGrad);
  if (rc == NLP_ERR_CALLBACK && sv->setup->eval->status != NLP_ERR_STOP) {
    // Derivatives that fail outside the bounds: the trial again as a whole,
    // which puts the escaped entries back on their bounds.
    rc = formTrial(ctx, sv, mode, base, step, trial, Mt, trialGrad, false, pending);
  }
  return rc;
}

namespace {

// The search of an unconstrained problem (class 1) under a quasi-Newton
// Hessian: a strong Wolfe step on the objective, which keeps the pairs of the
// updates positive.  Without bound terms the merit is the scaled objective and
// N = n, so the search's vectors and the callback's gradient have one length;
// it runs nowhere else.  On success the iterate moves to the accepted point and
// is evaluated through the layer (the search leaves the layer's cache stale);
// on failure the iterate stays and its own values come back.  0, 15 (the step
// grew to its limit: unbounded), 21 (no Wolfe step), 20 (stop request or the
// iterate cannot be evaluated again), or an evaluation code.
int32_t moreThuenteStep(NlpContext* ctx, NlpIPMSolver* sv, double dM) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  const int32_t N = sv->N;
  const double* d = sv->subspace.step;
  for (int32_t k = 0; k < N; ++k) {
    sv->trialAlt[k] = sv->iterBlock[k];
    sv->trialGrad[k] = sv->meritGrad[k];
  }
  sv->lsFailures = 0;
  sv->prevMerit = sv->merit;
  sv->stepLength = 1.0;
  double f = sv->merit;
  const int32_t mt = nlpLSMoreThuente(ctx, nullptr, ev, N, sv->trialAlt, ev->objScale, &f,
                                      sv->trialGrad, d, &sv->stepLength, sv->iterBlock);
  if (mt == NLP_MT_STOP) return 20;
  if (mt < 0 && mt != NLP_MT_MAX_STEP) {
    // The iterate stays: its values come back into the layer.
    ev->status = 0;
    const int32_t rc = nlpIPMEvaluatePoint(ctx, sv);
    if (rc != 0) return rc;
    nlpIPMUpdateResiduals(ctx, sv);
    sv->subspace.radius /= 2.0;
    return 21;
  }
  sv->lsTrials = mt > 0 ? mt : sv->lsTrials;
  for (int32_t k = 0; k < N; ++k) sv->iterBlock[k] = sv->trialAlt[k];
  const int32_t rc = nlpIPMEvaluatePoint(ctx, sv);
  if (rc != 0) return rc;
  nlpIPMUpdateResiduals(ctx, sv);
  if (mt == NLP_MT_MAX_STEP) return 15;
  if (sv->stepLength >= 1.0 &&
      0.5 * (0.5 * sv->curvature + sv->slope) > sv->merit - sv->prevMerit &&
      sv->subspace.interior == 0) {
    sv->subspace.radius = std::fmax(2.0 * sv->subspace.radius, 2.0 * dM);
  } else if (sv->stepLength < 1.0) {
    sv->subspace.radius /= 2.0;
  }
  nlpIPMModelValues(ctx, sv);
  return 0;
}

}  // namespace

int32_t nlpIPMLineSearch(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  const NlpOptions* o = su->options;
  NlpIPMMeasures* ms = su->measures;
  const int32_t n = su->projected->n, nS = su->nS, N = sv->N;
  const double infeas0 = std::fmax(ms->infeas, o->feasTol);
  const double fRaw0 = ev->fRaw, fS0 = ev->fScaled;
  const double dM = std::sqrt(std::fmax(0.0, sv->metricNorm2));
  if (ev->status == -2) return 20;
  for (int32_t k = 0; k < N; ++k) sv->saved[k] = sv->iterBlock[k];
  nlpIPMRefreshAndRecenter(ctx, sv);
  double* d = sv->subspace.step;
  sv->slope = dot(N, sv->meritGrad, d);
  const int32_t ht = ev->hessType;
  if (su->problem->conClass == 1 && nS == 0 && N == n &&
      (ht == NLP_HESS_DENSE_QN || ht == NLP_HESS_LIMITED) && sv->slope < 0.0)
    return moreThuenteStep(ctx, sv, dM);
  if (sv->slope >= 0.0) {
    nlpVecNegate(N, d, 1);
    sv->slope = -sv->slope;
  }
  const NlpIPMIterate* it = sv->iterate;
  const double a1 = nlpIPMFractionToBoundary(nS, 0.95, su->muI, it->s, d + n);
  const double a2 = nlpIPMFractionToBoundary(nS, 0.95, su->muI, it->z, d + n + 2 * nS);
  sv->stepBound = std::fmin(
      1.0, nlpIPMFractionToBoundaryPair(nS, 0.95, std::fmin(a1, a2), it->s, it->z, d + n,
                                         d + n + 2 * nS, 0.001));
  if (sv->stepBound == 1.0) nlpIPMModelValues(ctx, sv);
  double alpha = 1.0;
  sv->stepLength = 1.0;
  int32_t mode = 1;
  sv->lsFailures = 0;
  const double M0 = sv->merit;
  sv->prevMerit = M0;
  const double q = 0.5 * std::fmin(0.0, sv->curvature);
  const double gInf = nlpVecNormInf(N, sv->meritGrad, 1);
  const bool flatObjective = ms->gNorm == 0.0;
  // A trial that lowers the objective may raise the merit by at most 100 and
  // by at most the merit's own size (at least 1): a fixed allowance of 100 on
  // a merit of 5 let one step raise it twentyfold and the inner steps bring it
  // down again, a cycle that held `chain` at violations of 1e-4 to 0.1 for
  // dozens of iterations.
  const double riseAllowed = std::fmin(100.0, std::fmax(1.0, std::fabs(M0)));
  bool accepted = false, failedOut = false;
  const double dxNorm = nlpVecNormInf(n, d, 1);
  const double xNorm = std::fmax(1.0, nlpVecNormInf(n, sv->iterate->x, 1));
  int32_t k = 0;
  double Mt = DBL_MAX;
  // The x step that follows a rejected full step of the same length is the
  // trial in place when that full step left the interior: it counts as a
  // trial, with the values already at hand, and is not evaluated again.
  bool inPlace = false;
  // A trial is judged on its values first: its gradient and Jacobian are
  // evaluated only when a rule needs the gradient, or to accept it.  A trial
  // that the values reject never costs derivatives.
  bool pending = false;
  enum Verdict { kReject, kAccept, kNeedGradient };
  for (; k < 80; ++k) {
    sv->stepLength = alpha;
    int32_t rc = 0;
    if (!inPlace)
      rc = nlpIPMTrialValues(ctx, sv, mode, sv->iterBlock, d, sv->trialAlt, &Mt, sv->trialGrad,
                             &pending);
    inPlace = false;
    if (ev->status == -2) return 20;
    // A step that failed evaluations cut below the rounding of x moves
    // nothing: the search has failed (where every other point fails to
    // evaluate, the halving reached such a step after 52 failed trials and
    // took it, iteration after iteration, up to the iteration limit).
    if (rc == 0 && sv->lsFailures > 0 && dxNorm > 0.0 && alpha * dxNorm <= DBL_EPSILON * xNorm) {
      failedOut = true;
      break;
    }
    Verdict verdict = kReject;
    if (rc == 0 && dM != 0.0) {
      const double T = 1e-4 * (alpha * sv->slope + alpha * alpha * q / 2.0);
      const bool firstTrial = k == 0;
      auto judge = [&]() -> Verdict {
        const double dMt = Mt - M0;
        const double infT = ms->infeas, fRawT = ev->fRaw, fST = ev->fScaled;
        if (fRawT < -0.001 * o->objLimit && infT > infeas0) return kReject;
        if (Mt < M0 + riseAllowed && fRawT < fRaw0 + T && infT - infeas0 < 1000.0 * su->muE)
          return kAccept;
        if (Mt > M0 + 1.0) return kReject;
        if (fST <= fS0 + T && infT <= o->feasTol) return kAccept;
        // The rules below that read the trial's gradient ask for it when the
        // rest of their test holds.
        const double gt = pending ? DBL_MAX : nlpVecNormInf(N, sv->trialGrad, 1);
        // A trial that lowers the violation where the objective is flat: an
        // objective gradient of exactly zero at the trial is asked for only
        // where it is zero at the iterate as well.  Elsewhere the trial's
        // gradient is all but never zero, and asking for it cost a gradient at
        // every rejected trial that lowered the violation (a tenth of all
        // objective calls over the test library).
        if (flatObjective && std::fmax(infT, o->feasTol) < infeas0) {
          if (pending) return kNeedGradient;
          if (ms->gNorm == 0.0) return kAccept;
        }
        if (dMt <= T && infT <= std::fmax(std::fmax(su->muI, su->muE), 100.0 * infeas0))
          return kAccept;
        if (firstTrial && std::fabs(dMt) < 1000.0 && fST <= fS0 && infT <= infeas0) {
          if (pending) return kNeedGradient;
          if (gt < 0.1 * gInf) return kAccept;
        }
        if (dMt < 1e-9) {
          if (pending) return kNeedGradient;
          if (gt < 0.1 * gInf) return kAccept;
        }
        if (Mt < DBL_MAX && std::fabs(dMt) <= 1e-12 * std::fmax(std::fabs(Mt), 1.0)) {
          if (pending) return kNeedGradient;
          if (gt < 100.0 && gt < 0.1 * gInf) return kAccept;
        }
        return kReject;
      };
      verdict = judge();
      if (verdict != kReject && pending) {
        // The derivatives complete the trial; its measures (the violation's
        // rounding among them) are then its own, and the rules run again.
        rc = nlpIPMTrialComplete(ctx, sv, mode, sv->iterBlock, d, sv->trialAlt, &Mt,
                                 sv->trialGrad, &pending);
        if (ev->status == -2) return 20;
        verdict = rc == 0 ? judge() : kReject;
      }
    }
    if (rc != 0) {
      ++sv->lsFailures;
      if (k >= 78) {
        failedOut = true;  // lsTrials keeps its value
        break;
      }
      alpha /= 2.0;
      continue;
    }
    if (dM == 0.0) continue;
    if (verdict == kAccept) {
      accepted = true;
      break;
    }
    if (mode == 1) {
      alpha /= 2.0;
      mode = 0;
    } else if (nS > 0) {
      mode = 1;
      inPlace = sv->trialRepeats == 1;
    } else {
      alpha /= 2.0;
    }
  }
  if (!failedOut) sv->lsTrials = accepted ? k + 1 : 80;
  if (accepted) {
    for (int32_t j = 0; j < N; ++j) {
      sv->iterBlock[j] = sv->trialAlt[j];
      sv->meritGrad[j] = sv->trialGrad[j];
    }
    // The evaluation record and the measures hold the accepted trial's values already.
    sv->merit = Mt;
    nlpIPMRefreshAccepted(ctx, sv, Mt);
    if (alpha >= 1.0 && 0.5 * (0.5 * sv->curvature + sv->slope) > sv->merit - sv->prevMerit &&
        sv->subspace.interior == 0) {
      sv->subspace.radius = std::fmax(2.0 * sv->subspace.radius, 2.0 * dM);
    } else if (alpha < 1.0) {
      sv->subspace.radius /= 2.0;
    }
    nlpIPMModelValues(ctx, sv);
    return 0;
  }
  // Restore the saved iterate and evaluate it again.
  for (int32_t j = 0; j < N; ++j) sv->iterBlock[j] = sv->saved[j];
  const int32_t rc = nlpIPMEvaluatePoint(ctx, sv);
  if (rc != 0) return rc;
  if (sv->merit < DBL_MAX) nlpIPMUpdateResiduals(ctx, sv);
  sv->subspace.radius /= 2.0;
  return 200;
}
