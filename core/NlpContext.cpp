// NlpContext.cpp - the context's stop test and stop request, the interrupt query of the
// multistart strategies, and the allocation pair every numeric record goes through.
#include "core/NlpContext.h"

#include "core/NlpInstance.h"

int32_t nlpCtxStopTest(NlpContext* ctx) {
  int32_t bits = 0;
  if (ctx->interruptFn && ctx->interruptFn(ctx->interruptArg) != 0) bits |= 1;
  if (__atomic_load_n(&ctx->stopFlag, __ATOMIC_RELAXED) != 0) bits |= 2;
  return bits;
}

void nlpCtxRequestStop(NlpContext* ctx) {
  if (ctx) __atomic_store_n(&ctx->stopFlag, static_cast<uint8_t>(1), __ATOMIC_RELAXED);
}

void nlpCtxClearStop(NlpContext* ctx) {
  if (ctx) __atomic_store_n(&ctx->stopFlag, static_cast<uint8_t>(0), __ATOMIC_RELAXED);
}

bool nlpCtxInterruptRequested(NlpInstance* inst) {
  NlpEnv* env = inst ? inst->env : nullptr;
  return env && env->interruptFn && env->interruptFn(env->interruptArg) != 0;
}

uint64_t nlpAllocSize(int64_t count, uint64_t elem) {
  if (count < 0) return UINT64_MAX;
  uint64_t bytes;
  if (__builtin_mul_overflow(static_cast<uint64_t>(count), elem, &bytes)) return UINT64_MAX;
  return bytes;
}

void* nlpAlloc(NlpContext* ctx, uint64_t size, int32_t* err) {
  if (size == 0) return nullptr;
  void* p = nullptr;
  // No pool satisfies a request at the 64-bit limit (the marker of an overflowed size).
  if (size != UINT64_MAX && ctx && ctx->pool)
    p = ctx->pool->allocate(ctx->pool, size, NLP_POOL_ZERO);
  if (!p && err) (*err)++;
  return p;
}

void nlpFreeBlock(NlpContext* ctx, void** block) {
  if (*block && ctx && ctx->pool) ctx->pool->free(ctx->pool, *block);
  *block = nullptr;
}

void nlpNoOp() {}
