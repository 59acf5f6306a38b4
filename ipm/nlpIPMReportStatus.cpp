// nlpIPMReportStatus.cpp - the final status of an interior-point run: the
// return code of the run becomes the solution status of the result record,
// with the host's messages for evaluation failures, the verdict and the
// feasibility of the point.
//
// A failing Hessian callback, after the four of the table, is named by the
// derivatives' message.
//
// Failure codes (-100 out of memory, -1100 a callback failed, 2, 4, 20 and
// every other failure) are mapped before the iteration- and time-limit rows,
// so that a failed start or an exhausted pool is never reported as a limit.
#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "ipm/NlpIPMSolver.h"
#include "solve/NlpEval.h"

namespace {
enum : int64_t {
  kMsgOptimal = 0x937fc801,
  kMsgObjective = 0x937fc802,
  kMsgObjFail2 = 0x937fc805,
  kMsgInterrupted = 0x937fc810,
  kMsgInterruptedMild = 0x937fc811,
  kMsgGradFail2 = 0x937fc991,
  kMsgConFail2 = 0x937fc992,
  kMsgJacFail2 = 0x937fc993,
  kMsgObjFail = 0x937fc994,
  kMsgGradFail = 0x937fc995,
  kMsgConFail = 0x937fc996,
  kMsgJacFail = 0x937fc997,
  kMsgIterLimit = 0x937fc99c,
  kMsgCondOptimal = 0x937fc99d,
  kMsgTimeLimit = 0x937fc99e,
  kMsgFailed = 0x937fc9a0,
  kMsgUnbounded = 0x937fc9a3,
  kMsgFeasible = 0x937fca5e,
  kMsgFeasible2 = 0x937fca5f,
  kMsgBestFeasible = 0x937fca60,
  kMsgInfeasible = 0x937fca61,
  kMsgLocalInfeas = 0x937fca62,
};
}  // namespace

int32_t nlpIPMReportStatus(NlpContext* ctx, NlpIPMSetup* su, NlpIPMIterate*, int32_t code) {
  JnlLogHandler* log = ctx->log;
  auto msg = [&](int64_t sev, int64_t id) {
    if (log) log->message(log, sev, id);
  };
  auto msgF = [&](int64_t id, double v) {
    if (log) log->message(log, JNL_NOTE, id, v);
  };
  NlpEval* ev = su->eval;
  NlpResult* res = su->result;
  const NlpOptions* o = su->options;
  const double feasTol = o->feasTol;
  const double infeas = su->measures->infeas;
  if (nlpIsMissing(ev->fRaw) || nlpIsMissing(infeas)) res->valid = 0;
  if (ev->status == -2) {
    if (ctx->options && ctx->options->interruptMsg == 1) {
      msg(JNL_NOTE, kMsgInterruptedMild);
    } else {
      msg(JNL_CLEANUP, kMsgInterrupted);
    }
  } else {
    const int32_t rcs[4] = {ev->objRc, ev->conRc, ev->gradRc, ev->jacRc};
    const int64_t two[4] = {kMsgObjFail2, kMsgConFail2, kMsgGradFail2, kMsgJacFail2};
    const int64_t other[4] = {kMsgObjFail, kMsgConFail, kMsgGradFail, kMsgJacFail};
    int32_t k = 0;
    while (k < 4 && rcs[k] == 0) ++k;
    if (k < 4) {
      msg(JNL_CLEANUP, rcs[k] == 2 ? two[k] : other[k]);
    } else if (ev->hessRc != 0) {
      msg(JNL_CLEANUP, kMsgGradFail);  // "the derivatives (gradient or Hessian)"
    }
  }
  if (code == 10 && ev->fRaw < -o->objLimit) code = 15;
  const bool failure = code == -100 || code == -1100 || code == 2 || code == 4 || code == 5 ||
                       code == 20 || code < -1000;
  int32_t status;
  bool note = true;
  if (code == 10) {
    msg(JNL_NOTE, kMsgOptimal);
    msgF(kMsgObjective, su->finalObjective);
    status = su->reportOptimal ? NLP_STATUS_OPTIMAL : NLP_STATUS_BEST_FEASIBLE;
  } else if (code == 11) {
    msg(JNL_NOTE, kMsgCondOptimal);
    msgF(kMsgObjective, su->finalObjective);
    status = NLP_STATUS_COND_OPTIMAL;
  } else if (code == 13) {
    status = NLP_STATUS_INFEASIBLE;
  } else if (code == 14) {
    msg(JNL_NOTE, kMsgLocalInfeas);
    status = NLP_STATUS_LOCAL_INFEAS;
  } else if (code == 15) {
    msg(JNL_NOTE, kMsgUnbounded);
    status = NLP_STATUS_UNBOUNDED;
  } else if (code == -100) {
    status = NLP_STATUS_FAILURE;
    note = false;
  } else if (code == 2) {
    msg(JNL_NOTE, kMsgFailed);
    status = NLP_STATUS_FAILURE;
    note = false;
  } else if (failure) {
    msg(JNL_NOTE, kMsgFailed);
    status = NLP_STATUS_FAILURE;
  } else if (su->iter == o->maxIter) {
    msg(JNL_NOTE, kMsgIterLimit);
    msgF(kMsgObjective, su->finalObjective);
    status = NLP_STATUS_ITER_LIMIT;
  } else if (res->solveTime >= o->timeLimit) {
    msg(JNL_NOTE, kMsgTimeLimit);
    msgF(kMsgObjective, su->finalObjective);
    status = NLP_STATUS_TIME_LIMIT;
  } else {
    msg(JNL_NOTE, kMsgFailed);
    status = NLP_STATUS_FAILURE;
  }
  if (note && (!su->reportOptimal || (status == NLP_STATUS_FAILURE && res->valid == 1))) {
    if (feasTol > infeas) {
      msgF(kMsgFeasible, (su->problem->maximize ? -1.0 : 1.0) * res->objective);
      msg(JNL_NOTE, kMsgFeasible2);
      if (status == NLP_STATUS_BEST_FEASIBLE) msg(JNL_NOTE, kMsgBestFeasible);
    } else {
      msg(JNL_NOTE, kMsgInfeasible);
    }
  }
  if (ev->status == -2) status = NLP_STATUS_ABORTED;
  res->soln_status = status;
  return status;
}
