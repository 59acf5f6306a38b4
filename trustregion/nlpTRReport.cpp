// nlpTRReport.cpp - what the two trust-region drivers share: the settings and the iterate of
// a run, the report row and the exit mapping.
#include <cmath>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "nlp_messages.h"
#include "nlp_records.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTROptions.h"
#include "trustregion/nlpTRDriver.h"

namespace {

// Codes that end a run without a failure.
bool regular(int32_t code) {
  // Code 0 belongs here because an outer loop that runs out of iterations ends with it; the exit
  // mapping then turns it into the iteration-limit status.
  switch (code) {
    case 0:
    case NLP_STATUS_OPTIMAL:
    case NLP_STATUS_COND_OPTIMAL:
    case NLP_STATUS_UNBOUNDED:
    case NLP_STATUS_TIME_LIMIT:
    case NLP_STATUS_ITER_LIMIT:
    case 200:
    case NLP_ERR_TIME_LIMIT:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A host callback replaces the log row entirely, whatever logFreq says. Its answer is returned,
// and during the iterations nlpTRSolve's loop takes a nonzero one as its verdict.
int32_t nlpTRReportRow(NlpContext* ctx, const NlpTROptions* options, NlpTRIterate* it,
                       int32_t final) {
  // Undoes the sign used for maximization: f = -5 with sign -1 is reported as 5.
  const double obj = it->sign * it->f;
  if (ctx->iterReport)
    return ctx->iterReport(ctx->evalHandle, it->iter, obj, it->optError, 0.0, it->x, nullptr,
                           nullptr);
  JnlLogHandler* log = ctx->log;
  if (!log || options->logFreq <= 0) return 0;
  const bool multiple = it->iter % options->logFreq == 0;
  // The final call prints only what the regular calls left out. With logFreq 5, iteration 10 is
  // printed by its regular call and skipped at the end, while iteration 12 is printed only at the
  // end.
  if (multiple != (final == 0)) return 0;
  log->message(log, JNL_TABLE_ROW, NLP_MSG_QN_LOG_ROW, it->iter, obj, it->optError, it->nEvals);
  return 0;
}

// Maps the verdict to a status, a return code and a message, then fills the result. Status and
// return code are separate: a run can end with failure status and still return NLP_RC_OK.
int32_t nlpTRExitStatus(NlpContext* ctx, NlpTRIterate* it, int32_t code, int32_t hitMax) {
  NlpResult* res = ctx->result;
  JnlLogHandler* log = ctx->log;
  const double obj = it->sign * it->f;
  const bool haveF = !nlpIsMissing(it->f);
  // A failure stays a failure at the iteration limit; the other verdicts become 17.
  if (hitMax && code != NLP_STATUS_OPTIMAL && regular(code)) code = NLP_STATUS_ITER_LIMIT;
  int32_t status = NLP_STATUS_FAILURE, rc = NLP_RC_OK;
  int64_t msg = NLP_MSG_FAILED;
  bool withValue = false;
  switch (code) {
    case NLP_STATUS_OPTIMAL:
      status = code, msg = NLP_MSG_OPTIMAL, withValue = true;
      break;
    case NLP_STATUS_COND_OPTIMAL:
    case 200:
      status = NLP_STATUS_COND_OPTIMAL, msg = NLP_MSG_COND_OPTIMAL, withValue = true;
      break;
    case NLP_STATUS_UNBOUNDED:
      status = code, msg = NLP_MSG_UNBOUNDED;
      break;
    case NLP_STATUS_TIME_LIMIT:
    case NLP_ERR_TIME_LIMIT:
      status = NLP_STATUS_TIME_LIMIT, msg = NLP_MSG_TIME_LIMIT, withValue = true;
      break;
    case NLP_STATUS_ITER_LIMIT:
      status = code, msg = NLP_MSG_ITER_LIMIT, withValue = true;
      break;
    case NLP_ERR_NO_MEMORY:
      rc = NLP_RC_NO_MEMORY, msg = 0;
      break;
    // The status stays a failure; msg = 0 suppresses the standard note because this case prints
    // its own line.
    case -200:
      msg = 0, withValue = true;
      if (log) log->print(log, 0, u"%3zObjective appears to have implicit constraints.", 0);
      break;
    default:
      // Also reached by verdict 0 before the iteration limit, as after a stall. The return code
      // reports an evaluation failure only when no objective value is known.
      rc = haveF ? NLP_RC_OK : NLP_RC_EVAL_FAILED2;
      break;
  }
  if (log) {
    if (msg != 0) log->message(log, JNL_NOTE, msg);
    if (withValue && haveF) log->message(log, JNL_NOTE, NLP_MSG_OBJECTIVE, obj);
  }
  res->soln_status = status;
  res->iterations = it->iter;
  res->optError = it->optError;
  res->objective = haveF ? obj : nlpMissingValue();
  res->objValue = res->objective;
  return rc;
}

void nlpTRDriverSettings(NlpTROptions* opts, const NlpOptions* o, int32_t n) {
  *opts = NlpTROptions{};
  opts->maxIter = o->maxIter;
  // Twice the dimension, but at least 40: n = 5 gives 40 and n = 30 gives 60.
  opts->maxInner = 2 * n > 40 ? 2 * n : 40;
  opts->initRadius = 1.0;
  opts->shrinkRatio = 0.01;
  opts->expandRatio = 0.1;
  opts->xNormLimit = o->objLimit;
  opts->gradTol = o->optTol;
  opts->fLimit = o->objLimit;
  opts->logFreq = o->ipLog;
  opts->minRadius = 1e-9;
  opts->lineSearch = 1;
  opts->precFloor = 1.0;
  opts->fdStep = 1e-7;
  opts->derivTol = 1e-5;
  opts->precLevel = nlpTRPrecLevel(o->HESSTYPE);
  opts->msNewton = 1;
}

// Sets the iterate up without evaluating anything, so f and optError hold the missing marker until
// the start evaluation. The caller keeps ownership of x and work.
void nlpTRDriverIterate(NlpContext* ctx, NlpTRIterate* it, double* x, double* work) {
  NlpProblem* prb = ctx->problem;
  NlpResult* res = ctx->result;
  const int32_t n = prb->n;
  for (int32_t i = 0; i < n; ++i) x[i] = res->startX ? res->startX[i] : 0.0;
  it->problem = prb;
  it->hostOptions = ctx->options;
  it->n = n;
  it->sign = prb->maximize ? -1 : 1;
  it->evalHandle = ctx->evalHandle;
  it->objFn = prb->objFn;
  it->evalFn = nlpTREvalCounted;
  it->x = x;
  it->f = nlpMissingValue();
  it->optError = nlpMissingValue();
  // The problem's own scale: the start point and the finite bounds.
  double scale = 1.0;
  // Infinite bounds are left out, as they would make the cap meaningless. A start of (3, -50) with
  // a finite bound of 200 gives scale 200 and sizeCap 2e6.
  for (int32_t i = 0; i < n; ++i) {
    scale = std::fmax(scale, std::fabs(x[i]));
    if (prb->xl && std::fabs(prb->xl[i]) < NLP_INFINITY)
      scale = std::fmax(scale, std::fabs(prb->xl[i]));
    if (prb->xu && std::fabs(prb->xu[i]) < NLP_INFINITY)
      scale = std::fmax(scale, std::fabs(prb->xu[i]));
  }
  it->sizeCap = 1e4 * scale;
  it->alpha = -1.0;
  it->radius = 1.0;
  it->work = work;
  // The gradient takes the seventh stretch of n doubles in work, so the block must hold at least
  // 7n; nlpTRSolve allocates 8n.
  it->g = work ? work + 6 * int64_t{n} : nullptr;
}
