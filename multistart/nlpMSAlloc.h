// nlpMSAlloc.h - typed allocation for the parallel multistart: every block
// of a run comes from the instance's solver pool through nlpAlloc on a
// context of that pool (zero-filled; sizes checked for overflow).
#pragma once

#include <cstdint>

#include "core/NlpContext.h"

// count elements of T, zero-filled; null for count < 1 or when the pool fails.
template <class T>
T* nlpMSAlloc(NlpContext* ctx, int64_t count) {
  int32_t err = 0;
  if (count < 1) return nullptr;
  return static_cast<T*>(nlpAlloc(ctx, nlpAllocSize(count, sizeof(T)), &err));
}

// Frees *block (null tolerated) and nulls it.
template <class T>
void nlpMSFree(NlpContext* ctx, T** block) {
  void* p = const_cast<void*>(static_cast<const void*>(*block));
  nlpFreeBlock(ctx, &p);
  *block = nullptr;
}
