// NlpMSOutcome.cpp - local-solve outcomes kept until their turn to be recorded
// (NlpMSOutcome.h).
#include "multistart/NlpMSOutcome.h"

#include "core/NlpContext.h"
#include "multistart/NlpMSSampleState.h"
#include "multistart/NlpMSWorkerState.h"
#include "multistart/nlpMSAlloc.h"

int32_t nlpMSOutcomeKeep(NlpContext* ctx, NlpMSOutcome** slot, const NlpMSWorkerState* ws,
                         void* sample, void* record, uint8_t solved) {
  const int32_t n = ws->sampleState->n, m = ws->sampleState->m;
  NlpMSOutcome* out = *slot;
  if (!out) {
    out = nlpMSAlloc<NlpMSOutcome>(ctx, 1);
    if (!out) return 5;
    out->x = nlpMSAlloc<double>(ctx, n > 0 ? n : 1);
    out->conMult = m > 0 ? nlpMSAlloc<double>(ctx, m) : nullptr;
    if (!out->x || (m > 0 && !out->conMult)) {
      nlpMSFree(ctx, &out->x);
      nlpMSFree(ctx, &out->conMult);
      nlpMSFree(ctx, &out);
      return 5;
    }
    *slot = out;
  }
  out->solved = solved;
  out->sample = sample;
  out->record = record;
  out->solveRc = ws->solveRc;
  out->solveState = ws->solveState;
  out->ran = ws;
  if (!solved) return 0;
  // The scalars of the result; its vectors are the outcome's own (x, multipliers) or none.
  const NlpResult* res = ws->context->result;
  out->result = *res;
  out->result.startX = nullptr;
  out->result.reserved1 = nullptr;
  out->result.conAux = nullptr;
  out->result.conValues = nullptr;
  out->result.boundMult = nullptr;
  out->result.x = out->x;
  out->result.conMult = out->conMult;
  for (int32_t j = 0; j < n; ++j) out->x[j] = res->x ? res->x[j] : 0.0;
  for (int32_t i = 0; i < m; ++i) out->conMult[i] = res->conMult ? res->conMult[i] : 0.0;
  return 0;
}

int32_t nlpMSOutcomeRecord(NlpMSOutcome* out,
                           int32_t (*recordMinimum)(NlpMSWorkerState*, void*, void*),
                           void (*logLine)(NlpMSWorkerState*, NlpMSJobBoard*),
                           NlpMSJobBoard* board) {
  // A stand-in for the worker: its own fields are not read, as the worker runs its next
  // job meanwhile; the context gives what the bookkeeping and the log row read.
  const NlpMSWorkerState* ws = out->ran;
  const NlpContext* live = ws->context;
  NlpContext ctx{};
  ctx.pool = live->pool;
  ctx.log = live->log;
  ctx.evalHandle = live->evalHandle;
  ctx.problem = live->problem;
  ctx.options = live->options;
  ctx.result = &out->result;
  ctx.routes = live->routes;
  NlpMSWorkerState stand{};
  stand.sampleState = ws->sampleState;
  stand.index = ws->index;
  stand.context = &ctx;
  stand.solveRc = out->solveRc;
  stand.solveState = out->solveState;
  void* record = out->record;
  out->record = nullptr;
  const int32_t rc = recordMinimum(&stand, out->sample, record);
  logLine(&stand, board);
  return rc;
}
