// nlpASStep.cpp - one iteration of the active-set solver (contracts in
// nlpASStep.h).
//
// The direction p lives in the iterate's step vector (the subproblem's
// full-space step); v moves along it by a full step or by the projected line
// search, whose trial points go through nlpASEvaluate.
#include "activeset/nlpASStep.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "activeset/NlpASKJt.h"
#include "activeset/NlpASWork.h"
#include "activeset/nlpASMerit.h"
#include "activeset/nlpASSetup.h"
#include "activeset/nlpASStepUpdates.h"
#include "activeset/nlpASTest.h"
#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "linalg/NlpKKTSystem.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpVec.h"
#include "quasinewton/NlpDenseQN.h"
#include "quasinewton/NlpLMQN.h"
#include "solve/NlpEval.h"
#include "solve/NlpProjected.h"
#include "trustregion/NlpLineSearch.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTRLanczosWork.h"
#include "trustregion/NlpTROptions.h"
#include "trustregion/NlpTRSubproblem.h"
#include "trustregion/nlpTRBoundFlags.h"

namespace {

double dot(int32_t n, const double* a, const double* b) {
  double d = 0.0;
  for (int32_t i = 0; i < n; ++i) d += a[i] * b[i];
  return d;
}
double norm2(int32_t n, const double* a) { return std::sqrt(dot(n, a, a)); }

// y := -r / mu (the feasibility phase's multipliers).
void feasMultipliers(NlpASWork* work) {
  const double mu = work->mu > 0.0 ? work->mu : 1.0;
  for (int32_t i = 0; i < work->m; ++i) work->y[i] = -work->resid[i] / mu;
}

// Entry E of the feasibility phase with regularization rho.
void enterFeasibility(NlpASWork* work, double rho) {
  work->feasEntered = 1;
  work->kjtReg = rho;
  work->feasMode = 1;
  work->feasIter = 1;
  work->objScaleBeforeFeas = work->eval->objScale;
  work->muBeforeFeas = work->mu;
  work->trSet->iterate->f = 0.5 * work->rTr;
}

// Exit X of the feasibility phase.
void leaveFeasibility(NlpASWork* work) {
  work->feasMode = 0;
  work->feasIter = 0;
  work->feasEntered = 0;
  work->kjtReg = 1.0;
  work->mu = work->muBeforeFeas > 0.0 ? work->muBeforeFeas : 1.0;
  for (int32_t i = 0; i < work->m; ++i) work->y[i] = work->ye[i];
  ++work->feasExitCount;
}

// The Lanczos record's trust-region multiplier and interior flag of the last solve.
const NlpTRLanczosWork* lanczos(const NlpASWork* work) {
  return static_cast<const NlpTRLanczosWork*>(work->sub->lanczosWork);
}

// Re-evaluates v through the iterate; the code of the evaluation.
int32_t evalV(NlpASWork* work) { return nlpASEvaluateIterate(work); }

// The Hessian or its approximation at the start of a step (step 8).
int32_t updateHessian(NlpContext* ctx, NlpASWork* work, double d1, double d2) {
  NlpEval* ev = work->eval;
  const int32_t n = work->n, m = work->m;
  // The multipliers of the Hessian.
  const bool phase = work->kjtPhase != 0 || work->localPhase != 0;
  const double piNorm = nlpVecNormInf(m, work->pi, 1);
  for (int32_t i = 0; i < m; ++i) {
    double lambda;
    if (d2 >= 0.1 || phase) {
      lambda = work->y[i];
    } else if (d2 >= 5e-5) {
      lambda = piNorm >= 1e8 ? 0.0 : work->pi[i];
    } else {
      lambda = 2.0 * work->pi[i] - work->y[i];
    }
    work->hessMult[i] = -lambda;
  }
  NlpTRIterate* it = work->trSet->iterate;
  if (!(work->hessRefresh == 1 || it->alpha > 1e-9 || d1 > 0.001 || work->muCutMode == 1))
    return 0;
  if (work->hessKind == 0) {
    if (work->muCutMode == 1) {
      work->muBeforeHess = work->mu;
      work->mu = 1e-12;
    }
    if (nlpEvalHessian(ctx, work->x, work->hessMult, ev) != 0) {
      if (ev->status == NLP_ERR_STOP) return NLP_ERR_STOP;
      nlpSpMatSetIdentity(ctx, &ev->hess);
    }
  } else if (work->hessKind == 1) {
    NlpDenseQN* q = work->dqn;
    q->gradScale = nlpVecNormInf(n, work->meritGrad, 1);
    if (lanczos(work)->interior == 0) {
      q->shift = std::min(1e6, lanczos(work)->lambda);
      q->shiftFlag = 1;
    } else {
      q->shift = 0.0;
      q->shiftFlag = 0;
    }
    int32_t kind = 1;
    if (work->qnRestart == 0) {
      // The Lagrangian gradient at the previous point with this point's
      // multipliers (left in Y by the merit gradient) is the pair's base.
      for (int32_t j = 0; j < n; ++j) q->gPrev[j] = q->Y[j];
      q->pairCount = 0;
      q->newest = -1;
      if (nlpDenseQNStorePair(ctx, q, work->x, work->qnWork) != 0) {
        work->qnRestart = 1;
        kind = 1;
      } else if (q->restartCount <= 0) {
        kind = 0;
      } else if (++q->restartCount >= 3) {
        q->restartCount = 0;
        kind = 2;
      } else {
        kind = 0;
      }
    } else {
      q->restartCount = 1;
      kind = 1;
      // The next pair starts here.
      for (int32_t j = 0; j < n; ++j) {
        q->xPrev[j] = work->x[j];
        q->gPrev[j] = work->qnWork[j];
      }
    }
    const int32_t rc = nlpDenseQNUpdateHessian(ctx, kind, q, ev);
    if (rc != 0) return rc;
    work->qnRestart = 0;
  } else {
    NlpLMQN* L = work->lmqn;
    const NlpSpMat* jp = (L->jacPrev && m > 0) ? L->jacPrev : work->jac;
    nlpASLagrangianPair(ctx, n, L->work, L->xPrev, work->x, ev->gRaw, L->gPrev, work->jac, jp,
                        work->hessMult, L->s, L->y, ev->objScale);
    int32_t skipped = 0, second = 0;
    nlpLMQNUpdate(ctx, L, work->x, work->hessMult, ev->gRaw, work->jac, &skipped, &second);
    if (skipped == 0) {
      for (int32_t j = 0; j < n; ++j) ev->hess.values[j] = L->sigma;
      L->lm_skipped_iter = second == 0 ? 0 : L->lm_skipped_iter + 1;
    } else {
      ++L->lm_skipped_iter;
    }
    for (int32_t j = 0; j < n; ++j) {
      ev->hess.colPtr[j] = j;
      ev->hess.rowInd[j] = j;
    }
    ev->hess.colPtr[n] = n;
  }
  return 0;
}

// The subproblem's tolerance as created: it takes no step from a gradient whose norm is
// at most this, and ends its CG iterations at a residual of this size.
constexpr double kSubproblemTol = 1e-7;

// A merit gradient at or below the subproblem's tolerance is not yet optimal when optTol
// is below it (the test asks for a residual below optTol times the optimality scale):
// there the subproblem works to a tenth of optTol, so that the step still moves; a
// zero step would leave the point where the test rejects it, to the iteration limit.
// Larger gradients keep the tolerance as created.
void setSubproblemTolerance(NlpASWork* work) {
  auto* w = static_cast<NlpTRLanczosWork*>(work->sub->lanczosWork);
  if (!w) return;
  const double* g = work->trSet->iterate->g;
  const int32_t* flags = work->sub->flags;
  double ss = 0.0;
  for (int32_t k = 0; k < work->nAll; ++k)
    if (flags[k] == 0) ss += g[k] * g[k];
  w->tol = std::sqrt(ss) > kSubproblemTol
               ? kSubproblemTol
               : std::min(kSubproblemTol, 0.1 * work->options->optTol);
}

// One trust-region solve with the preconditioner of the current state.
int32_t trSolve(NlpContext* ctx, NlpASWork* work) {
  nlpASSolveKJtIterative(ctx, work);
  setSubproblemTolerance(work);
  NlpASTRSet* T = work->trSet;
  return nlpTRSubSolve(ctx, T->options, T->iterate, T->sub);
}

// The trust-region way with its fallbacks through the preconditioner levels.
int32_t trustRegionWay(NlpContext* ctx, NlpASWork* work) {
  setSubproblemTolerance(work);
  int32_t rc = nlpTRSubSolve(ctx, work->trSet->options, work->trSet->iterate, work->sub);
  if (rc != 0 && work->wsState == 2) {
    work->precShift = 1e-4;
    rc = trSolve(ctx, work);
    if (rc != 0) {
      work->precShift = 0.0;
      work->wsState = 1;
      rc = trSolve(ctx, work);
    }
  }
  if (rc != 0 && work->wsState == 1) {
    work->precShift = 0.0;
    work->wsState = 0;
    rc = trSolve(ctx, work);
  }
  return rc;
}

// The feasibility step: [kjtReg I, J~'; J~, -mu I] [p_xs; p_y] = [-grad; 0].
int32_t feasibilityWay(NlpContext* ctx, NlpASWork* work) {
  NlpASKJt* kjt = work->kjt;
  NlpTRIterate* it = work->trSet->iterate;
  const int32_t N = work->nAll;
  int32_t nonpos = 0, pos = 0;
  int32_t rc = nlpASFormKJtMultiplier(ctx, kjt, work, work->jac, work->sub->flags, work->kjtReg,
                                      work->mu);
  if (rc == 0) rc = nlpKKTFactor(ctx, kjt->kkt, &nonpos, &pos);
  if (rc != 0) return rc;
  nlpVecFill(2 * N, 0.0, kjt->rhsVec, 1);
  nlpVecFill(2 * N, 0.0, kjt->solVec, 1);
  for (int32_t k = 0; k < N; ++k) kjt->rhsVec[k] = -it->g[k];
  if (nlpKKTSolve(ctx, kjt->kkt, kjt->rhsVec, kjt->solVec) == 0 ||
      std::isfinite(nlpVecNormInf(N, kjt->solVec, 1)))
    for (int32_t k = 0; k < N; ++k) it->step[k] = kjt->solVec[k];
  return 0;
}

// (J p_x - p_s)'r: the slope of 0.5 r'r along the iterate's step.
double infeasibilitySlope(NlpContext* ctx, NlpASWork* work) {
  double* t = work->trSet->lineSearch->xTrial;
  nlpVecFill(work->m, 0.0, t, 1);
  nlpASJacTransposeProduct(ctx, work, work->trSet->iterate->step, t);
  return dot(work->m, t, work->resid);
}

// The descent check of a phase's direction p_xs with tolerance tol: false when
// p_xs'g_xs < -tol ||p_xs|| ||g_xs||.  Otherwise the phase ends (kjtReg = 1,
// held for 10 iterations) when p does not reduce the infeasibility either or mu
// is below 1e-4, else mu is cut tenfold; true then.
bool noDescent(NlpContext* ctx, NlpASWork* work, double tol, int32_t* phase, int32_t* hold) {
  const NlpTRIterate* it = work->trSet->iterate;
  const int32_t nxs = work->n + work->m;
  const double slope = dot(nxs, it->step, it->g);
  if (slope < -tol * norm2(nxs, it->step) * norm2(nxs, it->g)) return false;
  // A vanishing p_xs has no slope to judge: the phase still owes its multiplier step,
  // which the tiny-step rule takes.  Ending the phase here would drop it, and a
  // degenerate point whose only error is in the multipliers would never be left.
  const double optTol = work->options->optTol;
  if (nlpVecNormInf(nxs, it->step, 1) < std::min(optTol, 1e-6)) return false;
  work->infeasSlope = infeasibilitySlope(ctx, work);
  if (work->infeasSlope >= 0.0 || work->mu < 1e-4) {
    work->kjtReg = 1.0;
    *phase = 0;
    *hold = work->iter + 10;
  } else {
    work->mu *= 0.1;
  }
  return true;
}

// Whether the iterate's step p_xs removes a real part of the violation: the violation
// exceeds feasTol and the step's first-order change of r, J~ p_xs, is at least a tenth of
// r in the infinity norm.  Uses the line search's first work vector as scratch.
bool closesViolation(NlpContext* ctx, NlpASWork* work, double feasTol) {
  const int32_t m = work->m;
  if (m == 0 || !(work->conViol > feasTol)) return false;
  double* t = work->trSet->lineSearch->xTrial;
  nlpVecFill(m, 0.0, t, 1);
  nlpASJacTransposeProduct(ctx, work, work->trSet->iterate->step, t);
  const double r = nlpVecNormInf(m, work->resid, 1);
  return r > 0.0 && nlpVecNormInf(m, t, 1) >= 0.1 * r;
}

// The relative size below which the decrease a direction promises (its slope against
// the merit value) is lost in the merit value's rounding: a few thousand units of it.
constexpr double kResolvableSlope = 1e-12;

// Rejected full steps in a row of the equality mode before the direction is handed to the
// line search instead of being tried again under a smaller penalty.
constexpr int32_t kEqRejectLimit = 4;

// The bookkeeping of a direction too short to move along: a tighter inner tolerance,
// and once that is at its floor, a stall for the optimality test.
void tinyStepStall(NlpASWork* work) {
  if (work->trTol < 1e-8) {
    work->smallStepCount = 10;
  } else {
    work->trTol *= 0.5;
    ++work->stallIter;
  }
}

// Clamps x and s onto their bounds where they lie beyond one by more than the
// feasibility tolerance (closer is rounding, which the measures already accept); true
// when a component moved.
bool projectIntoBounds(NlpASWork* work) {
  const double* lo = work->sub->bounds->xl;
  const double* up = work->sub->bounds->xu;
  const double tol = work->options->feasTol;
  bool moved = false;
  for (int32_t k = 0; k < work->n + work->m; ++k) {
    const double v = work->v[k];
    const double c = v < lo[k] ? lo[k] : (v > up[k] ? up[k] : v);
    if (std::fabs(c - v) > tol) {
      work->v[k] = c;
      moved = true;
    }
  }
  return moved;
}

// The conViol / slackGap of the current evaluation (as nlpASConstraintViolation).
void violation(NlpContext* ctx, NlpASWork* work) { nlpASConstraintViolation(ctx, work); }

// The residual measure of the full-step test: max(||kktResid_xs||, conViol).
double stepResidual(const NlpASWork* work) {
  return std::max(nlpVecNormInf(work->n + work->m, work->kktResid, 1), work->conViol);
}

// The full-step test of a phase's direction p taken without line search: x and s move by
// the fraction a, the multipliers by b times p_y, from the saved start vWork (which the
// caller filled with v).  The trial point is evaluated through the iterate and accepted
// when it could be evaluated and its residual F1 = max(||kktResid_xs||, conViol) is below
// q F0 + mu, where F0 is the residual at the start and q from 0.9 to 0.99 as F1 falls.
// keep [N], when given, holds the working set the direction was computed on: the
// components it flags count in neither residual (the trial's own flags also zero theirs).
// Sets *accepted; v stays at the trial point (the caller restores a rejected one).
// Returns 0, or -2 when a stop was requested.
int32_t fullStepTrial(NlpContext* ctx, NlpASWork* work, const double* p, double a, double b,
                      double F0, const int32_t* keep, bool* accepted) {
  const int32_t n = work->n, m = work->m;
  for (int32_t k = 0; k < n + m; ++k) work->v[k] = work->vWork[k] + a * p[k];
  for (int32_t k = n + m; k < work->nAll; ++k) work->v[k] = work->vWork[k] + b * p[k];
  *accepted = false;
  if (evalV(work) != 0) return work->eval->status == NLP_ERR_STOP ? NLP_ERR_STOP : 0;
  violation(ctx, work);
  if (keep) nlpVecZeroFlagged(n + m, work->kktResid, keep);
  const double F1 = stepResidual(work);
  const double q = F1 < 1e-5 ? 0.99 : F1 < 1e-4 ? 0.98 : F1 < 0.1 ? 0.95 : 0.9;
  *accepted = F1 < q * F0 + work->mu;
  return 0;
}

// The distance from a bound within which a component sits on it.
constexpr double kAtBound = 1e-8;

// How many times the largest gradient of the free components the gradient of a component
// held at its bound must be, pointing into the box, before the bound is released: the
// face is left once it is nearly stationary against the multiplier of the wrong sign.
constexpr double kReleaseRatio = 100.0;

}  // namespace

int32_t nlpASRefreshGradient(NlpContext* ctx, NlpASWork* work) {
  NlpTRIterate* it = work->trSet->iterate;
  NlpTRSubproblem* sub = work->sub;
  const int32_t n = work->n, m = work->m, N = work->nAll;
  // 1-2.
  if (work->eqMode == 0) work->mu = std::max(work->mu, 1e-9);
  work->slackReset = 1;
  int32_t rc = nlpASMeritValue(ctx, work, work->v, &it->f);
  if (rc != 0) return rc;
  nlpASMeritGradient(ctx, work, work->v, it->g);
  if (work->feasMode == 1)
    for (int32_t k = 0; k < N; ++k) work->kktResid[k] *= work->mu;
  // 3. The standard working set.
  int32_t* flags = sub->flags;
  nlpTRBoundActiveFlags(sub->bounds, work->v, it->g, flags);
  nlpVecZeroFlagged(N, it->g, flags);
  for (int32_t k = 0; k < N; ++k) work->projGrad[k] = it->g[k];
  // 4. The trTol rule.
  if (work->trTol > 1e-8) {
    const double tol = work->trTol;
    const double* lo = sub->bounds->xl;
    const double* up = sub->bounds->xu;
    const double* g = work->projGrad;
    for (int32_t i = 0; i < N; ++i) {
      const double l = lo[i], u = up[i], x = work->v[i];
      int32_t f = 0;
      if (u >= NLP_INFINITY) {
        if (l <= -NLP_INFINITY) {
          f = 0;
        } else {
          const double d = x - l;
          f = (d > tol || (d >= tol - 1e-8 && g[i] <= -1e-8)) ? 0 : -1;
        }
      } else if (l <= -NLP_INFINITY) {
        const double d = x - u;
        f = (d < -tol || (d <= 1e-8 - tol && g[i] >= 1e-8)) ? 0 : 1;
      } else if (std::fabs(u - l) <= tol) {
        f = 2;
      } else {
        const double du = x - u, dl = x - l;
        if (dl > tol) {
          f = (du >= -tol && (du > 1e-8 - tol || g[i] < 1e-8)) ? 1 : 0;
        } else {
          f = (dl < tol - 1e-8 || g[i] > -1e-8) ? -1 : 0;
        }
      }
      flags[i] = f;
    }
    // A component held at its bound while its gradient points into the box has a bound
    // multiplier of the wrong sign.  The band above holds it whatever the sign for as long
    // as the tolerance stays above its floor, and the iterates then wander on the face it
    // fixes, away from the solution; it is released once the face is nearly stationary
    // against that gradient (kReleaseRatio).  With an exact Hessian only: a quasi-Newton
    // model has no curvature yet along a component it never moved, and the limited-memory
    // runs that released such components stalled on the faces they reached instead.
    double freeNorm = 0.0;
    for (int32_t i = 0; i < N; ++i)
      if (flags[i] == 0) freeNorm = std::max(freeNorm, std::fabs(g[i]));
    for (int32_t i = 0; i < N && work->hessKind == 0; ++i) {
      if (flags[i] != -1 && flags[i] != 1) continue;
      const double gi = g[i];
      const bool wrongSign = flags[i] == -1 ? (work->v[i] - lo[i] <= kAtBound && gi <= -1e-8)
                                            : (up[i] - work->v[i] <= kAtBound && gi >= 1e-8);
      if (wrongSign && std::fabs(gi) > kReleaseRatio * freeNorm) flags[i] = 0;
    }
    nlpVecZeroFlagged(N, it->g, flags);
  }
  // 5.
  work->pgNorm = nlpVecNormInf(N, it->g, 1);
  nlpVecZeroFlagged(N, work->kktResid, flags);
  work->kktNorm = nlpVecNormInf(N, work->kktResid, 1);
  // 6. The previous point of the next quasi-Newton pair.
  if (work->hessKind == 1 && work->feasMode == 0) {
    for (int32_t j = 0; j < n; ++j) work->gradPrev[j] = work->eval->gRaw[j];
    nlpSpMatCopy(ctx, work->jac, work->jacPrev);
  }
  // 7. lagGradPi = [g - J'pi; pi; 0].
  if (m > 0) {
    nlpSpMatMultiply(ctx, work->jac, work->pi, work->lagGradPi);
    for (int32_t j = 0; j < n; ++j)
      work->lagGradPi[j] = work->eval->gScaled[j] - work->lagGradPi[j];
    for (int32_t i = 0; i < m; ++i) {
      work->lagGradPi[n + i] = work->pi[i];
      work->lagGradPi[n + m + i] = 0.0;
    }
  }
  // 8. The equality mode.
  bool ranged = false;
  for (int32_t k = 0; k < N && !ranged; ++k)
    ranged = (work->vUpper[k] < NLP_INFINITY || work->vLower[k] > -NLP_INFINITY) &&
             work->vUpper[k] - work->vLower[k] > 1e-28;
  work->eqMode = (m > 0 && !ranged && work->hessKind != 2) ? 1 : 0;
  return 0;
}

int32_t nlpASStep(NlpContext* ctx, NlpASWork* work) {
  NlpEval* ev = work->eval;
  NlpASTRSet* T = work->trSet;
  NlpTRIterate* it = T->iterate;
  NlpLineSearch* ls = T->lineSearch;
  NlpTRSubproblem* sub = T->sub;
  const NlpOptions* opt = work->options;
  const int32_t n = work->n, m = work->m, N = work->nAll;
  const double optTol = opt->optTol, feasTol = opt->feasTol;
  auto early = [&]() {
    work->skipTest = 1;
    return 0;
  };
  // 1.
  work->skipTest = 0;
  work->precShift = 0.0;
  nlpEvalApplyScaling(ctx, ev, work->vLower + n, work->vUpper + n);
  double mu0 = work->mu;
  // 2. A vanishing objective: the feasibility phase.
  if ((nlpVecNormInf(n, ev->gRaw, 1) < 1e-22 && std::fabs(ev->fRaw) < 1e-22) || work->feasIter > 0) {
    if (work->feasMode == 0) {
      work->kjtReg = 1.0;
      work->feasMode = 1;
      work->muBeforeFeas = work->mu;
      nlpEvalComputeScaling(ctx, ev);
    }
    for (int32_t i = 0; i < m; ++i) work->ye[i] = 0.0;
    mu0 = work->mu;
    work->hessRefresh = 1;
    work->mu = 1.0;
    for (int32_t i = 0; i < m; ++i) work->y[i] = -work->resid[i];
    it->f = 0.5 * work->rTr;
  } else if (work->feasMode == 1) {
    work->feasMode = 0;
    work->mu = work->muBeforeFeas > 0.0 ? work->muBeforeFeas : 1.0;
    for (int32_t i = 0; i < m; ++i) work->ye[i] = work->y[i] = 0.0;
  }
  // 3. Phase starts (exact Hessian outside the equality mode).
  if (work->eqMode == 0 && work->hessKind == 0) {
    const bool near = std::max(work->kktNorm, work->conViol) < 0.001 && it->alpha > 0.9 &&
                      it->radius > 0.1 && work->kjtReg < 0.001 && ls->feasStep > 0.9 &&
                      lanczos(work)->lambda < 0.1 && work->wsFlagChange == 0;
    if ((near || work->localPhase > 0) && work->localPhaseEntries < 1000 && work->feasMode == 0 &&
        m > 0 && work->localPhaseHold < work->iter) {
      if (work->localPhase == 0) {
        work->localPhase = 1;
        work->kjtPhase = 0;
        work->kjtRegSaved = work->kjtReg;
        ++work->localPhaseEntries;
        work->kjtReg = std::min(work->kjtReg, 1e-14);
        return early();
      }
      ++work->localPhase;
    }
  }
  if (work->iter == 1 && m > 0 && work->feasMode == 0 && work->kjtPhaseHold == 0 &&
      work->hessKind == 0 && work->eqMode == 0)
    work->kjtPhase = std::max(work->kjtPhase, 1);
  if (work->kjtPhase > 0)
    for (int32_t i = 0; i < m; ++i) work->yPrev[i] = work->ye[i] = work->y[i];
  if (work->localPhase > 0)
    for (int32_t i = 0; i < m; ++i) {
      work->yPrev[i] = work->ye[i];
      work->ye[i] = work->y[i];
    }
  // 4.
  int32_t rc = nlpASRefreshGradient(ctx, work);
  if (rc != 0) return rc;
  work->prevObj = it->f;
  // 5. Tolerance tightening.  The check counts the complementarity of rows held at a
  // slack bound as the optimality test does: a point that the test rejects for it alone
  // would otherwise never be stepped from.
  while (work->conViol < feasTol &&
         std::max(work->kktNorm, nlpASComplementarity(work, work->y)) < optTol) {
    if (work->trTol < 1e-8) {
      if (work->feasMode == 1) leaveFeasibility(work);
      return 0;
    }
    work->trTol *= 0.1;
    (void)nlpASRefreshGradient(ctx, work);
  }
  // 6. A stationary merit function.
  if (work->feasMode == 0) {
    if (nlpVecNormInf(n + m, it->g, 1) < optTol) {
      if (work->conViol < feasTol) {
        for (int32_t i = 0; i < m; ++i) {
          work->y[i] = 2.0 * work->pi[i] - work->y[i];
          work->ye[i] = work->y[i];
        }
        work->trTol *= 0.5;
        ++work->stallIter;
        work->trTol = std::max(work->trTol, 1e-12);
        return early();
      }
      if (work->trTol < 1e-8) {
        work->muCutMode = 1;
        enterFeasibility(work, 10.0);
        return early();
      }
      work->trTol *= 0.5;
      ++work->stallIter;
      return early();
    }
    work->stallIter = 0;
  } else {
    work->stallIter = 0;
    it->f = 0.5 * work->rTr;
    for (int32_t k = 0; k < n + m; ++k) it->g[k] = 0.0;
    for (int32_t i = 0; i < m; ++i) it->g[n + m + i] = work->resid[i];
    work->mu = mu0;
  }
  // 7.
  const double fPrev = it->f;
  it->fPrev = fPrev;
  work->meritCorePrev = work->meritCore;
  // 8. The Hessian.
  if (work->feasMode == 0) {
    const double d1 = std::max(work->pgNorm, work->kktNorm);
    const double d2 = std::max(d1, work->conViol);
    rc = updateHessian(ctx, work, d1, d2);
    if (rc != 0) return rc;
  }
  // 9. Working set and preconditioner.
  if (work->feasMode == 0 && work->eqMode == 0) {
    if (nlpASWorkingSetScaling(ctx, work) != 0) {
      nlpSpMatSetIdentity(ctx, &ev->hess);
      nlpASWorkingSetScaling(ctx, work);
    }
    nlpASWorkingSetState(ctx, work, work->wsState);
    work->precShift = 0.0;
    if (work->hessKind == 1 || (m > 0 && std::max(work->conViol, work->kktNorm) < 1.0))
      work->wsState = 2;
    nlpASSolveKJtIterative(ctx, work);
  }
  // 10. The direction.
  it->step = sub->stepFull;
  nlpVecFill(N, 0.0, it->step, 1);
  double slope = 0.0;
  if (work->feasMode == 0) {
    if (((work->kjtPhase < 1 && work->eqMode == 0) || work->hessKind > 1) &&
        (work->localPhase < 1 || work->hessKind > 1)) {
      rc = trustRegionWay(ctx, work);
    } else if (work->localPhase >= 1 && work->eqMode == 0) {
      rc = nlpASFactorKJt(ctx, work, it);
      if (rc != 0) {
        work->kjtReg = work->kjtRegSaved;
        work->localPhase = 0;
        work->localPhaseHold = work->iter + 10;
        return early();
      }
      if (noDescent(ctx, work, 1e-6, &work->localPhase, &work->localPhaseHold)) return early();
    } else {
      rc = work->eqMode == 1 ? nlpASFactorKJtAlt(ctx, work, it) : nlpASFactorKJt(ctx, work, it);
      if (rc != 0) {
        enterFeasibility(work, 1.0);
        work->kjtPhase = 0;
        work->kjtPhaseHold = work->iter + 10;
        return early();
      }
      if (work->eqMode == 0) {
        if (noDescent(ctx, work, 1e-9, &work->kjtPhase, &work->kjtPhaseHold)) return early();
      }
    }
    if (rc == 0 && work->hessKind == 1) {
      slope = dot(N, it->step, it->g);
      if (slope > -1e-8 && work->dqn->largeTrace == 1 && lanczos(work)->interior == 0) {
        work->qnRestart = 1;
        rc = nlpDenseQNUpdateHessian(ctx, 2, work->dqn, ev);
        if (rc != 0) return rc;
        nlpASWorkingSetState(ctx, work, work->wsState);
        work->precShift = 0.0;
        rc = trSolve(ctx, work);
      }
    }
  } else {
    rc = feasibilityWay(ctx, work);
  }
  // 11.
  if (work->muCutMode == 1) {
    it->fPrev = fPrev;
    if (work->hessKind == 0) work->mu = std::max(1e-12, work->muBeforeHess);
  }
  // 12. No direction: steepest descent scaled to the radius.
  it->step = sub->stepFull;
  if (rc != 0 || !std::isfinite(nlpVecNormInf(N, it->step, 1))) {
    const double gn = norm2(N, it->g);
    for (int32_t k = 0; k < N; ++k) it->step[k] = -it->g[k];
    if (gn > 8.636168555094445e-78)
      for (int32_t k = 0; k < N; ++k) it->step[k] *= it->radius / gn;
  }
  double* p = it->step;
  // 13. Infeasibility measures.
  if (m >= 1 && work->conViol > 1e-6 && work->multUpdState <= 1 && work->feasMode == 0 &&
      work->muCutMode == 0 && work->eqMode == 0) {
    work->lagSlope = dot(n + m, p, work->lagGradPi);
    nlpASJacobianStackProduct(ctx, work, work->resid, ls->xTrial);
  } else {
    work->lagSlope = -1.0;
  }
  // 14. Bound projection of the flagged components.
  if (work->kjtPhase == 0 && work->localPhase == 0) {
    const double* lo = sub->bounds->xl;
    const double* up = sub->bounds->xu;
    for (int32_t i = 0; i < N; ++i) {
      const int32_t f = sub->flags[i];
      if (f != -1 && f != 1) continue;
      const double pg = work->projGrad[i];
      it->g[i] = pg;
      if (pg > 0.0) {
        p[i] = std::max(-pg, lo[i] - work->v[i]);
      } else if (pg < 0.0) {
        p[i] = std::min(-pg, up[i] - work->v[i]);
      }
    }
    // A component that the working set released at its bound moves off it only into the
    // box: an outward step there would cut the feasible fraction of the whole step to 0.
    for (int32_t i = 0; i < N && work->trTol > 1e-8; ++i) {
      if (sub->flags[i] != 0) continue;
      if ((p[i] < 0.0 && work->v[i] - lo[i] <= kAtBound) ||
          (p[i] > 0.0 && up[i] - work->v[i] <= kAtBound))
        p[i] = 0.0;
    }
  }
  // 15. The feasibility phase moves x and s only.
  if (work->feasMode == 1) {
    for (int32_t i = 0; i < m; ++i) p[n + m + i] = 0.0;
    for (int32_t k = 0; k < N; ++k) it->g[k] = work->projGrad[k];
    nlpVecZeroFlagged(N, it->g, sub->flags);
    mu0 = work->mu;
    work->mu = 1.0;
    for (int32_t i = 0; i < m; ++i) work->y[i] = -work->resid[i];
  }
  // 16. The largest feasible fraction.
  nlpTRSubClipStep(sub, it, ls);
  const double alphaMax = ls->feasStep;
  work->slackReset = 1;
  ls->boundFlag = 0;
  slope = dot(N, p, it->g);
  // 17. A tiny step.  A step of the size of the violation it removes is not negligible:
  // near feasibility the step that closes a violation of the order of feasTol is itself
  // that small, and discarding it would leave the point just outside the tolerance for
  // good.
  bool tiny = false;
  if (work->feasMode == 0 && nlpVecNormInf(n + m, p, 1) < std::min(optTol, 1e-6) &&
      !closesViolation(ctx, work, feasTol)) {
    // A phase's direction is a Newton step of the optimality conditions: a short one
    // means the point is close, and the step is taken whole (x and s as far as their
    // bounds allow, the multipliers in full) when the full-step test accepts it.
    // Dropping it would leave the last correction undone, and a point whose remaining
    // error needs a step below the threshold (a large curvature) would never be left.
    // A multiplier step that raises the residual (of any size where the system's
    // multiplier part is ill determined) is refused: x and s still take their step, and
    // the multipliers the phase's step of least residual along p_y, as after a line
    // search.
    if ((work->kjtPhase > 0 || work->localPhase > 0) && work->eqMode == 0) {
      const double a = std::min(1.0, alphaMax);
      const double t = std::min(1.0, std::max(0.0, nlpASMultiplierStepLength(ctx, work)));
      int32_t* keep = sub->spareInts;
      for (int32_t k = 0; k < N; ++k) {
        work->vWork[k] = work->v[k];
        keep[k] = sub->flags[k];
      }
      // The estimates follow the multipliers (ye = y once the phase ends), in the trial
      // point's merit function too.
      for (int32_t i = 0; i < m; ++i) work->ye[i] = work->y[i] + p[n + m + i];
      bool accepted = false;
      rc = fullStepTrial(ctx, work, p, a, 1.0, stepResidual(work), keep, &accepted);
      if (rc != 0) return rc;
      if (!accepted) {
        for (int32_t k = 0; k < n + m; ++k) work->v[k] = work->vWork[k] + a * p[k];
        for (int32_t i = 0; i < m; ++i)
          work->ye[i] = work->y[i] = work->vWork[n + m + i] + t * p[n + m + i];
        rc = evalV(work);
        if (rc != 0) return rc;
      }
      for (int32_t i = 0; i < m; ++i) work->ye[i] = work->y[i];
      work->kjtPhase = 0;
      if (work->localPhase > 0) {
        work->localPhase = 0;
        work->kjtReg = std::min(1.0, work->kjtRegSaved);
      }
      return nlpASReevaluate(ctx, work);
    }
    // Any other short direction is still moved along when the merit value can tell the
    // decrease it promises from rounding: a short step against a large curvature or a
    // small violation under a small penalty is progress, not a stall.
    if (!(-slope > kResolvableSlope * std::fabs(it->f))) {
      tinyStepStall(work);
      return 0;
    }
    tiny = true;
  }
  // 18. A KJt phase after a direction that is no descent.
  {
    const double ns = norm2(n + m, p), ng = norm2(n + m, it->g);
    const double gp = dot(n + m, p, it->g);
    if (work->eqMode == 0 &&
        ((gp > -1e-35 * ns * ng && gp > 0.01 * slope) ||
         (work->kjtPhase > 0 && work->localPhase == 0)) &&
        work->kjtPhaseEntries < 1000 && work->feasMode == 0 && m > 0 &&
        work->kjtPhaseHold < work->iter) {
      if (work->kjtPhase == 0) {
        work->kjtPhase = 1;
        ++work->kjtPhaseEntries;
        work->kjtReg += lanczos(work)->lambda;
        return early();
      }
      ++work->kjtPhase;
    }
  }
  // 19. The penalty cut.
  if (work->eqMode == 0 && work->kjtPhase == 0 && work->localPhase == 0 && work->muCutMode == 0 &&
      work->feasMode == 0 && m > 0 && nlpVecNormInf(n + m, p, 1) < 1e-6 &&
      nlpVecNormInf(m, p + n + m, 1) > 0.001 && work->conViol > 1e-6 &&
      work->feasExitCount < 5) {
    work->muCutMode = 1;
    if (work->mu > 0.01) {
      work->mu *= 0.1;
      for (int32_t i = 0; i < m; ++i) work->y[i] = work->ye[i] - work->resid[i] / work->mu;
    } else {
      enterFeasibility(work, 1.0);
    }
    return early();
  }
  work->muCutMode = 0;
  // 20. Uphill.  The radius keeps its floor, and a phase whose counter has passed its
  // limit ends here as it would after a move (step 24): repeated uphill directions
  // would otherwise shrink the radius to nothing while the phase never ends.
  if (slope >= 0.0 && work->feasMode == 0 && work->eqMode == 0) {
    it->radius = std::max(0.1 * it->radius, T->options->minRadius);
    if (work->kjtPhase > 30) {
      for (int32_t i = 0; i < m; ++i) work->ye[i] = work->y[i];
      work->kjtPhase = 0;
    }
    if (work->localPhase > 20) {
      work->localPhase = 0;
      work->kjtReg = std::min(1.0, work->kjtRegSaved);
    }
    return early();
  }
  // 21.
  double muEnd = mu0;
  if (work->feasEntered == 1 && slope > -1e-8 * norm2(N, it->g) * norm2(N, p)) {
    muEnd = 0.5 * mu0;
    work->feasIter = 0;
  }
  // 22.
  nlpTRSubClipStep(sub, it, ls);
  const double alpha0 = std::min(ls->feasStep, alphaMax);
  ls->feasStep = sub->feasibleStep = alpha0;
  // 23. The move.
  for (int32_t k = 0; k < N; ++k) {
    work->vWork[k] = work->v[k];
    ls->gTrial[k] = it->g[k];
  }
  double fStart = it->f;
  work->fullStep = 0;
  const double a0 = std::min(1.0, ls->feasStep);
  const bool phaseOn = work->kjtPhase > 0 || work->localPhase > 0;
  bool failedTrial = false;
  if ((phaseOn || work->eqMode == 1) && m > 0 && work->feasMode == 0 && a0 >= 0.9) {
    // a. The full-step test.
    work->fullStepAlpha = a0;
    if (work->eqMode == 0) {
      bool accepted = false;
      rc = fullStepTrial(ctx, work, p, a0, a0, stepResidual(work), nullptr, &accepted);
      if (rc != 0) return rc;
      if (accepted) {
        work->fullStep = 1;
        it->alpha = a0;
        const double d = work->kktNorm;
        const double q2 = d < 1e-5 ? 0.98 : d < 1e-4 ? 0.95 : d < 0.1 ? 0.75 : 0.5;
        work->optTarget = std::max(optTol, q2 * d);
        if (work->conViol < std::max(feasTol, work->feasTarget) ||
            (d < optTol && work->conViol > feasTol)) {
          for (int32_t i = 0; i < m; ++i) work->ye[i] = work->y[i];
          work->feasTarget = std::max(feasTol, 0.9 * q2 * work->conViol);
          if (d < optTol && work->conViol > feasTol) work->mu *= 0.75;
        }
      }
    } else {
      rc = nlpASRefreshViolation(ctx, work);
      if (rc != 0) {
        if (ev->status == NLP_ERR_STOP) return NLP_ERR_STOP;
        failedTrial = true;
        work->fullStep = 0;
      }
      if (work->fullStep == 0) ++work->stepStats->eqSteps;
    }
  }
  if (work->fullStep == 1) work->stepStats->eqRejects = 0;
  if (work->fullStep == 0) {
    // b. Phase handling.
    if ((phaseOn || work->eqMode == 1) && work->feasMode == 0) {
      if (work->eqMode == 1) {
        work->kjtPhase = 0;
        const NlpASStepStats* st = work->stepStats;
        if (st->eqUpdates > 0 && st->eqSteps > 1 && work->mu < 1e-4) nlpASEqPenaltyFloor(ctx, work);
        if (100.0 * st->eqMeasure < nlpVecNormInf(N, work->kktResid, 1) || failedTrial) {
          for (int32_t k = 0; k < N; ++k) work->v[k] = work->vWork[k];
          rc = evalV(work);
          if (rc != 0) return rc;
          // A full step rejected again and again from the same point, each time with a
          // tenfold smaller penalty that the floor then raises back, repeats the same
          // directions for ever: after kEqRejectLimit rejections in a row the direction
          // goes to the line search, which takes as much of it as the merit allows.
          if (++work->stepStats->eqRejects < kEqRejectLimit) {
            work->mu *= 0.1;
            return early();
          }
        }
      } else {
        for (int32_t i = 0; i < m; ++i) {
          work->yStep[i] = p[n + m + i];
          p[n + m + i] = 0.0;
        }
        ls->feasStep = std::min(1.0, ls->feasStep);
      }
    }
    // c. Back to the start of the move.
    if (m > 0) {
      for (int32_t k = 0; k < N; ++k) work->v[k] = work->vWork[k];
      work->slackReset = 0;
      rc = evalV(work);
      if (rc != 0) return rc;
      if (work->feasMode == 1) {
        it->f = 0.5 * work->rTr;
        for (int32_t k = 0; k < N; ++k) it->g[k] = ls->gTrial[k];
      } else {
        nlpVecZeroFlagged(N, it->g, sub->flags);
      }
      fStart = it->f;
      slope = dot(N, p, it->g);
    }
    work->slackReset = 1;
    // d. The projected line search.
    it->gs = slope;
    it->fPrev = fStart;
    if (slope < 0.0) {
      rc = nlpLSProjected(ctx, T->options, it, ls, sub->bounds);
    } else {
      rc = NLP_LS_UPHILL;
      it->alpha = 0.0;
    }
    it->lsStatus = rc;
    if (rc == NLP_ERR_STOP || ev->status == NLP_ERR_STOP) return NLP_ERR_STOP;
    // The merit function's slack reset may have moved the slacks of the search's start
    // after the step's feasible fraction was taken: the search can then end beyond a
    // slack bound.  Such a point is projected back and measured there.
    if (projectIntoBounds(work)) {
      const int32_t erc = evalV(work);
      if (erc != 0) return erc;
    }
    const double fNew = it->f;
    if (fStart <= fNew ||
        (rc == NLP_LS_FAILED && fNew >= fStart - 1e-6 * std::fabs(fNew) && m > 0) ||
        it->alpha < 1e-9) {
      ++work->smallStepCount;
      if (rc == NLP_LS_FAILED || rc == NLP_LS_UPHILL) it->alpha = 0.0;
    } else {
      work->smallStepCount = 0;
      work->stepStats->eqRejects = 0;
    }
    // A short direction that the search could not use is the stall it looked like.
    if (tiny && work->smallStepCount > 0) tinyStepStall(work);
    if (work->eqMode == 1) {
      const NlpASStepStats* st = work->stepStats;
      if (st->eqUpdates > 0 && st->eqSteps > 1 && work->mu < 1e-4) nlpASEqPenaltyFloor(ctx, work);
    }
  }
  // 24. The phases' multiplier steps.
  it->fPrev = fPrev;
  if (work->eqMode == 0) {
    if (work->localPhase > 0) {
      if (work->fullStep == 0) {
        for (int32_t i = 0; i < m; ++i) p[n + m + i] = work->yStep[i];
        const double t = std::min(1.0, std::max(0.0, nlpASMultiplierStepLength(ctx, work)));
        for (int32_t i = 0; i < m; ++i) work->y[i] += t * work->yStep[i];
      }
      if (work->localPhase > 20 || work->smallStepCount > 0) {
        work->localPhase = 0;
        work->kjtReg = std::min(1.0, work->kjtRegSaved);
      }
    }
    if (work->kjtPhase > 0) {
      if (work->fullStep == 0) {
        for (int32_t i = 0; i < m; ++i) p[n + m + i] = work->yStep[i];
        const double t = std::min(1.0, std::max(0.0, nlpASMultiplierStepLength(ctx, work)));
        for (int32_t i = 0; i < m; ++i) work->y[i] += t * work->yStep[i];
      }
      if (work->kjtPhase > 30 || work->smallStepCount > 0) {
        for (int32_t i = 0; i < m; ++i) work->ye[i] = work->y[i];
        work->kjtPhase = 0;
      }
    }
  }
  // 25. The slack reset.
  if (work->slackReset == 1 && work->feasMode == 0 && work->fullStep == 0 && m > 0) {
    for (int32_t i = 0; i < m; ++i) {
      const double w = ev->cScaled[i] + work->mu * (0.5 * work->y[i] - work->ye[i]);
      if (w >= work->vLower[n + i] && w <= work->vUpper[n + i]) work->s[i] = w;
    }
    rc = evalV(work);
    if (rc == NLP_ERR_STOP || ev->status == NLP_ERR_STOP) return NLP_ERR_STOP;
  }
  // 26.
  rc = nlpASReevaluate(ctx, work);
  if (rc != 0) return rc;
  // Searched steps that multiply the violation tenfold (beyond 1) have bought their
  // decrease of the merit function with the objective alone: the penalty is too weak for
  // them (an objective of higher order than the penalised violation along the steps would
  // otherwise drive the iterates off to infinity), and it is raised tenfold.  The growth
  // counts over a run of steps that each raise the violation, from where the run began
  // (or the last such raise), so that a violation that climbs by less than tenfold at
  // each step (HS40 with the limited-memory kind: 0.04, 0.5, 1.1, 2.2, ... 13, 490) is
  // caught as well; a step that lowers the violation ends the run.
  const double violBefore = work->conViol;
  violation(ctx, work);
  if (work->feasMode == 0 && work->fullStep == 0 && m > 0) {
    work->violFloor = work->conViol > violBefore ? std::min(work->violFloor, violBefore) : DBL_MAX;
    if (work->conViol > std::max(10.0 * work->violFloor, 1.0) && work->mu > 1e-8) {
      work->mu *= 0.1;
      work->violFloor = work->conViol;
    }
  }
  if (work->hessKind == 1) work->qnRestart = it->alpha == 0.0 ? 1 : 0;
  // 27. Feasibility bookkeeping and the radius.
  if (work->feasEntered == 0) {
    if (work->feasMode == 1) {
      feasMultipliers(work);
      work->mu = muEnd;
    }
    nlpASUpdateRadius(ctx, work, it->iter);
  } else {
    nlpASUpdateRadius(ctx, work, it->iter);
    feasMultipliers(work);
    work->mu = muEnd > 0.0 ? muEnd : 1.0;
    ++work->feasIter;
    ev->objScale = work->objScaleBeforeFeas;
    nlpEvalApplyScaling(ctx, ev, work->vLower + n, work->vUpper + n);
    if (work->feasIter >= 9 || work->conViol < std::min(feasTol, 1e-6)) leaveFeasibility(work);
  }
  // 28. The inner tolerance.
  it->fPrev = fPrev;
  if (ls->feasStep > 0.95 || work->fullStep == 1) {
    work->trTol *= 0.5;
  } else if (ls->feasStep < 0.01 || it->alpha < 1e-9) {
    work->trTol *= 4.0;
  }
  work->trTol = std::min(1e5, std::max(1e-12, work->trTol));
  return 0;
}
