// nlpLDLFactorOrdered.cpp - the ordered tile factorization: T threads (T - 1
// host threads and the calling thread) take the tiles of the global order
// one by one, in that order, each the next one not yet taken (a static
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

bool waitFor(const NlpTileWorker* wk, const int64_t* word, auto pred) {
  return nlpLDLWaitFor(wk->stop, wk->task, word, pred);
}

}  // namespace

namespace {

constexpr int32_t kMarked = 4096;  // targets of a block beyond it are taken in order

// A formed pair block of the tile in hand whose targets are not all done.
struct PendingBlock {
  NlpTileBlock blk;
  const double* W;
  int32_t left;  // targets still to apply; -1 before the first walk
  std::bitset<kMarked> done;
};

// Targets that a walk left: a younger block of the same tile must not take
// their turn before the older block has.  Open addressing over global tile
// numbers; once full, every target counts as left.
class LeftTargets {
 public:
  void clear() {
    for (int32_t k = 0; k < n_; ++k) key_[used_[k]] = -1;
    n_ = 0;
    full_ = false;
  }
  bool has(int32_t g) const {
    if (full_) return true;
    for (uint32_t h = hash(g);; h = (h + 1) & (kCap - 1)) {
      if (key_[h] == g) return true;
      if (key_[h] < 0) return false;
    }
  }
  void add(int32_t g) {
    if (full_) return;
    if (2 * n_ >= kCap) {
      full_ = true;
      return;
    }
    uint32_t h = hash(g);
    while (key_[h] >= 0 && key_[h] != g) h = (h + 1) & (kCap - 1);
    if (key_[h] == g) return;
    key_[h] = g;
    used_[n_++] = static_cast<int32_t>(h);
  }

 private:
  static constexpr int32_t kCap = 1024;  // a power of two
  static uint32_t hash(int32_t g) { return (static_cast<uint32_t>(g) * 2654435761u) >> 22; }
  int32_t key_[kCap];
  int32_t used_[kCap / 2];
  int32_t n_ = 0;
  bool full_ = false;

 public:
  LeftTargets() { std::fill(key_, key_ + kCap, -1); }
};

// The pair blocks of the tile in hand that wait for turns, oldest first.
struct PendingBlocks {
  PendingBlock b[kNlpPairRing];
  int32_t head = 0, count = 0;
  int32_t cap = 1;
  LeftTargets left;
  PendingBlock& at(int32_t k) { return b[(head + k) % cap]; }
};

// One walk over the targets of block p.  Without `inOrder`: applies every
// target whose turn has come and that no older block left (in `left`);
// the others are added to `left` when `record` (a younger block follows)
// and counted in p.left; *hold receives the first marked target left.
// With `inOrder` (p the oldest block, only targets beyond the marks left):
// waits for each in turn.  False when stopped while waiting.
bool walkTargets(NlpTileWorker* wk, int32_t s, PendingBlock& p, bool inOrder, LeftTargets* left,
                 bool record, int32_t* applied, int32_t* hold) {
  NlpLDLFactor* f = wk->factor;
  const int64_t me = wk->currentTile;
  int32_t v = 0;  // visit number within the block
  int32_t nLeft = 0;
  bool cancelled = false;
  nlpLDLForEachTarget(
      f, s, p.blk.cs, p.blk.ce, p.blk.rs, p.blk.re, p.blk.sym, wk->intWork,
      [&](int32_t t, int32_t q, int32_t rb, const NlpTileDims& dt, int32_t a, int32_t b, int32_t k,
          int32_t k2, const int32_t* rel) {
        const int32_t visit = v++;
        const bool marked = visit < kMarked;
        if (marked && p.done[visit]) return true;
        const int32_t g = f->tileBase[t] + q * dt.nrb + rb;
        if (inOrder) {
          if (!waitFor(wk, &wk->sync[g], [&](int64_t w) { return w == me; })) {
            cancelled = true;
            return false;
          }
        } else if (!marked || left->has(g) || loadWord(&wk->sync[g]) != me) {
          if (marked && *hold < 0) *hold = g;
          if (record) left->add(g);
          ++nLeft;
          return true;
        }
        if (marked) p.done[visit] = true;
        nlpLDLExtendAdd(f, s, p.blk, p.W, t, q, dt, a, b, k, k2, rel);
        const int32_t pos = wk->listPos[g];
        wk->listPos[g] = pos + 1;
        nlpAtomicCas(&wk->sync[g], me, wk->lists[wk->listStart[g] + pos]);
        nlpLDLWake(&wk->sync[g]);
        ++*applied;
        return true;
      });
  p.left = inOrder ? 0 : nLeft;
  return !cancelled;
}

// Applies what the turns allow of the pending blocks, oldest first, and
// drops the finished ones from the front.  With `drainOldest` it goes on
// until the oldest block is done, waiting for its first target left when
// no turn has come (every older work is done, so that wait ends).  0 or 13.
int32_t sweepPending(NlpTileWorker* wk, int32_t s, PendingBlocks* pb, bool drainOldest) {
  for (;;) {
    pb->left.clear();
    int32_t applied = 0, hold = -1;
    for (int32_t k = 0; k < pb->count; ++k) {
      PendingBlock& p = pb->at(k);
      if (p.left == 0) continue;
      int32_t h = -1;
      walkTargets(wk, s, p, false, &pb->left, k + 1 < pb->count, &applied, &h);
      if (k == 0) hold = h;
    }
    const bool oldestDone = pb->count > 0 && pb->at(0).left == 0;
    while (pb->count > 0 && pb->at(0).left == 0) {
      pb->head = (pb->head + 1) % pb->cap;
      --pb->count;
    }
    if (!drainOldest || oldestDone || pb->count == 0) return NLP_LDL_OK;
    if (applied > 0) continue;
    if (hold >= 0) {
      if (!waitFor(wk, &wk->sync[hold], [&](int64_t w) { return w == wk->currentTile; }))
        return NLP_LDL_CANCELLED;
    } else {
      // Only targets past the marks are left in the oldest block.
      int32_t none = -1;
      if (!walkTargets(wk, s, pb->at(0), true, nullptr, false, &applied, &none))
        return NLP_LDL_CANCELLED;
    }
  }
}

// Room for one more block: the oldest is drained while the ring is full.
// Returns the block's W or null when stopped.
double* nextBlockArea(NlpTileWorker* wk, int32_t s, PendingBlocks* pb) {
  while (pb->count == pb->cap)
    if (sweepPending(wk, s, pb, true) != NLP_LDL_OK) return nullptr;
  const int32_t k = (pb->head + pb->count) % pb->cap;
  return wk->realWork + int64_t{k} * wk->factor->updateWork;
}

void pushBlock(PendingBlocks* pb, const NlpTileBlock& blk, const double* W) {
  PendingBlock& p = pb->at(pb->count);
  p.blk = blk;
  p.W = W;
  p.left = -1;
  p.done.reset();
  ++pb->count;
}

int32_t drainAll(NlpTileWorker* wk, int32_t s, PendingBlocks* pb) {
  while (pb->count > 0)
    if (sweepPending(wk, s, pb, true) != NLP_LDL_OK) return NLP_LDL_CANCELLED;
  return NLP_LDL_OK;
}

}  // namespace

// Assembly with turns: every target tile the block reaches waits for the
// turn of the tile in hand, takes the block's part and hands the turn to its
// next list entry.  Only the order of the updates of one target is fixed,
// not the order of the targets: each walk over the targets applies those
// whose turn has come, without waiting; a walk that applies none waits for
// the first target left, so that a target whose turn comes late holds back
// none of the others.  0 or 13.
int32_t nlpLDLAssembleUpdate(NlpTileWorker* wk, int32_t s, const NlpTileBlock& blk,
                             const double* W) {
  PendingBlocks pb;
  pushBlock(&pb, blk, W);
  return drainAll(wk, s, &pb);
}

namespace {

// Forms the external block of the pair (i, j) of supernode s summed over
// the panels pFirst .. pEnd-1 and assembles it.  0 or 13.
int32_t updatePair(NlpTileWorker* wk, int32_t s, int32_t i, int32_t j, int32_t pFirst,
                   int32_t pEnd) {
  const NlpTileBlock blk =
      nlpLDLFormUpdateSum(wk->factor, s, i, j, pFirst, pEnd, wk->realWork, wk->tileWork);
  return nlpLDLAssembleUpdate(wk, s, blk, wk->realWork);
}

}  // namespace

int32_t nlpLDLFactorDiagTile(int32_t s, int32_t c, NlpTileWorker* wk) {
  NlpLDLFactor* f = wk->factor;
  const NlpTileDims d = nlpLDLTileDims(f, s);
  const int32_t g = f->tileBase[s] + c * d.nrb + c;
  wk->currentTile = g;
  if (!waitFor(wk, &wk->sync[g], [](int64_t v) { return v == -1; })) return NLP_LDL_CANCELLED;
  // Rows below the columns in the square's row block (a last panel narrower
  // than the tile): their Y is recomputed by the pair blocks, no slot.
  nlpLDLDiagStep(wk, s, c, false, false);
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
  if (!waitFor(wk, &wk->sync[diag], [](int64_t v) { return v <= -2; }) ||
      !waitFor(wk, &wk->sync[g], [&](int64_t v) { return v == diag; }))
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
  nlpBKSolveMulti(w, rows, P, w, f->pivotMarks + d.first + c * nb, tile,
                  k >= 0 ? nlpLDLSlotBuffer(f, k) : wk->tileWork);
  nlpAtomicCas(&wk->sync[g], diag, -(2 + int64_t{k >= 0 ? k : 0}));
  nlpLDLWake(&wk->sync[g]);

  // Internal updates of (i, j), c < j <= min(i, last panel): target -= Y_j' L_i.
  const int32_t jEnd = i < last ? i : last;
  for (int32_t j = c + 1; j <= jEnd; ++j) {
    const int32_t src = base + c * d.nrb + j;
    if (!waitFor(wk, &wk->sync[src], [](int64_t v) { return v <= -2; }))
      return NLP_LDL_CANCELLED;
    const int32_t kj = static_cast<int32_t>(-2 - loadWord(&wk->sync[src]));
    const int32_t target = base + j * d.nrb + i;
    if (!waitFor(wk, &wk->sync[target], [&](int64_t v) { return v == g; }))
      return NLP_LDL_CANCELLED;
    nlpLDLInternalUpdate(f, s, c, i, j, nlpLDLSlotBuffer(f, kj));
    nlpLDLReleaseRead(wk, kj);
    if (c == j - 1) {
      if (i == j) nlpAtomicCas(&wk->sync[target], g, -1);
      else nlpAtomicAddFetch(&wk->sync[target], d.nrb - i + j);
    } else {
      nlpAtomicAddFetch(&wk->sync[target], d.nrb);
    }
    nlpLDLWake(&wk->sync[target]);
  }

  // External update blocks of the pairs (i, j), firstOff <= j <= i: summed
  // over the panels, formed by the last panel once both row blocks are
  // solved in it (and so in every panel); per panel, by every panel once
  // both are solved in it.
  const bool perPanel = nlpLDLPairsPerPanel(f, s);
  if ((perPanel || c == last) && d.nrows > d.ncols && i >= d.firstOff) {
    // Each block is formed while the older ones wait for their turns.
    PendingBlocks pb;
    pb.cap = nlpLDLPairRing(f);
    for (int32_t j = d.firstOff; j <= i; ++j) {
      const int32_t src = base + c * d.nrb + j;
      if (pb.count > 0 && loadWord(&wk->sync[src]) > -2 &&
          sweepPending(wk, s, &pb, false) != NLP_LDL_OK)
        return NLP_LDL_CANCELLED;
      if (!waitFor(wk, &wk->sync[src], [](int64_t v) { return v <= -2; }))
        return NLP_LDL_CANCELLED;
      double* W = nextBlockArea(wk, s, &pb);
      if (W == nullptr) return NLP_LDL_CANCELLED;
      const NlpTileBlock blk = perPanel
                                   ? nlpLDLFormUpdateSum(f, s, i, j, c, c + 1, W, wk->tileWork)
                                   : nlpLDLFormUpdateSum(f, s, i, j, 0, d.npan, W, wk->tileWork);
      pushBlock(&pb, blk, W);
      if (sweepPending(wk, s, &pb, false) != NLP_LDL_OK) return NLP_LDL_CANCELLED;
    }
    return drainAll(wk, s, &pb);
  }
  return NLP_LDL_OK;
}

int64_t nlpLDLOrderedWorker(void* arg) {
  auto* wk = static_cast<NlpTileWorker*>(arg);
  NlpLDLFactor* f = wk->factor;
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
    if (nlpLDLFactorUnit(static_cast<int32_t>(want), wk) != NLP_LDL_OK) {
      __atomic_store_n(wk->stop, 1, __ATOMIC_RELEASE);
      return NLP_LDL_CANCELLED;
    }
  }
  int64_t pos = f->nUnits;
  for (int32_t o = f->nUnitSupers; o < f->nSuper; ++o) {
    const int32_t s = f->superOrder[o];
    const NlpTileDims d = nlpLDLTileDims(f, s);
    const int64_t count = int64_t{d.npan} * d.nrb - int64_t{d.npan} * (d.npan - 1) / 2;
    if (want >= pos + count) {  // nothing of this supernode for this worker
      pos += count;
      continue;
    }
    for (int32_t c = 0; c < d.npan; ++c)
      for (int32_t r = c; r < d.nrb; ++r, ++pos) {
        if (pos != want) continue;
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
        want = __atomic_fetch_add(wk->deal, 1, __ATOMIC_ACQ_REL);
      }
  }
  return NLP_LDL_OK;
}

namespace {

// Sync words from the list heads, list positions 1, and the factorization's
// slot lock; run while the init tasks work.
int32_t prepareOrdered(NlpLDLFactor* f, void* arg) {
  for (int64_t t = 0; t < f->nTiles; ++t) {
    const int64_t b = f->tileListStart[t];
    f->tileSync[t] = (b < f->tileListStart[t + 1]) ? f->tileUpdateList[b] : 0;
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
