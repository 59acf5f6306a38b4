// nlpLDLSolveThreaded.cpp - triangular solve of a tile-layout factor on
// solveThreads threads: T - 1 host threads per phase and the calling thread
// as task T - 1, in two phases, forward and backward.
//
// Forward phase: the gather into pivot order (on the threads from n = 100000
// on), then the subtrees of nlpLDLSolvePlan.cpp, taken one by one by the
// next free thread and each solved in line with its products for the rows
// above it collected in its own buffer; at a barrier the last thread to
// arrive subtracts the buffers in subtree order; then the panels of the top
// of the tree.  The threads take the top panels of solveQueue one by one in
// that order, each the next one not yet taken; a panel starts once its turn
// word reads -1 (all its updates in); each update of a target panel waits
// for the target's turn, which the updaters hand on in the order of the
// target's predecessor list.  Every sum is formed in an order fixed by the
// analysis, so the result is the same on every run.
//
// Backward phase: the top panels from a shared ready queue over the panel
// tree (a finished panel releases its children in the top), guarded by a
// push lock and a pop lock; at a barrier, the subtrees, each in line; then
// the scatter back (threads from n = 100000 on).
//
// A stop word shared by the tasks ends every wait: raised on overflow
// (sticky: the call returns 8), on a cancelled host task and when a thread
// cannot be started.  When the analysis found too little to share
// (solveInline), the in-line tile solve runs instead.
#include <bitset>
#include <cmath>

#include "core/nlpCore.h"
#include "core/nlp_blas.h"
#include "linalg/ldl/NlpLDLTiles.h"

namespace {


struct SolveShared {
  NlpLDLFactor* f;
  double* w;                // permuted work vector
  int32_t T;
  volatile int32_t stop;    // 1 ends every loop and wait
  volatile int32_t overflow;
  NlpHostLock* pushLock;
  NlpHostLock* popLock;
  int32_t readyCount;       // entries in the backward queue (atomic)
  int32_t popIndex;         // next entry to take (atomic, changed under popLock)
  int32_t deal;             // forward phase: next position of solveQueue to take (atomic)
  int32_t treeDeal;         // next subtree to take (atomic)
  int64_t arrived;          // threads at the current barrier (atomic)
  int64_t generation;       // barriers passed (atomic; waited on)
  // Permutation at the start of the forward or the end of the backward
  // phase, on the threads: dst[i] = src[index[i]] (index null: none).
  const int32_t* index;
  const double* src;
  double* dst;
};

// NlpLDLSolveTask: one per thread of a phase.
struct NlpLDLSolveTask {
  SolveShared* sh;
  int32_t t;
  double* scratch;
};

void raiseStop(SolveShared* sh) { __atomic_store_n(&sh->stop, 1, __ATOMIC_RELEASE); }

bool stopped(SolveShared* sh, const NlpHostTask* host) {
  return __atomic_load_n(&sh->stop, __ATOMIC_ACQUIRE) != 0 ||
         (host != nullptr && nlpTaskStopRequested(host) == 1);
}

// Every thread of the phase arrives; the last one runs last() and lets the
// others go on.  False when the phase was stopped first.
template <typename Last>
bool barrier(SolveShared* sh, const NlpHostTask* host, Last&& last) {
  const int64_t gen = __atomic_load_n(&sh->generation, __ATOMIC_ACQUIRE);
  if (__atomic_add_fetch(&sh->arrived, 1, __ATOMIC_ACQ_REL) == sh->T) {
    __atomic_store_n(&sh->arrived, 0, __ATOMIC_RELAXED);
    last();
    __atomic_store_n(&sh->generation, gen + 1, __ATOMIC_SEQ_CST);
    nlpLDLWake(&sh->generation);
    return true;
  }
  if (nlpLDLWaitFor(&sh->stop, host, &sh->generation, [gen](int64_t v) { return v != gen; }))
    return true;
  raiseStop(sh);
  return false;
}

// Task t's share of the permutation: [t*q, min((t+1)*q, n)), q = (n-1)/T + 1.
void nlpLDLGatherTask(const NlpLDLSolveTask* task) {
  const SolveShared* sh = task->sh;
  const int64_t n = sh->f->n, q = (n - 1) / sh->T + 1;
  const int64_t lo = task->t * q, hi = (lo + q < n) ? lo + q : n;
  for (int64_t i = lo; i < hi; ++i) sh->dst[i] = sh->src[sh->index[i]];
}

// Panel q as the sweeps see it.
NlpTilePanel panelView(const NlpLDLFactor* f, int32_t q, double* w) {
  const int32_t s = f->colSuper[f->panelStart[q]];
  return NlpTilePanel(f, s, (f->panelStart[q] - f->superStart[s]) / f->tileSize, w);
}

// Waits for the right to update panel u; false when stopped.
bool gainRight(SolveShared* sh, const NlpHostTask* task, int32_t u, int32_t q) {
  return nlpLDLWaitFor(&sh->stop, task, &sh->f->solveTurn[u],
                       [q](int64_t v) { return v == q; });
}

void giveRight(NlpLDLFactor* f, int32_t u, int32_t q) {
  const int32_t p = f->panelPredPos[u]++;
  nlpAtomicCas(&f->solveTurn[u], q, f->panelPredList[f->panelPredStart[u] + p]);
  nlpLDLWake(&f->solveTurn[u]);
}

// Forward step of panel q; false when stopped or on overflow.
bool forwardPanel(NlpLDLSolveTask* task, const NlpHostTask* host, int32_t q) {
  SolveShared* sh = task->sh;
  NlpLDLFactor* f = sh->f;
  double* w = sh->w;
  const NlpTilePanel v = panelView(f, q, w);
  const int32_t bw = v.bw, nb = v.d.nb;
  if (bw > 1) {
    nlpLDLPanelInterchange(bw, v.piv, v.y);
    nlpLDLPanelUnitSolve(false, bw, v.P, v.y);
  }
  // Later panels of the supernode.
  for (int32_t m = v.c + 1; m < v.d.npan; ++m) {
    const int32_t u = q + m - v.c, bm = v.d.width(m);
    if (!gainRight(sh, host, u, q)) return false;
    nlpBlasDgemv('T', bw, bm, -1.0, v.P + int64_t{m - v.c} * nb * bw, bw, v.y, 1, 1.0,
                 w + v.d.first + m * nb, 1);
    giveRight(f, u, q);
  }
  // Rows below the supernode, in groups by target panel.  Only the order of
  // the updates of one target is fixed: a first pass takes the groups whose
  // target has its turn at this panel, without waiting; a second pass the
  // others in order, waiting for each.
  const int32_t below = v.d.nrows - v.d.ncols;
  if (below > 0) {
    const double* R = v.P + int64_t{v.d.ncols - v.p0} * bw;
    double* z = task->scratch;
    nlpBlasDgemv('T', bw, below, 1.0, R, bw, v.y, 1, 0.0, z, 1);
    const int32_t* rb = v.rows + v.d.ncols;
    constexpr int32_t kMarked = 4096;  // groups beyond it wait for the second pass
    std::bitset<kMarked> done;
    for (int32_t pass = 0; pass < 2; ++pass) {
      for (int32_t k = 0, group = 0; k < below; ++group) {
        const int32_t u = f->colPanel[rb[k]];
        const int32_t supEnd = f->superStart[f->colSuper[rb[k]] + 1];
        const int32_t end = (f->panelStart[u] + nb < supEnd) ? f->panelStart[u] + nb : supEnd;
        int32_t k2 = k;
        while (k2 < below && rb[k2] < end) ++k2;
        const bool marked = group < kMarked;
        if (pass == 0) {
          if (!marked || __atomic_load_n(&f->solveTurn[u], __ATOMIC_ACQUIRE) != q) {
            k = k2;
            continue;
          }
          done[group] = true;
        } else if (marked && done[group]) {
          k = k2;
          continue;
        } else if (!gainRight(sh, host, u, q)) {
          return false;
        }
        for (; k < k2; ++k) w[rb[k]] -= z[k];
        giveRight(f, u, q);
      }
    }
  }
  // Block-diagonal step: D stored inverted.
  return nlpLDLPanelApplyD(bw, v.P, v.piv, v.y);
}

// Subtree i forward, in line: its buffer cleared, the root's rows above it
// mapped to their buffer positions, the supernodes first .. root in order.
bool forwardTree(NlpLDLSolveTask* task, int32_t i) {
  NlpLDLFactor* f = task->sh->f;
  const int32_t r = f->solveTreeRoot[i];
  const int32_t ncols = f->superStart[r + 1] - f->superStart[r];
  const int32_t* above = f->rowIndex + f->rowStart[r] + ncols;
  const int64_t b0 = f->solveTreeBufStart[i], len = f->solveTreeBufStart[i + 1] - b0;
  double* buf = f->solveTreeBuf + b0;
  int32_t* map = f->solveRowMap + int64_t{task->t} * f->n;
  for (int64_t k = 0; k < len; ++k) {
    buf[k] = 0.0;
    map[above[k]] = static_cast<int32_t>(k);
  }
  return nlpLDLForwardRange(f, f->solveTreeFirst[i], r, task->sh->w, task->scratch,
                            f->superStart[r + 1], map, buf);
}

// The subtrees' buffers subtracted from the rows above them, subtree by subtree.
void applyTreeBuffers(SolveShared* sh) {
  const NlpLDLFactor* f = sh->f;
  for (int32_t i = 0; i < f->nSolveTrees; ++i) {
    const int32_t r = f->solveTreeRoot[i];
    const int32_t* above = f->rowIndex + f->rowStart[r] + (f->superStart[r + 1] - f->superStart[r]);
    const int64_t b0 = f->solveTreeBufStart[i], len = f->solveTreeBufStart[i + 1] - b0;
    const double* buf = f->solveTreeBuf + b0;
    for (int64_t k = 0; k < len; ++k) sh->w[above[k]] -= buf[k];
  }
}

// Ends a task after a failed step: an overflow unless a stop came first.
int64_t failTask(SolveShared* sh, const NlpHostTask* host) {
  if (!stopped(sh, host)) __atomic_store_n(&sh->overflow, 1, __ATOMIC_RELEASE);
  raiseStop(sh);
  return 0;
}

int64_t nlpLDLSolveForwardTaskAtomic(void* arg) {
  auto* task = static_cast<NlpLDLSolveTask*>(arg);
  SolveShared* sh = task->sh;
  NlpLDLFactor* f = sh->f;
  const NlpHostTask* host = nlpLDLCurrentTask();
  if (sh->index != nullptr) {
    nlpLDLGatherTask(task);
    if (!barrier(sh, host, [] {})) return 0;
  }
  // Subtrees, costliest first, each to the next free thread.
  if (f->nSolveTrees > 0) {
    for (int32_t i = __atomic_fetch_add(&sh->treeDeal, 1, __ATOMIC_ACQ_REL); i < f->nSolveTrees;
         i = __atomic_fetch_add(&sh->treeDeal, 1, __ATOMIC_ACQ_REL)) {
      if (stopped(sh, host)) return failTask(sh, host);
      if (!forwardTree(task, i)) return failTask(sh, host);
    }
    if (!barrier(sh, host, [sh] { applyTreeBuffers(sh); })) return 0;
  }
  // Top panels: each task takes the next position of solveQueue that no
  // task has taken (the updates of a panel arrive in the order of its list
  // whoever runs it).
  for (int32_t pos = __atomic_fetch_add(&sh->deal, 1, __ATOMIC_ACQ_REL); pos < f->nPanels;
       pos = __atomic_fetch_add(&sh->deal, 1, __ATOMIC_ACQ_REL)) {
    const int32_t q = f->solveQueue[pos];
    if (!nlpLDLWaitFor(&sh->stop, host, &f->solveTurn[q], [](int64_t v) { return v == -1; })) {
      raiseStop(sh);
      return 0;
    }
    if (!forwardPanel(task, host, q)) return failTask(sh, host);
  }
  return 0;
}

int64_t nlpLDLSolveBackwardTask(void* arg) {
  auto* task = static_cast<NlpLDLSolveTask*>(arg);
  SolveShared* sh = task->sh;
  NlpLDLFactor* f = sh->f;
  const NlpHostTask* host = nlpLDLCurrentTask();
  // Top panels from the ready queue; a finished panel releases its children
  // in the top.
  for (int32_t spins = 0;;) {
    if (stopped(sh, host)) {
      raiseStop(sh);
      return 0;
    }
    int32_t q = -1;
    sh->popLock->acquire(sh->popLock, 1, 1);
    const int32_t pop = __atomic_load_n(&sh->popIndex, __ATOMIC_RELAXED);
    if (pop < __atomic_load_n(&sh->readyCount, __ATOMIC_ACQUIRE)) {
      q = f->solveBackQueue[pop];
      __atomic_store_n(&sh->popIndex, pop + 1, __ATOMIC_RELEASE);
    }
    sh->popLock->release(sh->popLock);
    if (q < 0) {
      if (pop >= f->nSolveTop) break;  // every top panel taken
      nlpLDLBackoff(spins++);
      continue;
    }
    spins = 0;
    const int32_t s = f->colSuper[f->panelStart[q]];
    const int32_t c = (f->panelStart[q] - f->superStart[s]) / f->tileSize;
    if (!nlpLDLPanelBackward(f, s, c, sh->w, task->scratch)) return failTask(sh, host);
    sh->pushLock->acquire(sh->pushLock, 1, 1);
    int32_t cnt = __atomic_load_n(&sh->readyCount, __ATOMIC_RELAXED);
    for (int32_t ch = f->panelChild[q]; ch != -1; ch = f->panelSibling[ch])
      if (f->superTree[f->colSuper[f->panelStart[ch]]] < 0) f->solveBackQueue[cnt++] = ch;
    __atomic_store_n(&sh->readyCount, cnt, __ATOMIC_RELEASE);
    sh->pushLock->release(sh->pushLock);
  }
  // Subtrees, once every top panel is done.
  if (f->nSolveTrees > 0) {
    if (!barrier(sh, host, [] {})) return 0;
    for (int32_t i = __atomic_fetch_add(&sh->treeDeal, 1, __ATOMIC_ACQ_REL); i < f->nSolveTrees;
         i = __atomic_fetch_add(&sh->treeDeal, 1, __ATOMIC_ACQ_REL)) {
      if (stopped(sh, host)) return failTask(sh, host);
      if (!nlpLDLBackwardRange(f, f->solveTreeFirst[i], f->solveTreeRoot[i], sh->w, task->scratch))
        return failTask(sh, host);
    }
  }
  if (sh->index != nullptr) {
    if (!barrier(sh, host, [] {})) return 0;
    nlpLDLGatherTask(task);
  }
  return 0;
}

// Runs one phase: T - 1 started threads and the calling thread as task
// T - 1.  0, 1 (a thread did not start: the others were stopped) or 2.
int32_t runPhase(SolveShared* sh, NlpLDLSolveTask* tasks, NlpHostThreadFn fn) {
  NlpLDLFactor* f = sh->f;
  const int32_t T = sh->T;
  sh->arrived = 0;
  const int32_t started = nlpLDLStartPhase(f, T - 1, fn, tasks, sizeof(NlpLDLSolveTask));
  int32_t code = NLP_LDL_OK;
  if (started < T - 1) {
    raiseStop(sh);
    code = NLP_LDL_NO_MEMORY;
  } else {
    fn(&tasks[T - 1]);
  }
  const int32_t joined = nlpLDLJoinPhase(f, started, &sh->stop);
  return code != NLP_LDL_OK ? code : joined;
}

// The permutation dst[i] = src[index[i]] of a phase: on the threads from
// n = 100000 on (sh->index set), otherwise here at once.
void permute(SolveShared* sh, const int32_t* index, const double* src, double* dst) {
  const int32_t n = sh->f->n;
  sh->index = nullptr;
  if (n < 100000) {
    for (int32_t i = 0; i < n; ++i) dst[i] = src[index[i]];
    return;
  }
  sh->index = index;
  sh->src = src;
  sh->dst = dst;
}

}  // namespace

int32_t nlpLDLSolveThreaded(int32_t flag, double* v1, NlpLDLControl* control, NlpLDLFactor* f,
                            double* v2) {
  NlpHostTask* host = nlpLDLCurrentTask();
  if (f->solveInline) {
    const int32_t code = nlpLDLSolveTiles(flag, v1, control, f, v2);
    return (code == NLP_LDL_OK && host != nullptr && nlpTaskStopRequested(host) == 1)
               ? NLP_LDL_CANCELLED
               : code;
  }
  const int32_t T = f->solveThreads;
  SolveShared sh{};
  sh.f = f;
  sh.w = v2;
  sh.T = T;
  NlpLDLSolveTask tasksLocal[1];
  auto* tasks = (T <= 1) ? tasksLocal : reinterpret_cast<NlpLDLSolveTask*>(f->threadRecords);
  static_assert(sizeof(NlpLDLSolveTask) <= sizeof(NlpTileWorker), "solve records share storage");
  for (int32_t t = 0; t < T; ++t) tasks[t] = NlpLDLSolveTask{&sh, t, f->solveWork + t * f->solveScratch};
  NlpHostServices* svc = nlpHostServices;
  if (svc != nullptr && svc->createLock != nullptr) {
    sh.pushLock = svc->createLock(svc, nullptr, 0, "");
    sh.popLock = svc->createLock(svc, nullptr, 0, "");
  }
  auto done = [&](int32_t code) {
    if (sh.pushLock) sh.pushLock->destroy(sh.pushLock);
    if (sh.popLock) sh.popLock->destroy(sh.popLock);
    for (int32_t q = 0; q < f->nPanels; ++q) f->solveTurn[q] = 0;
    return code;
  };
  if (sh.pushLock == nullptr || sh.popLock == nullptr) return done(NLP_LDL_NO_MEMORY);
  // Forward phase: the gather, turn words from the list heads, the subtrees
  // from the first.
  sh.index = nullptr;
  if (flag == 0) permute(&sh, f->perm, v1, v2);
  sh.deal = f->nPanels - f->nSolveTop;
  sh.treeDeal = 0;
  for (int32_t k = sh.deal; k < f->nPanels; ++k) {
    const int32_t q = f->solveQueue[k];
    f->solveTurn[q] = f->panelPredList[f->panelPredStart[q]];
    f->panelPredPos[q] = 1;
  }
  int32_t code = runPhase(&sh, tasks, nlpLDLSolveForwardTaskAtomic);
  if (code != NLP_LDL_OK) return done(code);
  if (sh.overflow) return done(NLP_LDL_SOLVE_FAILED);
  if (sh.stop || (host != nullptr && nlpTaskStopRequested(host) == 1))
    return done(NLP_LDL_CANCELLED);
  // Backward phase from the top roots of the panel tree; the scatter last.
  int32_t nRoots = 0;
  for (int32_t i = 0; i < f->nPanelRoots; ++i)
    if (f->superTree[f->colSuper[f->panelStart[f->panelRoots[i]]]] < 0)
      f->solveBackQueue[nRoots++] = f->panelRoots[i];
  sh.readyCount = nRoots;
  sh.popIndex = 0;
  sh.treeDeal = 0;
  sh.index = nullptr;
  const bool threadedScatter = flag == 0 && f->n >= 100000;
  if (threadedScatter) permute(&sh, f->iperm, v2, v1);
  code = runPhase(&sh, tasks, nlpLDLSolveBackwardTask);
  if (code != NLP_LDL_OK) return done(code);
  if (sh.overflow) return done(NLP_LDL_SOLVE_FAILED);
  if (sh.stop || (host != nullptr && nlpTaskStopRequested(host) == 1))
    return done(NLP_LDL_CANCELLED);
  if (flag == 0 && !threadedScatter) permute(&sh, f->iperm, v2, v1);
  return done(code);
}
