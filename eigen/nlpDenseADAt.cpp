// nlpDenseADAt.cpp - blocked product C := A diag(D) A' + beta C (lower
// triangle) dealt to tasks.
//
// The product is cut into row blocks of h = min(n, f) rows and k-blocks of g
// columns (f, g from fixed tables over the task count, n and k/n).  Row-split
// mode deals the block pairs (l, i), l >= i, numbered column by column, to the
// tasks; K-split mode (k > n T) lets every task visit every pair and deals out
// the k-blocks, tasks 0..T-2 writing private partial buffers (n x n, leading
// dimension n) that are added into C after all tasks have finished.  Task T-1
// runs on the calling thread, the others on host threads; without a services
// table every task runs on the calling thread.  Nothing is locked: tasks never
// share an output block.  Buffers come from the control record's pool.
//
// Beta: the task that writes C applies beta to its first k-block of a pair;
// the partial buffers start from zero (their first k-block uses 0), so beta
// enters the sum exactly once whatever the task count.
#include "eigen/nlpDenseADAt.h"

#include <algorithm>

#include "linalg/nlpDenseBlock.h"
#include "core/nlp_blas.h"
#include "nlp_host.h"

void nlpDenseADAtBlockSizes(int32_t kSplit, int32_t T, int32_t n, double r, int32_t* f,
                            int32_t* g) {
  if (kSplit) {
    if (T > 16) {
      *f = 192;
      *g = n < 3000 ? 128 : 192;
    } else if (T >= 9) {
      if (n <= 1000) {
        *f = r <= 50.0 ? 256 : 464;
        *g = 128;
      } else if (n <= 2000) {
        *f = 464;
        *g = 128;
      } else if (n < 5000) {
        *f = 464;
        *g = 192;
      } else {
        *f = n;
        *g = 192;
      }
    } else if (T >= 5) {
      if (n <= 1000) {
        *f = 464;
        *g = 128;
      } else if (n < 1500) {
        *f = r < 50.0 ? 464 : n;
        *g = 192;
      } else {
        *f = n;
        *g = 192;
      }
    } else if (T == 4) {
      *f = n < 1000 ? 464 : n;
      *g = 192;
    } else {
      *f = n;
      *g = 192;
    }
    return;
  }
  *g = 192;
  if (T > 16) {
    *g = 128;
    if (n < 1500) *f = 128;
    else if (n < 5000) *f = 256;
    else *f = r < 1.0 ? 256 : 320;
  } else if (T >= 9) {
    if (n < 2000) {
      *f = 128;
      *g = 128;
    } else if (n < 3000) {
      *f = 192;
      *g = 128;
    } else if (n < 5000) {
      *f = r < 1.0 ? 192 : 256;
    } else if (n < 10000) {
      *f = r < 1.0 ? 256 : 320;
    } else {
      *f = 464;
      *g = 128;
    }
  } else if (T >= 5) {
    if (n < 3000) *f = 256;
    else if (n < 7000) *f = r <= 2.0 ? 256 : 320;
    else if (n < 20000) *f = 464;
    else *f = 968;
  } else if (T >= 3) {
    if (n < 3000) *f = 256;
    else if (n == 3000) *f = r < 2.0 ? 320 : 464;
    else if (n < 7000) *f = 464;
    else *f = 968;
  } else if (T == 2) {
    if (n < 1500) *f = 256;
    else if (n <= 3000) *f = 464;
    else *f = 968;
  } else {
    *f = 968;
  }
}

namespace {

// Lower triangle of the rows x rows block C := X Y' + b C (X, Y rows x kk).
void diagonalBlock(int32_t rows, int32_t kk, const double* X, int32_t ldx, const double* Y,
                   int32_t ldy, double b, double* C, int32_t ldc, bool weighted) {
  if (!weighted) {
    nlpBlasDsyrk('L', 'N', rows, kk, 1.0, Y, ldy, b, C, ldc);
    return;
  }
  // The triangular product takes beta 0 or 1 only; other factors scale first.
  if (b != 0.0 && b != 1.0) {
    for (int32_t j = 0; j < rows; ++j)
      for (int32_t i = j; i < rows; ++i) C[i + static_cast<int64_t>(j) * ldc] *= b;
    b = 1.0;
  }
  const double one = 1.0;
  nlpDenseGemmt("L", "N", "T", &rows, &kk, &one, X, &ldx, Y, &ldy, &b, C, &ldc);
}

// Block pair (l, i) times k-block j into the task's target with factor b.
void blockProduct(const NlpADAtTask* t, int32_t l, int32_t i, int32_t j, double b) {
  const int64_t lda = t->lda;
  const int32_t rl = l == t->nrb - 1 ? t->lastRow : t->h;
  const int32_t ri = i == t->nrb - 1 ? t->lastRow : t->h;
  const int32_t kj = j == t->nkb - 1 ? t->lastK : t->g;
  const int64_t r0 = static_cast<int64_t>(l) * t->h;
  const int64_t c0 = static_cast<int64_t>(i) * t->h;
  const int64_t k0 = static_cast<int64_t>(j) * t->g;
  const double* Al = t->A + r0 + k0 * lda;
  const double* X = Al;
  int32_t ldx = t->lda;
  if (t->panel != nullptr) {
    nlpDenseScaleColumns(rl, kj, Al, t->lda, t->D + k0, t->panel);
    X = t->panel;
    ldx = rl;
  }
  double* Ct = t->target + r0 + c0 * t->ldt;
  if (l == i) {
    diagonalBlock(rl, kj, X, ldx, Al, t->lda, b, Ct, t->ldt, t->panel != nullptr);
  } else {
    nlpBlasDgemm('N', 'T', rl, ri, kj, 1.0, X, ldx, t->A + c0 + k0 * lda, t->lda, b, Ct, t->ldt);
  }
}

int64_t runTask(void* arg) {
  const NlpADAtTask* t = static_cast<const NlpADAtTask*>(arg);
  if (t->kSplit) {
    // Every pair; this task's k-blocks j = o, o + T, ..., the counter carried
    // from pair to pair minus nkb.
    int32_t j = t->index;
    for (int32_t i = 0; i < t->nrb; ++i) {
      for (int32_t l = i; l < t->nrb; ++l) {
        bool first = true;
        while (j < t->nkb) {
          blockProduct(t, l, i, j, first ? t->beta : 1.0);
          first = false;
          j += t->T;
        }
        j -= t->nkb;
      }
    }
    return 0;
  }
  int32_t pair = 0;
  for (int32_t i = 0; i < t->nrb; ++i) {
    for (int32_t l = i; l < t->nrb; ++l, ++pair) {
      if (pair % t->T != t->index) continue;
      for (int32_t j = 0; j < t->nkb; ++j) blockProduct(t, l, i, j, j == 0 ? t->beta : 1.0);
    }
  }
  return 0;
}

// Everything taken from the pool or the host during one call.
struct Resources {
  const NlpLDLControl* control;
  NlpHostEvent** events = nullptr;
  int32_t nEvents = 0;
  NlpHostThread** threads = nullptr;
  NlpHostThreadStart* starts = nullptr;
  double* panels = nullptr;
  double* partial = nullptr;
  NlpADAtTask* tasks = nullptr;

  explicit Resources(const NlpLDLControl* c) : control(c) {}
  ~Resources() {
    for (int32_t e = 0; e < nEvents; ++e) events[e]->destroy(events[e]);
    nlpLDLRelease(control, &events);
    nlpLDLRelease(control, &threads);
    nlpLDLRelease(control, &starts);
    nlpLDLRelease(control, &panels);
    nlpLDLRelease(control, &partial);
    nlpLDLRelease(control, &tasks);
  }
};

int64_t roundUp32(int64_t x) { return (x + 31) / 32 * 32; }

}  // namespace

int32_t nlpDenseADAt(int32_t n, int32_t k, const double* A, int32_t lda, int32_t noD,
                     const double* D, double beta, double* C, int32_t ldc,
                     const NlpLDLControl* control) {
  if (n < 1) return 0;  // nothing to form (the block plan needs a row)
  // The BLAS would stop the process on these; refuse them before any work.
  if (k < 0 || lda < n || ldc < n || C == nullptr || control == nullptr) return -1;
  if (k > 0 && (A == nullptr || (noD != 1 && D == nullptr))) return -1;
  // Task count and mode.
  const int32_t T0 = std::max(1, control->threads);
  const double flops = 2.0 * n * static_cast<double>(n) * k;
  int32_t T = flops < 5e7 ? 1 : (flops < 1e10 ? std::min(T0, 16) : T0);
  const int32_t kSplit = static_cast<int64_t>(k) > static_cast<int64_t>(n) * T ? 1 : 0;
  const double r = static_cast<double>(k) / n;
  int32_t f = 0, g = 0;
  nlpDenseADAtBlockSizes(kSplit, T, n, r, &f, &g);
  const int32_t h = std::min(n, f);
  const int32_t nrb = (n - 1) / h + 1;
  const int32_t lastRow = n - (nrb - 1) * h;
  const int32_t nkb = k > 0 ? (k - 1) / g + 1 : 1;
  const int32_t lastK = k - (nkb - 1) * g;
  if (kSplit) T = std::min(T, nkb);

  NlpHostServices* svc = nlpHostServices;
  const bool hostThreads = T > 1 && svc != nullptr;
  Resources res(control);
  if (hostThreads) {
    res.events = static_cast<NlpHostEvent**>(nlpLDLAlloc(control, T - 1, sizeof(NlpHostEvent*)));
    if (res.events == nullptr) return 1;
    for (int32_t e = 0; e < T - 1; ++e) {
      NlpHostAttr3 attr{{0, 0, 0}};
      NlpHostEvent* ev = svc->createEvent(svc, &attr, 0, nullptr);
      if (ev == nullptr) return 1;
      res.events[res.nEvents++] = ev;
    }
  }
  if (control->useHook == 1 && control->hookData != nullptr && control->hook != nullptr) {
    // The record keeps the routine untyped; this product is its only caller.
    const NlpADAtHook hook =
        reinterpret_cast<NlpADAtHook>(reinterpret_cast<void (*)()>(control->hook));
    if (hook(n, k, A, lda, noD, D, beta, C, ldc, control->hookData) == 0) return 0;
  }

  const bool weighted = noD != 1;
  const int64_t panelStride = roundUp32(static_cast<int64_t>(h) * g);
  const int64_t bufStride = roundUp32(static_cast<int64_t>(n) * n);
  if (weighted) {
    res.panels = static_cast<double*>(
        nlpLDLAlloc(control, static_cast<uint64_t>(T) * (static_cast<uint64_t>(h) * g + 32), sizeof(double)));
    if (res.panels == nullptr) return 1;
  }
  if (kSplit && T > 1) {
    res.partial = static_cast<double*>(
        nlpLDLAlloc(control, static_cast<uint64_t>(T - 1) * bufStride, sizeof(double)));
    if (res.partial == nullptr) return 1;
  }
  res.tasks = static_cast<NlpADAtTask*>(nlpLDLAlloc(control, T, sizeof(NlpADAtTask)));
  if (res.tasks == nullptr) return 1;
  if (hostThreads) {
    res.threads = static_cast<NlpHostThread**>(nlpLDLAlloc(control, T - 1, sizeof(NlpHostThread*)));
    res.starts = static_cast<NlpHostThreadStart*>(nlpLDLAlloc(control, T - 1, sizeof(NlpHostThreadStart)));
    if (res.threads == nullptr || res.starts == nullptr) return 1;
  }
  for (int32_t o = 0; o < T; ++o) {
    NlpADAtTask& t = res.tasks[o];
    const bool toBuffer = kSplit && T > 1 && o < T - 1;
    t.A = A;
    t.target = toBuffer ? res.partial + o * bufStride : C;
    t.D = weighted ? D : nullptr;
    t.panel = weighted ? res.panels + o * panelStride : nullptr;
    t.beta = toBuffer ? 0.0 : beta;
    t.lda = lda;
    t.ldt = toBuffer ? n : ldc;
    t.index = o;
    t.g = g;
    t.h = h;
    t.nkb = nkb;
    t.nrb = nrb;
    t.lastK = lastK;
    t.lastRow = lastRow;
    t.T = T;
    t.kSplit = kSplit;
  }

  // Tasks 0..T-2 on host threads (or inline without a services table), task
  // T-1 on the calling thread.
  for (int32_t o = 0; o < T - 1; ++o) {
    NlpHostThread* th = nullptr;
    if (hostThreads) {
      NlpHostThreadStart& s = res.starts[o];
      s = NlpHostThreadStart{&runTask, nullptr, nullptr, &res.tasks[o], nullptr, res.events[o]};
      th = svc->startThread(svc, &s, 0, nullptr);
    }
    if (hostThreads) res.threads[o] = th;
    if (th == nullptr) {
      runTask(&res.tasks[o]);
      if (hostThreads) res.events[o]->post(res.events[o], 0);
    }
  }
  runTask(&res.tasks[T - 1]);

  if (hostThreads) {
    int32_t rc = 0;
    NlpHostTask* task = svc->currentTask(svc);
    if (task == nullptr) task = svc->fallbackTask;
    int32_t index = 0;
    NlpHostWaitRecord rec{T - 1, reinterpret_cast<void**>(res.events), &index, 1, -1, 2, 0, 0};
    if (task == nullptr) {
      rc = static_cast<int32_t>(NLP_HOST_NO_TASK);
    } else {
      rc = static_cast<int32_t>(task->waitRecord(task, &rec));
    }
    for (int32_t e = 0; e < T - 1; ++e) res.events[e]->reset(res.events[e]);
    for (int32_t o = 0; o < T - 1; ++o) {
      if (res.threads[o] != nullptr) res.threads[o]->destroy(res.threads[o]);
    }
    if (rc != 0) return rc;
  }

  // K-split: add the partial buffers into C, block pair by block pair.
  if (kSplit && T > 1) {
    for (int32_t i = 0; i < nrb; ++i) {
      for (int32_t l = i; l < nrb; ++l) {
        const int32_t rl = l == nrb - 1 ? lastRow : h;
        const int32_t ri = i == nrb - 1 ? lastRow : h;
        const int64_t r0 = static_cast<int64_t>(l) * h;
        const int64_t c0 = static_cast<int64_t>(i) * h;
        for (int32_t o = 0; o < T - 1; ++o) {
          const double* src = res.partial + o * bufStride + r0 + c0 * n;
          double* dst = C + r0 + c0 * ldc;
          nlpDenseAddBlock(l == i ? 1 : 0, rl, l == i ? rl : ri, src, n, dst, ldc);
        }
      }
    }
  }
  return 0;
}
