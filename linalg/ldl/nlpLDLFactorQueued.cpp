// nlpLDLFactorQueued.cpp - the queued tile factorization: T threads take
// tile tasks from a shared queue of four LIFO lists, highest class first
// (external updates, internal updates, off-diagonal solves, diagonal
// factorizations), and from the list of supernodes whose tile (0, 0) is
// ready at the start.  Every tile counts the operations it still waits for
// (tileCount, a copy of tileDeps); the operation that brings a count to 0
// queues the tile's own task.  A step's first follow-up task is run by the
// same worker without passing through the queue.
//
// Locks: the queue's lock (lists, free list, growth), the ready lock
// (readyCursor), the idle lock (one idle worker polls at a time), the slot
// lock (inUse, readers) and one lock per tile (its count and its storage
// while an update is applied).  The lock of a panel's diagonal tile also
// serialises the publication of the panel's tile states and the creation of
// the pair tasks, so every pair of solved tiles gets exactly one task.  Lock
// order: a tile lock, then the slot lock, then the queue lock; the idle lock
// is held around the queue and ready locks; never two tile locks at once.
//
// Updates reach a tile in whatever order they are done, so the rounding may
// differ from run to run (the ordered scheme is the reproducible one).  A
// worker leaves when no task is left, when `failed` is set (a failed step or
// a failed queue growth), or when the caller's or its own host task is
// cancelled.
#include <cstring>

#include "core/nlpCore.h"
#include "linalg/ldl/NlpLDLTiles.h"
#include "linalg/nlpBK.h"

namespace {

void failAll(NlpTileWorker* wk, int32_t code) {
  if (wk->error == 0) wk->error = code;
  __atomic_store_n(&wk->queue->failed, 1, __ATOMIC_RELEASE);
}

bool halted(const NlpTileWorker* wk) {
  const NlpLDLFactor* f = wk->factor;
  return __atomic_load_n(&wk->queue->failed, __ATOMIC_ACQUIRE) != 0 ||
         __atomic_load_n(wk->stop, __ATOMIC_ACQUIRE) != 0 || nlpLDLTaskCancelled(wk->task) ||
         nlpLDLTaskCancelled(__atomic_load_n(&f->threadTasks[wk->threads - 1], __ATOMIC_ACQUIRE));
}

// Doubles the queue's block (entries, then links) through the pool's resize.
// Called under the queue lock.  False when the pool refuses.
bool growQueue(NlpTileQueue* q) {
  const int64_t cap = q->capacity;
  if (cap > INT32_MAX / 2) return false;
  const uint64_t bytes = uint64_t(2 * cap) * (sizeof(NlpTileTask) + sizeof(int32_t));
  void* block = q->pool->resize(q->pool, q->entries, bytes, 0);
  if (block == nullptr) return false;
  auto* entries = static_cast<NlpTileTask*>(block);
  // The links move behind the new entries; the new entries become the free list.
  int32_t* next = reinterpret_cast<int32_t*>(entries + 2 * cap);
  std::memmove(next, entries + cap, sizeof(int32_t) * static_cast<size_t>(cap));
  for (int64_t k = cap; k < 2 * cap; ++k) next[k] = static_cast<int32_t>(k + 1);
  next[2 * cap - 1] = q->freeHead;
  q->freeHead = static_cast<int32_t>(cap);
  q->entries = entries;
  q->next = next;
  q->capacity = static_cast<int32_t>(2 * cap);
  return true;
}

// Pushes a task at the head of the list of its kind.  False (and `failed`
// set) when the queue cannot grow.
bool pushTask(NlpTileWorker* wk, const NlpTileTask& t) {
  NlpTileQueue* q = wk->queue;
  bool ok = true;
  q->lock->acquire(q->lock, 1, 1);
  if (q->freeHead < 0 && !growQueue(q)) {
    ok = false;
  } else {
    const int32_t e = q->freeHead;
    q->freeHead = q->next[e];
    q->entries[e] = t;
    q->next[e] = q->heads[t.kind];
    q->heads[t.kind] = e;
  }
  q->lock->release(q->lock);
  if (!ok) failAll(wk, NLP_LDL_NO_MEMORY);
  return ok;
}

// Pops the head of the highest non-empty list (3, 2, 1, 0).
bool popTask(NlpTileWorker* wk, NlpTileTask* out) {
  NlpTileQueue* q = wk->queue;
  bool got = false;
  q->lock->acquire(q->lock, 1, 1);
  for (int32_t l = 3; l >= 0 && !got; --l) {
    const int32_t e = q->heads[l];
    if (e < 0) continue;
    *out = q->entries[e];
    q->heads[l] = q->next[e];
    q->next[e] = q->freeHead;
    q->freeHead = e;
    got = true;
  }
  q->lock->release(q->lock);
  return got;
}

// Next ready supernode's tile (0, 0).
bool takeReady(NlpTileWorker* wk, NlpTileTask* out) {
  NlpLDLFactor* f = wk->factor;
  if (__atomic_load_n(&f->readyCursor, __ATOMIC_ACQUIRE) >= f->nReadySupers) return false;
  bool got = false;
  wk->readyLock->acquire(wk->readyLock, 1, 1);
  const int32_t k = f->readyCursor;
  if (k < f->nReadySupers) {
    *out = NlpTileTask{0, f->superOrder[k], -1, 0, 0, 0};
    __atomic_store_n(&f->readyCursor, k + 1, __ATOMIC_RELEASE);
    got = true;
  }
  wk->readyLock->release(wk->readyLock);
  return got;
}

bool allStarted(const NlpTileWorker* wk) {
  return __atomic_load_n(wk->doneCount, __ATOMIC_ACQUIRE) >= wk->factor->nSuper;
}

// A task for the worker: the queue, then the ready supernodes; when both are
// empty while supernodes remain, poll under the idle lock.  False: nothing
// is left, or the factorization stops.
bool takeTask(NlpTileWorker* wk, NlpTileTask* t) {
  if (halted(wk)) return false;
  if (popTask(wk, t) || takeReady(wk, t)) return true;
  if (allStarted(wk)) return false;
  bool got = false;
  wk->idleLock->acquire(wk->idleLock, 1, 1);
  for (int32_t spins = 0; !halted(wk); ++spins) {
    if (popTask(wk, t) || takeReady(wk, t)) {
      got = true;
      break;
    }
    if (allStarted(wk)) break;
    nlpLDLBackoff(spins);
  }
  wk->idleLock->release(wk->idleLock);
  return got;
}

// Under the target's lock: one operation less for tile g (row block r, panel
// q of supernode s); at 0 its own task is queued.  False when the queue
// cannot grow.
bool countDown(NlpTileWorker* wk, int32_t s, int32_t g, int32_t r, int32_t q) {
  if (__atomic_sub_fetch(&wk->factor->tileCount[g], 1, __ATOMIC_ACQ_REL) != 0) return true;
  return (r == q) ? pushTask(wk, NlpTileTask{0, s, -1, q, q, q})
                  : pushTask(wk, NlpTileTask{1, s, -1, r, q, -1});
}

// Kind 0: factor the diagonal tile (c, c); with rows below the columns in
// its row block, solve them into a slot and keep the pair (c, c) as the next
// task; then count down the panel's off-diagonal tiles.
int32_t factorDiag(NlpTileWorker* wk, const NlpTileTask& t, NlpTileTask* next, bool* hasNext) {
  NlpLDLFactor* f = wk->factor;
  const int32_t s = t.super, c = t.panel;
  const NlpTileDims d = nlpLDLTileDims(f, s);
  if (c == d.npan - 1) nlpAtomicAddFetch(wk->doneCount, 1);
  const int32_t g = f->tileBase[s] + c * d.nrb + c;
  const int32_t k = nlpLDLDiagStep(wk, s, c, true);
  if (k == -2) return NLP_LDL_NO_MEMORY;
  if (k >= 0) {
    NlpHostLock* lock = f->tileLocks[g];
    lock->acquire(lock, 1, 1);
    __atomic_store_n(&f->tileCount[g], -(2 + k), __ATOMIC_RELEASE);
    lock->release(lock);
    *next = NlpTileTask{3, s, k, c, c, c};
    *hasNext = true;
  }
  for (int32_t r = c + 1; r < d.nrb; ++r) {
    const int32_t gr = f->tileBase[s] + c * d.nrb + r;
    NlpHostLock* lock = f->tileLocks[gr];
    lock->acquire(lock, 1, 1);
    const bool ok = countDown(wk, s, gr, r, c);
    lock->release(lock);
    if (!ok) return NLP_LDL_NO_MEMORY;
  }
  return NLP_LDL_OK;
}

// Kind 1: solve the off-diagonal tile (i, c), publish it and make one task
// for every pair it completes (under the panel's diagonal lock); the first
// becomes the next task, the others are queued.
int32_t solveTile(NlpTileWorker* wk, const NlpTileTask& t, NlpTileTask* next, bool* hasNext) {
  NlpLDLFactor* f = wk->factor;
  const int32_t s = t.super, c = t.panel, i = t.rowBlock;
  const NlpTileDims d = nlpLDLTileDims(f, s);
  const int32_t nb = d.nb, w = d.width(c), rows = d.blockRows(i);
  const int32_t base = f->tileBase[s] + c * d.nrb;
  double* P = f->values + f->valueStart[s] + d.panelOffset(c);
  const bool straddles = i * nb < d.ncols && d.ncols < i * nb + rows;
  const int32_t k = nlpLDLTakeSlot(wk, straddles ? 2 * (d.nrb - i) : d.nrb - i, true);
  if (k < 0) return NLP_LDL_NO_MEMORY;
  nlpBKSolveMulti(w, rows, P, w, f->pivotMarks + d.first + c * nb, P + int64_t{i - c} * nb * w,
                  nlpLDLSlotBuffer(f, k));
  int32_t* cnt = f->tileCount;
  // A tile's state is read under the panel's diagonal lock, which every
  // publication holds; its count may still drop under its own lock meanwhile
  // (both sides atomic).
  auto solvedSlot = [&](int32_t r) {
    const int32_t v = __atomic_load_n(&cnt[base + r], __ATOMIC_ACQUIRE);
    return v <= -2 ? -2 - v : -1;
  };
  const int32_t last = d.npan - 1;
  const bool external = d.nrows > d.ncols && i >= d.firstOff;
  NlpHostLock* lock = f->tileLocks[base + c];
  lock->acquire(lock, 1, 1);
  __atomic_store_n(&cnt[base + i], -(2 + k), __ATOMIC_RELEASE);
  bool ok = true;
  auto emit = [&](const NlpTileTask& task) {
    if (!*hasNext) {
      *next = task;
      *hasNext = true;
    } else if (ok) {
      ok = pushTask(wk, task);
    }
  };
  // 1. Internal updates of (i, j) with the solved (j, c), j = c+1 .. min(i, last).
  for (int32_t j = c + 1; j <= (i < last ? i : last); ++j)
    if (const int32_t kj = solvedSlot(j); kj >= 0) emit(NlpTileTask{2, s, kj, i, c, j});
  // 2. Internal updates of (r, i) with this slot, for the solved (r, c), r > i.
  if (i <= last)
    for (int32_t r = i + 1; r < d.nrb; ++r)
      if (solvedSlot(r) >= 0) emit(NlpTileTask{2, s, k, r, c, i});
  // 3. External pairs (i, j) with the solved (j, c), j = firstOff .. i.
  if (external)
    for (int32_t j = d.firstOff; j <= i; ++j)
      if (const int32_t kj = solvedSlot(j); kj >= 0) emit(NlpTileTask{3, s, kj, i, c, j});
  // 4. External pairs (r, i) with this slot, for the solved (r, c), r > i.
  if (external)
    for (int32_t r = i + 1; r < d.nrb; ++r)
      if (solvedSlot(r) >= 0) emit(NlpTileTask{3, s, k, r, c, i});
  lock->release(lock);
  return ok ? NLP_LDL_OK : NLP_LDL_NO_MEMORY;
}

// Kind 2: internal update of (i, j) from panel c under the target's lock.
int32_t internalUpdate(NlpTileWorker* wk, const NlpTileTask& t) {
  NlpLDLFactor* f = wk->factor;
  const int32_t s = t.super, i = t.rowBlock, j = t.otherBlock;
  const NlpTileDims d = nlpLDLTileDims(f, s);
  const int32_t g = f->tileBase[s] + j * d.nrb + i;
  NlpHostLock* lock = f->tileLocks[g];
  lock->acquire(lock, 1, 1);
  nlpLDLInternalUpdate(f, s, t.panel, i, j, nlpLDLSlotBuffer(f, t.slot));
  nlpLDLReleaseRead(wk, t.slot);
  const bool ok = countDown(wk, s, g, i, j);
  lock->release(lock);
  return ok ? NLP_LDL_OK : NLP_LDL_NO_MEMORY;
}

// Kind 3: form the external block of the pair (i, j) of panel c and
// subtract it from every ancestor tile it reaches, each under its lock,
// counting the tile down in the same hold.
int32_t externalUpdate(NlpTileWorker* wk, const NlpTileTask& t) {
  NlpLDLFactor* f = wk->factor;
  const int32_t s = t.super;
  const NlpTileBlock blk = nlpLDLFormUpdate(f, s, t.panel, t.rowBlock, t.otherBlock,
                                            nlpLDLSlotBuffer(f, t.slot), wk->realWork);
  nlpLDLReleaseRead(wk, t.slot);
  bool ok = true;
  nlpLDLForEachTarget(
      f, s, blk.cs, blk.ce, blk.rs, blk.re, blk.sym, wk->intWork,
      [&](int32_t tt, int32_t q, int32_t rb, const NlpTileDims& dt, int32_t a, int32_t b,
          int32_t k, int32_t k2, const int32_t* rel) {
        const int32_t g = f->tileBase[tt] + q * dt.nrb + rb;
        NlpHostLock* lock = f->tileLocks[g];
        lock->acquire(lock, 1, 1);
        nlpLDLExtendAdd(f, s, blk, wk->realWork, tt, q, dt, a, b, k, k2, rel);
        if (ok) ok = countDown(wk, tt, g, rb, q);
        lock->release(lock);
      });
  return ok ? NLP_LDL_OK : NLP_LDL_NO_MEMORY;
}

// Reset before the workers: counts from tileDeps, the queue relinked
// (its first capacity entries free), the three locks of this factorization.
struct QueuedRun {
  NlpTileWorker* proto = nullptr;  // receives the ready and idle locks
  NlpHostLock* readyLock = nullptr;
  NlpHostLock* idleLock = nullptr;
  NlpHostLock* slotLock = nullptr;
};

int32_t prepareQueued(NlpLDLFactor* f, void* arg) {
  auto* run = static_cast<QueuedRun*>(arg);
  std::memcpy(f->tileCount, f->tileDeps, sizeof(int32_t) * static_cast<size_t>(f->nTiles));
  NlpTileQueue* q = f->tileQueue;
  for (int32_t k = 0; k < q->capacity; ++k) q->next[k] = k + 1;
  q->next[q->capacity - 1] = -1;
  q->freeHead = 0;
  q->failed = 0;
  for (int32_t& h : q->heads) h = -1;
  f->readyCursor = 0;
  NlpHostServices* svc = nlpHostServices;
  if (svc == nullptr || svc->createLock == nullptr) return NLP_LDL_NO_MEMORY;
  run->readyLock = svc->createLock(svc, nullptr, 0, "");
  run->idleLock = svc->createLock(svc, nullptr, 0, "");
  run->slotLock = svc->createLock(svc, nullptr, 0, "");
  run->proto->readyLock = run->readyLock;
  run->proto->idleLock = run->idleLock;
  return (run->readyLock && run->idleLock && run->slotLock) ? NLP_LDL_OK : NLP_LDL_NO_MEMORY;
}

}  // namespace

int64_t nlpLDLQueuedWorker(void* arg) {
  auto* wk = static_cast<NlpTileWorker*>(arg);
  NlpLDLFactor* f = wk->factor;
  wk->task = nlpLDLCurrentTask();
  // The caller's entry (worker T - 1) was stored by the frame; the others
  // read it while they run.
  if (wk->index != wk->threads - 1)
    __atomic_store_n(&f->threadTasks[wk->index], wk->task, __ATOMIC_RELEASE);
  NlpTileTask t{};
  bool held = false;
  for (;;) {
    if (!held && !takeTask(wk, &t)) break;
    if (held && halted(wk)) break;
    NlpTileTask next{};
    bool hasNext = false;
    int32_t code = NLP_LDL_OK;
    switch (t.kind) {
      case 0: code = factorDiag(wk, t, &next, &hasNext); break;
      case 1: code = solveTile(wk, t, &next, &hasNext); break;
      case 2: code = internalUpdate(wk, t); break;
      default: code = externalUpdate(wk, t); break;
    }
    if (code != NLP_LDL_OK) {
      failAll(wk, code);
      return code;
    }
    held = hasNext;
    t = next;
  }
  return NLP_LDL_OK;
}

int32_t nlpLDLFactorQueued(NlpLDLControl* control, NlpLDLFactor* f, NlpLDLPattern* pattern) {
  QueuedRun run;
  int64_t done = 0;
  NlpTileWorker proto{};
  proto.doneCount = &done;
  proto.queue = f->tileQueue;
  run.proto = &proto;
  int32_t code =
      nlpLDLRunTilePhases(f, pattern, &proto, nlpLDLQueuedWorker, prepareQueued, &run, &run.slotLock);
  for (NlpHostLock* lock : {run.readyLock, run.idleLock, run.slotLock})
    if (lock != nullptr) lock->destroy(lock);
  return nlpLDLFinishTileFactor(control, f, code);
}
