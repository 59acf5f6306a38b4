// NlpLDLTiles.h - tile path of the sparse LDL^T engine: the tile layout built
// by the analysis, the tile factorization steps, the ordered tile scheme run
// on host threads, and the one-thread solve of the tile layout.
//
// Terms (nb = tileSize).  Supernode s has ncols columns from superStart[s] and
// nrows rows rowIndex[rowStart[s] ..] (own columns first); a row's position is
// its index in that list.  Panels: npan = (ncols - 1)/nb + 1, panel c covers
// columns c*nb .. min((c+1)*nb, ncols) - 1, width w(c).  Row blocks: nrb =
// (nrows - 1)/nb + 1, block r covers positions r*nb .. min((r+1)*nb, nrows)-1.
// Tile (r, c), r >= c, is row block r of panel c.  firstOff = ncols/nb is the
// first row block holding rows below the columns (when nrows > ncols).
// Global tile number: tileBase[s] + c*nrb + r (upper numbers hold no data).
// Global order: supernodes in superOrder, panel by panel, row blocks c..nrb-1.
//
// Storage of a supernode block (from values + valueStart[s]): panel c starts
// c*nb*nrows - nb*nb*c*(c-1)/2 values in and holds positions c*nb .. nrows-1:
// a column-major array with leading dimension w(c), array column k belonging
// to position c*nb + k.  Its first w columns are the diagonal square; the
// input lower triangle goes to the square's upper triangle ((i, k), k >= i)
// and is mirrored before the square is factored into the tile layout of
// nlpBK.h (D stored inverted).  pivotMarks at the panel's columns receive the
// tile's pivot entries relative to the panel's first column.
//
// Update buffer slots (nb*nb doubles each) carry Y = L^-1 P B (= D L') of a
// solved tile to every update that pairs it; `readers` counts the reads still
// to come.  Sync word of a tile (ordered scheme): >= 0 the turn of the
// update that may be applied next (see nlpLDLPanelTurn); -1 a diagonal tile ready to be
// factored; -2 factored without slot; -(2 + k) factored or solved, Y in slot k.
#pragma once

#include <cstdint>

#include <chrono>
#include <thread>
#include <type_traits>

#include "linalg/ldl/NlpLDLFactor.h"
#include "linalg/ldl/NlpLDLInertia.h"

// One step of a waiting loop: pause, then give the processor up to any
// thread that is ready to run.  A waiting worker never sleeps: the tile it
// waits for is usually a few microseconds from done, and a sleep of the
// scheduler's granularity would cost more than the work between two waits.
inline void nlpLDLBackoff(int32_t spins) {
  if (spins < 128) __builtin_ia32_pause();
  else std::this_thread::yield();
}

// A task of the queued scheme; kind = the list it waits in: 0 factor the
// diagonal tile (c, c), 1 solve the off-diagonal tile (i, c), 2 internal
// update of tile (i, j) from panel c with slot `slot` (Y of (j, c)), 3
// external update block of the pair (i, j) of panel c with slot `slot`.
struct NlpTileTask {
  int32_t kind;
  int32_t super;
  int32_t slot;
  int32_t rowBlock;    // i
  int32_t panel;       // c
  int32_t otherBlock;  // j
};

// Task queue of the queued scheme: four LIFO lists (heads[kind]) and a free
// list through the links `next`, which live behind the entries in the same
// block (grown by doubling through the pool's resize).  Everything but
// `failed` is changed under `lock`.
struct NlpTileQueue {
  NlpTileTask* entries;
  int32_t* next;
  NlpHostLock* lock;
  int32_t heads[4];
  int32_t freeHead;
  volatile int32_t failed;  // 1 stops every worker
  int32_t capacity;
  NlpHostPool* pool;
};

// Time line of the ordered tile factorization, for the benchmark's
// diagnostics: null (the default) records nothing.  Times are ticks of the
// processor's time-stamp counter (nlpLDLTicks).  Per worker: when it
// started and ended, the ticks spent in subtree tasks and in the steps of
// the order (waits included), and the ticks and count of its waits by what
// they waited for: 0 the tile's own updates, 1 its diagonal tile, 2 a
// source tile solved, 3 a target's turn for an internal update, 4 a
// target's turn in the assembly of a pair block; and how often it slept.
struct NlpTileTrace {
  static constexpr int32_t kWorkers = 64;
  static constexpr int32_t kWaitKinds = 5;
  struct Worker {
    int64_t start, end, unitTicks, stepTicks, units, steps, sleeps;
    int64_t waitTicks[kWaitKinds], waits[kWaitKinds];
    // The same in processor time of the thread (ns): what it ran, not
    // counting the time the system gave its processor to another thread.
    int64_t unitCpu, stepCpu, waitCpu;
    // Processor time (ns) and count by kernel: 0 subtree tasks, 1 squares
    // factored, 2 tiles solved, 3 internal updates, 4 pair blocks formed, 5
    // pair blocks assembled (waits included).
    int64_t kernelCpu[6], kernels[6];
  } worker[kWorkers];
  int64_t initStart, initEnd, workStart, workEnd;  // the two phases, as the driver sees them
  int64_t initCpu;  // processor time (ns) of the calling thread in the first phase
};
extern NlpTileTrace* nlpLDLTileTrace;
int64_t nlpLDLTicks();
int64_t nlpLDLThreadCpuNs();
// Sleeps of the calling thread in nlpLDLSleepOn so far.
int64_t nlpLDLSleepCount();

// One worker of a tile scheme (one per thread).  The records of the workers
// lie side by side: what a worker writes while it runs (the tile in hand,
// its counts and inertia) comes last, followed by a cache line that nobody
// touches, so that no worker's writes land on a line that holds another
// worker's fields (which it reads in every step).
struct NlpTileWorker {
  NlpLDLFactor* factor;
  int32_t index;         // 0 .. T-1; T-1 is the calling thread
  int32_t threads;       // T
  int64_t* sync;         // tileSync
  const int32_t* lists;  // tileUpdateList
  const int64_t* listStart;  // start of each tile's list
  int32_t* listPos;      // tileListPos
  double* realWork;      // updateWork doubles (the update block W)
  int32_t* intWork;      // max(2*nb, n) int32 scratch
  double* unitWork;      // unitWork doubles of the subtree tasks (null without)
  double* tileWork;      // one tile of scratch: D L of a pair block, a Y nobody reads
  NlpHostLock* slotLock; // guards slotPool.inUse / readers
  NlpHostTask* task;     // the thread's own host task (may be null)
  volatile int32_t* stop;    // shared: 1 makes every worker leave its loop
  int64_t* deal;             // ordered scheme: next position of the global order to take
  // Queued scheme.
  int64_t* doneCount;        // supernodes whose last diagonal tile has started
  NlpTileQueue* queue;       // the factor's task queue
  NlpHostLock* idleLock;     // one idle worker polls at a time
  NlpHostLock* readyLock;    // guards readyCursor
  // Written by the worker as it runs.
  int32_t currentTile;   // global number of the tile in hand
  int32_t nPerturbed;    // pivots replaced by this worker in this factorization
  int32_t error;         // negative failure code of the worker, 0 without failure
  // Pivots of the squares this worker factored (the sum over the workers is
  // the factor's inertia: counts add, extremes are order-free).
  NlpLDLInertia inertia;
  char separation[64];   // keeps the next record's fields off the lines above
};

// Init task of the first phase: zeroes and fills the tile storage of the
// supernodes firstSuper .. endSuper-1.  When the pattern holds the input
// matrix (inColPtr set) the task first scatters the columns of its
// supernodes into the pattern's lower triangle.  code receives 2 when the
// entries of its columns do not fit the analysed pattern (a row out of
// range, a column of another length, a row outside its supernode's
// structure; the task stops there), 8 when an input value of those columns
// is not finite, else 0.
struct NlpTileInitTask {
  int32_t firstSuper;
  int32_t endSuper;
  NlpLDLFactor* factor;
  NlpLDLPattern* pattern;
  int32_t* posMap;  // n int32 scratch
  int32_t code;
};

// ---- shared inline helpers --------------------------------------------------

struct NlpTileDims {
  int32_t first;    // first column
  int32_t ncols, nrows, npan, nrb, firstOff, nb;
  int32_t width(int32_t c) const { return (c == npan - 1) ? ncols - c * nb : nb; }
  int32_t blockRows(int32_t r) const {
    const int32_t e = (r + 1) * nb;
    return (e < nrows ? e : nrows) - r * nb;
  }
  int64_t panelOffset(int32_t c) const {
    return int64_t{c} * nb * nrows - int64_t{nb} * nb * c * (c - 1) / 2;
  }
};

inline NlpTileDims nlpLDLTileDims(const NlpLDLFactor* f, int32_t s) {
  NlpTileDims d;
  d.nb = f->tileSize;
  d.first = f->superStart[s];
  d.ncols = f->superStart[s + 1] - d.first;
  d.nrows = static_cast<int32_t>(f->rowStart[s + 1] - f->rowStart[s]);
  d.npan = (d.ncols - 1) / d.nb + 1;
  d.nrb = (d.nrows - 1) / d.nb + 1;
  d.firstOff = d.ncols / d.nb;
  return d;
}

// d[0 .. n) -= s[0 .. n) (kSubtract) or += s[0 .. n), four entries at a
// time so that the compiler pairs them into vector operations.  The two
// never overlap: s is a worker's block, d the factor's storage or another
// block of the worker.
template <bool kSubtract>
inline void nlpLDLAccumulateRun(double* __restrict d, const double* __restrict s, int32_t n) {
  int32_t p = 0;
  for (; p + 4 <= n; p += 4)
    for (int32_t e = 0; e < 4; ++e) d[p + e] = kSubtract ? d[p + e] - s[p + e] : d[p + e] + s[p + e];
  for (; p < n; ++p) d[p] = kSubtract ? d[p] - s[p] : d[p] + s[p];
}

// ---- layout (nlpLDLTileLayout.cpp) ------------------------------------------

// Values of supernode s in the tile layout (sum over panels of w*(nrows - c*nb)).
uint64_t nlpLDLTileBlockSize(uint64_t ncols, uint64_t nrows, uint64_t nb);

// Builds every tile structure of the ordered scheme after the supernodes and
// row lists exist: tile numbering, colPanel, panelStart, superOrder, the
// update lists and sync words, slots, per-thread workspace, thread tables and
// the factorThreads - 1 exit events (host events, empty names).  Returns 0, 1
// (memory, or an event could not be created), 2 (counts do not add up).
// Whatever was allocated stays with the factor and goes with its release.
int32_t nlpLDLTileLayout(NlpLDLControl* control, NlpLDLFactor* factor);

// Panel tree, predecessor counts and lists, forward order and scratch of the
// threaded solve (solveThreads > 1).  0, 1 or 2.
int32_t nlpLDLTileSolveLists(NlpLDLControl* control, NlpLDLFactor* factor);

// Frees every tile structure and destroys the exit events.  No thread of the
// factor may be running (the drivers always join before they return).
void nlpLDLTileRelease(NlpLDLControl* control, NlpLDLFactor* factor);

// Calls visit(target global tile number) for every ancestor tile that the
// update block of positions [cs, ce) x [rs, re) of supernode s reaches, in
// the order the assembly visits them (sym: cs == rs, ce == re, lower part).
// rel: int32 scratch of 2*nb entries.  Used by the analysis to count and list.
// nlpLDLForEachTarget (defined at the end of this header) calls
// visit(t, q, rb, dims of t, a, b, k, k2, rel) for every ancestor tile (rb, q)
// of supernode t that the update block of positions [cs, ce) x [rs, re) of
// supernode s reaches, in the order the assembly visits them: column-side
// run [a, b), row-side segment [k, k2) with the positions of its rows in t's
// list relative to q*nb.  sym: cs == rs, ce == re, only pairs with the
// row-side index at or after the column-side index count.  rel: int32
// scratch of 2*max(nb, row-side rows) entries (relative rows, then the positions of the row side
// in the current target's list, merged once per target supernode).  A visit
// that returns a bool ends the walk by returning false.  The analysis counts and lists with it; the workers
// assemble with it.

// ---- block products (nlpLDLTileProducts.cpp) --------------------------------

// C := beta*C + alpha*A'B (A: k x m, B: k x n, column-major; beta 0 or 1,
// C not read when 0), every product of the tile steps.  Small products run
// without BLAS (a level-3 call of the BLAS serialises the threads).
void nlpLDLTileGemm(int32_t m, int32_t n, int32_t k, double alpha, const double* A, int32_t lda,
                    const double* B, int32_t ldb, double beta, double* C, int32_t ldc);

// The upper triangle of the same for the n x n block C (B: k x n).  It may
// also write the strictly lower part of C, in whole squares along the
// diagonal: every caller's lower part is dead (a block W read above its
// diagonal only, a diagonal square mirrored from its upper triangle before
// it is factored).
void nlpLDLTileGemmtUpper(int32_t n, int32_t k, double alpha, const double* A, int32_t lda,
                          const double* B, int32_t ldb, double beta, double* C, int32_t ldc);

// ---- steps (nlpLDLTileKernels.cpp) ------------------------------------------

// First-phase thread body (argument: NlpTileInitTask*); returns 0.
int64_t nlpLDLFactorInitTask(void* initTask);

// Copies the upper triangle of the column-major w x w square into its lower.
void nlpDenseSymmetrizeLower(int32_t w, double* square);

// An external update block of supernode s: column-side positions [cs, ce),
// row-side positions [rs, re); sym when both are the same block (only the
// upper triangle of W, pairs with column side <= row side, is formed).
struct NlpTileBlock {
  int32_t cs, ce, rs, re;
  bool sym;
  int32_t ld;  // leading dimension of W (ce - cs unless W is wider)
};

// Forms W = Y_j' L_i of the pair (i, j) of panel c of supernode s into W
// (leading dimension ce - cs): Y_j the slot of tile (j, c) (or of the
// diagonal tile for j = c), L_i the solved rows of tile (i, c).
NlpTileBlock nlpLDLFormUpdate(const NlpLDLFactor* f, int32_t s, int32_t c, int32_t i, int32_t j,
                              const double* Yj, double* W);

// Subtracts the part of W that one visit of nlpLDLForEachTarget reaches
// (run [a, b), segment [k, k2), relative rows rel) from tile (rb, q) of t.
void nlpLDLExtendAdd(const NlpLDLFactor* f, int32_t s, const NlpTileBlock& blk, const double* W,
                     int32_t t, int32_t q, const NlpTileDims& dt, int32_t a, int32_t b, int32_t k,
                     int32_t k2, const int32_t* rel);

// Adds the pivots of the factored square of panel c of supernode s to an
// inertia sum (while the square is still in the cache of the worker that
// factored it).
void nlpLDLTileInertiaOf(const NlpLDLFactor* f, int32_t s, int32_t c, NlpLDLInertia* in);

// Numeric content of the ordered worker's steps.  Each returns 0, 13 (stopped
// while waiting for a turn or a tile) or -2 (no free buffer slot).
int32_t nlpLDLFactorDiagTile(int32_t s, int32_t c, NlpTileWorker* worker);
int32_t nlpLDLFactorOffdiagTile(int32_t s, int32_t c, int32_t i, NlpTileWorker* worker);
// The external pair block (i, j) of panel c, a step of its own.
int32_t nlpLDLFactorPairBlock(int32_t s, int32_t c, int32_t i, int32_t j, NlpTileWorker* worker);

// Update-buffer slots under the worker's slot lock: take the first free one
// with `readers` pending reads (-1 when none is free); release one read
// (the slot is free again at 0).  nlpLDLSlotBuffer: slot k's nb*nb doubles.
// With `grow` (queued scheme) a full pool first takes twice the slots, up to
// its capacity, adding chunks from the pool; -1 only when that fails.
int32_t nlpLDLTakeSlot(NlpTileWorker* worker, int32_t readers, bool grow = false);
void nlpLDLReleaseRead(NlpTileWorker* worker, int32_t k);
inline double* nlpLDLSlotBuffer(const NlpLDLFactor* f, int32_t k) {
  const int64_t nb2 = int64_t{f->tileSize} * f->tileSize;
  const int32_t n0 = f->slotPool.firstSlots;
  if (k < n0) return f->slotPool.buffer + k * nb2;
  const uint64_t q = static_cast<uint64_t>(k / n0);     // >= 1
  const int32_t j = 64 - __builtin_clzll(q);            // chunk: 2^(j-1) <= q < 2^j
  const int64_t base = int64_t{n0} << (j - 1);
  return f->slotPool.chunks[j] + (k - base) * nb2;
}

// Diagonal step of tile (c, c) of supernode s (the tile has all its
// updates): mirror and factor the square; rows below the columns in its row
// block are solved into a slot taken with nrb - c readers (`grow` as for
// nlpLDLTakeSlot).  Returns the slot, -1 when there are no such rows, -2
// when no slot is free.
// keepY false (ordered scheme): the rows are solved but their Y is not kept
// (no slot; the pair blocks recompute it from D), and -1 is returned.
int32_t nlpLDLDiagStep(NlpTileWorker* worker, int32_t s, int32_t c, bool grow = false,
                       bool keepY = true);

// Ordered scheme: forms the external block of the pair (i, j) of supernode s
// summed over the panels pFirst .. pEnd-1 (pFirst < pEnd), W = sum_p (D_p
// L_jp)' L_ip (the tiles of row blocks i and j solved in those panels), into
// W (leading dimension ce - cs), with Y (tileSize^2 doubles) as scratch for
// D_p L_jp.  Summed over all panels, one block per pair instead of one per
// pair and panel: each external entry is assembled once; per panel (the
// supernodes of superPanelPairs), a panel's blocks leave as soon as its
// tiles are solved.
NlpTileBlock nlpLDLFormUpdateSum(const NlpLDLFactor* f, int32_t s, int32_t i, int32_t j,
                                 int32_t pFirst, int32_t pEnd, double* W, double* Y);

// target -= Y_j' L_i: internal update of tile (i, j) of supernode s from
// panel c (c < j <= i, j <= last panel), Y_j the slot of tile (j, c), L_i the
// solved tile (i, c).  The caller holds the right to write the target.
void nlpLDLInternalUpdate(const NlpLDLFactor* f, int32_t s, int32_t c, int32_t i, int32_t j,
                          const double* Yj);

// ---- frame of both schemes (nlpLDLTileDriver.cpp) ----------------------------

// The two phases of a tile factorization on factorThreads = T threads: the
// init tasks on T - 1 host threads (the calling thread alone for T = 1)
// while the calling thread runs prepare(factor, prepareArg) (the scheme's
// words, counts and locks; 0 or a code); then T workers `worker` on copies of
// *proto (index, workspaces, stop word and *slotLock filled in), the calling
// thread as worker T - 1.  Every started thread has ended when it returns.
// Returns 0; 1 a thread could not be started; 2 a wait failed; 13 the
// caller's task was cancelled or a worker stopped; the code of prepare; the
// code of a failed worker (its `error`, sign dropped).
int32_t nlpLDLRunTilePhases(NlpLDLFactor* factor, NlpLDLPattern* pattern, NlpTileWorker* proto,
                            NlpHostThreadFn worker, int32_t (*prepare)(NlpLDLFactor*, void*),
                            void* prepareArg, NlpHostLock** slotLock);

// End of a tile factorization with the phases' code: nPerturbed from the
// workers (0 after a failure), then on success the inertia into the control
// (8 when a pivot is not finite).  Returns the resulting code.
int32_t nlpLDLFinishTileFactor(NlpLDLControl* control, NlpLDLFactor* factor, int32_t code);

// ---- queued scheme (nlpLDLFactorQueued.cpp) ---------------------------------

// Threaded factorization from a shared queue of tile tasks (four lists by
// priority: external updates, internal updates, solves, diagonal tiles);
// updates reach a tile in any order under the tile's host lock, so rounding
// may differ from run to run.  A full slot pool or queue grows (their
// fixed sizes cannot bound what a dynamic order holds).  Returns 0; 1 a lock
// could not be created, a thread could not be started, or the queue or the
// slot pool could not grow; 2 a wait failed; 13 cancelled through the
// caller's host task (also while the workers run).
// Every started thread has ended when it returns.
int32_t nlpLDLFactorQueued(NlpLDLControl* control, NlpLDLFactor* factor, NlpLDLPattern* pattern);

// Second-phase thread body of the queued scheme (argument: NlpTileWorker*).
int64_t nlpLDLQueuedWorker(void* worker);

// Queue capacity rule from the ready supernodes R of S.
int32_t nlpLDLQueueCapacity(int32_t nReady, int32_t nSuper);

// ---- subtree tasks of the ordered scheme (nlpLDLTileUnits.cpp) ---------------
//
// The tiles of a small front make tiny steps, and every update block of
// such a front is merged into its targets' row lists once per panel and
// pair.  Below the top of the supernodal tree the ordered scheme therefore
// deals whole subtrees: a subtree task is a maximal subtree whose work
// (superWork of its supernodes) is at most 1/kNlpUnitShare of the whole and
// whose supernodes have at most kNlpUnitMaxRows rows below their columns.  One worker factors the
// supernodes of a task in increasing number, each panel's rows below the
// square solved at once and the supernode's update block formed once (all
// panels summed) and added to the task's supernodes without any wait; what
// leaves the task (rows of the root's ancestors only) is summed in the
// root's update block and assembled into the top tiles with turns, as one
// operation of the root's tile (0, 0).  The storage is the tile layout
// throughout.  The partition depends on the pattern and the tile edge
// only, so the factor is the same for every thread count.  Tasks are dealt
// before every top tile, smallest work first (a task's assembly then seldom
// waits for a task that started before it and is still running).
constexpr int32_t kNlpUnitShare = 64;
constexpr int64_t kNlpUnitMaxRows = 512;  // rows below a task supernode's columns, at most

// Chooses the subtree tasks (factor->subtreeTasks set, ordered scheme):
// unitRoot, unitFirst, superUnit, nUnits, nUnitSupers and the task
// workspace sizes.  Without tasks nUnits = 0 and superUnit is all -1.
// Returns 0 or 1 (memory).
int32_t nlpLDLTileUnits(NlpLDLControl* control, NlpLDLFactor* factor);

// Pair blocks per panel.  Summed over the panels, a supernode's external
// blocks are all formed after its last panel (each block a step of its own,
// any thread taking it).  In a narrow tree (a 2-D grid's separators, each a
// few panels wide, follow each other with little else to run beside them)
// that can make the critical path.  When the critical path of the summed blocks
// (nlpLDLCriticalPath) is more than 1/kNlpPanelPairBound of the work, a
// supernode whose subtree holds more than 1/kNlpPanelPairShare of the work
// (outside the subtree tasks) forms them per panel instead: each tile (i, c)
// the blocks (i, j), firstOff <= j <= i, of its own panel c, as soon as row
// block j is solved in it, so that only the last panel's blocks remain after
// the supernode's last panel.  Elsewhere the sums save the repeated
// assembly.  The choice depends on the pattern and the tile edge only.
constexpr int32_t kNlpPanelPairShare = 16;
constexpr double kNlpPanelPairBound = 32.0;

// superPanelPairs of the ordered scheme (factor->panelPairs set; null
// otherwise, and null where no supernode forms its pairs per panel).
// Returns 0 or 1 (memory).
int32_t nlpLDLPanelPairs(NlpLDLControl* control, NlpLDLFactor* factor);

// Critical path of the ordered scheme on the tile layout, in flops, the
// longest chain of steps that must follow one another: in a supernode, per
// panel the square's factorization, one tile's solve and one internal
// update (the other tiles of a panel run beside them), then one pair block
// (the others run beside it; summed over the panels, or the last panel's
// alone where perPanel[s] is 1; perPanel may be null); a supernode after
// its longest child; a subtree task's supernodes one after another.
// total receives the work (superWork of all supernodes).  Work measures of
// factor->nSuper doubles in scratch.
double nlpLDLCriticalPath(const NlpLDLFactor* factor, const int32_t* perPanel, double* total,
                          double* scratch);

// 1 when supernode s forms its external pair blocks per panel.
inline bool nlpLDLPairsPerPanel(const NlpLDLFactor* f, int32_t s) {
  return f->superPanelPairs != nullptr && f->superPanelPairs[s] != 0;
}

// Turns of the external updates (ordered scheme).  The tiles of one panel
// of a supernode write disjoint rows of every target tile (tile (i, c)
// reaches only the target rows of its row block i), and each target entry
// receives at most one update from the panel.  So the panel's entries in a
// target's list, which follow one another, share one turn: the number of
// the panel's diagonal tile.  The panel's tiles apply their blocks in any
// order under that turn, and the one that takes the turn's last list entry
// hands the target on; every entry still receives its updates panel by
// panel in list order, so the factor stays the same on any thread count.
inline int32_t nlpLDLPanelTurn(const NlpLDLFactor* f, int32_t s, int32_t tile) {
  const int32_t nrb = nlpLDLTileDims(f, s).nrb;
  const int32_t c = (tile - f->tileBase[s]) / nrb;
  return f->tileBase[s] + c * nrb + c;
}

// The sync word that list entry e of a tile of supernode t stands for: the
// panel turn of an external updater, e itself for an internal updater or
// the diagonal tile of t, -1 for the list's end.
int32_t nlpLDLTurnOfEntry(const NlpLDLFactor* f, int32_t t, int32_t e);

// Factors subtree task u on the worker (its task workspace after the
// integer scratch of threadWork) and assembles the root's update block into
// the top tiles.  0, 13 (stopped while waiting for a turn).
int32_t nlpLDLFactorUnit(int32_t u, NlpTileWorker* worker);

// Assembly with turns of an external update block W of supernode s into
// the ancestor tiles (ordered scheme): each target waits for the turn of
// worker->currentTile and hands it to its next list entry.  0 or 13.
int32_t nlpLDLAssembleUpdate(NlpTileWorker* worker, int32_t s, const NlpTileBlock& blk,
                             const double* W);

// ---- ordered scheme (nlpLDLFactorOrdered.cpp) -------------------------------

// Threaded factorization with a fixed tile order: results are bit-identical
// from run to run and for every thread count.  The pattern's lower triangle
// must already hold the permuted matrix.  The subtree tasks' areas are
// allocated from the control's pool and freed before it returns.  Returns 0;
// 1 the host lock or those areas could not be had or a thread could not be
// started; 2 a wait failed or a worker
// found no free buffer slot; 13 cancelled through a host task.  Every started
// thread has ended when it returns.
int32_t nlpLDLFactorOrdered(NlpLDLControl* control, NlpLDLFactor* factor, NlpLDLPattern* pattern);

// Second-phase thread body (argument: NlpTileWorker*): 0 or 13.
int64_t nlpLDLOrderedWorker(void* worker);

// ---- phases of host threads (nlpLDLTileDriver.cpp) -------------------------

// Starts `count` host threads on fn, thread k with the record at
// records + k*stride and exit event exitEvents[k]; handles to
// threadHandles.  Returns how many started (stops at the first failure).
int32_t nlpLDLStartPhase(NlpLDLFactor* factor, int32_t count, NlpHostThreadFn fn, void* records,
                         size_t stride);

// Joins the first `started` threads: waits for their exit events, resets
// them and destroys the handles.  When the host's wait fails, *stop is
// raised and the events are polled until every thread has ended, so nothing
// a thread can touch is released while it runs.  0 or 2.
int32_t nlpLDLJoinPhase(NlpLDLFactor* factor, int32_t started, volatile int32_t* stop);

// Sleeps on *word while it still holds `seen`, at most a millisecond
// (nlpLDLWait.cpp); and wakes every sleeper of *word after a change of it.
// Every change of a word that a thread may wait on is followed by a wake.
void nlpLDLSleepOn(const int64_t* word, int64_t seen);
void nlpLDLWake(const int64_t* word);

// Waits until pred(*word) holds; false when *stop or the task's state word
// (task may be null) was raised first.  Short waits spin; long ones sleep on
// the word until a publisher wakes them (or a millisecond passes, to see a
// stop), so that a waiting thread does not take the processor from the
// thread it waits for.
template <typename Pred>
bool nlpLDLWaitFor(const volatile int32_t* stop, const NlpHostTask* task, const int64_t* word,
                   Pred pred);

// ---- solve (nlpLDLSolveTiles.cpp, nlpLDLSolveThreaded.cpp) ------------------

// One-thread triangular solve of the tile layout (see NlpLDLTriSolve).
int32_t nlpLDLSolveTiles(int32_t flag, double* v1, NlpLDLControl* control, NlpLDLFactor* factor,
                         double* v2);

// Panel kernels of both solves (bw the panel width, piv its pivot entries,
// sq its square holding D inverted, y its segment of the work vector): the
// interchanges, the interchanges undone in reverse, and y := D^-1 y (false
// when a value reaches the overflow bound 1.7976931348623158e304).
void nlpLDLPanelInterchange(int32_t bw, const int32_t* piv, double* y);
// y := L^-1 y (trans false) or L'^-1 y (trans true), L the unit lower
// triangle of the panel's bw x bw square sq.  A panel up to kNlpPanelLoopWidth
// columns wide is solved here: the BLAS's triangular solve takes a
// process-wide lock of the BLAS at every call, on which the threads of a
// threaded solve would queue panel by panel.
constexpr int32_t kNlpPanelLoopWidth = 128;
void nlpLDLPanelUnitSolve(bool trans, int32_t bw, const double* sq, double* y);
void nlpLDLPanelInterchangeBack(int32_t bw, const int32_t* piv, double* y);
bool nlpLDLPanelApplyD(int32_t bw, const double* sq, const int32_t* piv, double* y);

// Panel c of supernode s as the solves see it, over the work vector w.
struct NlpTilePanel {
  NlpTileDims d;
  int32_t c, bw, p0;   // index in the supernode, width, first position
  const int32_t* rows; // the supernode's row list
  const double* P;     // the panel's storage (leading dimension bw)
  const int32_t* piv;  // its pivot entries
  double* y;           // its segment of w
  NlpTilePanel(const NlpLDLFactor* f, int32_t s, int32_t c_, double* w)
      : d(nlpLDLTileDims(f, s)), c(c_), bw(d.width(c_)), p0(c_ * d.nb),
        rows(f->rowIndex + f->rowStart[s]),
        P(f->values + f->valueStart[s] + d.panelOffset(c_)),
        piv(f->pivotMarks + d.first + p0),
        y(w + d.first + p0) {}
};

// Forward step of panel c of supernode s on the permuted work vector w:
// interchanges, unit triangle, the later columns of the supernode, the rows
// below it (their products in scratch, at least maxUpdateRows doubles), D.
// A row below at or beyond `split` is not touched in w: its product is added
// to out[map[row]] instead (split = n: every row in w).  False when a value
// reaches the overflow bound.
bool nlpLDLPanelForward(const NlpLDLFactor* f, int32_t s, int32_t c, double* w, double* scratch,
                        int32_t split, const int32_t* map, double* out);

// Backward step of panel c of supernode s (the later columns and the rows
// below must be final); scratch as above.  False on overflow.
bool nlpLDLPanelBackward(const NlpLDLFactor* f, int32_t s, int32_t c, double* w, double* scratch);

// The forward steps of the supernodes first .. last in increasing order, and
// the backward steps in decreasing order (split, map, out as above).  False
// on overflow (the sweep stops there).
bool nlpLDLForwardRange(const NlpLDLFactor* f, int32_t first, int32_t last, double* w,
                        double* scratch, int32_t split, const int32_t* map, double* out);
bool nlpLDLBackwardRange(const NlpLDLFactor* f, int32_t first, int32_t last, double* w,
                         double* scratch);

// Subtrees of the threaded solve (nlpLDLSolvePlan.cpp), built by the
// analysis after the supernodes, before the panel lists: solveInline,
// nSolveTrees, solveTreeRoot, solveTreeFirst, superTree, the subtree buffers
// and the row maps.  0 or 1 (memory).
int32_t nlpLDLSolvePlan(NlpLDLControl* control, NlpLDLFactor* factor);

// The same on solveThreads threads (see NlpLDLTriSolve): a forward phase
// dealing the panels of solveQueue cyclically, each panel's updates applied
// in the order of its predecessor list (turn words, so the result does not
// depend on the timing), then a backward phase from a shared ready queue
// over the panel tree.  From n = 100000 on the permutations run on the
// threads too.  Returns 0; 1 a lock or thread could not be created; 2 a wait
// failed; 8 a value reached the overflow bound; 13 stop requested.  Every
// started thread has ended when it returns.
int32_t nlpLDLSolveThreaded(int32_t flag, double* v1, NlpLDLControl* control,
                            NlpLDLFactor* factor, double* v2);

template <typename Visit>
void nlpLDLForEachTarget(const NlpLDLFactor* f, int32_t s, int32_t cs, int32_t ce, int32_t rs,
                         int32_t re, bool sym, int32_t* rel, Visit&& visit) {
  const int32_t nb = f->tileSize;
  const int32_t* rows = f->rowIndex + f->rowStart[s];
  const int32_t span = re - (sym ? cs : rs);  // most row-side rows of a run
  int32_t* absPos = rel + (span > nb ? span : nb);  // positions in t's list of rows[r0t ..)
  int32_t curT = -1, r0t = 0;
  int32_t a = cs;
  // Runs [a, b): column-side rows that are columns of one panel q of one
  // ancestor t.  Every run is handed on with its row-side segments, one per
  // row block of t.
  while (a < ce) {
    const int32_t y = rows[a];
    const int32_t t = f->colSuper[y];
    const int32_t ft = f->superStart[t], lt = f->superStart[t + 1];
    const int32_t q = (y - ft) / nb;
    const int32_t pend = (ft + (q + 1) * nb < lt) ? ft + (q + 1) * nb : lt;
    int32_t b = a;
    while (b < ce && rows[b] < pend) ++b;
    const int32_t r0 = sym ? a : rs;
    if (t != curT) {
      // Positions of rows[r0 .. re) in t's list, by one forward merge from
      // the position of panel q's first column; the later runs into t (its
      // later panels) reuse them (for a symmetric block a suffix of them).
      // The first row by bisection (a row block of a large front may lie
      // far down t's list), the others by the forward merge.
      const int32_t* tr = f->rowIndex + f->rowStart[t];
      int64_t lo = int64_t{q} * nb, hi = f->rowStart[t + 1] - f->rowStart[t];
      while (r0 < re && lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (tr[mid] < rows[r0]) lo = mid + 1;
        else hi = mid;
      }
      int64_t P = lo;
      for (int32_t k = r0; k < re; ++k) {
        while (tr[P] != rows[k]) ++P;
        absPos[k - r0] = static_cast<int32_t>(P);
      }
      curT = t;
      r0t = r0;
    }
    const int32_t qnb = q * nb;
    for (int32_t k = r0; k < re; ++k) rel[k - r0] = absPos[k - r0t] - qnb;
    const NlpTileDims dt = nlpLDLTileDims(f, t);
    int32_t k = r0;
    while (k < re) {
      const int32_t rb = (rel[k - r0] + qnb) / nb;
      int32_t k2 = k + 1;
      while (k2 < re && (rel[k2 - r0] + qnb) / nb == rb) ++k2;
      if constexpr (std::is_same_v<decltype(visit(t, q, rb, dt, a, b, k, k2, rel)), bool>) {
        if (!visit(t, q, rb, dt, a, b, k, k2, rel + (k - r0))) return;
      } else {
        visit(t, q, rb, dt, a, b, k, k2, rel + (k - r0));
      }
      k = k2;
    }
    a = b;
  }
}

template <typename Pred>
bool nlpLDLWaitFor(const volatile int32_t* stop, const NlpHostTask* task, const int64_t* word,
                   Pred pred) {
  for (int32_t spins = 0;; ++spins) {
    const int64_t v = __atomic_load_n(word, __ATOMIC_ACQUIRE);
    if (pred(v)) return true;
    if (__atomic_load_n(stop, __ATOMIC_ACQUIRE) != 0 ||
        (task != nullptr && nlpTaskStopRequested(task) == 1))
      return false;
    if (spins < 2048) __builtin_ia32_pause();
    else nlpLDLSleepOn(word, v);
  }
}
