// nlpLDLFactorOrdered.cpp - the ordered tile factorization: T threads (T - 1
// host threads and the calling thread) take the steps of the global order
// (the subtree tasks, then per supernode and panel the panel's tiles and
// its external pair blocks) one by one, in that order, each the next one
// not yet taken (a static
// cyclic deal left a thread's share waiting behind its slowest tile while
// the others idled); every tile receives its updates in the order of its
// update list, so the factor does not depend on the timing of the threads
// nor on which thread runs a tile.  Threads synchronise on one 64-bit
// sync word per tile (compare-and-swap, atomic add, acquire loads); the only
// lock guards the update-buffer slot counters.
//
// Every wait also watches a stop word shared by the workers and the
// worker's own host task: a worker that fails or sees its task cancelled
// sets the stop word, so every other worker leaves its wait, whether or not
// its thread had started when the stop was raised.  Every exit path joins
// every thread that was started.
#include <algorithm>
#include <bitset>

#include "core/nlpCore.h"
#include "linalg/ldl/NlpLDLInertia.h"
#include "linalg/ldl/NlpLDLTiles.h"
#include "linalg/nlpBK.h"
#include "linalg/nlpDenseBlock.h"
#include "core/nlp_blas.h"

namespace {

inline int64_t loadWord(const int64_t* w) { return __atomic_load_n(w, __ATOMIC_ACQUIRE); }

bool stopped(const NlpTileWorker* wk) {
  return __atomic_load_n(wk->stop, __ATOMIC_ACQUIRE) != 0 ||
         (wk->task != nullptr && nlpTaskStopRequested(wk->task) == 1);
}

// The worker's entry of the time line, or null without one.
NlpTileTrace::Worker* tracedWorker(const NlpTileWorker* wk) {
  NlpTileTrace* tr = nlpLDLTileTrace;
  return tr != nullptr && wk->index < NlpTileTrace::kWorkers ? &tr->worker[wk->index] : nullptr;
}

// Adds the ticks and the processor time of its scope to *ticks and *cpu and
// counts it in *count (nothing when ticks is null).
struct SpanTimer {
  int64_t *ticks, *cpu, *count;
  int64_t t0 = 0, c0 = 0;
  SpanTimer(int64_t* t, int64_t* c, int64_t* n) : ticks(t), cpu(c), count(n) {
    if (ticks == nullptr) return;
    t0 = nlpLDLTicks();
    c0 = nlpLDLThreadCpuNs();
  }
  ~SpanTimer() {
    if (ticks == nullptr) return;
    *ticks += nlpLDLTicks() - t0;
    *cpu += nlpLDLThreadCpuNs() - c0;
    ++*count;
  }
};

// kind: what the wait is for, in the time line (NlpTileTrace).
bool waitFor(const NlpTileWorker* wk, const int64_t* word, int32_t kind, auto pred) {
  NlpTileTrace::Worker* w = tracedWorker(wk);
  if (w == nullptr) return nlpLDLWaitFor(wk->stop, wk->task, word, pred);
  if (pred(__atomic_load_n(word, __ATOMIC_ACQUIRE))) return true;
  const SpanTimer span(&w->waitTicks[kind], &w->waitCpu, &w->waits[kind]);
  return nlpLDLWaitFor(wk->stop, wk->task, word, pred);
}

// Adds the processor time of its scope to kernel k of the worker's time
// line (nothing without a time line).
struct KernelTimer {
  NlpTileTrace::Worker* w;
  int32_t k;
  int64_t c0 = 0;
  KernelTimer(const NlpTileWorker* wk, int32_t kind) : w(tracedWorker(wk)), k(kind) {
    if (w != nullptr) c0 = nlpLDLThreadCpuNs();
  }
  ~KernelTimer() {
    if (w == nullptr) return;
    w->kernelCpu[k] += nlpLDLThreadCpuNs() - c0;
    ++w->kernels[k];
  }
};

}  // namespace

int32_t nlpLDLTurnOfEntry(const NlpLDLFactor* f, int32_t t, int32_t e) {
  if (e < 0 || (e >= f->tileBase[t] && e < f->tileBase[t + 1])) return e;
  // The updater's supernode: the last one whose first tile number is <= e.
  const int32_t s =
      static_cast<int32_t>(std::upper_bound(f->tileBase, f->tileBase + f->nSuper + 1, e) -
                           f->tileBase) - 1;
  return nlpLDLPanelTurn(f, s, e);
}

// Assembly with turns: every target tile the block reaches waits for the
// turn of the panel of the tile in hand, takes the block's part and counts
// one list entry; the one that counts the panel's last entry hands the
// turn to the next entry.  Only the order of the updates of one target is
// fixed, not the order of the targets: a first pass takes the targets whose
// turn has come, without waiting; a second pass takes the others in order,
// waiting for each.  0 or 13.
int32_t nlpLDLAssembleUpdate(NlpTileWorker* wk, int32_t s, const NlpTileBlock& blk,
                             const double* W) {
  NlpLDLFactor* f = wk->factor;
  const int64_t me = nlpLDLPanelTurn(f, s, wk->currentTile);
  constexpr int32_t kMarked = 4096;  // targets beyond it wait for the second pass
  std::bitset<kMarked> done;
  int32_t code = NLP_LDL_OK;
  int32_t pending = 0;  // targets the first pass left for the second
  for (int32_t pass = 0; pass < 2 && code == NLP_LDL_OK; ++pass) {
    if (pass == 1 && pending == 0) break;  // every turn had come: no second walk
    int32_t v = 0;  // visit number within the block
    nlpLDLForEachTarget(
        f, s, blk.cs, blk.ce, blk.rs, blk.re, blk.sym, wk->intWork,
        [&](int32_t t, int32_t q, int32_t rb, const NlpTileDims& dt, int32_t a, int32_t b,
            int32_t k, int32_t k2, const int32_t* rel) {
          const int32_t visit = v++;
          if (visit < kMarked && done[visit]) return true;
          const int32_t g = f->tileBase[t] + q * dt.nrb + rb;
          if (pass == 0) {
            if (visit >= kMarked || loadWord(&wk->sync[g]) != me) {
              ++pending;
              return true;
            }
            done[visit] = true;
          } else if (!waitFor(wk, &wk->sync[g], 4, [&](int64_t w) { return w == me; })) {
            code = NLP_LDL_CANCELLED;
            return false;
          }
          nlpLDLExtendAdd(f, s, blk, W, t, q, dt, a, b, k, k2, rel);
          // Other tiles of the panel may count entries of g at the same time.
          const int32_t p = __atomic_fetch_add(&wk->listPos[g], 1, __ATOMIC_ACQ_REL);
          const int32_t next = nlpLDLTurnOfEntry(f, t, wk->lists[wk->listStart[g] + p]);
          if (next != me) {
            nlpAtomicCas(&wk->sync[g], me, next);
            nlpLDLWake(&wk->sync[g]);
          }
          // The second walk ends with the last target the first one left.
          return pass == 0 || --pending > 0;
        });
  }
  return code;
}

namespace {

// Forms the external block of the pair (i, j) of supernode s summed over
// the panels pFirst .. pEnd-1 and assembles it.  0 or 13.
int32_t updatePair(NlpTileWorker* wk, int32_t s, int32_t i, int32_t j, int32_t pFirst,
                   int32_t pEnd) {
  NlpTileBlock blk;
  {
    const KernelTimer timer(wk, 4);
    blk = nlpLDLFormUpdateSum(wk->factor, s, i, j, pFirst, pEnd, wk->realWork, wk->tileWork);
  }
  const KernelTimer timer(wk, 5);
  return nlpLDLAssembleUpdate(wk, s, blk, wk->realWork);
}

}  // namespace

int32_t nlpLDLFactorDiagTile(int32_t s, int32_t c, NlpTileWorker* wk) {
  NlpLDLFactor* f = wk->factor;
  const NlpTileDims d = nlpLDLTileDims(f, s);
  const int32_t g = f->tileBase[s] + c * d.nrb + c;
  wk->currentTile = g;
  if (!waitFor(wk, &wk->sync[g], 0, [](int64_t v) { return v == -1; })) return NLP_LDL_CANCELLED;
  // Rows below the columns in the square's row block (a last panel narrower
  // than the tile): their Y is recomputed by the pair blocks, no slot.
  {
    const KernelTimer timer(wk, 1);
    nlpLDLDiagStep(wk, s, c, false, false);
  }
  nlpAtomicCas(&wk->sync[g], -1, -2);
  nlpLDLWake(&wk->sync[g]);
  const int32_t below = d.nrows - d.ncols, room = d.nb - d.width(c);
  if (below <= 0 || room <= 0) return NLP_LDL_OK;
  // The last panel: its own pair (c, c), or the pair summed over the panels.
  return nlpLDLPairsPerPanel(f, s) ? updatePair(wk, s, c, c, c, c + 1)
                                   : updatePair(wk, s, c, c, 0, d.npan);
}

int32_t nlpLDLFactorOffdiagTile(int32_t s, int32_t c, int32_t i, NlpTileWorker* wk) {
  NlpLDLFactor* f = wk->factor;
  const NlpTileDims d = nlpLDLTileDims(f, s);
  const int32_t base = f->tileBase[s];
  const int32_t g = base + c * d.nrb + i;
  const int32_t diag = base + c * d.nrb + c;
  wk->currentTile = g;
  if (!waitFor(wk, &wk->sync[diag], 1, [](int64_t v) { return v <= -2; }) ||
      !waitFor(wk, &wk->sync[g], 0, [&](int64_t v) { return v == diag; }))
    return NLP_LDL_CANCELLED;
  const int32_t w = d.width(c), nb = d.nb;
  const int32_t rows = d.blockRows(i);
  double* P = f->values + f->valueStart[s] + d.panelOffset(c);
  double* tile = P + int64_t{i - c} * nb * w;
  // Y of the tile is read by the internal updates of the targets (r, i),
  // r >= i, when row block i is a later panel; the pair blocks recompute
  // it from D.  Without readers it goes to scratch and the tile takes no slot.
  const int32_t last = d.npan - 1;
  const int32_t readers = (i <= last) ? d.nrb - i : 0;
  int32_t k = -1;
  if (readers > 0) {
    k = nlpLDLTakeSlot(wk, readers);
    if (k < 0) return -2;
  }
  {
    const KernelTimer timer(wk, 2);
    nlpBKSolveMulti(w, rows, P, w, f->pivotMarks + d.first + c * nb, tile,
                    k >= 0 ? nlpLDLSlotBuffer(f, k) : wk->tileWork);
  }
  nlpAtomicCas(&wk->sync[g], diag, -(2 + int64_t{k >= 0 ? k : 0}));
  nlpLDLWake(&wk->sync[g]);

  // Internal updates of (i, j), c < j <= min(i, last panel): target -= Y_j' L_i.
  const int32_t jEnd = i < last ? i : last;
  for (int32_t j = c + 1; j <= jEnd; ++j) {
    const int32_t src = base + c * d.nrb + j;
    if (!waitFor(wk, &wk->sync[src], 2, [](int64_t v) { return v <= -2; }))
      return NLP_LDL_CANCELLED;
    const int32_t kj = static_cast<int32_t>(-2 - loadWord(&wk->sync[src]));
    const int32_t target = base + j * d.nrb + i;
    if (!waitFor(wk, &wk->sync[target], 3, [&](int64_t v) { return v == g; }))
      return NLP_LDL_CANCELLED;
    {
      const KernelTimer timer(wk, 3);
      nlpLDLInternalUpdate(f, s, c, i, j, nlpLDLSlotBuffer(f, kj));
    }
    nlpLDLReleaseRead(wk, kj);
    if (c == j - 1) {
      if (i == j) nlpAtomicCas(&wk->sync[target], g, -1);
      else nlpAtomicAddFetch(&wk->sync[target], d.nrb - i + j);
    } else {
      nlpAtomicAddFetch(&wk->sync[target], d.nrb);
    }
    nlpLDLWake(&wk->sync[target]);
  }

  return NLP_LDL_OK;
}

namespace {

// Rows of panel c's off-diagonal tiles that form external pair blocks: the
// row blocks i0 .. nrb-1 (none when i0 = nrb).  The pairs are summed over
// the panels and formed in the last panel, or formed in every panel where
// the supernode forms them per panel.
int32_t firstPairRow(const NlpLDLFactor* f, int32_t s, const NlpTileDims& d, int32_t c) {
  if (d.nrows <= d.ncols || (c != d.npan - 1 && !nlpLDLPairsPerPanel(f, s))) return d.nrb;
  return d.firstOff > c ? d.firstOff : c + 1;
}

// Pair blocks (i, j), firstOff <= j <= i, of panel c's off-diagonal tiles.
int64_t pairCount(const NlpLDLFactor* f, int32_t s, const NlpTileDims& d, int32_t c) {
  int64_t n = 0;
  for (int32_t i = firstPairRow(f, s, d, c); i < d.nrb; ++i) n += i - d.firstOff + 1;
  return n;
}

}  // namespace

// The external pair block (i, j) of panel c: each is a position of its own
// in the global order, behind the panel's tiles, so that the pair blocks
// of a panel (the bulk of a top supernode's work) spread over every thread
// instead of falling to the tile of their row block i one after another.
// The block counts as an update by tile (i, c) and takes the panel's turn.
int32_t nlpLDLFactorPairBlock(int32_t s, int32_t c, int32_t i, int32_t j, NlpTileWorker* wk) {
  NlpLDLFactor* f = wk->factor;
  const NlpTileDims d = nlpLDLTileDims(f, s);
  const int32_t base = f->tileBase[s];
  const int32_t g = base + c * d.nrb + i;
  wk->currentTile = g;
  // Both row blocks solved in this panel (with the sums: in the last one,
  // so in every panel).
  if (!waitFor(wk, &wk->sync[g], 2, [](int64_t v) { return v <= -2; }) ||
      !waitFor(wk, &wk->sync[base + c * d.nrb + j], 2, [](int64_t v) { return v <= -2; }))
    return NLP_LDL_CANCELLED;
  return nlpLDLPairsPerPanel(f, s) ? updatePair(wk, s, i, j, c, c + 1)
                                   : updatePair(wk, s, i, j, 0, d.npan);
}

int64_t nlpLDLOrderedWorker(void* arg) {
  auto* wk = static_cast<NlpTileWorker*>(arg);
  NlpLDLFactor* f = wk->factor;
  NlpTileTrace::Worker* tw = tracedWorker(wk);
  const int64_t sleeps0 = (tw != nullptr) ? nlpLDLSleepCount() : 0;
  if (tw != nullptr) tw->start = nlpLDLTicks();
  // Closes the worker's time line on every way out.
  struct TraceEnd {
    NlpTileTrace::Worker* tw;
    int64_t sleeps0;
    ~TraceEnd() {
      if (tw == nullptr) return;
      tw->end = nlpLDLTicks();
      tw->sleeps = nlpLDLSleepCount() - sleeps0;
    }
  } traceEnd{tw, sleeps0};
  wk->task = nlpLDLCurrentTask();
  __atomic_store_n(&f->threadTasks[wk->index], wk->task, __ATOMIC_RELEASE);
  // The worker takes the next position of the global order that no worker
  // has taken yet and walks forward to it; every tile is taken once, in
  // order, so the earliest tile in hand never waits for a tile not yet
  // taken.  Who runs a tile does not change what it computes: its updates
  // arrive in the order of its list.
  // The subtree tasks take the first positions of the order, one each.
  int64_t want = __atomic_fetch_add(wk->deal, 1, __ATOMIC_ACQ_REL);
  for (; want < f->nUnits; want = __atomic_fetch_add(wk->deal, 1, __ATOMIC_ACQ_REL)) {
    if (stopped(wk)) {
      __atomic_store_n(wk->stop, 1, __ATOMIC_RELEASE);
      return NLP_LDL_CANCELLED;
    }
    int32_t unitCode;
    {
      const SpanTimer span(tw ? &tw->unitTicks : nullptr, tw ? &tw->unitCpu : nullptr,
                           tw ? &tw->units : nullptr);
      const KernelTimer timer(wk, 0);
      unitCode = nlpLDLFactorUnit(static_cast<int32_t>(want), wk);
    }
    if (unitCode != NLP_LDL_OK) {
      __atomic_store_n(wk->stop, 1, __ATOMIC_RELEASE);
      return NLP_LDL_CANCELLED;
    }
  }
  // Then per supernode, panel by panel: the panel's tiles, then its pair
  // blocks.
  int64_t pos = f->nUnits;
  for (int32_t o = f->nUnitSupers; o < f->nSuper; ++o) {
    const int32_t s = f->superOrder[o];
    const NlpTileDims d = nlpLDLTileDims(f, s);
    int64_t count = int64_t{d.npan} * d.nrb - int64_t{d.npan} * (d.npan - 1) / 2;
    for (int32_t c = 0; c < d.npan; ++c) count += pairCount(f, s, d, c);
    if (want >= pos + count) {  // nothing of this supernode for this worker
      pos += count;
      continue;
    }
    // Runs the step at position pos when it is this worker's; false ends
    // the worker (stopped, or the step failed: a negative code is kept).
    auto step = [&](auto&& run) {
      if (pos++ != want) return true;
      int32_t code = NLP_LDL_CANCELLED;
      {
        const SpanTimer span(tw ? &tw->stepTicks : nullptr, tw ? &tw->stepCpu : nullptr,
                             tw ? &tw->steps : nullptr);
        if (!stopped(wk)) code = run();
      }
      if (code != NLP_LDL_OK) {
        if (code < 0) wk->error = code;
        __atomic_store_n(wk->stop, 1, __ATOMIC_RELEASE);
        return false;
      }
      want = __atomic_fetch_add(wk->deal, 1, __ATOMIC_ACQ_REL);
      return true;
    };
    for (int32_t c = 0; c < d.npan; ++c) {
      for (int32_t r = c; r < d.nrb; ++r)
        if (!step([&] {
              return (r == c) ? nlpLDLFactorDiagTile(s, c, wk) : nlpLDLFactorOffdiagTile(s, c, r, wk);
            }))
          return NLP_LDL_CANCELLED;
      for (int32_t i = firstPairRow(f, s, d, c); i < d.nrb; ++i)
        for (int32_t j = d.firstOff; j <= i; ++j)
          if (!step([&] { return nlpLDLFactorPairBlock(s, c, i, j, wk); })) return NLP_LDL_CANCELLED;
    }
  }
  return NLP_LDL_OK;
}

namespace {

// Sync words from the list heads, list positions 1, and the factorization's
// slot lock; run while the init tasks work.
int32_t prepareOrdered(NlpLDLFactor* f, void* arg) {
  for (int32_t s = 0; s < f->nSuper; ++s)
    for (int32_t t = f->tileBase[s]; t < f->tileBase[s + 1]; ++t) {
      const int64_t b = f->tileListStart[t];
      f->tileSync[t] =
          (b < f->tileListStart[t + 1]) ? nlpLDLTurnOfEntry(f, s, f->tileUpdateList[b]) : 0;
      f->tileListPos[t] = 1;
    }
  NlpHostServices* svc = nlpHostServices;
  auto* lock = static_cast<NlpHostLock**>(arg);
  *lock = (svc != nullptr && svc->createLock != nullptr) ? svc->createLock(svc, nullptr, 0, "")
                                                         : nullptr;
  return (*lock != nullptr) ? NLP_LDL_OK : NLP_LDL_NO_MEMORY;
}

}  // namespace

int32_t nlpLDLFactorOrdered(NlpLDLControl* control, NlpLDLFactor* f, NlpLDLPattern* pattern) {
  NlpHostLock* lock = nullptr;
  NlpTileWorker proto{};
  // The subtree tasks' areas live for this factorization only: the solve
  // and the refinement never read them.
  if (f->nUnits > 0) {
    proto.unitWork = static_cast<double*>(
        nlpLDLAlloc(control, uint64_t(f->unitWork), 8ull * uint64_t(f->factorThreads)));
    if (proto.unitWork == nullptr) {
      f->state = -1;
      return nlpLDLFinishTileFactor(control, f, NLP_LDL_NO_MEMORY);
    }
  }
  int64_t deal = 0;
  proto.deal = &deal;
  proto.sync = f->tileSync;
  proto.lists = f->tileUpdateList;
  proto.listStart = f->tileListStart;
  proto.listPos = f->tileListPos;
  int32_t code = nlpLDLRunTilePhases(f, pattern, &proto, nlpLDLOrderedWorker, prepareOrdered,
                                     &lock, &lock);
  if (lock != nullptr) lock->destroy(lock);
  nlpLDLRelease(control, &proto.unitWork);
  for (int64_t t = 0; t < f->nTiles; ++t) f->tileSync[t] = 0;
  return nlpLDLFinishTileFactor(control, f, code);
}
