// NlpMatchHeap.cpp - the min-heap of rows of the weighted matching (see
// NlpMatchHeap.h).
#include "ordering/NlpMatchHeap.h"

namespace {

// Moves `e` up from `slot` while it is strictly smaller than its parent.
void siftUp(NlpMatchHeap* h, int32_t slot, NlpMatchHeapEntry e) {
  while (slot > 0) {
    const int32_t parent = (slot - 1) / 2;
    // An equal key stops the climb too. Parents shift down into the gap while `e` stays outside
    // the array, so it is stored once, after the loop.
    if (!(e.key < h->entries[parent].key)) break;
    h->entries[slot] = h->entries[parent];
    h->positions[h->entries[slot].row] = slot;
    slot = parent;
  }
  h->entries[slot] = e;
  h->positions[e.row] = slot;
}

}  // namespace

int32_t nlpMatchHeapCreate(NlpHostPool* pool, NlpMatchHeap* heap, int32_t capacity,
                           int32_t* positions) {
  heap->count = 0;
  heap->capacity = capacity;
  heap->positions = positions;
  // A capacity of zero or less still requests one entry, so a null result means failure, not an
  // empty request.
  const uint64_t bytes = uint64_t(capacity > 0 ? capacity : 1) * sizeof(NlpMatchHeapEntry);
  heap->entries = static_cast<NlpMatchHeapEntry*>(pool->allocate(pool, bytes, 0));
  return heap->entries == nullptr ? 1 : 0;
}

void nlpMatchHeapFree(NlpHostPool* pool, NlpMatchHeap* heap) {
  if (heap->entries != nullptr) pool->free(pool, heap->entries);
  heap->entries = nullptr;
  heap->capacity = 0;
}

void nlpMatchHeapClear(NlpMatchHeap* heap) {
  // Only held rows are visited, so marks such as -2 on rows outside the heap survive.
  for (int32_t i = 0; i < heap->count; ++i) heap->positions[heap->entries[i].row] = -1;
  heap->count = 0;
}

void nlpMatchHeapInsert(NlpMatchHeap* heap, int32_t row, double key) {
  // The old count is the first free slot; room is not checked here.
  siftUp(heap, heap->count++, NlpMatchHeapEntry{key, row});
}

void nlpMatchHeapDecrease(NlpMatchHeap* heap, int32_t row, double key) {
  // `row` must hold a slot of 0 or more, and `key` must not exceed its present key, because the
  // entry can only move up.
  siftUp(heap, heap->positions[row], NlpMatchHeapEntry{key, row});
}

void nlpMatchHeapPop(NlpMatchHeap* heap) {
  // Shrinking first keeps the last slot out of the child tests. Keys 1,4,2,7,5: 5 is lifted out, 2
  // moves to the root, 5 lands in slot 2, giving 2,4,5,7.
  if (--heap->count <= 0) {
    heap->count = 0;
    return;
  }
  const NlpMatchHeapEntry last = heap->entries[heap->count];
  int32_t s = 0;
  for (;;) {
    const int32_t l = 2 * s + 1;
    if (l >= heap->count) break;
    int32_t ch = l;
    if (l + 1 < heap->count && heap->entries[l + 1].key < heap->entries[l].key) ch = l + 1;
    if (!(last.key > heap->entries[ch].key)) break;
    heap->entries[s] = heap->entries[ch];
    heap->positions[heap->entries[s].row] = s;
    s = ch;
  }
  heap->entries[s] = last;
  heap->positions[last.row] = s;
}
