// nlpMSSerialClassify.cpp - classification of a serial multistart's local
// code and the log row.  Contracts in nlpMSSerialClassify.h.
//
// The multipliers: the local solver's status report has written the result's
// conMult in the library's convention (unscaled, row signs of
// NlpLocalSolver.h) already, so the classification leaves them alone.
#include "multistart/nlpMSSerialClassify.h"

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlpNumeric.h"
#include "multistart/NlpMSSerialState.h"
#include "nlp_messages.h"
#include "solve/NlpLocalSolver.h"

namespace {

bool present(double v) { return !nlpIsMissing(v); }

}  // namespace

int32_t nlpMSSerialClassify(NlpContext* ctx, NlpLocalSolver* ls, NlpMSSerialState* state,
                            int32_t code, NlpMSSerialSettings* settings) {
  NlpResult* res = ctx->result;
  const int32_t n = ctx->problem->n;
  if (res->x && state->recX != res->x)
    for (int32_t j = 0; j < n; ++j) state->recX[j] = res->x[j];
  ls->nValid += res->valid;

  JnlLogHandler* log = settings->printLevel == 3 ? ctx->log : nullptr;
  auto msg = [&](int64_t sev, int64_t id) {
    if (log) log->message(log, sev, id);
  };
  auto msgObj = [&](double v) {
    if (log) log->message(log, JNL_NOTE, (int64_t)NLP_MSG_OBJECTIVE, v);
  };
  const bool values = present(res->objective) && present(res->infeas);
  switch (code) {
    case NLP_STATUS_OPTIMAL:
      msg(JNL_NOTE, NLP_MSG_OPTIMAL);
      msgObj(res->objective);
      ++ls->nOptimal;
      res->soln_status = NLP_STATUS_OPTIMAL;
      return 0;
    case NLP_STATUS_BEST_FEASIBLE:
      msg(JNL_NOTE, NLP_MSG_OPTIMAL);
      msgObj(ls->lastMeasure);
      if (log) log->message(log, JNL_NOTE, (int64_t)NLP_MSG_BEST_FEASIBLE_OBJ, res->objective);
      msg(JNL_NOTE, NLP_MSG_BEST_FEASIBLE);
      ++ls->nOptimal;
      res->soln_status = NLP_STATUS_BEST_FEASIBLE;
      return 0;
    case NLP_STATUS_LOCAL_INFEAS:
      msg(JNL_NOTE, NLP_MSG_LOCALLY_INFEASIBLE);
      ++ls->nLocalInfeas;
      res->soln_status = NLP_STATUS_LOCAL_INFEAS;
      return 0;
    case NLP_STATUS_COND_OPTIMAL:
      msg(JNL_NOTE, NLP_MSG_IP_COND_OPTIMAL);
      msgObj(res->objective);
      ++ls->nCondOptimal;
      res->soln_status = NLP_STATUS_COND_OPTIMAL;
      return 0;
    case NLP_ERR_NO_MEMORY:
    case NLP_RC_NO_MEMORY:  // the dispatcher's form of -100
      if (log) log->message(log, JNL_ERROR, (int64_t)NLP_MSG_MS_NO_MEMORY);
      ++ls->nOutOfMemory;
      res->soln_status = NLP_STATUS_FAILURE;
      return NLP_RC_NO_MEMORY;
    case NLP_STATUS_UNBOUNDED:
    case 300:
      msg(JNL_NOTE, NLP_MSG_IP_UNBOUNDED);
      ++ls->nUnbounded;
      res->soln_status = NLP_STATUS_UNBOUNDED;
      return NLP_STATUS_UNBOUNDED;
    case NLP_RC_EVAL_FAILED:
      msg(JNL_NOTE, NLP_MSG_IP_FAILED);
      ++ls->nEvalFailed;
      res->soln_status = NLP_STATUS_FAILURE;
      return NLP_RC_EVAL_FAILED;
    default:
      break;
  }
  if (values && ls->iterations == ls->options->maxIter) {
    msg(JNL_NOTE, NLP_MSG_IP_ITER_LIMIT);
    msgObj(res->objective);
    ++ls->nIterLimit;
    res->soln_status = NLP_STATUS_ITER_LIMIT;
    return NLP_STATUS_ITER_LIMIT;
  }
  if (values && res->solveTime >= ls->options->timeLimit) {
    msg(JNL_NOTE, NLP_MSG_IP_TIME_LIMIT);
    msgObj(res->objective);
    ++ls->nTimeLimit;
    res->soln_status = NLP_STATUS_TIME_LIMIT;
    return NLP_STATUS_TIME_LIMIT;
  }
  if (values && code == NLP_STATUS_ABORTED) {
    msg(JNL_NOTE, NLP_MSG_INTERRUPTED);
    res->soln_status = NLP_STATUS_ABORTED;
    return NLP_STATUS_ABORTED;
  }
  msg(JNL_NOTE, NLP_MSG_IP_FAILED);
  ++ls->nFailed;
  res->soln_status = NLP_STATUS_FAILURE;
  return NLP_STATUS_FAILURE;
}

void nlpMSSerialLog(NlpContext* ctx, NlpLocalSolver* ls, NlpMSSerialState* state,
                    NlpMSSerialSettings* settings) {
  NlpResult* res = ctx->result;
  double b = nlpFlushTiny(state->bestObj);
  const double o = nlpFlushTiny(res->objective);
  const double i = nlpFlushTiny(res->infeas);
  const double e = nlpFlushTiny(res->optError);
  // Before any incumbent the record's kept point stands in, in the problem's sense.
  if (!present(state->bestInfeas) && ls->hasBest == 1) b = state->sign * ls->bestObjective;
  if (res->soln_status != NLP_STATUS_ABORTED &&
      (!present(b) || !present(o) || !present(i) || !present(e)))
    res->soln_status = NLP_STATUS_FAILURE;
  int32_t mark = 4;
  if (!present(e)) mark = 3;
  if (!present(o) || !present(i)) mark = 1;
  if (!present(b) || ls->hasBest == 0) mark = 0;

  JnlLogHandler* log = ctx->log;
  if (settings->printLevel != 2 || !log) return;
  if (state->solveCount == 0) {
    log->message(log, JNL_TABLE_HEAD, (int64_t)NLP_MSG_MS_SLOG_HEAD1);
    log->message(log, JNL_TABLE_HEAD, (int64_t)NLP_MSG_MS_SLOG_HEAD2);
  }
  const int32_t k = state->solveCount + 1;
  auto row = [&](int64_t id, int32_t marked) {
    switch (marked) {
      case 0: log->message(log, JNL_TABLE_ROW, id, k); break;
      case 1: log->message(log, JNL_TABLE_ROW, id, k, b); break;
      case 3: log->message(log, JNL_TABLE_ROW, id, k, b, o, i); break;
      default: log->message(log, JNL_TABLE_ROW, id, k, b, o, i, e); break;
    }
  };
  switch (res->soln_status) {
    case NLP_STATUS_OPTIMAL: row(NLP_MSG_MS_SLOG_OPTIMAL, 4); break;
    case NLP_STATUS_BEST_FEASIBLE: row(NLP_MSG_MS_SLOG_BEST_FEASIBLE, 4); break;
    case NLP_STATUS_LOCAL_INFEAS: row(NLP_MSG_MS_SLOG_LOCAL_INFEAS, 4); break;
    case NLP_STATUS_UNBOUNDED: row(NLP_MSG_MS_SLOG_UNBOUNDED, 4); break;
    case NLP_STATUS_TIME_LIMIT: row(NLP_MSG_MS_SLOG_TIME_LIMIT, 4); break;
    case NLP_STATUS_ITER_LIMIT: row(NLP_MSG_MS_SLOG_ITER_LIMIT, 4); break;
    case NLP_STATUS_ABORTED: {
      const int64_t ids[5] = {NLP_MSG_MS_SLOG_ABORTED0, NLP_MSG_MS_SLOG_ABORTED1, 0,
                              NLP_MSG_MS_SLOG_ABORTED3, NLP_MSG_MS_SLOG_ABORTED4};
      row(ids[mark], mark);
      break;
    }
    case NLP_STATUS_FAILURE: {
      const int64_t ids[5] = {NLP_MSG_MS_SLOG_FAILED0, NLP_MSG_MS_SLOG_FAILED1, 0,
                              NLP_MSG_MS_SLOG_FAILED3, NLP_MSG_MS_SLOG_FAILED4};
      row(ids[mark], mark);
      break;
    }
    default: break;  // 11, 13, 18: no row
  }
}
