// nlpSolveUnavailable.cpp - stand-ins of the dispatch table for the routes of
// subsystems that are not built yet (contracts in nlpSolveUnavailable.h).
#include "shell/nlpSolveUnavailable.h"

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/NlpInstance.h"
#include "solve/NlpLocalSolver.h"

namespace {
int32_t unavailable(JnlLogHandler* log, NlpResult* result, const char16_t* what) {
  if (log) log->print(log, JNL_ERROR, u"%s is not available in this build.", 0, what);
  if (result) result->soln_status = NLP_STATUS_FAILURE;
  return NLP_RC_INTERNAL;
}
int32_t instUnavailable(NlpInstance* inst, const char16_t* what) {
  return unavailable(inst ? inst->log : nullptr, inst ? inst->result : nullptr, what);
}

int32_t opsCreate(NlpContext*, NlpLocalSolver*, int32_t*) { return 0; }
int32_t opsStart(NlpContext* ctx, NlpLocalSolver* ls) {
  if (ctx->log)
    ctx->log->print(ctx->log, JNL_ERROR, u"%s is not available in this build.", 0, ls->ops->name);
  return NLP_RC_INTERNAL;
}
int32_t opsSolve(NlpContext* ctx, NlpLocalSolver* ls) { return opsStart(ctx, ls); }
void opsFree(NlpContext*, NlpLocalSolver*) {}

const NlpLocalSolverOps kASOps = {u"The Active Set algorithm", opsCreate, opsStart, opsSolve,
                                  opsFree};
}  // namespace

int32_t nlpUnavailableMSClusterSolve(NlpInstance* inst) {
  return instUnavailable(inst, u"Parallel multistart");
}
int32_t nlpUnavailableMSSingleSolve(NlpInstance* inst) {
  return instUnavailable(inst, u"Parallel multistart");
}

const NlpLocalSolverOps* nlpUnavailableASOps() { return &kASOps; }
