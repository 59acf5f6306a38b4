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
// A null ctx becomes a null log and a null result, so the caller still gets the failure code with
// nothing printed or recorded.
int32_t ctxUnavailable(NlpContext* ctx, const char16_t* what) {
  return unavailable(ctx ? ctx->log : nullptr, ctx ? ctx->result : nullptr, what);
}
int32_t instUnavailable(NlpInstance* inst, const char16_t* what) {
  return unavailable(inst ? inst->log : nullptr, inst ? inst->result : nullptr, what);
}

// Allocates nothing, which is why opsFree can be empty; the refusal comes at start.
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

int32_t nlpUnavailableMSSerialSolve(NlpContext* ctx) { return ctxUnavailable(ctx, u"Multistart"); }
int32_t nlpUnavailableConcSolve(NlpInstance* inst) {
  return instUnavailable(inst, u"The concurrent algorithm");
}
int32_t nlpUnavailableTRSolve(NlpContext* ctx) {
  return ctxUnavailable(ctx, u"The trust-region algorithm");
}
// The status goes to the result argument, not to ctx->result, so it is recorded even when ctx is
// null.
int32_t nlpUnavailableHybridSolve(NlpContext* ctx, NlpProblem*, NlpOptions*, NlpResult* result) {
  return unavailable(ctx ? ctx->log : nullptr, result, u"The hybrid algorithm");
}
int32_t nlpUnavailableFeasSeekSetup(NlpInstance* inst) {
  return instUnavailable(inst, u"The feasibility seek");
}
// Never reads the instance, so null is accepted; an earlier failure survives, 7 in giving 7 out.
int32_t nlpUnavailableFeasSeekFinish(NlpInstance*, int32_t code) { return code; }

const NlpLocalSolverOps* nlpUnavailableASOps() { return &kASOps; }
