// nlpIPALReport.cpp - progress reports, best-point tracking and the status report of the
// Interior Point Direct solver.  Every message goes to the context's log handler by
// catalogue id; nothing is printed when the handler is null.
#include <cfloat>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "ipdirect/NlpIPAL.h"
#include "solve/NlpEval.h"

namespace {

// Turns solver progress into messages and host callbacks, and turns the final return code into a
// solution status. Best-point tracking copies the current iterate into the result and stores
// lastReported, the iteration number that keeps tracking and the later iteration report from
// giving the same iteration twice. The status report then reads finalObj, bestFlag and the saved
// callback return codes, so it must run after the last tracking call.
enum : uint32_t {
  kMsgOptimal = 0x937fc801u,
  kMsgObjective = 0x937fc802u,
  kMsgObjStart = 0x937fc805u,
  kMsgInterrupted = 0x937fc810u,
  kMsgStopped = 0x937fc811u,
  kMsgGradStart = 0x937fc991u,
  kMsgConStart = 0x937fc992u,
  kMsgJacStart = 0x937fc993u,
  kMsgObjFail = 0x937fc994u,
  kMsgDerivFail = 0x937fc995u,
  kMsgConFail = 0x937fc996u,
  kMsgJacFail = 0x937fc997u,
  kMsgHead1 = 0x937fc998u,
  kMsgHead2 = 0x937fc999u,
  kMsgIteration = 0x937fc99au,
  kMsgIterLimit = 0x937fc99cu,
  kMsgCondOptimal = 0x937fc99du,
  kMsgTimeLimit = 0x937fc99eu,
  kMsgFailed = 0x937fc9a0u,
  kMsgUnbounded = 0x937fc9a3u,
  kMsgBestObj = 0x937fca5eu,
  kMsgBestReturned = 0x937fca5fu,
  kMsgBestNotOptimal = 0x937fca60u,
  kMsgNoFeasible = 0x937fca61u,
  kMsgLocalInfeas = 0x937fca62u,
};

void msg(NlpContext* ctx, int64_t severity, uint32_t id) {
  if (ctx->log) ctx->log->message(ctx->log, severity, id);
}
void msgObj(NlpContext* ctx, uint32_t id, double v) {
  if (ctx->log) ctx->log->message(ctx->log, JNL_NOTE, id, v);
}

// The host callback takes precedence over the log. The two take the measures in different orders:
// the callback gets err before infeas, the table row infeas before err.
void report(NlpContext* ctx, int32_t k, double obj, double infeas, double err, double* x) {
  if (ctx->iterReport) {
    ctx->iterReport(ctx->evalHandle, k, obj, err, infeas, x, 0, 0);
  } else if (ctx->log) {
    ctx->log->message(ctx->log, JNL_TABLE_ROW, kMsgIteration, k, obj, infeas, err);
  }
}

}  // namespace

void nlpIPALPrintPreamble(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  if (!prb->isMain) return;
  if (ctx->iterReport || ipal->options->ipLog < 1) return;
  msg(ctx, JNL_TABLE_HEAD, kMsgHead1);
  msg(ctx, JNL_TABLE_HEAD, kMsgHead2);
}

void nlpIPALTrackBestPoint(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  const NlpOptions* o = ipal->options;
  NlpResult* res = ipal->result;
  // A restoration iterate is judged by the host's objective there (kept in the main
  // problem's trial values by the restoration slots); its optimality error is unknown.
  const double f = prb->isMain ? prb->fObj : ipal->prb->fObjTrial, v = prb->measInfeas;
  // A point replaces the best one if it is less infeasible while the best is still outside
  // feasTol, or if its objective is lower and its violation is within the larger of feasTol and
  // the best violation. With feasTol 1e-6, a violation of 1e-4 beats 1e-3 at any objective, but
  // 1e-9 against 1e-8 needs a lower objective.
  if ((o->feasTol > v ? o->feasTol : v) < ipal->bestInfeas ||
      (v <= (o->feasTol > ipal->bestInfeas ? o->feasTol : ipal->bestInfeas) &&
       f < ipal->bestObj - 1e-14)) {
    ipal->bestObj = f;
    ipal->bestInfeas = v;
    ipal->bestOptError = prb->isMain ? ipal->innererror->errRelative : DBL_MAX;
    for (int32_t j = 0; j < ipal->numVars; ++j) ipal->bestX[j] = prb->iterate[j];
    nlpIPALHostMultipliers(ipal, prb, ipal->bestMult ? ipal->bestMult : prb->work);
  }
  // The restoration convergence test clears this flag when it starts another iteration.
  ipal->iterTracked = 1;
  res->iterations = ipal->outerIter;
  // From here on the result takes the current iterate, whether or not it became the best point.
  // The objective is stored without objSign; finalObj carries the sign.
  res->optError = prb->measOptError;
  res->infeas = v;
  res->objective = f;
  ipal->finalObj = ipal->objSign * f;
  for (int32_t j = 0; j < ipal->numVars; ++j) res->x[j] = prb->iterate[j];
  if (o->ipLog < 1) {
    ipal->lastReported = ipal->outerIter;
    return;
  }
  const int32_t k = ipal->outerIter;
  // A callback hears of each new iteration, the log only of multiples of ipLog. A skipped
  // iteration leaves lastReported alone, so with ipLog 5 iteration 7 can still be written by
  // nlpIPALReportIteration.
  if (k == ipal->lastReported || (!ctx->iterReport && k % o->ipLog != 0)) return;
  // Must precede the report, which passes xCur to the host.
  nlpIPALSetPoint(ipal, prb->iterate);
  report(ctx, k, ipal->finalObj, v, prb->measOptError, ipal->xCur);
  ipal->lastReported = k;
}

void nlpIPALReportIteration(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  if (!prb->isMain || ipal->options->ipLog < 1 || ipal->restoredOptimal || ipal->outerIter == ipal->lastReported)
    return;
  nlpIPALSetPoint(ipal, prb->iterate);
  report(ctx, ipal->outerIter, ipal->objSign * prb->fObj, prb->measInfeas,
         ipal->innererror->errReported, ipal->xCur);
  ipal->lastReported = ipal->outerIter;
}

int32_t nlpIPALReportStatus(NlpContext* ctx, NlpIPAL* ipal, int32_t code) {
  const NlpEval* ev = ipal->eval;
  const NlpOptions* o = ipal->options;
  NlpResult* res = ipal->result;
  // A stop may show up only in the evaluation status, so both places are tested.
  const bool interrupted = ev->status == NLP_ERR_STOP || code == NLP_ERR_STOP;
  if (interrupted) {
    if (o->interruptMsg == 1)
      msg(ctx, JNL_NOTE, kMsgStopped);
    else
      msg(ctx, JNL_CLEANUP, kMsgInterrupted);
  } else if (code == NLP_RC_EVAL_FAILED || code == NLP_ERR_CALLBACK) {
    const bool start = code == NLP_RC_EVAL_FAILED;
    // Only the first nonzero return code in this order is reported.
    if (ev->objRc != 0)
      msg(ctx, JNL_CLEANUP, start ? kMsgObjStart : kMsgObjFail);
    else if (ev->conRc != 0)
      msg(ctx, JNL_CLEANUP, start ? kMsgConStart : kMsgConFail);
    else if (ev->gradRc != 0)
      msg(ctx, JNL_CLEANUP, start ? kMsgGradStart : kMsgDerivFail);
    else if (ev->jacRc != 0)
      msg(ctx, JNL_CLEANUP, start ? kMsgJacStart : kMsgJacFail);
    else if (ev->hessRc != 0)
      msg(ctx, JNL_CLEANUP, kMsgDerivFail);
  }
  // Multiplying by objSign again gives the minimization sense. With objSign -1, objLimit 1e20 and
  // finalObj 2e20, the product -2e20 lies below -1e20. Changing the code before the switch keeps
  // the optimal message from being issued.
  if (code == NLP_STATUS_OPTIMAL && ipal->finalObj * ipal->objSign < -o->objLimit)
    code = NLP_STATUS_UNBOUNDED;
  int32_t status = NLP_STATUS_FAILURE;
  bool notes = true;
  switch (code) {
    case NLP_STATUS_OPTIMAL:
      msg(ctx, JNL_NOTE, kMsgOptimal);
      msgObj(ctx, kMsgObjective, ipal->finalObj);
      // With bestFlag 0 the optimal message still goes out, but the status is lowered and the
      // notes below follow.
      status = ipal->bestFlag ? NLP_STATUS_OPTIMAL : NLP_STATUS_BEST_FEASIBLE;
      break;
    case NLP_STATUS_COND_OPTIMAL:
      msg(ctx, JNL_NOTE, kMsgCondOptimal);
      msgObj(ctx, kMsgObjective, ipal->finalObj);
      status = code;
      break;
    case NLP_STATUS_INFEASIBLE: status = code; break;
    case NLP_STATUS_LOCAL_INFEAS:
      msg(ctx, JNL_NOTE, kMsgLocalInfeas);
      status = code;
      break;
    case NLP_STATUS_UNBOUNDED:
      msg(ctx, JNL_NOTE, kMsgUnbounded);
      status = code;
      break;
    case NLP_ERR_ITER_LIMIT:
      msg(ctx, JNL_NOTE, kMsgIterLimit);
      msgObj(ctx, kMsgObjective, ipal->finalObj);
      status = NLP_STATUS_ITER_LIMIT;
      break;
    case NLP_ERR_TIME_LIMIT:
      msg(ctx, JNL_NOTE, kMsgTimeLimit);
      msgObj(ctx, kMsgObjective, ipal->finalObj);
      status = NLP_STATUS_TIME_LIMIT;
      break;
    case NLP_ERR_NO_MEMORY:
    case NLP_RC_NO_MEMORY:
      // Status stays at failure, and the best-point notes are suppressed.
      notes = false;
      break;
    case NLP_RC_EVAL_FAILED:
      msg(ctx, JNL_NOTE, kMsgFailed);
      notes = false;
      break;
    default:
      // Failures (callback failure, trapped exception, step or line-search failure) are
      // never reported as a limit.
      if (!interrupted) msg(ctx, JNL_NOTE, kMsgFailed);
      break;
  }
  if (notes && !interrupted &&
      (ipal->bestFlag == 0 || (status == NLP_STATUS_FAILURE && res->valid))) {
    // A violation exactly equal to feasTol counts as infeasible here.
    if (o->feasTol <= ipal->prb->measInfeas) {
      msg(ctx, JNL_NOTE, kMsgNoFeasible);
    } else {
      msgObj(ctx, kMsgBestObj, ipal->objSign * res->objective);
      msg(ctx, JNL_NOTE, kMsgBestReturned);
      if (status == NLP_STATUS_BEST_FEASIBLE) msg(ctx, JNL_NOTE, kMsgBestNotOptimal);
    }
  }
  // Comes last so that an interruption overrides whatever status the switch chose, even an optimal
  // one.
  if (interrupted) status = NLP_STATUS_ABORTED;
  res->soln_status = status;
  return status;
}
