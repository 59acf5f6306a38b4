// nlpMSSerialSolve.cpp - the serial multistart driver (solve's multistart
// without the parallel engine): set-up of the local-solver record and the run's
// records, the sampling box, the choice of procedure (loop of uniform draws,
// stratified sampler, constrained sampler) and the final assembly of the
// incumbent, the status and the summary in the result.
//
// The host's start-point array is read once, by the local solver's creation
// and the set-up; during the run the result's startX is hidden (null) so that
// no local solve writes its drawn start point into the host's input, and it is
// restored on every path.  The result's boundMult is optional: every write to
// it tests for null.
#include <cfloat>
#include <cmath>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/NlpSolveTimer.h"
#include "multistart/NlpMSSerialState.h"
#include "multistart/nlpMSSerialLoop.h"
#include "multistart/nlpMSSerialStratified.h"
#include "nlp_messages.h"
#include "solve/NlpEval.h"
#include "solve/NlpLocalSolver.h"
#include "solve/nlpSolvePaths.h"

namespace {

bool present(double v) { return !nlpIsMissing(v); }

void summary(NlpContext* ctx, const NlpMSSerialState& st, const NlpMSSerialSettings& set,
             const NlpLocalSolver& ls, const NlpResult* res, const NlpOptions* o) {
  JnlLogHandler* log = ctx->log;
  if (!log || set.printLevel == 0) return;
  if (st.solveCount == 1)
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_ONE_SOLVE);
  else
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_SOLVES, st.solveCount);
  if (st.status == NLP_RC_EVAL_FAILED && ls.hasBest == 0) {
    log->message(log, JNL_CLEANUP, (int64_t)NLP_MSG_MS_ALL_FAILED);
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_NONE_OPTIMAL);
    return;
  }
  if (st.status == NLP_STATUS_UNBOUNDED) log->message(log, JNL_NOTE, (int64_t)NLP_MSG_IP_UNBOUNDED);
  if (st.status == NLP_STATUS_TIME_LIMIT) log->message(log, JNL_NOTE, (int64_t)NLP_MSG_IP_TIME_LIMIT);
  if (ls.nOptimal == 0) log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_NONE_OPTIMAL);
  if (st.solveCount == set.pickSolve || !present(res->infeas)) return;
  const bool feasible = res->infeas <= o->feasTol;
  if (present(res->optError) && feasible && res->optError <= o->optTol) {
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_BEST_OPTIMUM, st.bestObj);
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_FOUND_BY, st.bestIndex);
  } else if (feasible && (present(res->optError) || present(st.bestObj))) {
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_BEST_FEASIBLE, st.bestObj);
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_FOUND_BY_NOT_OPTIMAL, st.bestIndex);
  } else if (!feasible && (present(res->optError) || present(st.bestObj))) {
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_LEAST_INFEASIBLE);
  }
}

}  // namespace

int32_t nlpMSSerialSolve(NlpContext* ctx) {
  NlpProblem* prb = ctx->problem;
  NlpOptions* o = ctx->options;
  NlpResult* res = ctx->result;
  const int32_t n = prb->n;
  const double missing = nlpMissingValue();

  // Set-up.  The run's own clock: each local solve writes its own time into the result.
  NlpSolveTimer timer{};
  nlpTimerStart(ctx, o, nullptr, &timer);
  if (res->startX && res->x && res->startX != res->x)
    for (int32_t j = 0; j < n; ++j) res->x[j] = res->startX[j];
  res->optError = res->infeas = missing;
  NlpLocalSolver ls{};
  NlpMSSerialState st{};
  NlpMSSerialSettings set{};
  st.bestOptError = st.bestInfeas = missing;
  int32_t err = 0;
  int32_t rc = nlpLocalSolverInit(ctx, &ls, &err);
  if (rc == 0 && err == 0) rc = nlpMSSerialInit(ctx, prb, o, res, &st, &set, &err);
  if (rc != 0 || err != 0) {
    nlpLocalSolverRelease(ctx, &ls);
    nlpMSSerialFreeMinima(ctx, &st);
    res->soln_status = NLP_STATUS_FAILURE;
    return NLP_RC_NO_MEMORY;
  }
  double* const hostStart = res->startX;
  res->startX = nullptr;

  // Sampling box around the user's start point.
  const double h = 0.5 * std::fmin(set.halfWidth, set.halfWidthCap);
  double widest = 1e-6;
  for (int32_t j = 0; j < n; ++j) {
    st.boxLo[j] = std::fmax(prb->xl[j], st.startPoint[j] - h);
    st.boxHi[j] = std::fmin(prb->xu[j], st.startPoint[j] + h);
    widest = std::fmax(widest, st.boxHi[j] - st.boxLo[j]);
  }
  st.closeDist = 0.05 * widest;
  if (set.printLevel >= 0 && set.printLevel <= 2) o->ipLog = 0;

  if (!nlpMSSerialSticky(&ls)) {
    if (o->msMaxLocal != 0)
      st.status = nlpMSSerialLoop(ctx, prb, o, res, &st, &set, set.seed0, set.maxSolves, &ls);
    else if (prb->m == 0)
      nlpMSSerialStratified(ctx, prb, o, res, &st, &set, set.seed0, &ls);
    else
      nlpMSSerialSampler2(ctx, prb, o, res, &st, &set, set.seed0, &ls);
  }

  // Final assembly.
  if (st.solveCount != set.pickSolve && !present(st.bestInfeas) && ls.hasBest == 1) {
    for (int32_t j = 0; j < n; ++j) st.bestX[j] = ls.bestX[j];
    st.bestInfeas = ls.bestViolation;
    st.bestOptError = ls.bestMeasure;
    st.bestObj = st.sign * ls.bestObjective;  // the record keeps the minimisation sense
    ls.code = ls.bestCode;
  }
  res->soln_status = ls.code;
  res->infeas = st.bestInfeas;
  res->optError = st.bestOptError;
  res->iterations = st.solveCount;
  if (ls.code == NLP_ERR_NO_MEMORY) {
    res->soln_status = NLP_STATUS_FAILURE;
    ls.code = NLP_RC_NO_MEMORY;
  }
  if (st.status == NLP_ERR_NO_MEMORY) res->soln_status = NLP_STATUS_FAILURE;
  // The incumbent (no incumbent at all: missing values, no point).
  const bool haveBest = present(st.bestInfeas);
  if (st.unbounded) {
    st.status = NLP_STATUS_UNBOUNDED;
    res->soln_status = NLP_STATUS_UNBOUNDED;
  }
  res->objective = haveBest ? st.bestObj : missing;
  if (res->x)
    for (int32_t j = 0; j < n; ++j) res->x[j] = haveBest ? st.bestX[j] : missing;
  if (st.allFailed == 1) {
    st.status = NLP_RC_EVAL_FAILED;
    res->soln_status = NLP_STATUS_FAILURE;
  }
  const bool stopped = ls.eval && ls.eval->status == NLP_ERR_STOP;
  if (stopped && ctx->log) ctx->log->message(ctx->log, JNL_CLEANUP, (int64_t)NLP_MSG_INTERRUPTED);
  summary(ctx, st, set, ls, res, o);

  if (st.solveCount != set.pickSolve) {
    if (ls.nUnbounded > 0) {
      st.status = res->soln_status = NLP_STATUS_UNBOUNDED;
    } else if (ls.nOptimal > 0) {
      st.status = res->soln_status = NLP_STATUS_OPTIMAL;
      if (res->optError > o->optTol) res->soln_status = NLP_STATUS_BEST_FEASIBLE;
    } else if (res->soln_status == NLP_STATUS_OPTIMAL && res->optError > o->optTol) {
      res->soln_status = NLP_STATUS_BEST_FEASIBLE;
    }
  }
  if (res->soln_status < NLP_STATUS_OPTIMAL || res->soln_status > NLP_STATUS_FAILURE)
    res->soln_status = NLP_STATUS_FAILURE;
  if (stopped) res->soln_status = NLP_STATUS_ABORTED;
  res->valid = (ls.nValid > 0 && haveBest) ? 1 : 0;

  res->startX = hostStart;
  res->solveTime = nlpTimerElapsed(&timer);
  nlpMSSerialFreeMinima(ctx, &st);
  nlpLocalSolverRelease(ctx, &ls);
  return 0;
}
