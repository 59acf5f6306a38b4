// NlpCNPQueue.cpp - pooled FIFO queue with a free list of recycled nodes.
//
// Steady state allocates nothing: popped nodes (and their buffers in the copy
// modes) go on the free list and serve later pushes, last popped first.  Only
// an empty free list, or in mode 2 a reused buffer that is too small, reaches
// the pool.  Nodes return to the pool only when the queue is destroyed.
#include "multistart/NlpCNPQueue.h"

#include <climits>
#include <cstring>

namespace {

bool isCopyMode(int32_t mode) { return mode == 1 || mode == 2; }

// Frees one linked chain, either the queued nodes or the free list. Buffers are freed only in the
// copy modes; in pointer mode data is the caller's item and must be left alone.
void freeNodeChain(NlpCNPQueue* q, NlpCNPQueueNode* n) {
  while (n != nullptr) {
    NlpCNPQueueNode* next = n->next;
    if (q->copies && n->data != nullptr) q->pool->free(q->pool, n->data);
    q->pool->free(q->pool, n);
    n = next;
  }
}

}  // namespace

NlpCNPQueue* nlpCNPQueueCreate(NlpHostPool* pool) {
  uint8_t owns = 0;
  if (pool == nullptr) {
    NlpHostServices* svc = nlpHostServices;
    if (svc == nullptr || svc->createPool == nullptr) return nullptr;
    NlpHostAttr3 attr{};
    pool = svc->createPool(svc, &attr, nullptr, "CNP queue pool");
    if (pool == nullptr) return nullptr;
    owns = 1;
  }
  // Zeroed memory is the empty state: null head, tail and free list, count 0, and mode 0, which
  // means pointer mode.
  auto* q = static_cast<NlpCNPQueue*>(pool->allocate(pool, sizeof(NlpCNPQueue), NLP_POOL_ZERO));
  if (q == nullptr) {
    if (owns) pool->destroy(pool);
    return nullptr;
  }
  q->pool = pool;
  q->ownsPool = owns;
  q->capacity = INT_MAX;
  q->iter = static_cast<NlpCNPQueueIter*>(pool->allocate(pool, sizeof(NlpCNPQueueIter), NLP_POOL_ZERO));
  if (q->iter == nullptr) {
    // Destroying an owned pool takes the record with it; a caller's pool stays alive, so only the
    // record goes back.
    if (owns) {
      pool->destroy(pool);
    } else {
      pool->free(pool, q);
    }
    return nullptr;
  }
  q->begin = nlpCNPQueueBegin;
  q->next = nlpCNPQueueNext;
  q->atEnd = nlpCNPQueueAtEnd;
  q->current = nlpCNPQueueCurrent;
  return q;
}

void nlpCNPQueueSetMode(NlpCNPQueue* q, int32_t mode, uint64_t size) {
  q->mode = mode;
  q->copies = isCopyMode(mode) ? 1 : 0;
  if (mode == 1) q->itemSize = size;
}

int32_t nlpCNPQueuePush(NlpCNPQueue* q, const void* item, uint64_t length) {
  // Checked before any node is taken, so count cannot pass INT_MAX.
  if (q->count == q->capacity) return NLP_CNPQ_FULL;
  if (q->mode == 1 && length > q->itemSize) return NLP_CNPQ_TOO_LARGE;
  NlpHostPool* pool = q->pool;
  NlpCNPQueueNode* node = q->freeList;
  if (node != nullptr) {
    // Only mode 2 needs this test, since mode 1 buffers all have itemSize bytes. A 16-byte buffer
    // asked to hold 40 bytes is replaced by one of 40, which then also serves a later push of 24.
    if (q->mode == 2 && length > node->bufSize) {
      // Grow the reused buffer; on failure the node is dropped (still pool-owned).
      q->freeList = node->next;
      pool->free(pool, node->data);
      node->data = nullptr;
      node->bufSize = length;
      node->data = pool->allocate(pool, length, 0);
      if (node->data == nullptr) {
        pool->free(pool, node);
        return NLP_CNPQ_NO_MEMORY;
      }
    } else {
      q->freeList = node->next;
    }
  } else {
    node = static_cast<NlpCNPQueueNode*>(pool->allocate(pool, sizeof(NlpCNPQueueNode), NLP_POOL_ZERO));
    if (node == nullptr) return NLP_CNPQ_NO_MEMORY;
    if (q->copies) {
      node->bufSize = (q->mode == 1) ? q->itemSize : length;
      node->data = pool->allocate(pool, node->bufSize, 0);
      // A null buffer counts as failure only when bytes were requested; a zero-length item is
      // never copied, so it needs none.
      if (node->data == nullptr && node->bufSize > 0) {
        pool->free(pool, node);
        return NLP_CNPQ_NO_MEMORY;
      }
    }
  }
  if (q->copies) {
    if (length > 0) std::memcpy(node->data, item, length);
    node->size = length;
  } else {
    node->data = const_cast<void*>(item);
  }
  node->next = nullptr;
  if (q->tail == nullptr) q->head = node;
  else q->tail->next = node;
  q->tail = node;
  ++q->count;
  return NLP_CNPQ_OK;
}

// The popped node moves to the free list with its buffer intact, which is why the returned pointer
// stays readable until a push takes that node.
void* nlpCNPQueuePop(NlpCNPQueue* q, void* buffer, uint64_t* size) {
  NlpCNPQueueNode* node = q->head;
  bool copyOut = q->copies && buffer != nullptr;
  if (node == nullptr) {
    if (copyOut && size != nullptr) *size = 0;
    return nullptr;
  }
  if (copyOut) {
    // With a buffer and a queued item, size must not be null. For a 40-byte item and capacity 16,
    // *size becomes 40 and the item stays at the head, so the caller can retry with a larger
    // buffer.
    uint64_t capacity = *size;
    *size = node->size;
    if (capacity < node->size) return nullptr;
    if (node->size > 0) std::memcpy(buffer, node->data, node->size);
  }
  q->head = node->next;
  // A stale tail would make the next push link its node behind a recycled one and leave head null.
  if (q->head == nullptr) q->tail = nullptr;
  --q->count;
  node->next = q->freeList;
  q->freeList = node;
  return node->data;
}

bool nlpCNPQueueIsEmpty(const NlpCNPQueue* q) { return q->count == 0; }

void nlpCNPQueueDestroy(NlpCNPQueue* q) {
  if (q == nullptr) return;
  NlpHostPool* pool = q->pool;
  // The record itself lives in the pool, so q must not be touched after an owned pool is
  // destroyed.
  if (q->ownsPool) {
    pool->destroy(pool);
    return;
  }
  freeNodeChain(q, q->head);
  freeNodeChain(q, q->freeList);
  q->head = q->tail = q->freeList = nullptr;
  q->count = 0;
  pool->free(pool, q->iter);
  pool->free(pool, q);
}

// Every walk uses the queue's single iterator record, so a second begin resets a walk in progress.
NlpCNPQueueIter* nlpCNPQueueBegin(NlpCNPQueue* q) {
  NlpCNPQueueIter* it = q->iter;
  it->prev = nullptr;
  it->cur = q->head;
  it->after = q->head ? q->head->next : nullptr;
  return it;
}

// For nodes A, B, C the first step turns (null, A, B) into (A, B, C) as prev, cur, after. At the
// end the call changes nothing.
void nlpCNPQueueNext(NlpCNPQueueIter* it) {
  if (it->cur == nullptr) return;
  it->prev = it->cur;
  it->cur = it->after;
  it->after = it->cur ? it->cur->next : nullptr;
}

bool nlpCNPQueueAtEnd(const NlpCNPQueueIter* it) { return it->cur == nullptr; }

void* nlpCNPQueueCurrent(const NlpCNPQueueIter* it) { return it->cur ? it->cur->data : nullptr; }
