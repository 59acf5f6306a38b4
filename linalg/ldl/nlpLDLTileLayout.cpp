// nlpLDLTileLayout.cpp - the tile layout of the sparse LDL^T analysis: tile
// and panel numbering, the order of the supernodes, the per-tile update lists
// of the ordered scheme, the update-buffer slots, the per-thread workspace
// and the host events of the worker threads (terms in NlpLDLTiles.h).
//
// Update lists.  The list of tile t names, one entry per operation that
// reaches t, the global number of the tile performing it, in the global
// order of those tiles: first the external update blocks from descendant
// supernodes (the block of pair (i, j), summed over the panels, is formed
// by tile (i, p) of the last panel p, the pair (p, p) of rows below the
// columns by the diagonal tile (p, p); in a supernode that forms its pairs
// per panel, by tile (i, p) of every panel p; a subtree task's block by its
// root's tile (0, 0)),
// then the internal updates (r, 0) .. (r, c-1), then for an off-diagonal
// tile its diagonal tile; -1 ends it.  The ordered workers publish turns in
// exactly this sequence (nlpLDLFactorOrdered.cpp).
#include <algorithm>

#include <cstring>

#include "core/nlpCore.h"
#include "linalg/ldl/NlpLDLTiles.h"

namespace {

uint64_t roundUp32(uint64_t x) { return (x + 31) / 32 * 32; }

// Calls emit(source tile, cs, ce, rs, re, sym) for every external update
// block supernode s forms, in the order its tiles form them in the global
// order (panel p, then row block i, then pair j; ordered scheme: the last
// panel only, unless s forms its pairs per panel).
template <typename Emit>
void forEachBlock(const NlpLDLFactor* f, int32_t s, Emit&& emit) {
  const NlpTileDims d = nlpLDLTileDims(f, s);
  if (d.nrows <= d.ncols) return;
  const int32_t nb = d.nb;
  auto lo = [&](int32_t r) { return r * nb > d.ncols ? r * nb : d.ncols; };
  auto hi = [&](int32_t r) { return (r + 1) * nb < d.nrows ? (r + 1) * nb : d.nrows; };
  // The ordered scheme sums each pair over the panels and forms it in the
  // last panel only, except in the supernodes that form their pairs per
  // panel; the queued scheme forms it in every panel.
  const bool summed = f->orderedScheme && !nlpLDLPairsPerPanel(f, s);
  for (int32_t p = summed ? d.npan - 1 : 0; p < d.npan; ++p) {
    const int32_t i0 = p > d.firstOff ? p : d.firstOff;
    for (int32_t i = i0; i < d.nrb; ++i) {
      const int32_t src = f->tileBase[s] + p * d.nrb + i;
      for (int32_t j = d.firstOff; j <= i; ++j) emit(src, lo(j), hi(j), lo(i), hi(i), i == j);
    }
  }
}

int32_t sharedResources(NlpLDLControl* control, NlpLDLFactor* f, int32_t maxNrb);

bool inUnit(const NlpLDLFactor* f, int32_t s) {
  return f->superUnit != nullptr && f->superUnit[s] >= 0;
}

// Calls emit(source tile, cs, ce, rs, re, sym) for the one update block a
// subtree task assembles into the top tiles: the rows of its root below the
// root's columns, formed by the root's tile (0, 0).
template <typename Emit>
void unitBlock(const NlpLDLFactor* f, int32_t u, Emit&& emit) {
  const int32_t R = f->unitRoot[u];
  const NlpTileDims d = nlpLDLTileDims(f, R);
  if (d.nrows > d.ncols) emit(f->tileBase[R], d.ncols, d.nrows, d.ncols, d.nrows, true);
}

// Queued scheme: dependency counts (external updates ext[t], one internal
// update from each earlier panel, the diagonal tile for an off-diagonal
// one), the working counts, one host lock per tile, the ready supernodes
// (tile (0, 0) without external updates, increasing) and the task queue.
int32_t queuedLayout(NlpLDLControl* control, NlpLDLFactor* f, const int32_t* ext) {
  const int64_t tiles = f->nTiles;
  f->tileDeps = static_cast<int32_t*>(nlpLDLAlloc(control, uint64_t(tiles) + 1, 4));
  f->tileCount = static_cast<int32_t*>(nlpLDLAlloc(control, uint64_t(tiles) + 1, 4));
  f->tileLocks = static_cast<NlpHostLock**>(nlpLDLAlloc(control, uint64_t(tiles) + 1, sizeof(void*)));
  f->tileQueue = static_cast<NlpTileQueue*>(nlpLDLAlloc(control, 1, sizeof(NlpTileQueue)));
  if (!f->tileDeps || !f->tileCount || !f->tileLocks || !f->tileQueue) return NLP_LDL_NO_MEMORY;
  for (int64_t t = 0; t < tiles; ++t) f->tileLocks[t] = nullptr;
  *f->tileQueue = NlpTileQueue{};
  for (int32_t s = 0; s < f->nSuper; ++s) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    for (int32_t c = 0; c < d.npan; ++c)
      for (int32_t r = 0; r < d.nrb; ++r) {
        const int32_t t = f->tileBase[s] + c * d.nrb + r;
        f->tileDeps[t] = (r >= c) ? ext[t] + c + (r > c ? 1 : 0) : 0;
      }
  }
  int32_t ready = 0;
  for (int32_t s = 0; s < f->nSuper; ++s)
    if (f->tileDeps[f->tileBase[s]] == 0) f->superOrder[ready++] = s;
  f->nReadySupers = ready;
  f->readyCursor = 0;
  f->queueCapacity = nlpLDLQueueCapacity(ready, f->nSuper);
  NlpTileQueue* q = f->tileQueue;
  const uint64_t cap = static_cast<uint64_t>(f->queueCapacity);
  q->entries = static_cast<NlpTileTask*>(nlpLDLAlloc(control, cap, sizeof(NlpTileTask) + 4));
  if (!q->entries) return NLP_LDL_NO_MEMORY;
  q->next = reinterpret_cast<int32_t*>(q->entries + cap);
  q->capacity = f->queueCapacity;
  q->pool = control->pool;
  NlpHostServices* svc = nlpHostServices;
  if (svc == nullptr || svc->createLock == nullptr) return NLP_LDL_NO_MEMORY;
  q->lock = svc->createLock(svc, nullptr, 0, "");
  if (!q->lock) return NLP_LDL_NO_MEMORY;
  for (int64_t t = 0; t < tiles; ++t) {
    f->tileLocks[t] = svc->createLock(svc, nullptr, 0, "");
    if (!f->tileLocks[t]) return NLP_LDL_NO_MEMORY;
  }
  return NLP_LDL_OK;
}

}  // namespace

int32_t nlpLDLQueueCapacity(int32_t nReady, int32_t nSuper) {
  if (nReady <= 100000) return 10000;
  const double r = static_cast<double>(nReady) / static_cast<double>(nSuper);
  if (r < 0.85) return 20000;
  if (nReady <= 300000 || r >= 0.95) return 10000;
  return (nReady > 450000) ? 40000 : 20000;
}

uint64_t nlpLDLTileBlockSize(uint64_t ncols, uint64_t nrows, uint64_t nb) {
  uint64_t size = 0;
  for (uint64_t c0 = 0; c0 < ncols; c0 += nb) {
    const uint64_t w = (ncols - c0 < nb) ? ncols - c0 : nb;
    size += w * (nrows - c0);
  }
  return size;
}

int32_t nlpLDLTileLayout(NlpLDLControl* control, NlpLDLFactor* f) {
  const int32_t n = f->n, ns = f->nSuper, nb = f->tileSize;
  // 1. Tile and panel numbers.
  f->tileBase = static_cast<int32_t*>(nlpLDLAlloc(control, ns + 1ull, 4));
  f->colPanel = static_cast<int32_t*>(nlpLDLAlloc(control, n + 1ull, 4));
  f->superOrder = static_cast<int32_t*>(nlpLDLAlloc(control, ns + 1ull, 4));
  if (!f->tileBase || !f->colPanel || !f->superOrder) return NLP_LDL_NO_MEMORY;
  int64_t tiles = 0, panels = 0;
  int32_t maxNrb = 0;
  for (int32_t s = 0; s < ns; ++s) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    f->tileBase[s] = static_cast<int32_t>(tiles);
    for (int32_t k = 0; k < d.ncols; ++k) f->colPanel[d.first + k] = static_cast<int32_t>(panels + k / nb);
    tiles += int64_t{d.nrb} * d.npan;
    panels += d.npan;
    if (d.nrb > maxNrb) maxNrb = d.nrb;
    if (tiles > INT32_MAX - 1) return NLP_LDL_NO_MEMORY;
  }
  f->tileBase[ns] = static_cast<int32_t>(tiles);
  f->nTiles = static_cast<int32_t>(tiles);
  f->nPanels = static_cast<int32_t>(panels);
  f->panelStart = static_cast<int32_t*>(nlpLDLAlloc(control, panels + 1ull, 4));
  if (!f->panelStart) return NLP_LDL_NO_MEMORY;
  {
    int64_t q = 0;
    for (int32_t s = 0; s < ns; ++s)
      for (int32_t c0 = f->superStart[s]; c0 < f->superStart[s + 1]; c0 += nb) f->panelStart[q++] = c0;
    if (q != panels) return NLP_LDL_STRUCTURE;
    f->panelStart[panels] = n;
  }
  f->updateWork = static_cast<int64_t>(roundUp32(uint64_t(nb) * uint64_t(nb)));
  f->panelWork = 0;

  // 2. External update counts per tile (any order), with the internal part
  //    and the diagonal tile they give the list lengths.
  f->tileListStart = static_cast<int64_t*>(nlpLDLAlloc(control, tiles + 1ull, 8));
  f->tileListPos = static_cast<int32_t*>(nlpLDLAlloc(control, tiles + 1ull, 4));
  f->tileSync = static_cast<int64_t*>(nlpLDLAlloc(control, tiles + 1ull, 8));
  // Merge scratch of nlpLDLForEachTarget: a row block, or the whole rows
  // below a subtree task's root.
  const uint64_t span = (f->maxUpdateRows > nb) ? uint64_t(f->maxUpdateRows) : uint64_t(nb);
  int32_t* rel = static_cast<int32_t*>(nlpLDLAlloc(control, 2ull * span, 4));
  if (!f->tileListStart || !f->tileListPos || !f->tileSync || !rel) {
    nlpLDLRelease(control, &rel);
    return NLP_LDL_NO_MEMORY;
  }
  if (f->orderedScheme) {
    int32_t code = nlpLDLTileUnits(control, f);
    if (code == NLP_LDL_OK) code = nlpLDLPanelPairs(control, f);
    if (code != NLP_LDL_OK) {
      nlpLDLRelease(control, &rel);
      return code;
    }
  }
  int32_t* ext = f->tileListPos;  // counts first, fill positions later
  std::memset(ext, 0, sizeof(int32_t) * static_cast<size_t>(tiles + 1));
  auto countBlock = [&](int32_t s) {
    return [&, s](int32_t, int32_t cs, int32_t ce, int32_t rs, int32_t re, bool sym) {
      nlpLDLForEachTarget(f, s, cs, ce, rs, re, sym, rel,
                          [&](int32_t t, int32_t q, int32_t rb, const NlpTileDims& dt, int32_t,
                              int32_t, int32_t, int32_t, const int32_t*) {
                            ++ext[f->tileBase[t] + q * dt.nrb + rb];
                          });
    };
  };
  for (int32_t s = 0; s < ns; ++s)
    if (!inUnit(f, s)) forEachBlock(f, s, countBlock(s));
  for (int32_t u = 0; u < f->nUnits; ++u) unitBlock(f, u, countBlock(f->unitRoot[u]));

  if (!f->orderedScheme) {
    const int32_t code = queuedLayout(control, f, ext);
    nlpLDLRelease(control, &rel);
    nlpLDLRelease(control, &f->tileListStart);  // the lists are the ordered scheme's
    nlpLDLRelease(control, &f->tileListPos);
    nlpLDLRelease(control, &f->tileSync);
    if (code != NLP_LDL_OK) return code;
    return sharedResources(control, f, maxNrb);
  }

  // 3. Order of the supernodes: the subtree tasks' supernodes (task by
  //    task in the order they are dealt, increasing within a task); then of
  //    the others the single-tile leaves, single-panel leaves, then all
  //    others by height in the supernodal tree (longest path down
  //    to a leaf), each group and height in increasing number.  Descendants
  //    come first; ordering the inner supernodes by height rather than by
  //    number puts independent subtrees side by side in the global order,
  //    so the threads taking consecutive tiles seldom wait for each other
  //    (by number, a chain of a child and its parent follow each other).
  {
    // Heights as int32 in the sync words' storage (ns <= tiles), which the
    // factorization fills.
    int32_t* height = reinterpret_cast<int32_t*>(f->tileSync);
    for (int32_t s = 0; s < ns; ++s) height[s] = 0;
    for (int32_t s = 0; s < ns; ++s) {
      const int32_t p = f->superParent[s];
      if (p > s && height[p] < height[s] + 1) height[p] = height[s] + 1;
    }
    int32_t k = 0, inner = 0;
    for (int32_t u = 0; u < f->nUnits; ++u)
      for (int32_t s = f->unitFirst[u]; s <= f->unitRoot[u]; ++s) f->superOrder[k++] = s;
    if (k != f->nUnitSupers) {
      nlpLDLRelease(control, &rel);
      return NLP_LDL_STRUCTURE;
    }
    for (int32_t g = 0; g < 3; ++g) {
      if (g == 2) inner = k;
      for (int32_t s = 0; s < ns; ++s) {
        if (inUnit(f, s)) continue;
        const NlpTileDims d = nlpLDLTileDims(f, s);
        const bool leaf = ext[f->tileBase[s]] == 0 && d.npan == 1;
        const int32_t group = (leaf && d.nrb == 1) ? 0 : leaf ? 1 : 2;
        if (group == g) f->superOrder[k++] = s;
      }
    }
    std::sort(f->superOrder + inner, f->superOrder + k, [height](int32_t a, int32_t b) {
      return height[a] != height[b] ? height[a] < height[b] : a < b;
    });
  }

  // 4. List lengths and starts; then the external entries in the global
  //    order of their sources, then internal entries, diagonal tile and -1.
  int64_t total = 0;
  for (int32_t s = 0; s < ns; ++s) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    for (int32_t c = 0; c < d.npan; ++c)
      for (int32_t r = 0; r < d.nrb; ++r) {
        const int32_t t = f->tileBase[s] + c * d.nrb + r;
        f->tileListStart[t] = total;
        if (r >= c) total += int64_t{ext[t]} + c + (r > c ? 1 : 0) + 1;
      }
  }
  f->tileListStart[tiles] = total;
  if (total > INT32_MAX / 4) {
    nlpLDLRelease(control, &rel);
    return NLP_LDL_NO_MEMORY;
  }
  f->tileUpdateList = static_cast<int32_t*>(nlpLDLAlloc(control, total + 1ull, 4));
  if (!f->tileUpdateList) {
    nlpLDLRelease(control, &rel);
    return NLP_LDL_NO_MEMORY;
  }
  int32_t* fill = f->tileListPos;
  for (int64_t t = 0; t < tiles; ++t) fill[t] = 0;
  int32_t* list = f->tileUpdateList;
  auto listBlock = [&](int32_t s) {
    return [&, s](int32_t src, int32_t cs, int32_t ce, int32_t rs, int32_t re, bool sym) {
      nlpLDLForEachTarget(f, s, cs, ce, rs, re, sym, rel,
                          [&](int32_t t, int32_t q, int32_t rb, const NlpTileDims& dt, int32_t,
                              int32_t, int32_t, int32_t, const int32_t*) {
                            const int32_t g = f->tileBase[t] + q * dt.nrb + rb;
                            list[f->tileListStart[g] + fill[g]++] = src;
                          });
    };
  };
  for (int32_t u = 0; u < f->nUnits; ++u) unitBlock(f, u, listBlock(f->unitRoot[u]));
  for (int32_t k = f->nUnitSupers; k < ns; ++k) {
    const int32_t s = f->superOrder[k];
    forEachBlock(f, s, listBlock(s));
  }
  nlpLDLRelease(control, &rel);
  for (int32_t s = 0; s < ns; ++s) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    for (int32_t c = 0; c < d.npan; ++c)
      for (int32_t r = c; r < d.nrb; ++r) {
        const int32_t t = f->tileBase[s] + c * d.nrb + r;
        int32_t* L = list + f->tileListStart[t] + fill[t];
        for (int32_t c2 = 0; c2 < c; ++c2) *L++ = f->tileBase[s] + c2 * d.nrb + r;
        if (r > c) *L++ = f->tileBase[s] + c * d.nrb + c;
        *L++ = -1;
        if (L != list + f->tileListStart[t + 1]) return NLP_LDL_STRUCTURE;
      }
  }

  return sharedResources(control, f, maxNrb);
}

namespace {

int32_t sharedResources(NlpLDLControl* control, NlpLDLFactor* f, int32_t maxNrb) {
  const int32_t n = f->n, nb = f->tileSize, T = f->factorThreads;
  const int64_t tiles = f->nTiles;
  // 5. Update-buffer slots: enough for every thread to hold the slots of a
  //    whole panel, never more than there are tiles.
  {
    int64_t slots = (nb < 100) ? 10 * int64_t{T} : 6 * int64_t{T};
    if (2 * int64_t{maxNrb} > slots) slots = 2 * int64_t{maxNrb};
    if (int64_t{T} * maxNrb + T > slots) slots = int64_t{T} * maxNrb + T;
    if (slots > tiles) slots = tiles;
    if (slots < 1) slots = 1;
    f->nSlots = static_cast<int32_t>(slots);
    const int64_t cap = (tiles > slots) ? tiles : slots;
    f->slotPool = NlpTileSlotPool{};
    f->slotPool.firstSlots = f->nSlots;
    f->slotPool.capacity = static_cast<int32_t>(cap);
    f->slotPool.pool = control->pool;
    f->slotPool.inUse = static_cast<int32_t*>(nlpLDLAlloc(control, 2ull * uint64_t(cap), 4));
    f->slotPool.buffer = static_cast<double*>(
        nlpLDLAlloc(control, uint64_t(slots) * uint64_t(nb) * uint64_t(nb), 8));
    if (!f->slotPool.inUse || !f->slotPool.buffer) return NLP_LDL_NO_MEMORY;
    f->slotPool.readers = f->slotPool.inUse + cap;
  }

  // 6. Per-thread workspace: the update block, then max(2 nb, n) int32,
  //    then one tile of scratch (the subtree tasks' areas are not kept: each
  //    factorization allocates them).
  {
    // Subtree tasks merge whole row lists below a supernode (twice up to
    // kNlpUnitMaxRows) where the tiles merge one row block.
    uint64_t ints = std::max<uint64_t>(2ull * uint64_t(nb), uint64_t(n));
    if (f->nUnits > 0) ints = std::max<uint64_t>(ints, 2 * kNlpUnitMaxRows);
    uint64_t bytes = roundUp32(8ull * uint64_t(f->updateWork) + 4ull * ints + 32);
    bytes += 8ull * roundUp32(uint64_t(nb) * uint64_t(nb));
    f->threadWorkBytes = static_cast<int64_t>(bytes);
    f->threadWork = static_cast<char*>(nlpLDLAlloc(control, bytes, uint64_t(T)));
    f->threadTasks = static_cast<NlpHostTask**>(nlpLDLAlloc(control, uint64_t(T), sizeof(void*)));
    f->threadRecords =
        static_cast<NlpTileWorker*>(nlpLDLAlloc(control, uint64_t(T), sizeof(NlpTileWorker)));
    if (!f->threadWork || !f->threadTasks || !f->threadRecords) return NLP_LDL_NO_MEMORY;
    for (int32_t k = 0; k < T; ++k) f->threadTasks[k] = nullptr;
  }

  // 7. Panel tree and predecessor lists of the threaded solve.
  if (f->solveThreads > 1) {
    const int32_t code = nlpLDLTileSolveLists(control, f);
    if (code != NLP_LDL_OK) return code;
  }

  // 8. T - 1 exit events (none with one thread).
  if (T > 1) {
    f->exitEvents = static_cast<NlpHostEvent**>(nlpLDLAlloc(control, T - 1ull, sizeof(void*)));
    f->threadHandles = static_cast<NlpHostThread**>(nlpLDLAlloc(control, T - 1ull, sizeof(void*)));
    if (!f->exitEvents || !f->threadHandles) return NLP_LDL_NO_MEMORY;
    for (int32_t k = 0; k < T - 1; ++k) {
      f->exitEvents[k] = nullptr;
      f->threadHandles[k] = nullptr;
    }
    NlpHostServices* svc = nlpHostServices;
    if (svc == nullptr || svc->createEvent == nullptr || svc->startThread == nullptr)
      return NLP_LDL_NO_MEMORY;
    for (int32_t k = 0; k < T - 1; ++k) {
      f->exitEvents[k] = svc->createEvent(svc, nullptr, 0, "");
      if (f->exitEvents[k] == nullptr) return NLP_LDL_NO_MEMORY;
    }
  }
  return NLP_LDL_OK;
}

}  // namespace

int32_t nlpLDLTileSolveLists(NlpLDLControl* control, NlpLDLFactor* f) {
  const int32_t np = f->nPanels, nb = f->tileSize, T = f->solveThreads;
  const uint64_t unp = static_cast<uint64_t>(np) + 1;
  f->panelRoots = static_cast<int32_t*>(nlpLDLAlloc(control, unp, 4));
  f->panelChild = static_cast<int32_t*>(nlpLDLAlloc(control, unp, 4));
  f->panelSibling = static_cast<int32_t*>(nlpLDLAlloc(control, unp, 4));
  f->panelPredCount = static_cast<int32_t*>(nlpLDLAlloc(control, unp, 4));
  f->solveQueue = static_cast<int32_t*>(nlpLDLAlloc(control, unp, 4));
  f->panelPredPos = static_cast<int32_t*>(nlpLDLAlloc(control, unp, 4));
  f->panelPredStart = static_cast<int64_t*>(nlpLDLAlloc(control, unp, 8));
  f->solveTurn = static_cast<int64_t*>(nlpLDLAlloc(control, unp, 8));
  f->solveBackQueue = static_cast<int32_t*>(nlpLDLAlloc(control, unp, 4));
  if (!f->panelRoots || !f->panelChild || !f->panelSibling || !f->panelPredCount ||
      !f->solveQueue || !f->panelPredPos || !f->panelPredStart || !f->solveTurn ||
      !f->solveBackQueue)
    return NLP_LDL_NO_MEMORY;
  // Subtrees solved in line as one task each; the lists below cover the
  // panels of the top only.
  if (const int32_t code = nlpLDLSolvePlan(control, f); code != NLP_LDL_OK) return code;
  auto top = [f](int32_t s) { return f->superTree[s] < 0; };
  // Panel tree: the parent of a panel is the next panel of its supernode, of
  // a last panel the panel of the supernode's first row below its columns.
  int32_t* parent = f->panelPredPos;  // scratch until the lists are built
  for (int32_t s = 0; s < f->nSuper; ++s) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    const int32_t base = f->colPanel[d.first];
    for (int32_t c = 0; c < d.npan; ++c)
      parent[base + c] = (c + 1 < d.npan) ? base + c + 1
                         : (d.nrows > d.ncols) ? f->colPanel[f->rowIndex[f->rowStart[s] + d.ncols]]
                                               : -1;
  }
  f->nPanelRoots = 0;
  for (int32_t q = 0; q < np; ++q) f->panelChild[q] = f->panelSibling[q] = -1;
  if (np > 0) f->panelRoots[f->nPanelRoots++] = np - 1;
  for (int32_t q = np - 2; q >= 0; --q) {
    if (parent[q] == -1) {
      f->panelRoots[f->nPanelRoots++] = q;
    } else {
      f->panelSibling[q] = f->panelChild[parent[q]];
      f->panelChild[parent[q]] = q;
    }
  }
  // Predecessors: the earlier panels of the supernode, and npan(s) for every
  // distinct panel owning a row below the columns of supernode s.
  auto forEachTargetPanel = [&](int32_t s, auto&& visit) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    const int32_t* rows = f->rowIndex + f->rowStart[s];
    for (int32_t k = d.ncols; k < d.nrows;) {
      const int32_t tp = f->colPanel[rows[k]];
      const int32_t supEnd = f->superStart[f->colSuper[rows[k]] + 1];
      const int32_t end = (f->panelStart[tp] + nb < supEnd) ? f->panelStart[tp] + nb : supEnd;
      visit(tp);
      while (k < d.nrows && rows[k] < end) ++k;
    }
  };
  for (int32_t s = 0; s < f->nSuper; ++s) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    for (int32_t c = 0; c < d.npan; ++c) f->panelPredCount[f->colPanel[d.first] + c] = top(s) ? c : 0;
  }
  for (int32_t s = 0; s < f->nSuper; ++s) {
    const int32_t npan = nlpLDLTileDims(f, s).npan;
    if (top(s)) forEachTargetPanel(s, [&](int32_t tp) { f->panelPredCount[tp] += npan; });
  }
  // Forward order: non-root panels without predecessor, the other non-root
  // panels by height in the panel tree (as the supernodes of the
  // factorization), then the roots, each group and height increasing.
  {
    int32_t* height = f->solveBackQueue;  // scratch: the solve's own queue
    for (int32_t q = 0; q < np; ++q) height[q] = 0;
    for (int32_t q = 0; q < np; ++q)
      if (parent[q] > q && height[parent[q]] < height[q] + 1) height[parent[q]] = height[q] + 1;
    // The panels of the subtrees come first, in increasing number (each
    // subtree is solved in line before the top starts).
    int32_t k = 0, inner = 0, roots = 0;
    for (int32_t q = 0; q < np; ++q)
      if (!top(f->colSuper[f->panelStart[q]])) f->solveQueue[k++] = q;
    const int32_t topStart = k;
    for (int32_t g = 0; g < 3; ++g) {
      if (g == 1) inner = k;
      if (g == 2) roots = k;
      for (int32_t q = 0; q < np; ++q) {
        const int32_t group = (parent[q] == -1) ? 2 : (f->panelPredCount[q] == 0) ? 0 : 1;
        if (group == g && top(f->colSuper[f->panelStart[q]])) f->solveQueue[k++] = q;
      }
    }
    f->nSolveTop = k - topStart;
    std::sort(f->solveQueue + inner, f->solveQueue + roots, [height](int32_t a, int32_t b) {
      return height[a] != height[b] ? height[a] < height[b] : a < b;
    });
  }
  int64_t total = 0;
  for (int32_t q = 0; q < np; ++q) {
    f->panelPredStart[q] = total;
    total += int64_t{f->panelPredCount[q]} + 1;
  }
  f->panelPredStart[np] = total;
  if (total > INT32_MAX / 4) return NLP_LDL_NO_MEMORY;
  f->panelPredList = static_cast<int32_t*>(nlpLDLAlloc(control, uint64_t(total) + 1, 4));
  if (!f->panelPredList) return NLP_LDL_NO_MEMORY;
  int32_t* fill = f->panelPredPos;
  for (int32_t q = 0; q < np; ++q) fill[q] = 0;
  for (int32_t k = np - f->nSolveTop; k < np; ++k) {
    const int32_t j = f->solveQueue[k];
    const int32_t s = f->colSuper[f->panelStart[j]];
    const int32_t last = f->colPanel[f->superStart[s]] + nlpLDLTileDims(f, s).npan - 1;
    auto append = [&](int32_t u) { f->panelPredList[f->panelPredStart[u] + fill[u]++] = j; };
    for (int32_t u = j + 1; u <= last; ++u) append(u);
    forEachTargetPanel(s, append);
  }
  for (int32_t q = 0; q < np; ++q) {
    if (fill[q] != f->panelPredCount[q]) return NLP_LDL_STRUCTURE;
    f->panelPredList[f->panelPredStart[q] + fill[q]] = -1;
  }
  const int64_t S = f->maxUpdateRows > nb ? f->maxUpdateRows : nb;
  f->solveScratch = static_cast<int64_t>(roundUp32(static_cast<uint64_t>(S)));
  f->solveWork = static_cast<double*>(nlpLDLAlloc(control, uint64_t(f->solveScratch) * uint64_t(T), 8));
  return f->solveWork ? NLP_LDL_OK : NLP_LDL_NO_MEMORY;
}

void nlpLDLTileRelease(NlpLDLControl* control, NlpLDLFactor* f) {
  nlpLDLRelease(control, &f->panelRoots);
  nlpLDLRelease(control, &f->panelChild);
  nlpLDLRelease(control, &f->panelSibling);
  nlpLDLRelease(control, &f->panelPredCount);
  nlpLDLRelease(control, &f->solveQueue);
  nlpLDLRelease(control, &f->panelPredList);
  nlpLDLRelease(control, &f->panelPredStart);
  nlpLDLRelease(control, &f->panelPredPos);
  nlpLDLRelease(control, &f->solveTurn);
  nlpLDLRelease(control, &f->solveBackQueue);
  nlpLDLRelease(control, &f->solveWork);
  nlpLDLRelease(control, &f->superTree);
  nlpLDLRelease(control, &f->solveTreeRoot);
  nlpLDLRelease(control, &f->solveTreeFirst);
  nlpLDLRelease(control, &f->solveTreeBufStart);
  nlpLDLRelease(control, &f->solveTreeBuf);
  nlpLDLRelease(control, &f->solveRowMap);
  f->nSolveTrees = 0;
  if (f->exitEvents) {
    for (int32_t k = 0; k < f->factorThreads - 1; ++k)
      if (f->exitEvents[k]) f->exitEvents[k]->destroy(f->exitEvents[k]);
  }
  nlpLDLRelease(control, &f->exitEvents);
  nlpLDLRelease(control, &f->threadHandles);
  nlpLDLRelease(control, &f->threadTasks);
  nlpLDLRelease(control, &f->threadRecords);
  nlpLDLRelease(control, &f->threadWork);
  nlpLDLRelease(control, &f->slotPool.inUse);
  f->slotPool.readers = nullptr;
  nlpLDLRelease(control, &f->slotPool.buffer);
  for (double*& chunk : f->slotPool.chunks) nlpLDLRelease(control, &chunk);
  if (f->tileLocks) {
    for (int64_t t = 0; t < f->nTiles; ++t)
      if (f->tileLocks[t]) f->tileLocks[t]->destroy(f->tileLocks[t]);
  }
  nlpLDLRelease(control, &f->tileLocks);
  if (f->tileQueue) {
    if (f->tileQueue->lock) f->tileQueue->lock->destroy(f->tileQueue->lock);
    nlpLDLRelease(control, &f->tileQueue->entries);
  }
  nlpLDLRelease(control, &f->tileQueue);
  nlpLDLRelease(control, &f->tileDeps);
  nlpLDLRelease(control, &f->tileCount);
  nlpLDLRelease(control, &f->tileUpdateList);
  nlpLDLRelease(control, &f->tileListStart);
  nlpLDLRelease(control, &f->tileListPos);
  nlpLDLRelease(control, &f->tileSync);
  nlpLDLRelease(control, &f->superOrder);
  nlpLDLRelease(control, &f->unitRoot);
  nlpLDLRelease(control, &f->unitFirst);
  nlpLDLRelease(control, &f->superUnit);
  nlpLDLRelease(control, &f->superPanelPairs);
  f->nUnits = 0;
  f->nUnitSupers = 0;
  f->unitWork = 0;
  nlpLDLRelease(control, &f->panelStart);
  nlpLDLRelease(control, &f->colPanel);
  nlpLDLRelease(control, &f->tileBase);
}
