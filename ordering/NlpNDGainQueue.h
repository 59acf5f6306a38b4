// NlpNDGainQueue.h - max-priority queue of vertices keyed by an int32 gain,
// used by the balancing and refinement passes of nested dissection.
//
// Two forms: bucket lists (gains -span..+span, constant-time operations,
// last in first out within a gain) when maxGain <= 500 and maxNodes >= 500;
// otherwise a binary max-heap with a position array.  Storage comes from the
// run's workspace stack, or from the engine pool when the stack has no room.
#pragma once

#include <cstdint>

#include "ordering/NlpNDControl.h"

struct NlpNDGainQueue {
  int32_t kind;          // 1 bucket lists, 2 heap
  int32_t count;
  int32_t maxNodes;
  int32_t fromPool;      // 1 when the storage came from the pool
  int32_t positiveSpan;
  int32_t negativeSpan;
  int32_t topGain;
  int32_t* nodes;        // bucket form: per vertex (vertex, newer, older)
  int32_t* buckets;      // bucket form: heads of gains -negativeSpan..+positiveSpan
  int32_t* heap;         // heap form: (gain, vertex) pairs
  int32_t* position;     // heap form: heap position per vertex, -1 absent
  int64_t stackTaken;    // entries taken from the stack (given back by free)
};

// Chooses the form and takes storage.  0, or 1 when no storage.
int32_t nlpNDQueueInit(NlpNDControl* control, NlpNDGainQueue* queue, int32_t maxNodes,
                       int32_t maxGain);
void nlpNDQueueReset(NlpNDGainQueue* queue);
void nlpNDQueueFree(NlpNDControl* control, NlpNDGainQueue* queue);
void nlpNDQueueInsert(NlpNDGainQueue* queue, int32_t vertex, int32_t gain);
void nlpNDQueueDelete(NlpNDGainQueue* queue, int32_t vertex, int32_t gain);
void nlpNDQueueUpdate(NlpNDGainQueue* queue, int32_t vertex, int32_t oldGain, int32_t newGain);
void nlpNDQueueUpdateUp(NlpNDGainQueue* queue, int32_t vertex, int32_t oldGain,
                        int32_t newGain);
int32_t nlpNDQueuePopMax(NlpNDGainQueue* queue);
int32_t nlpNDQueuePeekMax(const NlpNDGainQueue* queue);
