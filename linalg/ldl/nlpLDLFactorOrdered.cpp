// nlpLDLFactorOrdered.cpp - the ordered tile factorization: T threads (T - 1
// host threads and the calling thread) deal the tiles of the global order
// cyclically (thread k takes tiles k, k + T, ...); every tile receives its
// updates in the order of its update list, so the factor does not depend on
// the timing of the threads nor on T.  Threads synchronise on one 64-bit
// sync word per tile (compare-and-swap, atomic add, acquire loads); the only
// lock guards the update-buffer slot counters.
//
// Every wait also watches a stop word shared by the workers and the
// worker's own host task: a worker that fails or sees its task cancelled
// sets the stop word, so every other worker leaves its wait, whether or not
// its thread had started when the stop was raised.  Every exit path joins
// every thread that was started.
#include "core/nlpCore.h"
#include "linalg/ldl/NlpLDLInertia.h"
#include "linalg/ldl/NlpLDLTiles.h"
#include "linalg/nlpBK.h"
#include "linalg/nlpDenseBlock.h"
#include "core/nlp_blas.h"

namespace {

static_assert(sizeof(NlpTileInitTask) <= sizeof(NlpTileWorker), "init records share storage");

inline int64_t loadWord(const int64_t* w) { return __atomic_load_n(w, __ATOMIC_ACQUIRE); }

bool stopped(const NlpTileWorker* wk) {
  return __atomic_load_n(wk->stop, __ATOMIC_ACQUIRE) != 0 ||
         (wk->task != nullptr && nlpTaskStopRequested(wk->task) == 1);
}

bool waitFor(const NlpTileWorker* wk, const int64_t* word, auto pred) {
  return nlpLDLWaitFor(wk->stop, wk->task, word, pred);
}

// Takes a free slot with `readers` pending reads; -1 when none is free.
int32_t takeSlot(NlpTileWorker* wk, int32_t readers) {
  NlpLDLFactor* f = wk->factor;
  int32_t k = -1;
  wk->slotLock->acquire(wk->slotLock, 1, 1);
  for (int32_t j = 0; j < f->nSlots; ++j)
    if (f->slotPool.inUse[j] == 0) {
      f->slotPool.inUse[j] = 1;
      f->slotPool.readers[j] = readers;
      k = j;
      break;
    }
  wk->slotLock->release(wk->slotLock);
  return k;
}

void releaseRead(NlpTileWorker* wk, int32_t k) {
  NlpLDLFactor* f = wk->factor;
  wk->slotLock->acquire(wk->slotLock, 1, 1);
  if (--f->slotPool.readers[k] == 0) f->slotPool.inUse[k] = 0;
  wk->slotLock->release(wk->slotLock);
}

inline double* slotBuffer(const NlpLDLFactor* f, int32_t k) {
  return f->slotPool.buffer + int64_t{k} * f->tileSize * f->tileSize;
}

// Assembly with turns (nlpLDLAssembleUpdate): every target tile the block
// reaches waits for the turn of the tile in hand, takes the block's part and
// hands the turn to its next list entry.  0 or 13.
int32_t assembleUpdate(NlpTileWorker* wk, int32_t s, const NlpTileBlock& blk, const double* W) {
  NlpLDLFactor* f = wk->factor;
  const int64_t me = wk->currentTile;
  int32_t code = NLP_LDL_OK;
  nlpLDLForEachTarget(
      f, s, blk.cs, blk.ce, blk.rs, blk.re, blk.sym, wk->intWork,
      [&](int32_t t, int32_t q, int32_t rb, const NlpTileDims& dt, int32_t a, int32_t b,
          int32_t k, int32_t k2, const int32_t* rel) {
        if (code != NLP_LDL_OK) return;
        const int32_t g = f->tileBase[t] + q * dt.nrb + rb;
        if (!waitFor(wk, &wk->sync[g], [&](int64_t v) { return v == me; })) {
          code = NLP_LDL_CANCELLED;
          return;
        }
        nlpLDLExtendAdd(f, s, blk, W, t, q, dt, a, b, k, k2, rel);
        const int32_t p = wk->listPos[g];
        wk->listPos[g] = p + 1;
        nlpAtomicCas(&wk->sync[g], me, wk->lists[wk->listStart[g] + p]);
      });
  return code;
}

// Forms and assembles the external block of the pair (i, j) of panel c,
// reading Y_j from slot k.  0 or 13.
int32_t updatePair(NlpTileWorker* wk, int32_t s, int32_t c, int32_t i, int32_t j, int32_t k) {
  const NlpTileBlock blk =
      nlpLDLFormUpdate(wk->factor, s, c, i, j, slotBuffer(wk->factor, k), wk->realWork);
  releaseRead(wk, k);
  return assembleUpdate(wk, s, blk, wk->realWork);
}

}  // namespace

int32_t nlpLDLFactorDiagTile(int32_t s, int32_t c, NlpTileWorker* wk) {
  NlpLDLFactor* f = wk->factor;
  const NlpTileDims d = nlpLDLTileDims(f, s);
  const int32_t g = f->tileBase[s] + c * d.nrb + c;
  wk->currentTile = g;
  if (!waitFor(wk, &wk->sync[g], [](int64_t v) { return v == -1; })) return NLP_LDL_CANCELLED;
  const int32_t w = d.width(c);
  double* P = f->values + f->valueStart[s] + d.panelOffset(c);
  int32_t* piv = f->pivotMarks + d.first + c * d.nb;
  if (d.ncols > 1) nlpDenseSymmetrizeLower(w, P);
  nlpBKFactorTile(w, P, w, f->pivotThreshold, piv, wk->realWork, &wk->nPerturbed);
  const int32_t below = d.nrows - d.ncols, room = d.nb - w;
  const int32_t extra = below < room ? below : room;
  if (extra <= 0) {
    nlpAtomicCas(&wk->sync[g], -1, -2);
    return NLP_LDL_OK;
  }
  // Rows below the columns in the diagonal row block: solve them into a slot
  // (at row offset w) read by the pairs (r, c), r >= c.
  const int32_t k = takeSlot(wk, d.nrb - c);
  if (k < 0) return -2;
  nlpBKSolveMulti(w, extra, P, w, piv, P + int64_t{w} * w, slotBuffer(f, k) + int64_t{w} * w);
  nlpAtomicCas(&wk->sync[g], -1, -(2 + int64_t{k}));
  return updatePair(wk, s, c, c, c, k);
}

int32_t nlpLDLFactorOffdiagTile(int32_t s, int32_t c, int32_t i, NlpTileWorker* wk) {
  NlpLDLFactor* f = wk->factor;
  const NlpTileDims d = nlpLDLTileDims(f, s);
  const int32_t base = f->tileBase[s];
  const int32_t g = base + c * d.nrb + i;
  const int32_t diag = base + c * d.nrb + c;
  wk->currentTile = g;
  if (!waitFor(wk, &wk->sync[diag], [](int64_t v) { return v <= -2; }) ||
      !waitFor(wk, &wk->sync[g], [&](int64_t v) { return v == diag; }))
    return NLP_LDL_CANCELLED;
  const int32_t w = d.width(c), nb = d.nb;
  const int32_t rows = d.blockRows(i);
  double* P = f->values + f->valueStart[s] + d.panelOffset(c);
  double* tile = P + int64_t{i - c} * nb * w;
  const bool straddles = i * nb < d.ncols && d.ncols < i * nb + rows;
  const int32_t k = takeSlot(wk, straddles ? 2 * (d.nrb - i) : d.nrb - i);
  if (k < 0) return -2;
  nlpBKSolveMulti(w, rows, P, w, f->pivotMarks + d.first + c * nb, tile, slotBuffer(f, k));
  nlpAtomicCas(&wk->sync[g], diag, -(2 + int64_t{k}));

  // Internal updates of (i, j), c < j <= min(i, last panel): target -= Y_j' L_i.
  const int32_t last = d.npan - 1;
  const int32_t jEnd = i < last ? i : last;
  for (int32_t j = c + 1; j <= jEnd; ++j) {
    const int32_t src = base + c * d.nrb + j;
    if (!waitFor(wk, &wk->sync[src], [](int64_t v) { return v <= -2; }))
      return NLP_LDL_CANCELLED;
    const int32_t kj = static_cast<int32_t>(-2 - loadWord(&wk->sync[src]));
    const int32_t target = base + j * d.nrb + i;
    if (!waitFor(wk, &wk->sync[target], [&](int64_t v) { return v == g; }))
      return NLP_LDL_CANCELLED;
    const double* Yj = slotBuffer(f, kj);
    const int32_t wj = d.width(j);
    double* Pj = f->values + f->valueStart[s] + d.panelOffset(j);
    if (j < i) {
      nlpBlasDgemm('T', 'N', wj, rows, nb, -1.0, Yj, nb, tile, nb, 1.0, Pj + int64_t{i - j} * nb * wj,
                   wj);
    } else {
      const double minus = -1.0, one = 1.0;
      nlpDenseGemmt("U", "T", "N", &wj, &nb, &minus, Yj, &nb, tile, &nb, &one, Pj, &wj);
      if (rows > wj)
        nlpBlasDgemm('T', 'N', wj, rows - wj, nb, -1.0, Yj, nb, tile + int64_t{wj} * nb, nb, 1.0,
                     Pj + int64_t{wj} * wj, wj);
    }
    releaseRead(wk, kj);
    if (c == j - 1) {
      if (i == j) nlpAtomicCas(&wk->sync[target], g, -1);
      else nlpAtomicAddFetch(&wk->sync[target], d.nrb - i + j);
    } else {
      nlpAtomicAddFetch(&wk->sync[target], d.nrb);
    }
  }

  // External update blocks of the pairs (i, j), firstOff <= j <= i.
  if (d.nrows > d.ncols && i >= d.firstOff) {
    for (int32_t j = d.firstOff; j <= i; ++j) {
      const int32_t src = base + c * d.nrb + j;
      if (!waitFor(wk, &wk->sync[src], [](int64_t v) { return v <= -2; }))
        return NLP_LDL_CANCELLED;
      const int32_t kj = static_cast<int32_t>(-2 - loadWord(&wk->sync[src]));
      const int32_t code = updatePair(wk, s, c, i, j, kj);
      if (code != NLP_LDL_OK) return code;
    }
  }
  return NLP_LDL_OK;
}

int64_t nlpLDLOrderedWorker(void* arg) {
  auto* wk = static_cast<NlpTileWorker*>(arg);
  NlpLDLFactor* f = wk->factor;
  wk->task = nlpLDLCurrentTask();
  __atomic_store_n(&f->threadTasks[wk->index], wk->task, __ATOMIC_RELEASE);
  int64_t pos = 0;
  for (int32_t o = 0; o < f->nSuper; ++o) {
    const int32_t s = f->superOrder[o];
    const NlpTileDims d = nlpLDLTileDims(f, s);
    for (int32_t c = 0; c < d.npan; ++c)
      for (int32_t r = c; r < d.nrb; ++r, ++pos) {
        if (pos % wk->threads != wk->index) continue;
        if (stopped(wk)) {
          __atomic_store_n(wk->stop, 1, __ATOMIC_RELEASE);
          return NLP_LDL_CANCELLED;
        }
        const int32_t code =
            (r == c) ? nlpLDLFactorDiagTile(s, c, wk) : nlpLDLFactorOffdiagTile(s, c, r, wk);
        if (code != NLP_LDL_OK) {
          if (code < 0) wk->error = code;
          __atomic_store_n(wk->stop, 1, __ATOMIC_RELEASE);
          return NLP_LDL_CANCELLED;
        }
      }
  }
  return NLP_LDL_OK;
}

int32_t nlpLDLStartPhase(NlpLDLFactor* f, int32_t count, NlpHostThreadFn fn, void* records,
                         size_t stride) {
  NlpHostServices* svc = nlpHostServices;
  int32_t started = 0;
  for (int32_t k = 0; k < count; ++k) {
    NlpHostThreadStart st{};
    st.fn = fn;
    st.arg = static_cast<char*>(records) + k * stride;
    st.exitEvent = f->exitEvents[k];
    f->threadHandles[k] = svc->startThread(svc, &st, 0, "");
    if (f->threadHandles[k] == nullptr) break;
    ++started;
  }
  return started;
}

int32_t nlpLDLJoinPhase(NlpLDLFactor* f, int32_t started, volatile int32_t* stop) {
  if (started <= 0) return NLP_LDL_OK;
  const NlpHostStatus st = nlpTaskWait(nullptr, started, reinterpret_cast<void**>(f->exitEvents),
                                       nullptr, 1, -1);
  if (st != 0) {
    __atomic_store_n(stop, 1, __ATOMIC_RELEASE);
    for (int32_t k = 0; k < started; ++k)
      while (!f->exitEvents[k]->query(f->exitEvents[k], nullptr)) std::this_thread::yield();
  }
  for (int32_t k = 0; k < started; ++k) {
    f->exitEvents[k]->reset(f->exitEvents[k]);
    f->threadHandles[k]->destroy(f->threadHandles[k]);
    f->threadHandles[k] = nullptr;
    __atomic_store_n(&f->threadTasks[k], nullptr, __ATOMIC_RELEASE);
  }
  return (st != 0) ? NLP_LDL_STRUCTURE : NLP_LDL_OK;
}

int32_t nlpLDLFactorOrdered(NlpLDLControl* control, NlpLDLFactor* f, NlpLDLPattern* pattern) {
  const int32_t T = f->factorThreads;
  NlpHostTask* task = nlpLDLCurrentTask();
  f->state = 1;
  f->threadTasks[T - 1] = task;
  volatile int32_t stop = 0;
  char* work = f->threadWork;
  const int64_t wb = f->threadWorkBytes;
  auto intWork = [&](int32_t k) {
    return reinterpret_cast<int32_t*>(work + k * wb + 8 * f->updateWork);
  };

  // First phase: the init tasks, cut by columns (a supernode cut by a
  // boundary belongs to the later task).
  auto* init = reinterpret_cast<NlpTileInitTask*>(f->threadRecords);
  const int32_t nInit = (T > 1) ? T - 1 : 1;
  const int64_t q = f->n / nInit;
  for (int32_t k = 0; k < nInit; ++k) {
    const int64_t lo = k * (q + 1), hi = (k + 1) * (q + 1);
    init[k].firstSuper = (lo >= f->n) ? f->nSuper : f->colSuper[lo];
    init[k].endSuper = (nInit == 1 || hi >= f->n) ? f->nSuper : f->colSuper[hi];
    init[k].factor = f;
    init[k].pattern = pattern;
    init[k].posMap = intWork(k);
  }
  int32_t started = 0;
  if (T == 1) nlpLDLFactorInitTask(&init[0]);
  else started = nlpLDLStartPhase(f, T - 1, nlpLDLFactorInitTask, init, sizeof(NlpTileInitTask));
  // Meanwhile: sync words from the list heads, list positions 1, slots free.
  for (int64_t t = 0; t < f->nTiles; ++t) {
    const int64_t b = f->tileListStart[t];
    f->tileSync[t] = (b < f->tileListStart[t + 1]) ? f->tileUpdateList[b] : 0;
    f->tileListPos[t] = 1;
  }
  for (int32_t k = 0; k < f->nSlots; ++k) f->slotPool.inUse[k] = 0;
  NlpHostServices* svc = nlpHostServices;
  NlpHostLock* lock =
      (svc != nullptr && svc->createLock != nullptr) ? svc->createLock(svc, nullptr, 0, "") : nullptr;
  int32_t code = nlpLDLJoinPhase(f, started, &stop);
  if (code == NLP_LDL_OK && T > 1 && started < T - 1) code = NLP_LDL_NO_MEMORY;
  if (code == NLP_LDL_OK && lock == nullptr) code = NLP_LDL_NO_MEMORY;
  if (code == NLP_LDL_OK && task != nullptr && nlpTaskStopRequested(task) == 1)
    code = NLP_LDL_CANCELLED;
  if (code != NLP_LDL_OK) {
    if (lock) lock->destroy(lock);
    f->state = -1;
    return code;
  }

  // Second phase: T workers, the calling thread as worker T - 1.
  NlpTileWorker* wk = f->threadRecords;
  for (int32_t k = 0; k < T; ++k) {
    wk[k] = NlpTileWorker{};
    wk[k].factor = f;
    wk[k].index = k;
    wk[k].threads = T;
    wk[k].currentTile = -1;
    wk[k].sync = f->tileSync;
    wk[k].lists = f->tileUpdateList;
    wk[k].listStart = f->tileListStart;
    wk[k].listPos = f->tileListPos;
    wk[k].realWork = reinterpret_cast<double*>(work + k * wb);
    wk[k].intWork = intWork(k);
    wk[k].slotLock = lock;
    wk[k].stop = &stop;
  }
  started = (T > 1) ? nlpLDLStartPhase(f, T - 1, nlpLDLOrderedWorker, wk, sizeof(NlpTileWorker)) : 0;
  if (started < T - 1) {
    // A thread that did not start leaves its tiles undone: stop the others.
    __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
    code = NLP_LDL_NO_MEMORY;
  } else {
    nlpLDLOrderedWorker(&wk[T - 1]);
  }
  const int32_t joined = nlpLDLJoinPhase(f, started, &stop);
  f->threadTasks[T - 1] = nullptr;
  f->state = -1;
  int32_t perturbed = 0, error = 0;
  for (int32_t k = 0; k < T; ++k) {
    perturbed += wk[k].nPerturbed;
    if (wk[k].error != 0) error = wk[k].error;
  }
  f->nPerturbed = perturbed;
  for (int64_t t = 0; t < f->nTiles; ++t) f->tileSync[t] = 0;
  lock->destroy(lock);
  if (code != NLP_LDL_OK) return code;
  if (joined != NLP_LDL_OK) return joined;
  if (error != 0) return -error;
  if (stop != 0 || (task != nullptr && nlpTaskStopRequested(task) == 1)) return NLP_LDL_CANCELLED;
  NlpLDLInertia in;
  nlpLDLTileInertiaSum(f, &in);
  if (!in.finite) return NLP_LDL_SOLVE_FAILED;  // a pivot overflowed
  in.write(control);
  return NLP_LDL_OK;
}
