// nlpMSSerialLoop.cpp - the serial multistart's local-solve steps, pick rule,
// finish and the loop of uniform draws.  Contracts in nlpMSSerialLoop.h.
//
// Every local solve reuses the driver's one local-solver record.  The result's
// objective is in the problem's sense once nlpMSSerialLocalSolve returns (the
// result check restores it); comparisons use sign * objective.
#include "multistart/nlpMSSerialLoop.h"

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/NlpExcFrame.h"
#include "core/nlpHostHelpers.h"
#include "multistart/NlpMSSerialState.h"
#include "multistart/nlpMSSerialClassify.h"
#include "nlp_messages.h"
#include "solve/NlpEval.h"
#include "solve/NlpLocalSolver.h"

namespace {

bool present(double v) { return !nlpIsMissing(v); }

// Runs one step of the local solve under a frame of its own: the step's code,
// 4 when an exception was trapped, 5 when no frame could be pushed.
template <class F>
int32_t protectedStep(NlpContext* ctx, F&& step) {
  int32_t code = 0;
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 3, ctx->log);
  const int32_t ran = nlpExcProtect(&frame, nullptr, [&] { code = step(); });
  if (ran == NLP_EXC_NO_PUSH) return NLP_RC_NO_MEMORY;
  if (ran == NLP_EXC_TRAPPED) {
    if (ctx->options->runFlag > 2) nlpExcReport(&frame);
    return NLP_RC_EXCEPTION;
  }
  return code;
}

// The feasibility condition of the minima bookkeeping.
bool feasibleResult(const NlpLocalSolver* ls, const NlpResult* res, double feasTol) {
  return ls->sawCandidate == 1 && present(res->infeas) && feasTol > res->infeas &&
         present(res->objective);
}

// One iteration of the loop from the start point in recX and startPoint.
// Returns 17 when the budget was spent before the solve, else 0.
int32_t iterate(NlpContext* ctx, NlpMSSerialState* state, NlpMSSerialSettings* settings,
                NlpResult* res, NlpLocalSolver* ls) {
  if (state->solveCount >= settings->maxSolves) {
    state->status = NLP_STATUS_ITER_LIMIT;
    return NLP_STATUS_ITER_LIMIT;
  }
  int32_t st = 0;
  const int32_t rc = nlpMSSerialLocalSolve(ctx, ls, state, settings, &st);
  if (rc == 0) {
    state->lastStatus = st;
    if (st != NLP_RC_EVAL_FAILED) state->allFailed = 0;
    ls->code = nlpMSSerialClassify(ctx, ls, state, st, settings);
    state->lastStatus = res->soln_status;
    if (res->soln_status == NLP_STATUS_UNBOUNDED) state->unbounded = 1;
    if (present(res->objective) &&
        (res->soln_status == NLP_STATUS_OPTIMAL || feasibleResult(ls, res, settings->feasTol))) {
      state->status = nlpMSSerialMinima(ctx, state, settings, res, ls);
      nlpMSSerialIncumbent(state, res, state->solveCount + 1, 1, 1);
    }
  } else {
    state->lastStatus = NLP_STATUS_FAILURE;
    ls->code = nlpMSSerialClassify(ctx, ls, state, NLP_STATUS_FAILURE, settings);
  }
  nlpMSSerialLog(ctx, ls, state, settings);
  ++state->solveCount;
  if (state->lastStatus == NLP_STATUS_OPTIMAL) state->status = NLP_STATUS_OPTIMAL;
  res->soln_status = state->lastStatus;
  ls->code = state->lastStatus;
  nlpMSSerialProgress(ctx, ls, state, settings);
  return 0;
}

}  // namespace

int32_t nlpMSSerialLocalSolve(NlpContext* ctx, NlpLocalSolver* ls, NlpMSSerialState* state,
                              NlpMSSerialSettings* settings, int32_t* solveCode) {
  NlpResult* res = ctx->result;
  const int32_t rc =
      protectedStep(ctx, [&] { return nlpLocalSolverStart(ctx, ls, state->recX); });
  JnlLogHandler* log = ctx->log;
  if (log && settings->printLevel == 3) {
    log->message(log, JNL_TABLE_ROW, (int64_t)NLP_MSG_MS_BLANK);
    log->message(log, JNL_TABLE_ROW, (int64_t)NLP_MSG_MS_BLANK);
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_LOCAL_SOLVE, state->solveCount + 1);
  }
  if (rc != 0) {
    ls->code = rc;
    return rc;
  }
  int32_t st = protectedStep(ctx, [&] { return nlpLocalSolverSolve(ctx, ls); });
  if (st == NLP_RC_EXCEPTION || st == NLP_RC_NO_MEMORY) ls->code = st;
  // The check reads the solve's own code (a failure code leaves valid 0).
  res->soln_status = st;
  if (protectedStep(ctx, [&] { return nlpLocalSolverCheckResult(ctx); }) == NLP_RC_EXCEPTION)
    res->valid = 0;
  if (st < NLP_STATUS_OPTIMAL || st > NLP_STATUS_FAILURE) res->soln_status = NLP_STATUS_FAILURE;
  *solveCode = st;
  return 0;
}

void nlpMSSerialFirstSolve(NlpContext* ctx, NlpMSSerialState* state,
                           NlpMSSerialSettings* settings, NlpResult* res, NlpLocalSolver* ls) {
  int32_t st = 0;
  const int32_t rc = nlpMSSerialLocalSolve(ctx, ls, state, settings, &st);
  state->status = rc;
  if (rc == 0) {
    res->soln_status = st;
    if (st != NLP_RC_EVAL_FAILED) state->allFailed = 0;
    ls->code = nlpMSSerialClassify(ctx, ls, state, st, settings);
    if (res->soln_status == NLP_STATUS_UNBOUNDED) state->unbounded = 1;
    ls->code = state->status = res->soln_status;
  } else {
    state->lastStatus = res->soln_status = NLP_RC_EVAL_FAILED;
    nlpMSSerialClassify(ctx, ls, state, NLP_RC_EVAL_FAILED, settings);
    ls->code = res->soln_status;
  }
  if (feasibleResult(ls, res, settings->feasTol)) {
    state->status = nlpMSSerialMinima(ctx, state, settings, res, ls);
    nlpMSSerialIncumbent(state, res, 1, 0, 0);
  }
  nlpMSSerialProgress(ctx, ls, state, settings);
  nlpMSSerialLog(ctx, ls, state, settings);
  ++state->solveCount;
}

void nlpMSSerialProgress(NlpContext* ctx, NlpLocalSolver* ls, NlpMSSerialState* state,
                         NlpMSSerialSettings* settings) {
  JnlLogHandler* log = ctx->log;
  if (!log || settings->printLevel != 3) return;
  if (state->numMinima >= 1) {
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_BEST_SO_FAR, state->bestObj);
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_BEST_FOUND_BY, state->bestIndex);
  } else if (ls->nLocalInfeas == 0) {
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_NO_OPTIMUM_YET);
  }
}

void nlpMSSerialPick(NlpMSSerialState* state, NlpResult* res) {
  const double f = res->objective;
  if (res->soln_status == NLP_STATUS_UNBOUNDED) {
    if (!(state->sign * f < state->sign * state->bestObj)) return;
  } else if (state->unbounded) {
    return;
  }
  state->bestObj = f;
  const int32_t n = state->n;
  for (int32_t j = 0; j < n; ++j) state->bestX[j] = state->recX[j];
  state->bestOptError = res->optError;
  state->bestInfeas = res->infeas;
  state->bestIndex = state->solveCount;
  if (res->boundMult)
    for (int32_t j = 0; j < n; ++j) res->boundMult[j] = state->startPoint[j];
}

void nlpMSSerialFinish(NlpMSSerialState* state, NlpResult* res, NlpLocalSolver* ls) {
  res->soln_status = state->status;
  ls->code = state->status;
  for (int32_t j = 0; j < state->n; ++j) state->recX[j] = state->bestX[j];
  res->optError = state->bestOptError;
  res->infeas = state->bestInfeas;
  res->iterations = state->solveCount;
}

bool nlpMSSerialTimeUp(NlpMSSerialState* state, const NlpOptions* options) {
  state->elapsed = nlpClock(nullptr) - state->startClock;
  return state->elapsed > options->msTimeLimit;
}

bool nlpMSSerialSticky(const NlpLocalSolver* ls) { return ls->eval && ls->eval->status < 0; }

int32_t nlpMSSerialLoop(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                        NlpResult* res, NlpMSSerialState* state,
                        NlpMSSerialSettings* settings, int64_t seed, int32_t count,
                        NlpLocalSolver* ls) {
  int32_t draws = count;
  if (options->msMaxLocal > 0) {
    nlpMSSerialFirstSolve(ctx, state, settings, res, ls);
    draws = options->msMaxLocal - 1;
  }
  if (nlpMSSerialTimeUp(state, options)) {
    state->status = res->soln_status = NLP_STATUS_TIME_LIMIT;
    nlpMSSerialFinish(state, res, ls);
    return NLP_STATUS_TIME_LIMIT;
  }
  if (settings->stopAtOptimal == 1 && res->soln_status == NLP_STATUS_OPTIMAL) {
    nlpMSSerialFinish(state, res, ls);
    return 0;
  }
  int64_t gen = seed;
  for (int32_t i = 0; i < draws; ++i) {
    if (nlpMSSerialSticky(ls)) return NLP_STATUS_FAILURE;
    if (state->solveCount == settings->pickSolve) break;  // the pick follows the loop
    nlpMSSerialDraw(ctx, state, problem->n, state->boxLo, state->boxHi, state->recX, &gen);
    for (int32_t j = 0; j < problem->n; ++j) state->startPoint[j] = state->recX[j];
    if (iterate(ctx, state, settings, res, ls) == NLP_STATUS_ITER_LIMIT)
      return NLP_STATUS_ITER_LIMIT;
    if (nlpMSSerialTimeUp(state, options)) {
      state->status = res->soln_status = NLP_STATUS_TIME_LIMIT;
      break;
    }
    if (settings->stopAtOptimal == 1 && res->soln_status == NLP_STATUS_OPTIMAL) break;
  }
  if (state->solveCount == settings->pickSolve) nlpMSSerialPick(state, res);
  nlpMSSerialFinish(state, res, ls);
  return state->status;
}
