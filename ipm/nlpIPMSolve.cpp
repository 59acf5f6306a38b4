// nlpIPMSolve.cpp - initialisation of the interior-point solver record, its
// iteration loop, the stand-alone driver of the algorithm-4 path, and the
// operations table through which the local-solver dispatcher runs code 5.
#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/NlpExcFrame.h"
#include "core/nlpCodes.h"
#include "ipm/NlpIPMSolver.h"
#include "ipm/nlpIPMResiduals.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpPrecond.h"
#include "linalg/nlpVec.h"
#include "solve/NlpEval.h"
#include "solve/NlpLocalSolver.h"
#include "solve/NlpProjected.h"
#include "solve/nlpSolvePaths.h"

namespace {

double* carve(double*& q, int64_t len) {
  double* v = q;
  q += len;
  return v;
}

// A run that converged with the barrier parameter still at the optimality
// tolerance has every active bound a complementarity of about that
// tolerance away, and the objective sits the sum of those gaps off (a few
// hundred active bounds, or an objective scale below 1, turn a tolerance of
// 1e-8 into an objective 1e-6 off).  The reduced-parameter phase finishes
// from the converged point with both parameters 1e5 times smaller; its point
// is kept when it meets both tolerances, otherwise the converged point, its
// estimates, parameters and the layer's best point come back and the point
// is evaluated again.  Nothing is tried when the copy cannot be allocated.
void finishAtSmallParameters(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  NlpEvalBest& best = ev->best;
  const int32_t N = sv->N, nS = su->nS, n = su->projected->n, m = su->projected->m;
  if (nS == 0 || !best.x || !(su->muI > 0.1 * su->options->optTol)) return;
  // A run that converged on its best point (the termination test's second
  // rule) while the iterate itself is far from the tolerances (more than 100
  // times them, the loop's measure of being next to them) ends on that
  // point: the phase's steps from such an iterate (the moved start of a run
  // whose start met the tolerances) only spend evaluations.  From an iterate
  // next to the tolerances the phase may still finish below the best point.
  const NlpOptions* o = su->options;
  if (!(std::fmax(su->measures->infeas / o->feasTol, sv->optMeasure / o->optTol) <= 100.0)) return;
  int32_t err = 0;
  const int64_t len = (int64_t)N + nS + n + m;
  auto* copy = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(len, sizeof(double)), &err));
  if (!copy) return;
  // copy: [iterate (N) | ye (nS) | best x (n) | best y (m)]
  double* ye = copy + N;
  double* bx = ye + nS;
  double* by = bx + n;
  for (int32_t k = 0; k < N; ++k) copy[k] = sv->iterBlock[k];
  for (int32_t i = 0; i < nS; ++i) ye[i] = su->ye[i];
  for (int32_t j = 0; j < n; ++j) bx[j] = best.x[j];
  for (int32_t i = 0; i < m; ++i) by[i] = best.y[i];
  const NlpEvalBest bestScalars = best;
  const NlpIPMSolver::BestOwn bestOwn = sv->bestOwn;
  const double muE = su->muE, muI = su->muI;
  const int32_t iter = su->iter;
  if (nlpIPMPeriodicStep(ctx, sv) != 10) {
    for (int32_t k = 0; k < N; ++k) sv->iterBlock[k] = copy[k];
    for (int32_t i = 0; i < nS; ++i) su->ye[i] = ye[i];
    for (int32_t j = 0; j < n; ++j) best.x[j] = bx[j];
    for (int32_t i = 0; i < m; ++i) best.y[i] = by[i];
    best.objective = bestScalars.objective;
    best.violation = bestScalars.violation;
    best.measure = bestScalars.measure;
    best.objScale = bestScalars.objScale;
    best.status = bestScalars.status;
    sv->bestOwn = bestOwn;
    su->muE = muE;
    su->muI = muI;
    su->iter = iter;
    if (ev->status != -2) ev->status = 0;
    nlpIPMEvaluatePoint(ctx, sv);
    nlpIPMUpdateResiduals(ctx, sv);
  }
  nlpFree(ctx, &copy);
}

}  // namespace

int32_t nlpIPMInit(NlpContext* ctx, NlpIPMSetup* su, NlpIPMIterate* it, NlpIPMSolver* sv,
                   int32_t* err) {
  const int32_t at = *err;
  auto failed = [&] { return *err != at; };
  const NlpProjected* p = su->projected;
  const int32_t n = p->n, m = p->m, N = p->total;
  sv->N = N;
  sv->ctx = ctx;
  sv->setup = su;
  sv->iterate = it;
  const NlpOptions* o = su->options;
  sv->muEFloor = 1e-12;
  sv->muIFloor =
      std::fmax(std::fmin(std::fmin(1e-10, o->optTol), o->feasTol), 1.110223024625157e-14);
  sv->complMax = sv->reportMeasure = sv->optMeasure = sv->stationMeasure = nlpMissingValue();
  sv->initRadius = 1.0;
  for (double& r : sv->infeasRing) r = 0.0;
  sv->sizeCap = DBL_MAX;
  sv->startObjective = 0.0;
  sv->bestOwn.known = 0;
  sv->scaleChanges = sv->lsTrials = sv->kktFactorCount = sv->diagFactorCount = 0;
  sv->failCount = sv->restarts = sv->headerShown = sv->stallCount = 0;
  sv->nearScore = DBL_MAX;
  sv->nearCount = 0;
  sv->lastReported = -1;
  sv->dirMode = 1;
  sv->hessDiag = static_cast<NlpSpMat*>(nlpAlloc(ctx, sizeof(NlpSpMat), err));
  if (failed()) return -100;
  if (nlpSpMatCreate(ctx, n, n, n, sv->hessDiag, err) != 0 || failed()) return -100;
  if (n > 0) nlpSpMatSetIdentity(ctx, sv->hessDiag);
  sv->activeMask = su->jac->activeMask;
  const int64_t big = (int64_t)N + n + m;
  sv->block1 = static_cast<double*>(
      nlpAlloc(ctx, nlpAllocSize(2 * (int64_t)N + 2 * big + N, sizeof(double)), err));
  sv->block2 = static_cast<double*>(
      nlpAlloc(ctx, nlpAllocSize(2 * big + 5 * (int64_t)N, sizeof(double)), err));
  if (n > 0) sv->prevX = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(double)), err));
  if (failed()) return -100;
  double* q = sv->block1;
  sv->work = carve(q, 2 * (int64_t)N);
  sv->trial = carve(q, big);
  sv->trialAlt = carve(q, big);
  sv->trialGrad = carve(q, N);
  q = sv->block2;
  sv->saved = carve(q, big);
  sv->testWork = carve(q, big);
  sv->startPoint = carve(q, N);
  sv->gradWork = carve(q, N);
  sv->dirWork = carve(q, N);
  sv->meritGrad = carve(q, N);
  sv->opWork = carve(q, N);
  sv->metric = static_cast<NlpSpMat*>(nlpAlloc(ctx, sizeof(NlpSpMat), err));
  if (failed()) return -100;
  if (nlpSpMatCreate(ctx, N, N, N, sv->metric, err) != 0 || failed()) return -100;
  if (N > 0) nlpSpMatSetIdentity(ctx, sv->metric);
  sv->sign = su->problem->maximize ? -1 : 1;
  sv->stepLength = -1.0;
  sv->slope = sv->curvature = sv->metricNorm2 = 0.0;
  sv->iterBlock = it->block;
  sv->precondFn = nlpPrecondDiagonal;
  sv->precondData = sv->metric;
  nlpTimerStart(ctx, su->options, su->result, &sv->timer);
  su->eval->scaleOn = 0;
  nlpLinearOpInit(&sv->kktOp, nlpIPMKKTOpApply, sv, N, 0);
  nlpLinearOpInit(&sv->metricOp, nlpIPMMetricOpApply, sv, N, 0);
  nlpLinearOpInit(&sv->precondOp, nlpIPMPrecondOpApply, sv, N, 0);
  const int32_t rc = nlpTRSubspaceCreate(ctx, &sv->subspace, &sv->kktOp, &sv->metricOp,
                                         &sv->precondOp, N, 3, 10, err);
  if (rc != 0 || failed()) return rc != 0 ? rc : -100;
  sv->subspace.applyCount = 0;
  sv->subspace.maxCG = N / 2 + 2 < 23 ? N / 2 + 2 : 23;
  sv->subspace.radius = 1.0;
  return 0;
}

int32_t nlpIPMSolve(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  const NlpOptions* o = su->options;
  const int32_t nS = su->nS, N = sv->N;
  const int32_t ht = ev->hessType, cc = su->problem->conClass;
  const int32_t R = ((ht == NLP_HESS_DENSE_QN || ht == NLP_HESS_LIMITED) && (cc == 1 || cc == 2)) ? 1 : 5;
  sv->failCount = 0;
  sv->lastReported = -1;
  sv->dirMode = 1;
  sv->nearScore = DBL_MAX;
  sv->nearCount = 0;
  su->result->valid = 0;
  nlpTRSubspaceClear(&sv->subspace);
  nlpTimerStart(ctx, su->options, su->result, &sv->timer);
  for (int32_t k = 0; k < N; ++k) sv->startPoint[k] = sv->iterBlock[k];
  nlpTRSubspaceNormalize(ctx, &sv->subspace);
  nlpIPMSetSizeCap(sv);
  int32_t rc = nlpIPMInitialPoint(ctx, sv);
  if (rc == -100) return -100;
  if (rc != 0) return nlpIPMFinish(ctx, sv, rc);
  su->majorIter = 1;
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 1, ctx->log);
  const int32_t ran = nlpExcProtect(&frame, nullptr, [&] {
    su->iter = 0;
    if (o->maxIter < 0) return;
    while (true) {
      if (su->iter % 100 == 99) {
        rc = nlpIPMPeriodicCheck(ctx, sv);
        if (rc == 10) break;
        if (rc != 0 && rc != 200) break;  // a failure of the phase ends the solve
      }
      if (ev->status == -2) break;
      rc = nlpIPMTestAndUpdate(ctx, sv);
      if (rc != 0) break;
      if (nS > 0 && su->iter % 60 == 59) {
        rc = nlpIPMPeriodicStep(ctx, sv);
        nlpIPMRecenter(ctx, sv);
        if (rc == -700 || rc == 10) break;
        if (rc != 0 && rc != 200) break;
      }
      rc = nlpIPMSearchDirection(ctx, sv);
      if (rc != 0) break;
      nlpIPMUpdateResiduals(ctx, sv);
      nlpIPMSafeguardDirection(ctx, sv);
      for (int32_t k = 0; k < N; ++k) sv->saved[k] = sv->iterBlock[k];
      rc = nlpIPMLineSearch(ctx, sv);
      for (int32_t k = 0; k < N; ++k) sv->subspace.step[k] = sv->subspace.warmStep[k];
      bool stop = false;
      if (nS > 0 && rc == 0) {
        for (int32_t k = 0; sv->lsTrials < 30 && k < R;) {
          if (ev->status == -2) {
            stop = true;
            break;
          }
          if (su->measures->gNorm > 1.0 && ev->fScaled < -1000.0) nlpIPMDecreaseObjScale(ctx, sv);
          if (su->measures->gNorm + su->measures->multNorm < 0.01) nlpIPMIncreaseObjScale(ctx, sv);
          if (sv->optMeasure < o->optTol && su->measures->infeas < o->feasTol) {
            ++su->iter;
            nlpIPMRecordIteration(ctx, sv, 1);
            rc = 10;
            stop = true;
            break;
          }
          rc = nlpIPMCheckClock(ctx, sv);
          if (rc == -700) {
            stop = true;
            break;
          }
          if (0.5 * sv->curvature + sv->slope <= -1e-15) {
            nlpIPMSafeguardDirection(ctx, sv);
          } else {
            // The last line search was accepted (its refresh is current), and
            // a change of the objective scale refreshes again.
            nlpIPMRecenterInnerFresh(ctx, sv);
            int32_t ok = 0;
            rc = nlpIPMSolveWithRetry(ctx, sv, &ok);
            if (rc != 0) {
              stop = true;
              break;
            }
            if (!ok) {
              sv->precondFn = nlpPrecondDiagonal;
              sv->precondData = sv->metric;
            } else {
              sv->precondFn = nlpIPMPrecondApply;
              sv->precondData = sv;
            }
            double* g = sv->work;
            for (int32_t j = 0; j < N; ++j) g[j] = sv->meritGrad[j];
            rc = nlpIPMDiagonalApply(ctx, sv, g, sv->subspace.step);
            if (rc == NLP_ERR_NO_MEMORY) {
              stop = true;
              break;
            }
            rc = 0;
            nlpVecNegate(N, sv->subspace.step, 1);
            nlpIPMSafeguardDirection(ctx, sv);
          }
          for (int32_t j = 0; j < N; ++j) sv->saved[j] = sv->iterBlock[j];
          const double before = sv->merit;
          rc = nlpIPMLineSearch(ctx, sv);
          ++k;
          if (rc != 0 || before - sv->merit <= 1e-15) {
            rc = 0;
            break;
          }
          if (std::fmin(su->muE, su->muI) > su->measures->meritGradNorm) {
            rc = 0;
            break;
          }
        }
      }
      if (stop || ev->status == -2) break;
      if (sv->lsFailures > 5) {
        // The reduced-parameter step does not undo a failed search: where
        // every other point fails to evaluate, each search failed and the
        // step's 0 cleared the count of failures, up to the iteration limit.
        const int32_t searched = rc;
        rc = nlpIPMPeriodicStep(ctx, sv);
        if (rc == -700 || rc == 10) break;
        if (rc != 0 && rc != 200) break;
        if (searched != 0) rc = searched;
      }
      if (rc == -1100 || rc == NLP_ERR_NO_MEMORY) break;
      if (rc != 0) {
        if (++sv->failCount > 20) {
          // Searches that no longer find a decrease next to the tolerances
          // (within 100 times them at the iterate or the best point) end
          // conditionally optimal, as a stall there does.
          const double now = std::fmax(su->measures->infeas / o->feasTol, sv->optMeasure / o->optTol);
          rc = std::fmin(now, nlpIPMBestScore(sv)) <= 100.0 ? 11 : 20;
          break;
        }
      } else {
        sv->failCount = 0;
      }
      ++su->iter;
      if (su->iter > o->maxIter) break;
    }
    if (rc == 10) finishAtSmallParameters(ctx, sv);
  });
  if (ran == NLP_EXC_NO_PUSH) return 5;
  if (ran == NLP_EXC_TRAPPED) rc = 4;
  return nlpIPMFinish(ctx, sv, rc);
}

int32_t nlpIPMDriver(NlpContext* ctx, NlpProblem* problem, NlpOptions* options, NlpResult* result) {
  result->soln_status = NLP_STATUS_FAILURE;
  NlpIPMSetup su = {};
  NlpIPMIterate it = {};
  NlpIPMSolver sv = {};
  int32_t err = 0;
  int32_t rc = 5;
  if (nlpIPMSetupCreate(ctx, problem, options, result, &su, &err) == 0 && err == 0 &&
      nlpIPMIterateCreate(ctx, result->x, su.projected, &it, &err) == 0 && err == 0) {
    rc = nlpIPMStart(ctx, &su, &it);
    if (rc != 0) {
      rc = nlpLocalSolverFailureCode(rc, nlpIPMReportStatus(ctx, &su, &it, rc));
    } else if (nlpIPMInit(ctx, &su, &it, &sv, &err) != 0 || err != 0) {
      rc = 5;
    } else {
      NlpExcFrame frame;
      nlpExcFrameInit(&frame, 1, ctx->log);
      int32_t code = 0;
      const int32_t ran = nlpExcProtect(&frame, nullptr, [&] { code = nlpIPMSolve(ctx, &sv); });
      if (ran == NLP_EXC_NO_PUSH) {
        rc = 5;
      } else {
        rc = nlpLocalSolverFailureCode(code, nlpIPMReportStatus(ctx, &su, &it, code));
        if (ran == NLP_EXC_TRAPPED) rc = 4;
        if (code == NLP_ERR_NO_MEMORY || code == 5) rc = 5;  // memory refused inside the run
      }
    }
  }
  // The run keeps the objective in the minimisation sense: back to the
  // problem's own sense, once (the local solve road does it in its check).
  if (su.projected && problem->maximize && !nlpIsMissing(result->objective))
    result->objective = -result->objective;
  // Every path frees what it made.
  nlpIPMFree(ctx, &sv);
  nlpIPMIterateFree(ctx, &it);
  nlpIPMSetupFree(ctx, &su);
  return rc;
}

// ---- the dispatcher's operations table --------------------------------------------------

namespace {

struct NlpIPMWorkspace {
  NlpIPMSolver solver;
  NlpIPMSetup setup;
  NlpIPMIterate iterate;
};

int32_t ipmCreate(NlpContext* ctx, NlpLocalSolver* ls, int32_t* err) {
  const int32_t at = *err;
  auto* w = static_cast<NlpIPMWorkspace*>(nlpAlloc(ctx, sizeof(NlpIPMWorkspace), err));
  if (*err != at || !w) return -100;
  ls->workspace = w;
  int32_t rc = nlpIPMSetupCreate(ctx, ls->problem, ls->options, ls->result, &w->setup, err);
  if (rc != 0 || *err != at) return rc != 0 ? rc : -100;
  rc = nlpIPMIterateCreate(ctx, ls->result->x, w->setup.projected, &w->iterate, err);
  if (rc != 0 || *err != at) return -100;
  rc = nlpIPMInit(ctx, &w->setup, &w->iterate, &w->solver, err);
  if (rc != 0 || *err != at) return rc != 0 ? rc : -100;
  ls->eval = w->setup.eval;
  ls->projected = w->setup.projected;
  ls->solverX = w->iterate.x;
  ls->solverY = w->iterate.cMult;
  return 0;
}

int32_t ipmStart(NlpContext* ctx, NlpLocalSolver* ls) {
  auto* w = static_cast<NlpIPMWorkspace*>(ls->workspace);
  const int32_t rc = nlpIPMStart(ctx, &w->setup, &w->iterate);
  if (rc == 0) return 0;
  ls->iterations = 0;
  return nlpLocalSolverFailureCode(rc, nlpIPMReportStatus(ctx, &w->setup, &w->iterate, rc));
}

int32_t ipmSolve(NlpContext* ctx, NlpLocalSolver* ls) {
  auto* w = static_cast<NlpIPMWorkspace*>(ls->workspace);
  const int32_t code = nlpIPMSolve(ctx, &w->solver);
  ls->iterations = w->setup.iter;
  ls->lastMeasure = w->solver.optMeasure;
  if (code == 5 || code == -100) {
    w->setup.result->soln_status = NLP_STATUS_FAILURE;
    return NLP_RC_NO_MEMORY;
  }
  return nlpLocalSolverFailureCode(code, nlpIPMReportStatus(ctx, &w->setup, &w->iterate, code));
}

void ipmFree(NlpContext* ctx, NlpLocalSolver* ls) {
  auto* w = static_cast<NlpIPMWorkspace*>(ls->workspace);
  if (!w) return;
  nlpIPMFree(ctx, &w->solver);
  nlpIPMIterateFree(ctx, &w->iterate);
  nlpIPMSetupFree(ctx, &w->setup);
}

const NlpLocalSolverOps kIPMOps = {u"The Interior Point algorithm", ipmCreate, ipmStart, ipmSolve,
                                   ipmFree};

}  // namespace

const NlpLocalSolverOps* nlpIPMLocalOps() { return &kIPMOps; }
