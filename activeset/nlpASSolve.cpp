// nlpASSolve.cpp - the active-set main loop, start test, iteration report and
// finish (contracts in nlpASSolve.h).
//
// Objectives written into the result during a local solve are in the
// minimisation sense (the dispatcher turns them into the problem's sense once);
// the host messages and iteration reports carry the problem's sense.
#include "activeset/nlpASSolve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "activeset/NlpASKJt.h"
#include "activeset/NlpASWork.h"
#include "activeset/nlpASMerit.h"
#include "activeset/nlpASSetup.h"
#include "activeset/nlpASStep.h"
#include "activeset/nlpASStepUpdates.h"
#include "activeset/nlpASTest.h"
#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpVec.h"
#include "nlp_messages.h"
#include "quasinewton/NlpDenseQN.h"
#include "solve/NlpEval.h"
#include "trustregion/NlpLineSearch.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTROptions.h"
#include "trustregion/NlpTRSubproblem.h"
#include "trustregion/nlpTRBoundFlags.h"

namespace {

// Consecutive passes whose test is skipped before the loop tests anyway.
constexpr int32_t kMaxSkippedPasses = 25;


void message(NlpContext* ctx, int64_t severity, uint32_t id) {
  // A context without a log handler drops the message silently, so callers need no check of their
  // own.
  if (ctx->log) ctx->log->message(ctx->log, severity, id);
}
void messageObj(NlpContext* ctx, uint32_t id, double v) {
  if (ctx->log) ctx->log->message(ctx->log, JNL_NOTE, id, v);
}

// The evaluation holds the objective in the minimisation sense, so this factor is applied only to
// values shown to the host: for a maximised problem an fRaw of -5 is reported as 5.
double sign(const NlpASWork* work) { return work->problem->maximize ? -1.0 : 1.0; }

// The start-up gradient phase of the main loop: a projected-gradient step on
// the components released from their bounds, then a projected line search.
// Returns 0, or a code that ends the solve.
int32_t startupPhase(NlpContext* ctx, NlpASWork* work) {
  NlpASTRSet* T = work->trSet;
  NlpTRIterate* it = T->iterate;
  NlpTRSubproblem* sub = T->sub;
  NlpLineSearch* ls = T->lineSearch;
  const int32_t N = work->nAll;
  int32_t rc = nlpTRSubUpdateRadius(ctx, it, sub);
  if (rc != 0) return rc;
  nlpEvalApplyScaling(ctx, work->eval, work->vLower + work->n, work->vUpper + work->n);
  rc = nlpASReevaluate(ctx, work);
  if (rc != 0) return rc;
  // The searches below overwrite it->f, so the starting merit value is kept here; the stall check
  // at the end and the fPrev handed on both need it.
  const double f0 = it->f;
  it->fPrev = f0;
  // The flags are saved before the release so that the phase can later measure how far the working
  // set has changed.
  for (int32_t k = 0; k < N; ++k) sub->flagsPrev[k] = sub->flags[k];
  nlpASReleaseFlags(sub->bounds, work->v, work->meritGrad, sub->flags, work->trTol);
  // Zeroing the held components makes pgNorm measure the free ones alone. A zero norm then means
  // there is nothing to move along, and the gradient step is skipped.
  nlpVecZeroFlagged(N, work->meritGrad, sub->flags);
  work->pgNorm = nlpVecNormInf(N, work->meritGrad, 1);
  if (work->pgNorm != 0.0) {
    // The radius shrinks with the dimension: with trTol at the 1e-9 that nlpASSolve sets, N = 4
    // gives 5e-10.
    sub->radius = work->trTol / std::sqrt(std::max(1.0, double(N)));
    work->slackReset = 1;
    // The start is saved because a failed search may leave v at a trial point.
    for (int32_t k = 0; k < N; ++k) work->vWork[k] = work->v[k];
    it->step = sub->step;
    nlpTRProjectedGradientStep(sub, it);
    double gs = 0.0;
    for (int32_t k = 0; k < N; ++k) gs += it->step[k] * it->g[k];
    it->gs = gs;
    const double minStep = 1e-12;
    (void)minStep;
    rc = nlpLSProjectedBacktrack(ctx, T->options, it, ls, sub->bounds);
    if (rc == NLP_ERR_STOP) return rc;
    // A failed search does not end the solve. The start is put back and evaluated again so that
    // the evaluation belongs to v once more, and only a stop request is passed on from there.
    if (rc != 0) {
      for (int32_t k = 0; k < N; ++k) work->v[k] = work->vWork[k];
      if (nlpASEvaluateIterate(work) == NLP_ERR_STOP) return NLP_ERR_STOP;
    }
  }
  rc = nlpASReevaluate(ctx, work);
  if (rc != 0) return rc;
  int32_t change = 0;
  // Each component adds the distance between its old and new flag: -1 to 0 adds 1, -1 to 1 adds 2.
  // A sum of zero means the working set is unchanged, and the second search is left out.
  for (int32_t k = 0; k < N; ++k) change += std::abs(sub->flags[k] - sub->flagsPrev[k]);
  if (work->pgNorm >= std::min(1e-6, work->options->optTol) && sub->radius >= 1e-10 &&
      change > 0) {
    // The slope is taken afresh because the re-evaluation comes after the first one was formed.
    // Only a negative slope is searched along, and a search result other than a stop does not fail
    // the phase.
    double gs = 0.0;
    for (int32_t k = 0; k < N; ++k) gs += it->step[k] * it->g[k];
    it->gs = gs;
    nlpTRSubClipStep(sub, it, ls);
    if (gs < 0.0) {
      it->fPrev = f0;
      rc = nlpLSProjected(ctx, T->options, it, ls, sub->bounds);
      if (rc == NLP_ERR_STOP) return rc;
      // A merit change below 1e-12 in absolute terms counts as no progress; the flag makes the
      // main loop skip its next test and go straight to a step.
      if (std::fabs(f0 - it->f) < 1e-12) work->lsStalled = 1;
    }
  }
  it->fPrev = f0;
  return 0;
}

// The bounded trust-region step of a problem without rows (exact Hessian).
int32_t boundStep(NlpContext* ctx, NlpASWork* work) {
  NlpASTRSet* T = work->trSet;
  NlpTRIterate* it = T->iterate;
  // Without rows there are no row bounds to scale, hence the null pointers.
  nlpEvalApplyScaling(ctx, work->eval, nullptr, nullptr);
  int32_t rc = nlpASReevaluate(ctx, work);
  if (rc != 0) return rc;
  it->fPrev = it->f;
  rc = nlpTRBoundStep(ctx, T->sub, T->options, it, T->lineSearch);
  if (rc != 0) return rc;
  return nlpASReevaluate(ctx, work);
}

// A start that passes the optimality test is stationary, and stationarity alone
// does not tell a minimum from a saddle or a maximum: no kind of Hessian shows
// negative curvature when the gradient is zero (the quasi-Newton kinds have seen
// no curvature yet, and the subproblem's Krylov space starts from the gradient).
// A few short moves along fixed directions (all ones, alternating signs, then
// four fixed pseudo-random directions with entries in [-1, 1], so that
// curvatures of opposite sign in different components do not cancel; each of
// length 1e-3 max(1, |x|), kept within the bounds) decide it: the first one that
// keeps the rows within feasTol and lowers the objective clearly becomes the
// start.  A move off an active row violates it, and one into the feasible side
// of an active row raises the objective at a constrained minimum, so only a
// stationary point with descent along the feasible set is left.  Returns 1 when
// v moved there, 0 with v and its evaluation as they were, or -2 when a stop was
// requested.
int32_t probeStationaryStart(NlpContext* ctx, NlpASWork* work) {
  const NlpEval* ev = work->eval;
  const int32_t n = work->n, N = work->nAll;
  if (n == 0) return 0;
  const double f0 = ev->fRaw, viol0 = work->conViol;
  // A start value that is not finite gives no level to compare the trial values with, so the start
  // is kept.
  if (!std::isfinite(f0)) return 0;
  double* v0 = work->vWork;
  // All of v is saved, slacks and multipliers included, although the probe changes x alone; the
  // loop after the patterns can then restore it exactly.
  for (int32_t k = 0; k < N; ++k) v0[k] = work->v[k];
  // The move length and the required decrease are both relative with a floor: a largest |x| of 50
  // gives len = 0.05, and an f0 of 1000 asks for a drop of more than 1e-7. With n = 4 each
  // component of the all-ones pattern then moves by 0.025, which has length 0.05.
  const double len = 1e-3 * std::max(1.0, nlpVecNormInf(n, v0, 1));
  const double drop = 1e-10 * std::max(1.0, std::fabs(f0));
  uint32_t seed = 12345u;
  for (int32_t pattern = 0; pattern < 6; ++pattern) {
    const double unit = len / std::sqrt(double(n));
    for (int32_t j = 0; j < n; ++j) {
      double d = 1.0;
      if (pattern == 1) d = (j % 2 == 0) ? 1.0 : -1.0;
      if (pattern >= 2) {
        // The seed starts from a constant and runs on across the patterns, so repeated solves
        // probe the same directions while patterns 2 to 5 differ from one another. The unsigned
        // product wraps by definition. The shift leaves 24 bits, and dividing by 2^23 and
        // subtracting 1 maps them to [-1, 1).
        seed = seed * 1664525u + 1013904223u;
        d = double(seed >> 8) / double(1u << 23) - 1.0;
      }
      // Clamping each component separately keeps the trial inside the box; a variable fixed by
      // equal bounds does not move at all.
      work->x[j] = std::min(work->vUpper[j], std::max(work->vLower[j], v0[j] + unit * d));
    }
    const int32_t rc = nlpASEvaluateIterate(work);
    if (rc == NLP_ERR_STOP || ev->status == NLP_ERR_STOP) return NLP_ERR_STOP;
    // A trial point that cannot be evaluated is passed over, and the next pattern starts from v0
    // again.
    if (rc != 0) continue;
    nlpASConstraintViolation(ctx, work);
    if (work->conViol < work->options->feasTol && ev->fRaw < f0 - drop) return 1;
  }
  // No pattern helped: v is restored and evaluated so that the stored values match it again. If
  // that evaluation fails, the violation recorded on entry stands in for the one computed here.
  for (int32_t k = 0; k < N; ++k) work->v[k] = v0[k];
  const int32_t rc = nlpASEvaluateIterate(work);
  if (rc == NLP_ERR_STOP) return rc;
  nlpASConstraintViolation(ctx, work);
  work->conViol = rc == 0 ? work->conViol : viol0;
  return nlpASReevaluate(ctx, work) == NLP_ERR_STOP ? NLP_ERR_STOP : 0;
}

}  // namespace

void nlpASReportIteration(NlpContext* ctx, NlpASWork* work) {
  NlpResult* res = work->result;
  const NlpOptions* opt = work->options;
  const NlpEval* ev = work->eval;
  const int32_t n = work->n;
  // The factor undoes a scale-down of the objective in the reported measure: objScaleIn = 0.01
  // multiplies it by 100, while a scale above 1 leaves it alone. It is dropped once optimality has
  // been reported at a point within feasTol.
  const double t = (work->objScaleIn > 0.0 && !(work->optReported == 1 &&
                                                work->conViol <= opt->feasTol))
                       ? std::max(1.0, 1.0 / work->objScaleIn)
                       : 1.0;
  const double measure = work->kktNorm / work->optScale * t;
  const double obj = sign(work) * ev->fRaw;
  // The host's iteration callback takes precedence over the log table. Without it, ipLog = 10
  // gives rows at iterations 0, 10, 20 and so on, plus one when optimality is reported.
  if (ctx->iterReport) {
    ctx->iterReport(ctx->evalHandle, work->iter, obj, measure, work->conViol, work->v, 0, 0);
  } else if (opt->ipLog > 0 && work->iter >= 0 &&
             (work->iter % opt->ipLog == 0 || work->optReported == 1) && ctx->log) {
    ctx->log->message(ctx->log, JNL_TABLE_ROW, NLP_MSG_IP_LOG_ROW, work->iter, obj, work->conViol,
                      measure);
  }
  res->iterations = work->iter;
  // With the best-point option the result carries the recorded best point together with that
  // point's own measures, never a mix with the current iterate.
  if (opt->bestPoint == 1) {
    for (int32_t j = 0; j < n; ++j) res->x[j] = work->bestX[j];
    res->optError = work->bestOpt;
    res->infeas = work->bestViol;
    res->objective = work->bestObj;
  } else {
    res->optError = measure;
    res->infeas = work->conViol;
    res->objective = ev->fRaw;
    for (int32_t j = 0; j < n; ++j) res->x[j] = work->x[j];
  }
}

int32_t nlpASStartTest(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it,
                       NlpASWork* work) {
  NlpEval* ev = work->eval;
  const NlpOptions* opt = work->options;
  const int32_t n = work->n, m = work->m, N = work->nAll;
  const double optTol = opt->optTol, feasTol = opt->feasTol;
  // 1.
  work->objScaleIn = ev->objScale;
  // With no iterations allowed the test stops before evaluating anything; nlpASSolve still runs
  // the optimality test once and keeps 17 only if that test returns 0.
  if (options->maxIter == 0) return 17;
  work->wsFlagChange = 10;
  // 2. The equality mode: rows and no finite bound with a range.
  bool ranged = false;
  // A fixed component, such as [2, 2], has no width and does not count as ranged, and neither does
  // one with two infinite bounds; [0, 1] does. nlpASRefreshGradient sets eqMode again by the same
  // rule at each step, so the two must stay in agreement.
  for (int32_t k = 0; k < N && !ranged; ++k)
    ranged = (work->vUpper[k] < NLP_INFINITY || work->vLower[k] > -NLP_INFINITY) &&
             work->vUpper[k] - work->vLower[k] > 1e-28;
  // A hand-over's multipliers are taken once, by this test.
  const bool warm = work->warmStart == 1.0;
  work->warmStart = 0.0;
  if (ranged || m == 0 || work->hessKind == 2) {
    work->eqMode = 0;
    work->mu = std::max(work->mu, 1e-9);
  } else {
    work->eqMode = 1;
    // Handed-over multipliers stay (they are the estimates as well).
    for (int32_t i = 0; i < m && !warm; ++i) {
      work->ye[i] = 0.0;
      work->y[i] = -1.0;
    }
  }
  // 3.
  int32_t rc = nlpASReevaluate(ctx, work);
  if (rc != 0) return rc;
  work->optScale = nlpASOptScale(work, work->v);
  // 4.
  if (!ctx->iterReport && opt->ipLog > 0) {
    message(ctx, JNL_TABLE_HEAD, NLP_MSG_IP_LOG_HEAD1);
    message(ctx, JNL_TABLE_HEAD, NLP_MSG_IP_LOG_HEAD2);
  }
  // 5.
  work->kktNorm = nlpASStationarityNorm(work, work->kktResid);
  // The smaller of the projected gradient norm and the stationarity norm decides, relative to the
  // optimality scale.
  const double K = std::min(work->pgNorm, work->kktNorm) / work->optScale;
  const double gf = nlpVecNormInf(n, ev->gRaw, 1);
  const double f = ev->fRaw;
  // 6. The best point.
  auto takeBest = [&](double bestOpt) {
    for (int32_t j = 0; j < n; ++j) work->bestX[j] = work->x[j];
    work->bestObj = f;
    work->bestIter = work->iter;
    work->bestViol = work->conViol;
    work->bestOpt = bestOpt;
  };
  if (work->bestFeasible == 1) {
    takeBest(K);
  } else if (work->conViol < work->bestViolLimit) {
    const double sig = ev->objScale;
    // For m = 0 and f = 1 the first clause asks for a scale above 0.8 * 0.5 = 0.4, so a scale of
    // 0.5 passes. The measure is then multiplied by 1 / objScaleIn when that exceeds 1.
    const bool condA = (m == 0 && sig > 0.8 * std::min(1.0, 1.0 / (std::fabs(f) + 1.0))) ||
                       (gf < 1e-10 && std::fabs(f) < 1e-10) || sig > 0.9 ||
                       sig >= work->savedObjScale;
    const double t = condA ? std::max(1.0, 1.0 / work->objScaleIn) : 1.0;
    takeBest(t * K);
    // An infeasible start sets the limit to its own violation, a feasible one to feasTol.
    if (work->conViol <= feasTol) {
      work->bestFeasible = 1;
      work->bestViolLimit = feasTol;
    } else {
      work->bestViolLimit = work->conViol;
    }
  }
  // 7. Optimal at the start, unless a short move shows descent.
  if (K < optTol && work->conViol < feasTol) {
    rc = probeStationaryStart(ctx, work);
    if (rc == NLP_ERR_STOP) return rc;
    // A return of 0 means that v is back at the stationary start, so x can be copied as the
    // answer. A return of 1 means that v has moved, and the quantities computed from the old point
    // are formed again below.
    if (rc == 0) {
      for (int32_t j = 0; j < n; ++j) work->result->x[j] = work->x[j];
      return 10;
    }
    rc = nlpASReevaluate(ctx, work);
    if (rc != 0) return rc;
    work->optScale = nlpASOptScale(work, work->v);
    work->kktNorm = nlpASStationarityNorm(work, work->kktResid);
  }
  // 8. Unbounded at the start.
  work->prevObj = it->f;
  // A very low objective shows unboundedness only at a feasible point, hence the second condition.
  // nlpASFinish turns 300 into status 15.
  if (f < -opt->objLimit && work->conViol < feasTol) {
    takeBest(std::min(work->pgNorm, work->kktNorm) / work->optScale);
    return 300;
  }
  // 9.
  it->fPrev = it->f;
  ++it->nEvals;
  nlpASReportIteration(ctx, work);
  // 10. The equality mode's objective scale.
  if (work->eqMode == 1) {
    // A raw gradient norm of 1e4 gives s = 0.01, norms up to 100 give 1, and the floor of 1e-6
    // takes over beyond 1e8. The scaled values depend on objScale, so a re-evaluation has to
    // follow.
    const double s = std::max(1e-6, std::min(1.0, 100.0 / std::max(1.0, gf)));
    ev->objScale = s;
    nlpEvalApplyScaling(ctx, ev, work->vLower + n, work->vUpper + n);
    rc = nlpASReevaluate(ctx, work);
    if (rc != 0) return rc;
  }
  // 11. The equality mode's regularization record.
  NlpASStepStats* st = work->stepStats;
  const double R = std::max(nlpVecNormInf(n + m, work->kktResid, 1), work->conViol);
  // In the equality mode this cap is also the starting penalty parameter: a residual of 0.003
  // starts mu at 0.003, a residual of 5 starts it at 0.1.
  st->muCap = std::min(0.1, R);
  st->regFirst = 1e-4;
  st->regCap = 1e8;
  st->regShrink = 0.3333;
  st->regGrow = 8.0;
  st->regLast = 0.0;
  st->eqUpdates = 0;
  st->eqSteps = 0;
  if (work->eqMode == 1) work->mu = std::max(st->muCap, 1e-12);
  st->muStart = work->mu;
  // 12. Restoration passes with the exact Hessian.
  if (m > 0 && work->hessKind == 0) {
    // A warm start skips the multiplier solve, which would replace the multipliers handed over. A
    // solve that fails is no error, and the passes go on without the re-evaluation.
    if (!warm &&
        ((work->eqMode == 1 && work->conViol > 1e-5) || (work->eqMode == 0 && work->rTr < 0.1))) {
      if (nlpASMultiplierSolve(ctx, work) == 0) {
        rc = nlpASReevaluate(ctx, work);
        if (rc != 0) return rc;
      }
    }
    // The Hessian takes the multipliers with the opposite sign, as in nlpASStep's own update. A
    // Hessian that cannot be evaluated is replaced by the identity, so a nonzero return means a
    // stop request and nothing else.
    auto hessianWith = [&](const double* mult, bool negate) -> int32_t {
      for (int32_t i = 0; i < m; ++i) work->hessMult[i] = negate ? -mult[i] : mult[i];
      const int32_t hr = nlpEvalHessian(ctx, work->x, work->hessMult, ev);
      if (hr != 0) {
        if (ev->status == NLP_ERR_STOP) return hr;
        nlpSpMatSetIdentity(ctx, &ev->hess);
      }
      return 0;
    };
    rc = hessianWith(work->y, true);
    if (rc != 0) return NLP_ERR_STOP;
    work->kjtReg = 0.0;
    work->restoreMode = 1;
    // This is the point before the first pass. A failing pass goes back to it, which gives up the
    // moves of the earlier passes as well.
    for (int32_t k = 0; k < N; ++k) work->vWork[k] = work->v[k];
    bool failed = false, stopped = false;
    int32_t pass = 0;
    for (; pass < 16; ++pass) {
      // Ending here leaves failed false, so v stays where the previous pass brought it; the larger
      // kjtReg is what later steps see.
      if (nlpASFactorKJtAlt(ctx, work, it) != 0 || st->regLast > 0.0) {
        work->kjtReg = 1.0;
        break;
      }
      nlpTRSubClipStep(work->sub, it, work->trSet->lineSearch);
      const double l = std::min(1.0, work->sub->feasibleStep);
      // When the bounds allow no more than 0.9 of the step, the passes end before v is touched.
      if (l <= 0.9) break;
      // The residual and violation must be read before the move, because the evaluation overwrites
      // both.
      const double F = nlpVecNormInf(n + m, work->kktResid, 1), h = work->conViol;
      // The loop runs over all N components, so the slacks and multipliers move by the same
      // fraction as x.
      for (int32_t k = 0; k < N; ++k) work->v[k] += l * it->step[k];
      work->slackReset = 0;
      rc = nlpASEvaluateIterate(work);
      if (rc != 0) {
        if (ev->status == NLP_ERR_STOP) {
          stopped = true;
          break;
        }
        st->regLast = 1.0;
        work->kjtReg = 1.0;
        failed = true;
        break;
      }
      nlpASConstraintViolation(ctx, work);
      work->kktNorm = nlpVecNormInf(n + m, work->kktResid, 1);
      if (work->kktNorm <= optTol && work->conViol <= feasTol) break;
      work->kktNorm = std::max(work->conViol, work->kktNorm);
      // A pass must cut the larger of residual and violation by at least a tenth: from 1, a new
      // value of 0.95 fails and 0.5 goes on.
      if (work->kktNorm > 0.9 * std::max(h, F)) {
        work->kjtReg = 1.0;
        failed = true;
        break;
      }
      if (hessianWith(work->y, true) != 0) {
        stopped = true;
        break;
      }
    }
    if (stopped) return NLP_ERR_STOP;
    bool skip = false;
    if (failed) {
      for (int32_t k = 0; k < N; ++k) work->v[k] = work->vWork[k];
      work->slackReset = 0;
      rc = nlpASEvaluateIterate(work);
      if (rc == NLP_ERR_STOP) return rc;
      // If even the saved point cannot be evaluated again, the trial factorization below is left
      // out.
      skip = rc != 0;
      nlpASConstraintViolation(ctx, work);
    }
    if (!skip) {
      // pass is above 0 only after a pass reduced the residual enough and went on to the next one.
      if (pass > 0 || work->eqMode == 1) {
        work->restoreMode = 0;
      } else {
        if (work->conViol < 3.0 && hessianWith(work->pi, true) != 0) return NLP_ERR_STOP;
        work->restoreMode = 1;
        work->kjtReg = 1e-14;
        // This direction is never taken. It only tells whether the system with almost no
        // regularization yields descent: a failed factorization, or a slope that is not clearly
        // negative relative to both norms, sets kjtReg to 1. nlpASSolve later raises a smaller
        // value to at least 0.001.
        rc = nlpASFactorKJt(ctx, work, it);
        double gp = 0.0, pp = 0.0, gg = 0.0;
        for (int32_t k = 0; k < N; ++k) {
          gp += it->step[k] * work->meritGrad[k];
          pp += it->step[k] * it->step[k];
          gg += work->meritGrad[k] * work->meritGrad[k];
        }
        if (rc != 0 || gp > -1e-11 * std::sqrt(pp) * std::sqrt(gg)) work->kjtReg = 1.0;
        work->restoreMode = 0;
      }
    }
    work->restoreMode = 0;
    // From here on the estimates equal the multipliers, whether the passes succeeded or were
    // undone.
    for (int32_t i = 0; i < m; ++i) work->ye[i] = work->y[i];
  }
  // 13.
  work->savedObjScale = ev->objScale;
  it->lsStatus = 0;
  work->kktNorm = nlpVecNormInf(N, work->kktResid, 1);
  work->optTarget = std::min(1.0, work->kktNorm);
  work->feasTarget = std::min(1.0, work->conViol);
  // The newest entry of each history is seeded with some slack above the current measure: kktNorm
  // = 0.01 and mu = 0.001 give 0.009 + 0.01 = 0.019. Both lengths must be at least 1.
  work->histLong[work->histLongLen - 1] = 0.9 * work->kktNorm + 10.0 * work->mu;
  work->histShort[work->histShortLen - 1] = std::min(1.0, 0.9 * work->conViol + 10.0 * work->mu);
  return 0;
}

int32_t nlpASSolve(NlpContext* ctx, NlpASWork* work) {
  NlpEval* ev = work->eval;
  NlpOptions* opt = work->options;
  NlpResult* res = work->result;
  NlpASTRSet* T = work->trSet;
  NlpTRIterate* it = T->iterate;
  const int32_t n = work->n, m = work->m;
  // 1.
  work->prevObj = DBL_MAX;
  work->optReported = 0;
  work->lsStalled = 0;
  work->muBeforeHess = 0.0;
  work->fullStep = 0;
  work->kjtPhaseHold = 0;
  work->localPhaseHold = 0;
  work->rayObjective = 0.0;
  work->frozenCount = 0;
  // DBL_MAX means that no run of rising violation is under way; nlpASStep lowers it when one
  // begins.
  work->violFloor = DBL_MAX;
  int32_t rc = nlpTimerStart(ctx, opt, res, &work->timer);
  if (rc != 0) return rc;
  work->trTol = 1e-9;
  // 2. The start test.
  rc = nlpASStartTest(ctx, T->options, it, work);
  bool loop = rc == 0;
  // A positive code still goes through the optimality test, which may replace it. Negative codes
  // bypass both the test and the loop and go straight to the exit steps.
  if (rc > 0) {
    const int32_t first = rc;
    rc = nlpASTestAndUpdate(ctx, work);
    if (rc == 20 && work->iter == 0) message(ctx, JNL_CLEANUP, NLP_MSG_TRAPPED);
    // An optimal or unbounded start stays so when the test goes on.
    if (rc == 0 && (first == 10 || first == 300)) rc = first;
    if (rc == 0 && first == 17) rc = 17;
  }
  if (loop) {
    // 3. Start-up.
    work->iter = 1;
    work->trTol = 1e-9;
    if (opt->asStepSwitch == 1 && opt->asStepCount > 0) it->alpha = 1.0;
    // 4.
    if (work->eqMode == 0) {
      bool changed = false;
      for (int32_t i = 0; i < m; ++i) {
        // An estimate whose product with its residual is large is halved: a residual of 0.5 with
        // ye = 0.1 gives 0.05, so ye becomes 0.05.
        if (work->resid[i] * work->ye[i] > 0.01) {
          work->ye[i] *= 0.5;
          changed = true;
        }
      }
      const double g = nlpVecNormInf(n, ev->gRaw, 1) * ev->objScale;
      // A gradient far below 1 is scaled up as a large one is scaled down.
      const double up = nlpEvalScaleUpFactor(g);
      if (g > 1.0 || up > 1.0) {
        // A gradient norm of 20 gives s = 0.05, and the reduction is capped at 0.01 from a norm of
        // 100 upwards. The scaled values are multiplied in place, and y and ye with them, so that
        // gradient and multipliers keep their proportion.
        const double s = up > 1.0 ? up : 1.0 / std::min(100.0, g);
        ev->objScale *= s;
        ev->fScaled *= s;
        for (int32_t j = 0; j < n; ++j) ev->gScaled[j] *= s;
        for (int32_t i = 0; i < m; ++i) {
          work->y[i] *= s;
          work->ye[i] *= s;
        }
        changed = true;
      }
      if (changed) rc = nlpASReevaluate(ctx, work);
      if (rc == 0 && (m > 0 || work->hessKind == 0) && work->hostHint == 0) {
        rc = startupPhase(ctx, work);
      } else {
        // Without the start-up phase the first pass of the loop takes a step before it tests.
        work->lsStalled = 1;
      }
    }
    // 5. The quasi-Newton start.
    if (rc == 0) rc = nlpASStartQN(ctx, work);
    if (m == 0) {
      work->kjtReg = 0.0;
    } else {
      work->kjtReg = work->eqMode == 1 ? std::max(work->kjtReg, 1e-4)
                                       : std::max(0.001, work->kjtReg);
    }
    // 6. The loop.
    if (rc == 0) {
      work->iter = 1;
      int32_t skipped = 0;
      bool ranOut = true;
      while (work->iter < opt->maxIter) {
        // skipTest is set by nlpASStep when it returns early having only changed its own state,
        // such as a phase or the penalty; testing again would then bring little.
        if ((work->skipTest == 0 && work->lsStalled == 0) || skipped >= kMaxSkippedPasses) {
          skipped = 0;
          rc = nlpASTestAndUpdate(ctx, work);
          if (rc != 0) {
            ranOut = false;
            break;
          }
        } else {
          // A pass whose test is skipped does not count; the time limit still holds.
          work->lsStalled = 0;
          // The decrement cancels the increment at the end of the pass, so an untested pass leaves
          // the iteration count as it was, and kMaxSkippedPasses is what bounds a run of them.
          --work->iter;
          ++skipped;
          rc = nlpTimeLimitCheck(&work->timer);
          if (rc != 0) {
            ranOut = false;
            break;
          }
        }
        // For such problems the bounded trust-region step comes first, and nlpASStep then
        // continues from its result within the same pass.
        if (work->hostHint == 0 && work->hessKind == 0 && work->skipTest == 0 && m == 0) {
          rc = boundStep(ctx, work);
          if (rc != 0) {
            ranOut = false;
            break;
          }
        }
        rc = nlpASStep(ctx, work);
        if (rc != 0) {
          ranOut = false;
          break;
        }
        ++work->iter;
      }
      if (ranOut) {
        // The last step's point has not been tested yet, so it gets its test before the iteration
        // limit is declared.
        rc = nlpASTestAndUpdate(ctx, work);
        if (rc == 0) rc = 17;
      }
    }
  }
  // 7. Exit.
  const double sg = sign(work);
  // This is taken before the best-point option can choose an earlier point; for code 12
  // nlpASFinish reports this value next to the restored one.
  work->finalObj = sg * ev->fRaw;
  if (work->iter >= opt->maxIter && rc == 0) rc = 17;
  if (nlpTimeLimitCheck(&work->timer) != 0) return 16;
  // 8. The best-point option.
  const bool best = opt->bestPoint == 1 && rc != NLP_ERR_STOP;
  if (best) {
    // Both values are in the minimisation sense, so a larger fRaw is worse for a maximised problem
    // too. An optimal point at 3 with a recorded best of 2 gives way to that best, and the code
    // becomes 12.
    if (rc == 10 && ev->fRaw > work->bestObj) {
      for (int32_t j = 0; j < n; ++j) res->x[j] = work->bestX[j];
      nlpASHostMultipliers(work, 0);
      rc = 12;
    } else if (rc == 10) {
      for (int32_t j = 0; j < n; ++j) res->x[j] = work->x[j];
      nlpASHostMultipliers(work, 0);
      work->bestObj = ev->fRaw;
    } else {
      for (int32_t j = 0; j < n; ++j) res->x[j] = work->bestX[j];
    }
  }
  // 9.
  res->iterations = work->iter;
  // After a stop the point, multipliers and measures in the result stay as they were last written,
  // since the best-point branch above is skipped as well.
  if (rc != NLP_ERR_STOP) {
    // 10.
    if (best && rc != 10) {
      res->optError = work->bestOpt;
      res->infeas = work->bestViol;
      res->objective = work->bestObj;
    } else {
      res->optError = work->kktNorm / work->optScale;
      res->infeas = work->conViol;
      res->objective = ev->fRaw;
      for (int32_t j = 0; j < n; ++j) res->x[j] = work->x[j];
      // The optimal exits left y unscaled; any other exit still has it scaled.
      nlpASHostMultipliers(work, rc == 10 || rc == 12 ? 0 : 1);
    }
  }
  // 11.
  for (double& w : res->solverMeas2) w = 0.0;
  res->soln_status = rc;
  return rc;
}

int32_t nlpASFinish(NlpContext* ctx, NlpASWork* work, int32_t code) {
  NlpResult* res = work->result;
  const NlpOptions* opt = work->options;
  const NlpEval* ev = work->eval;
  const double sg = sign(work);
  // The evaluation's status is consulted apart from the code, since a stop request can be recorded
  // there while the solve ends with another code. It settles the final status.
  const bool stopped = ev->status == NLP_ERR_STOP;
  auto bestNote = [&]() {
    // The note is given only when the recorded best point is infeasible and older than the last
    // iteration.
    if (opt->bestPoint == 1 && work->bestViol > opt->feasTol && work->bestIter < work->iter)
      message(ctx, JNL_NOTE, NLP_MSG_LEAST_INFEASIBLE);
  };
  auto failureWords = [&](uint32_t obj, uint32_t con, uint32_t grad, uint32_t jac,
                          uint32_t other) {
    // Only the first failing callback is named, in the order objective, constraints, gradient,
    // Jacobian, Hessian. With no failure recorded nothing is issued, which lets the general branch
    // below call this for any code.
    if (ev->objRc != 0) {
      message(ctx, JNL_CLEANUP, obj);
    } else if (ev->conRc != 0) {
      message(ctx, JNL_CLEANUP, con);
    } else if (ev->gradRc != 0) {
      message(ctx, JNL_CLEANUP, grad);
    } else if (ev->jacRc != 0) {
      message(ctx, JNL_CLEANUP, jac);
    } else if (ev->hessRc != 0) {
      message(ctx, JNL_CLEANUP, other);
    }
  };
  int32_t status = 20, ret = 0;
  // The value picks where the mapping starts. The blocks below run in order, and each is entered
  // only while done is false, so kStep4 can still pass on to kOptimal or kStep5.
  enum { kStep4, kStep5, kOptimal, kCondOptimal } next = kStep5;
  if (stopped) {
    if (opt->interruptMsg == 1) {
      message(ctx, JNL_NOTE, NLP_MSG_USER_STOP);
    } else {
      message(ctx, JNL_CLEANUP, NLP_MSG_INTERRUPTED);
    }
    next = kStep4;
  } else if (code == NLP_RC_EVAL_FAILED) {
    failureWords(NLP_MSG_EVAL_START, NLP_MSG_CON_START, NLP_MSG_GRAD_START, NLP_MSG_JAC_START,
                 NLP_MSG_DERIVS_FAILED);
    next = kStep5;
  } else if (code == NLP_ERR_NO_MEMORY || code == NLP_ERR_STOP) {
    next = kStep5;
  } else if (code == 10) {
    next = kOptimal;
  } else if (code == NLP_STATUS_COND_OPTIMAL) {
    next = kCondOptimal;
  } else {
    failureWords(NLP_MSG_OBJ_FAILED, NLP_MSG_CON_FAILED, NLP_MSG_DERIVS_FAILED,
                 NLP_MSG_JAC_FAILED, NLP_MSG_DERIVS_FAILED);
    next = kStep4;
  }
  bool done = false;
  if (next == kStep4) {
    if (code == 14) {
      message(ctx, JNL_NOTE, NLP_MSG_LOCALLY_INFEASIBLE);
      status = 14;
      done = true;
    } else if (code == 12) {
      message(ctx, JNL_NOTE, NLP_MSG_OPTIMAL);
      messageObj(ctx, NLP_MSG_OBJECTIVE, work->finalObj);
      messageObj(ctx, NLP_MSG_BEST_FEASIBLE_OBJ, sg * res->objective);
      message(ctx, JNL_NOTE, NLP_MSG_BEST_FEASIBLE);
      status = 12;
      done = true;
    } else if (code == 10) {
      next = kOptimal;
    } else {
      next = kStep5;
    }
  }
  if (!done && next == kOptimal) {
    message(ctx, JNL_NOTE, NLP_MSG_OPTIMAL);
    messageObj(ctx, NLP_MSG_OBJECTIVE, sg * res->objective);
    status = 10;
    done = true;
  }
  if (!done && next == kCondOptimal) {
    message(ctx, JNL_NOTE, NLP_MSG_IP_COND_OPTIMAL);
    messageObj(ctx, NLP_MSG_OBJECTIVE, sg * res->objective);
    status = NLP_STATUS_COND_OPTIMAL;
    done = true;
  }
  if (!done) {
    // Failures keep their own status; the limits only name a solve that ran out.
    const bool failure = code == 20 || code == NLP_ERR_CALLBACK || code == NLP_ERR_NO_MEMORY ||
                         code == NLP_RC_EVAL_FAILED || stopped;
    // The order of these tests matters: the iteration limit is looked at before the time limit,
    // and both before the unbounded codes.
    if (!failure && (code == 17 || work->iter >= opt->maxIter)) {
      message(ctx, JNL_NOTE, NLP_MSG_IP_ITER_LIMIT);
      messageObj(ctx, NLP_MSG_OBJECTIVE, sg * res->objective);
      bestNote();
      status = ret = 17;
    } else if (!failure && (code == 16 || res->solveTime >= opt->timeLimit)) {
      message(ctx, JNL_NOTE, NLP_MSG_IP_TIME_LIMIT);
      messageObj(ctx, NLP_MSG_OBJECTIVE, sg * res->objective);
      bestNote();
      status = ret = 16;
    } else if (code == NLP_ERR_NO_MEMORY) {
      status = 20;
      ret = NLP_RC_NO_MEMORY;
    } else if (code == 13) {
      status = ret = 13;
    } else if (code == 300 || code == 15) {
      message(ctx, JNL_NOTE, NLP_MSG_IP_UNBOUNDED);
      bestNote();
      status = ret = 15;
    } else if (code == NLP_RC_EVAL_FAILED) {
      message(ctx, JNL_NOTE, NLP_MSG_IP_FAILED);
      status = 20;
      ret = NLP_RC_EVAL_FAILED;
    } else {
      // Whatever remains is a numerical failure or a stop. It is reported through the status
      // alone, and the return code stays 0.
      message(ctx, JNL_NOTE, NLP_MSG_IP_FAILED);
      status = code == NLP_ERR_STOP ? 19 : 20;
      bestNote();
      ret = 0;
    }
  }
  // The stop overrides the status chosen above but not the return code or the messages already
  // issued.
  if (stopped) status = 19;
  res->soln_status = status;
  return ret;
}
