// NlpMatchHeap.h - min-heap of rows keyed by tentative distance, used by the
// shortest-augmenting-path search of the weighted bipartite matching
// (nlpMatch.h).  An implicit tree in an array: the children of slot s are the
// slots 2s + 1 and 2s + 2.  The caller owns `positions` (one int32 per row):
// -1 row absent, -2 row in the search's current batch list, 0 or more its
// slot in the heap; the heap keeps the slots of the rows it holds up to date.
#pragma once

#include <cstdint>

#include "nlp_host.h"

struct NlpMatchHeapEntry {
  double key;
  int32_t row;
};

struct NlpMatchHeap {
  int32_t count;
  int32_t capacity;
  NlpMatchHeapEntry* entries;  // capacity entries from the pool
  int32_t* positions;          // per row, owned by the caller
};

// count 0, capacity stored, entries from the pool (flags 0), positions
// stored.  1 when the allocation fails (entries null), else 0.
int32_t nlpMatchHeapCreate(NlpHostPool* pool, NlpMatchHeap* heap, int32_t capacity,
                           int32_t* positions);
// Returns the entries to the pool; entries null, capacity 0.  Tolerates a
// heap never created.
void nlpMatchHeapFree(NlpHostPool* pool, NlpMatchHeap* heap);
// Every row still held gets position -1; count 0.
void nlpMatchHeapClear(NlpMatchHeap* heap);
// Inserts row with key (count < capacity): sifts up while the key is strictly
// smaller than the parent's, so equal keys keep the earlier entry above.
void nlpMatchHeapInsert(NlpMatchHeap* heap, int32_t row, double key);
// Lowers the key of a row held in the heap and sifts it up.
void nlpMatchHeapDecrease(NlpMatchHeap* heap, int32_t row, double key);
// The root entry (count > 0).
inline NlpMatchHeapEntry nlpMatchHeapTop(const NlpMatchHeap* heap) { return heap->entries[0]; }
// Removes the root; the last entry sifts down towards the smaller child (the
// right one only when strictly smaller) while its key is strictly greater.
// The removed row's position is left to the caller.
void nlpMatchHeapPop(NlpMatchHeap* heap);
