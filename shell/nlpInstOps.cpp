// nlpInstOps.cpp - the instance's destroy, prepare and release.
//
// Prepare stores the host records, makes the pool "kavedi solver pool" and one zero-filled
// context per options->numContexts in it, and gives the second context of a concurrent run
// (algorithm 9) its own journal "kavedi solver Journal" behind a log handler in the solver
// pool.  Release (also the clean-up after a failed prepare) destroys the private journals,
// the solver pool with every context and block of the solve, and a pool a feasibility seek
// set aside.
#include "core/NlpInstance.h"
#include "shell/nlpInstOps.h"

#include "core/JnlLogHandler.h"
#include "core/nlpCodes.h"
#include "core/NlpContext.h"
#include "core/nlpHostHelpers.h"
#include "shell/nlpSolveRoutes.h"

namespace {

constexpr int64_t kSolveJournalBuffer = 768000;

// Reports a prepare error: through the handler when there is one, else through the host's
// default journal, at level 4.
void prepareError(NlpInstance* inst, const char16_t* fmt, int32_t value) {
  if (inst->log) {
    inst->log->print(inst->log, JNL_ERROR, fmt, 0, value);
  } else if (nlpHostServices && nlpHostServices->defaultJournal) {
    nlpJournalPrint(nlpHostServices->defaultJournal, JNL_ERROR, fmt, 0, value);
  }
}

// The second context's journal and handler; 0, 7 (journal) or 5 (handler).
int32_t privateJournal(NlpInstance* inst, NlpContext* ctx) {
  NlpHostServices* svc = nlpHostServices;
  NlpHostAttr10 attr = {};
  attr.w[1] = kSolveJournalBuffer;
  attr.w[2] = 1;  // low half of word 2
  NlpHostJournal* jnl =
      svc->createJournal ? svc->createJournal(svc, &attr, 0, "kavedi solver Journal") : nullptr;
  if (!jnl) return 7;
  ctx->journal = jnl;  // destroyed by the clean-up from here on
  JnlLogHandlerSpec spec = {jnl, inst->solverPool, 0};
  ctx->log = nlpJnlLogHandlerCreate(&spec);
  return ctx->log ? 0 : 5;
}

}  // namespace

void nlpInstDestroy(NlpInstance* inst) {
  if (!inst) return;
  if (inst->tuneExt) inst->tuneExt->release(inst->tuneExt);
  inst->tuneExt = nullptr;
  NlpHostPool* pool = inst->pool;
  if (pool) pool->destroy(pool);  // frees the instance
}

void nlpInstRelease(NlpInstance* inst) {
  if (!inst) return;
  if (inst->numContexts > 1 && inst->contexts) {
    for (int32_t i = 0; i < inst->numContexts; i++) {
      NlpContext* ctx = inst->contexts[i];
      if (ctx && ctx->journal) {
        ctx->journal->destroy(ctx->journal);
        ctx->journal = nullptr;
      }
    }
  }
  if (inst->solverPool) inst->solverPool->destroy(inst->solverPool);
  inst->solverPool = nullptr;
  inst->contexts = nullptr;
  inst->numContexts = 0;
  if (inst->savedPool) {
    inst->savedPool->destroy(inst->savedPool);
    inst->savedPool = nullptr;
    inst->savedContexts = nullptr;
    inst->savedNumContexts = 0;
  }
}

int32_t nlpInstPrepare(NlpInstance* inst, const char* callerName, NlpProblem* problem,
                       NlpOptions* options, NlpResult* result, NlpEnv* env) {
  if (!inst) return 7;
  // Contexts of an earlier prepare that was never released go first.
  if (inst->solverPool || inst->savedPool) nlpInstRelease(inst);
  inst->callerName = callerName;
  inst->problem = problem;
  inst->options = options;
  inst->result = result;
  inst->env = env;
  // The log of an earlier solve never carries over.
  inst->log = nullptr;
  if (!options) return 7;
  JnlLogHandler* envLog = env ? env->log : nullptr;
  int32_t level = options->multistart ? options->msPrintLevel : options->printLevel;
  if (level > 0) inst->log = envLog;

  int32_t count = options->numContexts;
  if (count <= 0) {
    prepareError(inst, u"Invalid number of solver contexts: %d.", count);
    return 7;
  }
  NlpHostServices* svc = nlpHostServices;
  if (!svc || !svc->createPool) return 5;
  NlpHostAttr3 attr = {};
  NlpHostPool* pool = svc->createPool(svc, &attr, nullptr, "kavedi solver pool");
  if (!pool) return 5;
  inst->solverPool = pool;

  inst->contexts = static_cast<NlpContext**>(
      pool->allocate(pool, sizeof(NlpContext*) * static_cast<uint64_t>(count), NLP_POOL_ZERO));
  if (!inst->contexts) {
    nlpInstRelease(inst);
    return 5;
  }
  inst->numContexts = count;
  for (int32_t i = 0; i < count; i++) {
    NlpContext* ctx =
        static_cast<NlpContext*>(pool->allocate(pool, sizeof(NlpContext), NLP_POOL_ZERO));
    if (!ctx) {
      nlpInstRelease(inst);
      return 5;
    }
    inst->contexts[i] = ctx;
    ctx->pool = pool;
    ctx->evalHandle = (env && env->evalHandles) ? env->evalHandles[i] : nullptr;
    ctx->tuneExt = inst->tuneExt;
    ctx->routes = inst->routes ? inst->routes : nlpSolveRoutesReal();
    if (env) {
      if (!options->multistart) ctx->iterReport = env->iterReport;
      ctx->newPoint = env->newPoint;
      ctx->interruptFn = env->interruptFn;
      ctx->interruptArg = env->interruptArg;
    }
    ctx->stopTest = nlpCtxStopTest;
  }

  if (options->printLevel <= 0) return 0;
  if (!options->multistart) {
    inst->contexts[0]->log = envLog;
    if (options->algorithm == NLP_ALG_CONCURRENT && count >= 2) {
      int32_t rc = privateJournal(inst, inst->contexts[1]);
      if (rc != 0) {
        nlpInstRelease(inst);
        return rc;
      }
    }
  }
  return 0;
}
