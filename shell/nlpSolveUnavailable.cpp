// nlpSolveUnavailable.cpp - weak stand-ins for the solve paths of subsystems
// that are not built yet.  Each answers honestly: it prints that the path is
// not available (level 4, through the context's or instance's log handler),
// sets the result's soln_status to 20 and returns 7.  A subsystem's own
// definition of the same function replaces the stand-in at link time.
#include "nlp_records.h"
#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/NlpInstance.h"
#include "shell/nlpInstOps.h"
#include "solve/nlpSolvePaths.h"

#define NLP_WEAK __attribute__((weak))

namespace {
int32_t unavailable(JnlLogHandler* log, NlpResult* result, const char16_t* what) {
  if (log) log->print(log, JNL_ERROR, u"%s is not available in this build.", 0, what);
  if (result) result->soln_status = NLP_STATUS_FAILURE;
  return NLP_RC_INTERNAL;
}
int32_t ctxUnavailable(NlpContext* ctx, const char16_t* what) {
  return unavailable(ctx ? ctx->log : nullptr, ctx ? ctx->result : nullptr, what);
}
int32_t instUnavailable(NlpInstance* inst, const char16_t* what) {
  return unavailable(inst ? inst->log : nullptr, inst ? inst->result : nullptr, what);
}
}  // namespace

NLP_WEAK int32_t nlpLPSolve(NlpContext* ctx) { return ctxUnavailable(ctx, u"The LP-only path"); }
NLP_WEAK int32_t nlpMSSerialSolve(NlpContext* ctx) {
  return ctxUnavailable(ctx, u"Multistart");
}
NLP_WEAK int32_t nlpMSClusterSolve(NlpInstance* inst) {
  return instUnavailable(inst, u"Parallel multistart");
}
NLP_WEAK int32_t nlpMSSingleSolve(NlpInstance* inst) {
  return instUnavailable(inst, u"Parallel multistart");
}
NLP_WEAK int32_t nlpConcSolve(NlpInstance* inst) {
  return instUnavailable(inst, u"The concurrent algorithm");
}
NLP_WEAK int32_t nlpLBFGSOptimize(NlpContext* ctx) {
  return ctxUnavailable(ctx, u"The limited-memory BFGS algorithm");
}
NLP_WEAK int32_t nlpTRSolve(NlpContext* ctx) {
  return ctxUnavailable(ctx, u"The trust-region algorithm");
}
NLP_WEAK int32_t nlpHybridSolve(NlpContext* ctx, NlpProblem*, NlpOptions*, NlpResult* result) {
  return unavailable(ctx ? ctx->log : nullptr, result, u"The hybrid algorithm");
}
NLP_WEAK int32_t nlpIPMDriver(NlpContext* ctx, NlpProblem*, NlpOptions*, NlpResult* result) {
  return unavailable(ctx ? ctx->log : nullptr, result, u"The Interior Point algorithm");
}
NLP_WEAK int32_t nlpFeasSeekSetup(NlpInstance* inst) {
  return instUnavailable(inst, u"The feasibility seek");
}
NLP_WEAK int32_t nlpFeasSeekFinish(NlpInstance*, int32_t code) { return code; }
