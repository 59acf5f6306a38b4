// NlpNDControl.h - the record of one nested-dissection run: parameters,
// random state, label counters, the workspace stack and the host task.
//
// The workspace stack is one block of the engine pool: `edgeScratch` (one
// entry per adjacency entry of the working graph) then the stack of
// `stackCapacity` int32 entries.  Pushes and pops are in multiples of 32
// entries; every routine gives back what it took before it returns.
#pragma once

#include <cstdint>

#include "ordering/NlpOrdControl.h"
#include "ordering/NlpNDGraph.h"

struct NlpNDControl {
  int32_t vertexCount;
  int32_t coarsenTo;
  int32_t maxVertexWeight;
  int32_t separatorCount;
  int64_t randomState;
  double imbalance;
  int32_t labelMode;
  int32_t splitComponents;
  int32_t separatorTries;
  int32_t separatorLabels;
  int32_t domainLabels;
  int32_t* labels;
  int32_t* stackBase;
  int64_t stackCapacity;
  int64_t stackTop;
  void* core;
  int32_t* edgeScratch;
  int32_t* scratch;
  int32_t* separatorList;
  NlpHostTask* task;
  const NlpOrdControl* control;  // pool of every block, matrix type, label switch
};


// `value` truncated towards zero to int32, held at the int32 limits (0 for
// NaN).  The side-weight limits that the imbalance gives (b * target,
// target / b, ...) pass through it, so that a very large or very small
// imbalance gives the widest or narrowest limit instead of an undefined cast.
inline int32_t nlpNDTruncInt32(double value) {
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  if (value != value) return 0;
  return static_cast<int32_t>(value);
}

// 1 when the run's host task has a stop request.
inline int32_t nlpNDCancelled(const NlpNDControl* c) { return nlpOrdCancelled(c->task); }

// Creates `core` and the stack for the working graph `graph`; extraEntries
// more stack entries are reserved (the best side array of two tries).
// 0, 1 size overflow or out of memory.
int32_t nlpNDWorkspaceCreate(NlpNDControl* control, const NlpNDGraph* graph,
                             int64_t extraEntries);

// Releases `core`.
void nlpNDWorkspaceRelease(NlpNDControl* control);

// Takes `count` entries rounded up to 32 from the stack; null when the stack
// has no room (callers report 1).
int32_t* nlpNDWorkspacePush(NlpNDControl* control, int64_t count);

// Gives back `count` entries rounded up to 32.
void nlpNDWorkspacePop(NlpNDControl* control, int64_t count);

// Free stack entries.
inline int64_t nlpNDWorkspaceRoom(const NlpNDControl* c) { return c->stackCapacity - c->stackTop; }

// Random permutation of 0..count-1 into array, drawn from randomState.
void nlpNDRandomPermute(int32_t count, int32_t* array, NlpNDControl* control);
