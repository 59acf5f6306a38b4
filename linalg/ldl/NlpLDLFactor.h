// NlpLDLFactor.h - the sparse symmetric-indefinite LDL^T engine: the analysis
// and numeric-factor state of one matrix (NlpLDLFactor), the permuted lower
// triangle every factorization refills (NlpLDLPattern), and the engine's entry
// points (analyse, factor, solve, release).
//
// Input matrices are compressed-column with both triangles stored: order n,
// colPtr (n+1 int32, 0-based), rowInd (int32 per entry), values (double per
// entry), nnz = colPtr[n].  The engine computes P A P' = L D L' with L unit
// lower triangular stored by supernodes and D block diagonal (1x1 and 2x2
// Bunch-Kaufman pivots chosen inside each supernode, tiny pivots replaced by
// plus or minus the control's pivotThreshold).
//
// Every block comes from the control's pool (NlpLDLControl.pool).  Sizes are
// computed in 64 bits and checked; a size that cannot be represented is a
// memory failure (code 1) or, for the factor itself, code 4.  Return codes are
// the NlpLDLCode values of NlpLDLControl.h.
//
// Layouts: the analysis' thread tuning chooses either the supernodal layout
// factored in line on the calling thread (parallel 0, factorThreads 1) or
// the tile layout (parallel 1, NlpLDLTiles.h) factored on factorThreads
// threads by the ordered tile scheme (orderedScheme 1) or the queued one
// (0).  Parameters 3 and 4 run a matching pre-ordering before the ordering
// (pairs kept adjacent, marked -1 in pivotMarks); parameter 2 orders by
// nested dissection in label mode followed by the constrained minimum fill.
#pragma once

#include <cstdint>

#include "linalg/NlpLDLControl.h"

struct NlpTileWorker;
struct NlpTileQueue;
struct NlpHostLock;

// Update-buffer slots of the tile path, shared by the workers of one
// factorization.  The first `firstSlots` slots live in `buffer`; the queued
// scheme, whose dynamic order may hold more solved tiles than that, adds
// chunks when every slot is taken: chunk j >= 1 holds the slots firstSlots *
// 2^(j-1) .. firstSlots * 2^j - 1 and stays until the release (slots never
// move while a reader holds one).  inUse and readers have `capacity`
// entries, enough for every tile.
struct NlpTileSlotPool {
  int32_t* inUse;       // capacity flags
  int32_t* readers;     // capacity counts of pending reads
  double* buffer;       // firstSlots * tileSize^2 doubles
  int32_t firstSlots;   // slots in buffer
  int32_t capacity;     // most slots (entries of inUse and readers)
  double* chunks[32];   // added chunks, chunks[0] unused
  NlpHostPool* pool;    // the control's pool, for the chunks
};

// Analysis and numeric-factor state of one matrix.
struct NlpLDLFactor {
  int32_t n;              // order
  int32_t nSuper;         // number of supernodes
  int32_t hasPivotMarks;  // 1: pivot marks exist (always)
  int32_t state;          // 0 analysing, -1 idle, 1 factoring, 2 solving
  int32_t parallel;       // 1: tile layout and tile scheme, 0: supernodal layout in line
  int32_t tileSize;       // tile edge chosen by the tuning
  int32_t factorThreads;  // threads of the factorization chosen by the tuning
  int32_t solveThreads;   // threads of the solve chosen by the tuning
  int64_t nRowIndices;    // total supernodal row indices
  int64_t nStored;        // total stored entries of L (the supernode blocks)
  int32_t maxUpdateRows;  // largest row count below a diagonal block
  int64_t updateWork;     // doubles of the update block
  int64_t panelWork;      // doubles of the panel workspace
  int32_t nPerturbed;     // pivots replaced by +-threshold in the latest factorization
  double pivotThreshold;  // copy of the control's threshold taken at each factorization
  double nnzL;            // strictly lower entries of L (sum of counts minus n)
  double colWork;         // sum over columns of c(c-1), c = column count with diagonal
  double superWork;       // supernodal work measure
  int32_t orderedScheme;  // 1 ordered tile scheme, 0 queued tile scheme
  int32_t analysed;       // 1 after a successful analysis (factorizations refuse otherwise)
  int32_t factored;       // 1 after a successful factorization, else 0 (solves refuse)
  int32_t* perm;          // new index -> input index (n)
  int32_t* iperm;         // input index -> new index (n)
  int32_t* superParent;   // parent supernode, -1 for roots (nSuper)
  int32_t* superStart;    // first column of each supernode (nSuper + 1)
  int32_t* colSuper;      // supernode of each column (n)
  int32_t* pivotMarks;    // per new column: -2 single; after a factorization the pivot
                          // entries of the dense factorization (local positions)
  int64_t* rowStart;      // start of each supernode's row indices (nSuper + 1)
  int32_t* rowIndex;      // row lists: own columns first, then the rows below, increasing
  int64_t* valueStart;    // start of each supernode's block in values (nSuper + 1)
  double* values;         // supernode blocks, column-major with leading dimension r
  double* work;           // in-line layout: update block then panel workspace (the solve
                          // reuses it); null in the tile layout
  double* refineWork;     // GMRES refinement: the copy of b, kept across solves (null until needed)
  int64_t refineWorkSize; // doubles of refineWork
  double* krylovWork;     // GMRES Krylov blocks kept across solves, as large as the largest
                          // Krylov dimension a cycle has reached needs (null until needed)
  int64_t krylovWorkSize; // doubles of krylovWork
  // Tile path (parallel 1, see NlpLDLTiles.h); null and 0 in the in-line layout.
  int32_t nTiles;            // global tile numbers
  int32_t nPanels;           // panels of all supernodes
  int32_t nSlots;            // update-buffer slots
  int32_t* tileBase;         // first global tile number of each supernode (nSuper + 1)
  int32_t* colPanel;         // global panel of each column (n)
  int32_t* panelStart;       // first column of each panel (nPanels + 1)
  int32_t* superOrder;       // ordered: order of the supernodes; queued: the ready ones (nSuper)
  int64_t* tileSync;         // sync word of each tile (nTiles)
  int32_t* tileUpdateList;   // per tile: its updaters in order of application, then -1
  int64_t* tileListStart;    // start of each tile's list (nTiles + 1)
  int32_t* tileListPos;      // next list entry to publish (nTiles)
  // Subtree tasks of the ordered scheme (NlpLDLTiles.h): leaf subtrees of
  // little work, each factored whole by one worker; 0 and null without.
  int32_t subtreeTasks;      // 1: the analysis forms subtree tasks (ordered scheme)
  int32_t nUnits;            // number of subtree tasks
  int32_t nUnitSupers;       // supernodes inside them (the first entries of superOrder)
  int32_t* unitRoot;         // root supernode of each task, in the order they are dealt (nUnits)
  int32_t* unitFirst;        // first supernode of each task's subtree (nUnits)
  int32_t* superUnit;        // task of each supernode, -1 outside every task (nSuper)
  int64_t unitWork;          // doubles of a worker's task workspace, allocated by each
                             // factorization and freed when it ends (0 without tasks)
  // Pair blocks per panel (ordered scheme, NlpLDLTiles.h): the top
  // supernodes form their external update blocks panel by panel.
  int32_t panelPairs;        // 1: the analysis picks such supernodes
  int32_t* superPanelPairs;  // 1 where supernode s forms them per panel (nSuper); null without
  // Queued scheme (orderedScheme 0); null otherwise.
  int32_t* tileDeps;         // operations each tile waits for (nTiles)
  int32_t* tileCount;        // working counts, then -(2 + slot) once published (nTiles)
  NlpHostLock** tileLocks;   // one host lock per tile (nTiles)
  NlpTileQueue* tileQueue;   // the task queue of the workers
  int32_t queueCapacity;     // initial entries of the task queue
  int32_t nReadySupers;      // supernodes in superOrder whose tile (0, 0) is ready at the start
  int32_t readyCursor;       // next entry of superOrder to hand out
  NlpTileSlotPool slotPool;  // update-buffer slots
  NlpHostTask** threadTasks;     // host task of every worker of the running phase (factorThreads)
  NlpTileWorker* threadRecords;  // worker records (factorThreads)
  NlpHostEvent** exitEvents;     // exit event of every started thread (factorThreads - 1)
  NlpHostThread** threadHandles; // handles of the started threads (factorThreads - 1)
  char* threadWork;          // per-thread workspace, threadWorkBytes each
  int64_t threadWorkBytes;   // bytes of one thread's workspace (multiple of 32)
  // Threaded solve (solveThreads > 1); null otherwise.
  int32_t nPanelRoots;       // panels without parent
  int32_t* panelRoots;       // the last panel first, then the others decreasing (nPanels)
  int32_t* panelChild;       // first child in the panel tree, -1 none (nPanels)
  int32_t* panelSibling;     // next sibling, -1 none (nPanels)
  int32_t* panelPredCount;   // forward predecessors of each panel (nPanels)
  int32_t* solveQueue;       // forward order: every panel after the panels updating it;
                             // the subtrees' panels first, then those of the top
  int32_t* panelPredList;    // per panel its updaters in solveQueue order, then -1
  int64_t* panelPredStart;   // start of each panel's list (nPanels + 1)
  int32_t* panelPredPos;     // next list entry to hand the turn to (nPanels)
  int64_t* solveTurn;        // turn word of each panel: its next updater, -1 when all are in
  int32_t* solveBackQueue;   // ready queue of the backward phase (nPanels)
  double* solveWork;         // solveThreads scratch areas of solveScratch doubles
  int64_t solveScratch;      // max(maxUpdateRows, tileSize) rounded up to 32
  // Subtrees of the threaded solve, each solved in line as one task; the
  // other supernodes (the top of the tree) go panel by panel.
  int32_t solveInline;       // 1: the tree offers too little to share; the solve runs in line
  int32_t nSolveTrees;       // subtrees, by decreasing cost
  int32_t nSolveTop;         // panels of the top (the last nSolveTop entries of solveQueue)
  int32_t* solveTreeRoot;    // root supernode of each subtree (nSolveTrees)
  int32_t* solveTreeFirst;   // its first supernode: the subtree is first .. root (nSolveTrees)
  int32_t* superTree;        // subtree of each supernode, -1 in the top (nSuper)
  int64_t* solveTreeBufStart;  // start of each subtree's buffer in solveTreeBuf (nSolveTrees + 1)
  double* solveTreeBuf;      // per subtree: its forward contributions to the rows above its root
  int32_t* solveRowMap;      // solveThreads maps of n entries: row -> position in a root's list
};

// Permuted lower triangle refilled by every factorization, and the engine's
// analysis block and solve vector.
struct NlpLDLPattern {
  int32_t n;           // order
  int32_t n2;          // order again
  int32_t nLower;      // entries on or below the diagonal, fixed by the analysis
  int32_t* colStart;   // n + 1 column starts of the permuted lower triangle
  int32_t* rowInd;     // row indices (new numbering), nLower
  double* values;      // values, nLower
  void* block;         // analysis workspace block: adjacency area, then integer area
  void* adjacency;     // adjacency area of the block (graph, then values and rows)
  double* solveVector; // three blocks of R doubles, R = n rounded up to 32
  int64_t intBytes;    // bytes of the integer area of the block
  int64_t adjBytes;    // bytes of the adjacency area of the block
  int32_t panelSize;   // 96 for the in-line path
  int64_t counter0;    // cleared at creation
  int64_t counter1;    // cleared at creation
  // The input matrix of a tile factorization in hand (mode 0), which its
  // init tasks scatter into the lower triangle column range by column
  // range; null outside it.
  const int32_t* inColPtr;
  const int32_t* inRowInd;
  const double* inValues;
};

// Analyses the pattern of the n x n matrix (colPtr, rowInd; both triangles):
// ordering through nlpOrdChoose, elimination tree, postorder, column counts,
// relaxed supernodes, storage layout and tuning.  The records are handed to the
// caller through *factor and *pattern as soon as they exist, also when a later
// step fails; release them with nlpLDLReleaseFactor.
// Returns 0; 1 memory (nothing handed over when the records themselves cannot
// be allocated); 2 structure (a row index outside 0..n-1 or malformed column
// starts); 4 factor too large; 5 a matching pre-ordering failed; 9 bad
// argument (n < 0, null arrays, values missing for a matching); codes of
// the ordering (13 cancel).  `values` is read only by
// the matching pre-orderings.
int32_t nlpLDLAnalyze(int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                      const double* values, NlpLDLControl* control, NlpLDLFactor** factor,
                      NlpLDLPattern** pattern);

// Allocates both records and the analysis block for order n and nnz entries;
// every pointer of the factor cleared, solveThreads 1, nPerturbed 0.  0 or 1.
int32_t nlpLDLAllocFactor(NlpLDLControl* control, int32_t n, int64_t nnz, NlpLDLFactor** factor,
                          NlpLDLPattern** pattern);

// Numeric factorization of the analysed matrix.  mode 0: the full matrix in
// its input numbering, exactly the analysed pattern; mode 1: already in the
// engine's numbering, entries on or below the diagonal taken as they are.
// With control->computeInertia the control receives nPositive, nNonPositive
// and pivotRatio.  Returns 0; 1 memory or a host thread that could not be
// started (tile path, factor incomplete); 2 the entry count on or below the
// diagonal differs from the analysis (nothing factored), or a host wait
// failed (tile path); 8 a value or a pivot is not
// finite (the factor must not be used); 9 the analysis did not succeed; 13
// cancelled through the current host task (factor incomplete).
int32_t nlpLDLFactor(int32_t mode, int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                     const double* values, NlpLDLControl* control, NlpLDLFactor* factor,
                     NlpLDLPattern* pattern);

// Fills the pattern's lower triangle in the new numbering from the input
// matrix (mode 0).  0, 2 (count differs from nLower or a row out of range).
int32_t nlpLDLScatterInput(int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                           const double* values, NlpLDLPattern* pattern, const int32_t* perm,
                           const int32_t* iperm);

// Frees both records and everything they hold; nulls the caller's pointers.
// Either may be null.
void nlpLDLReleaseFactor(NlpLDLControl* control, NlpLDLFactor** factor, NlpLDLPattern** pattern);

// Triangular solve form: solve(flag, v1, control, factor, v2).  flag 0: v1 is
// the right-hand side in the caller's order and receives the solution (it is
// also the dense scratch), v2 (n doubles) the permuted work vector; flag 1: v2
// holds the right-hand side in pivot order and receives the solution, v1 is
// scratch.  Returns 0 or 8 (a value reached 1.7976931348623158e304 or is NaN).
typedef int32_t (*NlpLDLTriSolve)(int32_t flag, double* v1, NlpLDLControl* control,
                                  NlpLDLFactor* factor, double* v2);

// One-thread solve of the supernodal layout (see NlpLDLTriSolve).
int32_t nlpLDLSolveSupernodal(int32_t flag, double* v1, NlpLDLControl* control,
                              NlpLDLFactor* factor, double* v2);

// Solves A x = b in place (x: b on entry) with the factor, then refines.
// mode 0: x in the caller's order; other modes: already in pivot order.
// Returns 0 solved; 6 GMRES reached its tolerance; 7 refinement stopped
// without reaching it (0, 6, 7 are success; with 6 and 7 control->backwardError
// holds the backward error of the returned x); 1 memory; 8 a solution value
// reached the overflow bound or is not finite, or an inner solve failed; 9 not
// factored.
int32_t nlpLDLSolve(int32_t mode, const int32_t* colPtr, const int32_t* rowInd,
                    const double* values, double* x, NlpLDLControl* control, NlpLDLFactor* factor,
                    NlpLDLPattern* pattern);

// r = b - A x for the both-triangle matrix, row i formed from column i.
void nlpLDLResidual(int32_t n, const int32_t* colPtr, const int32_t* rowInd, const double* values,
                    const double* b, const double* x, double* r);

// Restarted GMRES on A with the factor as right preconditioner (see
// nlpLDLRefineGmres.cpp).  workspace: kmax(kmax + 2n + 3) doubles, or null
// to take each cycle's Krylov blocks from nlpLDLKrylovArea.  Returns 6, 7 or
// 8; 1 when a cycle's blocks cannot be allocated.
int32_t nlpLDLRefineGmres(int32_t n, int32_t residualForm, const int32_t* colPtr,
                          const int32_t* rowInd, const double* values, const double* b,
                          int32_t mode, int32_t zero, double stagnation, NlpLDLControl* control,
                          NlpLDLFactor* factor, NlpLDLTriSolve solve, double* x,
                          double* solveVector, double* workspace);

// The Krylov blocks of a GMRES cycle of dimension k, k(k + 2n + 3) doubles:
// the in-line factorization's workspace when it is that large (it is idle
// during a solve), else the factor's krylovWork, grown to the need and kept
// for the later solves.  Null without a factor, when the allocation fails or
// when the size cannot be represented.
double* nlpLDLKrylovArea(NlpLDLControl* control, NlpLDLFactor* factor, int32_t k);
