// NlpHybridState.cpp - the hybrid driver: phases, hand-over, finish and the
// copy-out of the best point.  Contracts in NlpHybridState.h.
#include "multistart/NlpHybridState.h"

#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "core/nlpHostHelpers.h"
#include "core/nlpResultOps.h"
#include "solve/NlpEval.h"
#include "solve/NlpLocalSolver.h"

namespace {

constexpr int32_t kIpmFirstIters = 200;
constexpr int32_t kActiveSetFirstIters = 2000;

bool present(double v) { return !nlpIsMissing(v); }

void copy(const double* from, double* to, int32_t count) {
  if (!from || !to || from == to) return;
  for (int32_t k = 0; k < count; ++k) to[k] = from[k];
}

// Runs the phase's solver to its end and keeps the best point; the phase's status.
int32_t handOverRun(NlpContext* ctx, NlpHybridState* hs, int32_t algorithm) {
  NlpLocalSolver* ls = hs->phase;
  NlpResult* res = hs->result;
  const NlpProblem* prb = hs->problem;
  hs->finalMeasure = nlpMissingValue();
  int32_t code = ls->ops->solve(ctx, ls);
  hs->phaseIters = ls->iterations;
  hs->finalMeasure = ls->lastMeasure;
  hs->totalIters += hs->phaseIters;
  switch (code) {
    case NLP_ERR_NO_MEMORY: code = NLP_RC_NO_MEMORY; break;
    case 300: code = NLP_STATUS_UNBOUNDED; break;
    case NLP_ERR_CALLBACK: code = NLP_RC_EVAL_FAILED2; break;
    case -200: code = NLP_STATUS_LOCAL_INFEAS; break;
    default: break;
  }
  if (present(res->objective) && present(res->infeas) && code != NLP_RC_EVAL_FAILED &&
      code != NLP_RC_EVAL_FAILED2) {
    double f = res->objective, v = res->infeas;
    NlpEval* ev = ls->eval;
    if (ev && res->x) {
      const int32_t rc = nlpEvalFunctions(ctx, res->x, ev);
      if (rc != 0) return rc;
      f = ev->fRaw;
      nlpMaxViolation(prb, res->x, prb->m > 0 ? ev->cRaw : nullptr, &v);
      res->objective = f;
      res->infeas = v;
    }
    const double factor =
        (algorithm == NLP_ALG_IPM && ev) ? ev->objScale : hs->objFactor;
    nlpHybridKeepBest(hs, f, v, res->optError, res->x, res->conMult, factor);
  }
  if (hs->bestInfeas < 0.01 && hs->bestOptError < 0.1) hs->handOver = 1;
  return code;
}

// The phase's status from its code c; sets doneFlag when it stands or failed.
int32_t finish(NlpHybridState* hs, int32_t* doneFlag) {
  NlpResult* res = hs->result;
  const int32_t c = res->soln_status;
  res->valid = (present(res->objective) && present(res->infeas) && res->x &&
                (hs->problem->n == 0 || present(res->x[0])))
                   ? 1
                   : 0;
  int32_t ret = 0;
  switch (c) {
    case NLP_STATUS_OPTIMAL:
    case NLP_STATUS_BEST_FEASIBLE:
    case NLP_STATUS_LOCAL_INFEAS:
    case NLP_STATUS_UNBOUNDED:
    case NLP_STATUS_TIME_LIMIT:
      *doneFlag = 1;
      break;
    case NLP_STATUS_COND_OPTIMAL:
    case NLP_STATUS_ITER_LIMIT:
    case NLP_STATUS_ABORTED:  // the caller's stop: the best point so far is the answer
      break;
    case NLP_RC_NO_MEMORY:
      res->soln_status = NLP_STATUS_FAILURE;
      *doneFlag = 1;
      ret = NLP_RC_NO_MEMORY;
      break;
    case NLP_RC_EVAL_FAILED:
      res->soln_status = NLP_STATUS_FAILURE;
      *doneFlag = 1;
      ret = NLP_RC_EVAL_FAILED;
      break;
    default:
      if (hs->phaseIters == hs->options->maxIter) {
        res->soln_status = NLP_STATUS_ITER_LIMIT;
      } else if (res->solveTime >= hs->options->timeLimit) {
        res->soln_status = NLP_STATUS_TIME_LIMIT;
        *doneFlag = 1;
      } else {
        res->soln_status = NLP_STATUS_FAILURE;
      }
      break;
  }
  return ret;
}

// Places the hand-over point and its multipliers into a freshly built
// active-set solver: the result's point and the solver's own point, the
// objective scale of the point's solver, the multipliers scaled by it.
void warmStart(NlpHybridState* hs, NlpLocalSolver* ls) {
  const int32_t n = hs->problem->n, m = hs->problem->m;
  copy(hs->savedX, hs->result->x, n);
  copy(hs->savedX, ls->solverX, n);
  if (ls->eval) ls->eval->objScale = hs->objFactor;
  if (ls->solverY)
    for (int32_t i = 0; i < m; ++i) ls->solverY[i] = hs->savedMult[i] * hs->objFactor;
  ls->warmStart = 1;
}

// Whether a second phase runs after the first: not after Optimal, nor after
// the caller's stop.
bool goOn(const NlpResult* res) {
  return res->soln_status != NLP_STATUS_OPTIMAL && res->soln_status != NLP_STATUS_ABORTED;
}

}  // namespace

int32_t nlpHybridKeepBest(NlpHybridState* hs, double f, double v, double optError,
                          const double* x, const double* mult, double objFactor) {
  const double tol = hs->options->feasTol;
  const bool better = std::fmax(tol, v) < hs->bestInfeas ||
                      (v <= std::fmax(tol, hs->bestInfeas) && f < hs->bestObj);
  if (!better) return 0;
  hs->objFactor = objFactor;
  copy(x, hs->savedX, hs->problem->n);
  copy(mult, hs->savedMult, hs->problem->m);
  hs->bestObj = f;
  hs->bestInfeas = v;
  hs->bestOptError = optError;
  return 1;
}

int32_t nlpHybridPhase(NlpContext* ctx, NlpHybridState* hs, int32_t algorithm, int32_t limit,
                       int32_t* doneFlag) {
  NlpOptions* o = hs->options;
  NlpResult* res = hs->result;
  const int32_t n = hs->problem->n;
  o->maxIter = limit;
  o->algorithm = algorithm;
  // The phase starts from the host's start point unless a point is handed over;
  // the solver's creation reads it from the result's point.
  const bool warm = algorithm == NLP_ALG_ACTIVE_SET && hs->handOver == 1;
  copy(warm ? hs->savedX : res->startX, res->x, n);
  NlpLocalSolver ls{};
  hs->phase = &ls;
  int32_t err = 0;
  res->soln_status = NLP_STATUS_FAILURE;
  const int32_t made = nlpLocalSolverInit(ctx, &ls, &err);
  if (made != 0 || err != 0) {
    nlpLocalSolverRelease(ctx, &ls);
    hs->phase = nullptr;
    *doneFlag = 1;
    res->soln_status = NLP_STATUS_FAILURE;
    hs->rc = NLP_RC_NO_MEMORY;
    return NLP_RC_NO_MEMORY;
  }
  if (warm) warmStart(hs, &ls);
  res->soln_status = 0;
  hs->phaseIters = 0;
  res->objective = res->infeas = res->optError = nlpMissingValue();
  hs->finalMeasure = nlpMissingValue();
  res->valid = 0;
  int32_t code = 0;
  if (algorithm == NLP_ALG_IPM) copy(hs->savedX, ls.solverX, n);
  const int32_t started = ls.ops->start(ctx, &ls);
  if (started != 0 && algorithm == NLP_ALG_IPM) {
    code = started;  // the interior-point phase ends here, without a finish
  } else {
    // A solver whose start failed is not run: the start's code (already
    // reported by the solver) is the phase's status.
    res->soln_status = started == 0 ? handOverRun(ctx, hs, algorithm) : started;
    code = finish(hs, doneFlag);
  }
  nlpLocalSolverRelease(ctx, &ls);
  hs->phase = nullptr;
  hs->rc = code;
  return code;
}

int32_t nlpHybridSolve(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                       NlpResult* result) {
  const int32_t n = problem->n, m = problem->m;
  result->soln_status = 0;
  result->optError = result->infeas = nlpMissingValue();
  NlpHybridState hs{};
  hs.rc = NLP_STATUS_FAILURE;
  hs.options = options;
  hs.result = result;
  hs.problem = problem;
  hs.bestObj = hs.bestInfeas = hs.bestOptError = DBL_MAX;
  hs.objFactor = 1.0;
  int32_t err = 0;
  hs.savedX = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(double)), &err));
  hs.savedMult = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(m, sizeof(double)), &err));
  if (err != 0) {
    nlpFree(ctx, &hs.savedX);
    nlpFree(ctx, &hs.savedMult);
    result->soln_status = NLP_STATUS_FAILURE;
    return NLP_RC_NO_MEMORY;
  }
  copy(result->startX, hs.savedX, n);
  options->bestPoint = 0;

  const int32_t L = options->maxIter;
  int32_t doneFlag = 0;
  int32_t code = 0;
  if (m > 0) {
    const int32_t b = nlpIntMin(L, kIpmFirstIters);
    code = nlpHybridPhase(ctx, &hs, NLP_ALG_IPM, b, &doneFlag);
    options->maxIter = L;
    if (goOn(result) && L - b > 0)
      code = nlpHybridPhase(ctx, &hs, NLP_ALG_ACTIVE_SET, L - b, &doneFlag);
  } else {
    code = nlpHybridPhase(ctx, &hs, NLP_ALG_ACTIVE_SET, kActiveSetFirstIters, &doneFlag);
    options->maxIter = L;
    if (goOn(result)) code = nlpHybridPhase(ctx, &hs, NLP_ALG_IPM, L, &doneFlag);
  }
  if (doneFlag == 0) {
    if (hs.bestInfeas != DBL_MAX) {
      copy(hs.savedX, result->x, n);
      copy(hs.savedMult, result->conMult, m);
      result->objective = hs.bestObj;
      result->infeas = hs.bestInfeas;
      result->optError = hs.bestOptError;
      result->valid = 1;
    } else if (result->soln_status == NLP_STATUS_ABORTED) {
      // Stopped before any phase had a point of its own: the start point.
      const double missing = nlpMissingValue();
      copy(hs.savedX, result->x, n);
      result->objective = result->infeas = result->optError = missing;
      result->valid = result->x ? 1 : 0;
    } else {  // no phase left a point: nothing to return
      const double missing = nlpMissingValue();
      if (result->x)
        for (int32_t j = 0; j < n; ++j) result->x[j] = missing;
      result->objective = result->infeas = result->optError = missing;
      result->valid = 0;
      if (result->soln_status < NLP_STATUS_OPTIMAL || result->soln_status > NLP_STATUS_FAILURE)
        result->soln_status = NLP_STATUS_FAILURE;
    }
  }
  // Back to the problem's own sense, once.
  if (problem->maximize && present(result->objective)) result->objective = -result->objective;
  result->iterations = hs.totalIters;
  nlpFree(ctx, &hs.savedX);
  nlpFree(ctx, &hs.savedMult);
  return code;
}
