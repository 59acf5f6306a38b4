// NlpOrdControl.h - what an ordering run takes from its caller, and the codes
// the orderings return.
//
// The record names the memory pool every block of the run comes from, the
// host task whose stop request cancels the run, the matrix type that selects
// the rows of the choice and imbalance tables, and the label switch of nested
// dissection.  The orderings read it and never write it.  The sparse LDL^T
// engine fills one from its own control record for each analysis; tests and
// benchmarks fill it directly.
#pragma once

#include <cstdint>

#include "nlp_host.h"

// Return codes of the orderings.  The sparse LDL^T engine hands them on to
// its own caller unchanged, so each has the value of the engine code of the
// same meaning.
enum NlpOrdCode : int32_t {
  NLP_ORD_OK = 0,
  NLP_ORD_NO_MEMORY = 1,     // the pool refused a block, or a size cannot be represented
  NLP_ORD_STRUCTURE = 2,     // kept adjacency exceeds its computed capacity
  NLP_ORD_NO_PROGRESS = 3,   // nested dissection's coarsening made no progress; turned into
                             // the minimum-fill fallback, never leaves nlpOrdChoose
  NLP_ORD_BAD_ARGUMENT = 9,  // null pointer, malformed pattern, too small a capacity
  NLP_ORD_CANCELLED = 13,    // the run's host task has a stop request
};

// Ordering methods of nlpOrdChoose (its method argument).
enum NlpOrdMethod : int32_t {
  NLP_ORD_METHOD_AUTO = -1,
  NLP_ORD_METHOD_AMD = 0,
  NLP_ORD_METHOD_AMF = 1,
  NLP_ORD_METHOD_ND = 2,
  NLP_ORD_METHOD_IDENTITY = 3,
};

struct NlpOrdControl {
  NlpHostPool* pool;   // every block of the run: allocate with flags 0, release through free
  NlpHostTask* task;   // polled for a stop request (state word 1); null: never cancelled
  int32_t matrixType;  // 0..7: row of the choice and imbalance tables (this system: 2)
  int32_t ndLabels;    // 1: nested dissection labels domains and separators instead of numbering
};

// The current host task, or null when there is no services table or no task.
NlpHostTask* nlpOrdCurrentTask();

// 1 when `task` is not null and its state word reads 1 (read atomically: the
// stop request comes from another thread).
inline int32_t nlpOrdCancelled(const NlpHostTask* task) {
  return task != nullptr && nlpTaskStopRequested(task) == 1;
}

// count * size bytes from the control's pool (flags 0).  Null when the product
// overflows 64 bits, on a zero request, or when the pool refuses.
void* nlpOrdAlloc(const NlpOrdControl* control, uint64_t count, uint64_t size);

// Returns a block to the control's pool and nulls *block; tolerates null.
template <typename T>
inline void nlpOrdRelease(const NlpOrdControl* control, T** block) {
  if (block && *block) {
    control->pool->free(control->pool, static_cast<void*>(*block));
    *block = nullptr;
  }
}
