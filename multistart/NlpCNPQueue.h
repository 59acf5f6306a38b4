// NlpCNPQueue.h - first-in first-out queue whose nodes (and, in the copy
// modes, item buffers) come from one host memory pool and are recycled through
// a free list instead of going back to the pool.
//
// Modes: 1 fixed-size copies (every buffer itemSize bytes), 2 growing copies
// (a node's buffer only grows), anything else pointers only (the queue never
// owns, copies or frees an item).  The mode is set once, before the first
// push.  The queue holds no lock: its users guard every call, is-empty tests
// included, with a lock of their own.
#pragma once

#include <cstdint>

#include "nlp_host.h"

struct NlpCNPQueueNode {
  void* data;        // the item (pointer mode) or the node's own buffer
  uint64_t size;     // bytes stored (copy modes)
  uint64_t bufSize;  // size of the buffer (copy modes)
  NlpCNPQueueNode* next;
};

struct NlpCNPQueueIter {
  NlpCNPQueueNode* prev;   // node visited before cur
  NlpCNPQueueNode* cur;    // current node, null at the end
  NlpCNPQueueNode* after;  // node after cur, fetched ahead
};

struct NlpCNPQueue {
  NlpHostPool* pool;  // holds the record, the iterator, the nodes and buffers
  uint8_t ownsPool;   // 1 when the queue created pool itself
  NlpCNPQueueNode* head;
  NlpCNPQueueNode* tail;
  int32_t count;
  int32_t capacity;  // INT_MAX
  NlpCNPQueueNode* freeList;  // last popped first reused
  int32_t mode;
  uint8_t copies;     // 1 in modes 1 and 2
  uint64_t itemSize;  // mode 1
  NlpCNPQueueIter* iter;
  NlpCNPQueueIter* (*begin)(NlpCNPQueue* q);
  void (*next)(NlpCNPQueueIter* it);
  bool (*atEnd)(const NlpCNPQueueIter* it);
  void* (*current)(const NlpCNPQueueIter* it);
};

// Push results.
enum : int32_t {
  NLP_CNPQ_OK = 0,
  NLP_CNPQ_NO_MEMORY = 1,
  NLP_CNPQ_FULL = 2,
  NLP_CNPQ_TOO_LARGE = 4,
};

// New empty queue in pointer mode.  With pool null the queue makes a pool of
// its own ("CNP queue pool") and destroys it with itself.  Null when anything
// cannot be had; nothing stays allocated then.
NlpCNPQueue* nlpCNPQueueCreate(NlpHostPool* pool);
// Sets the storage mode (see above); size is the fixed item size of mode 1.
void nlpCNPQueueSetMode(NlpCNPQueue* q, int32_t mode, uint64_t size);
// Appends item (length bytes copied in the copy modes; ignored in pointer
// mode).  Returns NLP_CNPQ_OK, NLP_CNPQ_NO_MEMORY, NLP_CNPQ_FULL or
// NLP_CNPQ_TOO_LARGE (mode 1, length > itemSize); the queue is unchanged
// on failure.
int32_t nlpCNPQueuePush(NlpCNPQueue* q, const void* item, uint64_t length);
// Removes the head item and returns it (pointer mode: the pushed pointer; copy
// modes: the node's buffer, readable until a later push reuses the node), or
// null when the queue is empty.  In a copy mode with buffer given, *size holds
// the buffer's capacity on entry and the item's size on return; when the
// capacity is too small nothing is removed and null is returned; an empty
// queue stores 0.  Without a buffer *size is not touched (size may be null).
void* nlpCNPQueuePop(NlpCNPQueue* q, void* buffer, uint64_t* size);
bool nlpCNPQueueIsEmpty(const NlpCNPQueue* q);
// Frees the queue, its nodes and buffers (never the items of pointer mode),
// or destroys its own pool.  Null tolerated.
void nlpCNPQueueDestroy(NlpCNPQueue* q);

// Iterator slots (one walk at a time, no push or pop inside a walk).
NlpCNPQueueIter* nlpCNPQueueBegin(NlpCNPQueue* q);
void nlpCNPQueueNext(NlpCNPQueueIter* it);
bool nlpCNPQueueAtEnd(const NlpCNPQueueIter* it);
void* nlpCNPQueueCurrent(const NlpCNPQueueIter* it);
