// NlpNDGainQueue.cpp - bucket-list and heap forms of the gain queue.
//
// Bucket form: node v is nodes[3v..3v+2] = (vertex, newer, older) where
// "newer" points towards the list head; buckets[g + negativeSpan] is the head
// of gain g.  Heap form: heap[2p] gain and heap[2p+1] vertex of position p.
#include "ordering/NlpNDGainQueue.h"

namespace {

// Keeps vertices ordered by gain so that the largest can be taken first, with `kind` choosing
// between bucket lists and a heap in every operation. Init must come first and free last; reset
// empties the queue for reuse without giving up its storage. The bucket form finds a vertex
// through its links and the gain the caller passes, while the heap form finds it through
// `position`. A vertex may be in the queue once, and callers must remember its current gain for
// deletes and updates.
constexpr int32_t NONE = -1;

// Shifts the gain to an index from 0: with a span of 5, gain -5 is bucket 0 and gain 5 is bucket
// 10. The range is not checked.
int32_t& headOf(NlpNDGainQueue* q, int32_t gain) { return q->buckets[gain + q->negativeSpan]; }

void bucketLink(NlpNDGainQueue* q, int32_t v, int32_t gain) {
  // This is a reference into `buckets`, so assigning `h` below replaces the list head.
  int32_t& h = headOf(q, gain);
  q->nodes[3 * v + 1] = NONE;
  q->nodes[3 * v + 2] = h;
  if (h != NONE) q->nodes[3 * h + 1] = v;
  h = v;
  if (gain > q->topGain) q->topGain = gain;
  ++q->count;
}

// `gain` must be the one `v` was linked under: when `v` is the head, it selects which bucket head
// is replaced.
void bucketUnlink(NlpNDGainQueue* q, int32_t v, int32_t gain) {
  int32_t newer = q->nodes[3 * v + 1], older = q->nodes[3 * v + 2];
  if (newer != NONE)
    q->nodes[3 * newer + 2] = older;
  else
    headOf(q, gain) = older;
  if (older != NONE) q->nodes[3 * older + 1] = newer;
  --q->count;
  // The maximum can fall only when its own bucket empties. If gains 7 and 3 are held and 7 leaves,
  // the scan steps down from 7 to 3; an empty queue skips the scan.
  if (gain == q->topGain && headOf(q, gain) == NONE) {
    if (q->count == 0) {
      q->topGain = -q->negativeSpan;
    } else {
      while (q->topGain > -q->negativeSpan && headOf(q, q->topGain) == NONE) --q->topGain;
    }
  }
}

// Writing the pair and `position` together keeps the lookup in step with every move.
void heapSet(NlpNDGainQueue* q, int32_t p, int32_t gain, int32_t v) {
  q->heap[2 * p] = gain;
  q->heap[2 * p + 1] = v;
  q->position[v] = p;
}

void heapUp(NlpNDGainQueue* q, int32_t p) {
  int32_t gain = q->heap[2 * p], v = q->heap[2 * p + 1];
  while (p > 0) {
    int32_t par = (p - 1) / 2;
    if (!(gain > q->heap[2 * par])) break;
    heapSet(q, p, q->heap[2 * par], q->heap[2 * par + 1]);
    p = par;
  }
  heapSet(q, p, gain, v);
}

// Children are bounded by `count`, so a removal must lower it before calling this.
void heapDown(NlpNDGainQueue* q, int32_t p) {
  int32_t gain = q->heap[2 * p], v = q->heap[2 * p + 1];
  for (;;) {
    int32_t l = 2 * p + 1;
    if (l >= q->count) break;
    int32_t c = l;
    if (l + 1 < q->count && q->heap[2 * (l + 1)] > q->heap[2 * l]) c = l + 1;
    if (!(q->heap[2 * c] > gain)) break;
    heapSet(q, p, q->heap[2 * c], q->heap[2 * c + 1]);
    p = c;
  }
  heapSet(q, p, gain, v);
}

}  // namespace

int32_t nlpNDQueueInit(NlpNDControl* c, NlpNDGainQueue* q, int32_t maxNodes, int32_t maxGain) {
  if (maxGain < 0) maxGain = -maxGain;
  q->count = 0;
  q->maxNodes = maxNodes;
  q->fromPool = 0;
  q->stackTaken = 0;
  q->nodes = q->buckets = q->heap = q->position = nullptr;
  if (maxGain > 500 || maxNodes < 500) {
    q->kind = 2;
    int64_t need = 2 * static_cast<int64_t>(maxNodes);
    q->heap = nlpNDWorkspacePush(c, need);
    // The heap form needs both pieces. If the second push fails, the first is popped and a single
    // pool block holds the pairs followed by the positions.
    q->position = q->heap ? nlpNDWorkspacePush(c, maxNodes) : nullptr;
    if (q->position != nullptr) {
      q->stackTaken = ((need + 31) / 32) * 32 + ((maxNodes + 31) / 32) * 32;
    } else {
      if (q->heap) nlpNDWorkspacePop(c, need);
      q->heap = static_cast<int32_t*>(nlpOrdAlloc(c->control, 3 * static_cast<uint64_t>(maxNodes) + 1, 4));
      if (q->heap == nullptr) return NLP_ORD_NO_MEMORY;
      q->position = q->heap + need;
      q->fromPool = 1;
    }
    nlpNDISet(maxNodes, NONE, q->position);
    return NLP_ORD_OK;
  }
  q->kind = 1;
  q->positiveSpan = q->negativeSpan = maxGain;
  int64_t nodeEntries = 3 * static_cast<int64_t>(maxNodes);
  int64_t headEntries = 2 * static_cast<int64_t>(maxGain) + 1;
  // The 64 spare entries cover rounding both pushes up to 32, at most 31 each, so neither push can
  // fail after this test.
  if (nodeEntries + headEntries + 64 < nlpNDWorkspaceRoom(c)) {
    q->nodes = nlpNDWorkspacePush(c, nodeEntries);
    q->buckets = nlpNDWorkspacePush(c, headEntries);
    q->stackTaken = ((nodeEntries + 31) / 32) * 32 + ((headEntries + 31) / 32) * 32;
  } else {
    q->nodes = static_cast<int32_t*>(nlpOrdAlloc(c->control, static_cast<uint64_t>(nodeEntries), 4));
    q->buckets = static_cast<int32_t*>(nlpOrdAlloc(c->control, static_cast<uint64_t>(headEntries), 4));
    q->fromPool = 1;
    if (q->nodes == nullptr || q->buckets == nullptr) {
      nlpOrdRelease(c->control, &q->nodes);
      nlpOrdRelease(c->control, &q->buckets);
      return NLP_ORD_NO_MEMORY;
    }
  }
  // Only the vertex number is set; linking fills in the other two fields.
  for (int32_t v = 0; v < maxNodes; ++v) q->nodes[3 * v] = v;
  nlpNDISet(static_cast<int32_t>(headEntries), NONE, q->buckets);
  q->topGain = -maxGain;
  return NLP_ORD_OK;
}

void nlpNDQueueReset(NlpNDGainQueue* q) {
  if (q->kind == 1) {
    nlpNDISet(q->positiveSpan + q->negativeSpan + 1, NONE, q->buckets);
    q->topGain = -q->negativeSpan;
  } else {
    // Clearing just the held vertices suffices, since absent ones already have NONE. This needs
    // the old `count`, so it is zeroed afterwards.
    for (int32_t p = 0; p < q->count; ++p) q->position[q->heap[2 * p + 1]] = NONE;
  }
  q->count = 0;
}

void nlpNDQueueFree(NlpNDControl* c, NlpNDGainQueue* q) {
  if (q->fromPool) {
    nlpOrdRelease(c->control, &q->nodes);
    nlpOrdRelease(c->control, &q->buckets);
    nlpOrdRelease(c->control, &q->heap);
    // The positions lie inside the heap block and have no release of their own.
    q->position = nullptr;
  } else {
    // This lowers the shared stack top by the queue's share, so anything pushed after init must
    // already have been popped.
    c->stackTop -= q->stackTaken;
    q->stackTaken = 0;
  }
  q->maxNodes = 0;
}

void nlpNDQueueInsert(NlpNDGainQueue* q, int32_t v, int32_t gain) {
  if (q->kind == 1) {
    bucketLink(q, v, gain);
    return;
  }
  int32_t p = q->count++;
  heapSet(q, p, gain, v);
  heapUp(q, p);
}

void nlpNDQueueDelete(NlpNDGainQueue* q, int32_t v, int32_t gain) {
  if (q->kind == 1) {
    bucketUnlink(q, v, gain);
    return;
  }
  int32_t p = q->position[v];
  q->position[v] = NONE;
  int32_t lastP = --q->count;
  // The removed entry was the last one, so there is no gap to fill.
  if (p == lastP) return;
  int32_t lg = q->heap[2 * lastP], lv = q->heap[2 * lastP + 1];
  heapSet(q, p, lg, lv);
  // The entry filling the gap may come from another branch, so it can belong above or below.
  // Comparing it with the removed gain picks the direction.
  if (lg > gain)
    heapUp(q, p);
  else
    heapDown(q, p);
}

void nlpNDQueueUpdate(NlpNDGainQueue* q, int32_t v, int32_t oldGain, int32_t newGain) {
  if (oldGain == newGain) return;
  if (q->kind == 1) {
    // In bucket form the vertex goes to the head of its new list, ahead of earlier vertices of
    // equal gain.
    bucketUnlink(q, v, oldGain);
    bucketLink(q, v, newGain);
    return;
  }
  int32_t p = q->position[v];
  q->heap[2 * p] = newGain;
  if (newGain > oldGain)
    heapUp(q, p);
  else
    heapDown(q, p);
}

void nlpNDQueueUpdateUp(NlpNDGainQueue* q, int32_t v, int32_t oldGain, int32_t newGain) {
  if (oldGain == newGain) return;
  if (q->kind == 1) {
    nlpNDQueueUpdate(q, v, oldGain, newGain);
    return;
  }
  int32_t p = q->position[v];
  q->heap[2 * p] = newGain;
  // The heap form only sifts up, so `newGain` must be the larger; a lowered gain needs
  // nlpNDQueueUpdate.
  heapUp(q, p);
}

int32_t nlpNDQueuePopMax(NlpNDGainQueue* q) {
  if (q->count == 0) return NONE;
  if (q->kind == 1) {
    int32_t gain = q->topGain;
    int32_t v = headOf(q, gain);
    bucketUnlink(q, v, gain);
    return v;
  }
  int32_t v = q->heap[1];
  // The root's position is cleared before the last entry takes slot 0, so the popped vertex reads
  // as absent.
  q->position[v] = NONE;
  int32_t lastP = --q->count;
  if (lastP > 0) {
    heapSet(q, 0, q->heap[2 * lastP], q->heap[2 * lastP + 1]);
    heapDown(q, 0);
  }
  return v;
}

int32_t nlpNDQueuePeekMax(const NlpNDGainQueue* q) {
  if (q->count == 0) return NONE;
  if (q->kind == 1) return q->buckets[q->topGain + q->negativeSpan];
  return q->heap[1];
}
