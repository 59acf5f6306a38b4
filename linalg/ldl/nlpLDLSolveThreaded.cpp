// nlpLDLSolveThreaded.cpp - triangular solve of a tile-layout factor on
// solveThreads threads (T - 1 host threads per phase and the calling thread
// as task T - 1), phase by phase: the gather into pivot order (threads from
// n = 100000 on), the forward and block-diagonal phase, the backward phase,
// the scatter back.
//
// Forward: the threads take the panels of solveQueue one by one in that
// order, each the next one not yet taken; a panel starts once its turn word reads -1 (all its updates
// in); each update of a target panel waits for the target's turn, which the
// updaters hand on in the order of the target's predecessor list, so the
// result is the same on every run.  Backward: a ready queue over the panel
// tree (a finished panel releases its children), guarded by a push lock and
// a pop lock.  A stop word shared by the tasks ends every wait: raised on
// overflow (sticky: the call returns 8), on a cancelled host task and when a
// thread cannot be started.
#include <bitset>
#include <cmath>

#include "core/nlpCore.h"
#include "core/nlp_blas.h"
#include "linalg/ldl/NlpLDLTiles.h"

namespace {

// Largest double divided by 10^4: a solution value at or above it overflows.
constexpr double kOverflow = 1.7976931348623158e304;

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
  // gather / scatter: dst[i] = src[index[i]]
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

int64_t nlpLDLGatherTask(void* arg) {
  auto* task = static_cast<NlpLDLSolveTask*>(arg);
  const SolveShared* sh = task->sh;
  const int64_t n = sh->f->n, q = (n - 1) / sh->T + 1;
  const int64_t lo = task->t * q, hi = (lo + q < n) ? lo + q : n;
  for (int64_t i = lo; i < hi; ++i) sh->dst[i] = sh->src[sh->index[i]];
  return 0;
}

// Panel q as the sweeps see it.
struct PanelView {
  NlpTileDims d;
  int32_t b, bw, p0;  // index in the supernode, width, first position
  const int32_t* rows;
  const double* P;
  const int32_t* piv;
  double* y;
  PanelView(const NlpLDLFactor* f, int32_t q, double* w) {
    const int32_t s = f->colSuper[f->panelStart[q]];
    d = nlpLDLTileDims(f, s);
    b = (f->panelStart[q] - d.first) / d.nb;
    bw = d.width(b);
    p0 = b * d.nb;
    rows = f->rowIndex + f->rowStart[s];
    P = f->values + f->valueStart[s] + d.panelOffset(b);
    piv = f->pivotMarks + d.first + p0;
    y = w + d.first + p0;
  }
};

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
  const PanelView v(f, q, w);
  const int32_t bw = v.bw, nb = v.d.nb;
  if (bw > 1) {
    nlpLDLPanelInterchange(bw, v.piv, v.y);
    nlpBlasDtrsv('L', 'N', 'U', bw, v.P, bw, v.y, 1);
  }
  // Later panels of the supernode.
  for (int32_t m = v.b + 1; m < v.d.npan; ++m) {
    const int32_t u = q + m - v.b, bm = v.d.width(m);
    if (!gainRight(sh, host, u, q)) return false;
    nlpBlasDgemv('T', bw, bm, -1.0, v.P + int64_t{m - v.b} * nb * bw, bw, v.y, 1, 1.0,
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

int64_t nlpLDLSolveForwardTaskAtomic(void* arg) {
  auto* task = static_cast<NlpLDLSolveTask*>(arg);
  SolveShared* sh = task->sh;
  NlpLDLFactor* f = sh->f;
  const NlpHostTask* host = nlpLDLCurrentTask();
  // Each task takes the next position of solveQueue that no task has taken
  // (the updates of a panel arrive in the order of its list whoever runs it).
  for (int32_t pos = __atomic_fetch_add(&sh->deal, 1, __ATOMIC_ACQ_REL); pos < f->nPanels;
       pos = __atomic_fetch_add(&sh->deal, 1, __ATOMIC_ACQ_REL)) {
    const int32_t q = f->solveQueue[pos];
    if (!nlpLDLWaitFor(&sh->stop, host, &f->solveTurn[q], [](int64_t v) { return v == -1; })) {
      raiseStop(sh);
      return 0;
    }
    if (!forwardPanel(task, host, q)) {
      if (__atomic_load_n(&sh->stop, __ATOMIC_ACQUIRE) == 0 &&
          !(host != nullptr && nlpTaskStopRequested(host) == 1))
        __atomic_store_n(&sh->overflow, 1, __ATOMIC_RELEASE);
      raiseStop(sh);
      return 0;
    }
  }
  return 0;
}

int64_t nlpLDLSolveBackwardTask(void* arg) {
  auto* task = static_cast<NlpLDLSolveTask*>(arg);
  SolveShared* sh = task->sh;
  NlpLDLFactor* f = sh->f;
  const NlpHostTask* host = nlpLDLCurrentTask();
  double* w = sh->w;
  for (int32_t spins = 0;;) {
    if (__atomic_load_n(&sh->stop, __ATOMIC_ACQUIRE) != 0 ||
        (host != nullptr && nlpTaskStopRequested(host) == 1)) {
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
      if (pop >= f->nPanels) return 0;  // every panel taken
      nlpLDLBackoff(spins++);
      continue;
    }
    spins = 0;
    const PanelView v(f, q, w);
    const int32_t bw = v.bw;
    const int32_t cnt = v.d.nrows - v.p0 - bw;  // later columns, then rows below
    if (cnt > 0) {
      double* z = task->scratch;
      // Later columns of the supernode are consecutive in w; the rows below
      // are gathered.
      const int32_t inCols = v.d.ncols - v.p0 - bw;
      if (inCols > 0)
        nlpBlasDgemv('N', bw, inCols, -1.0, v.P + int64_t{bw} * bw, bw, w + v.d.first + v.p0 + bw,
                     1, 1.0, v.y, 1);
      const int32_t below = cnt - inCols;
      if (below > 0) {
        for (int32_t k = 0; k < below; ++k) z[k] = w[v.rows[v.d.ncols + k]];
        nlpBlasDgemv('N', bw, below, -1.0, v.P + int64_t{bw + inCols} * bw, bw, z, 1, 1.0, v.y, 1);
      }
    }
    if (bw > 1) {
      nlpBlasDtrsv('L', 'T', 'U', bw, v.P, bw, v.y, 1);
      nlpLDLPanelInterchangeBack(bw, v.piv, v.y);
    }
    bool over = false;
    for (int32_t k = 0; k < bw; ++k) over = over || std::fabs(v.y[k]) >= kOverflow;
    if (over) {
      __atomic_store_n(&sh->overflow, 1, __ATOMIC_RELEASE);
      raiseStop(sh);
      return 0;
    }
    sh->pushLock->acquire(sh->pushLock, 1, 1);
    int32_t cnt2 = __atomic_load_n(&sh->readyCount, __ATOMIC_RELAXED);
    for (int32_t c = f->panelChild[q]; c != -1; c = f->panelSibling[c]) f->solveBackQueue[cnt2++] = c;
    __atomic_store_n(&sh->readyCount, cnt2, __ATOMIC_RELEASE);
    sh->pushLock->release(sh->pushLock);
  }
}

// Runs one phase: T - 1 started threads and the calling thread as task
// T - 1.  0, 1 (a thread did not start: the others were stopped) or 2.
int32_t runPhase(SolveShared* sh, NlpLDLSolveTask* tasks, NlpHostThreadFn fn) {
  NlpLDLFactor* f = sh->f;
  const int32_t T = sh->T;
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

// dst[i] = src[index[i]] for i < n, on the threads from n = 100000 on.
int32_t permute(SolveShared* sh, NlpLDLSolveTask* tasks, const int32_t* index, const double* src,
                double* dst) {
  const int32_t n = sh->f->n;
  if (n < 100000) {
    for (int32_t i = 0; i < n; ++i) dst[i] = src[index[i]];
    return NLP_LDL_OK;
  }
  sh->index = index;
  sh->src = src;
  sh->dst = dst;
  return runPhase(sh, tasks, nlpLDLGatherTask);
}

}  // namespace

int32_t nlpLDLSolveThreaded(int32_t flag, double* v1, NlpLDLControl* control, NlpLDLFactor* f,
                            double* v2) {
  (void)control;
  const int32_t T = f->solveThreads;
  NlpHostTask* host = nlpLDLCurrentTask();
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
  int32_t code = NLP_LDL_OK;
  if (flag == 0) code = permute(&sh, tasks, f->perm, v1, v2);
  if (code != NLP_LDL_OK) return done(code);
  // Forward phase: turn words from the list heads.
  sh.deal = 0;
  for (int32_t q = 0; q < f->nPanels; ++q) {
    f->solveTurn[q] = f->panelPredList[f->panelPredStart[q]];
    f->panelPredPos[q] = 1;
  }
  code = runPhase(&sh, tasks, nlpLDLSolveForwardTaskAtomic);
  if (code != NLP_LDL_OK) return done(code);
  if (sh.overflow) return done(NLP_LDL_SOLVE_FAILED);
  if (sh.stop || (host != nullptr && nlpTaskStopRequested(host) == 1))
    return done(NLP_LDL_CANCELLED);
  // Backward phase from the roots of the panel tree.
  for (int32_t i = 0; i < f->nPanelRoots; ++i) f->solveBackQueue[i] = f->panelRoots[i];
  sh.readyCount = f->nPanelRoots;
  sh.popIndex = 0;
  code = runPhase(&sh, tasks, nlpLDLSolveBackwardTask);
  if (code != NLP_LDL_OK) return done(code);
  if (sh.overflow) return done(NLP_LDL_SOLVE_FAILED);
  if (sh.stop || (host != nullptr && nlpTaskStopRequested(host) == 1))
    return done(NLP_LDL_CANCELLED);
  if (flag == 0) code = permute(&sh, tasks, f->iperm, v2, v1);
  return done(code);
}
