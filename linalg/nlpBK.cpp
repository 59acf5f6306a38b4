// nlpBK.cpp - dense Bunch-Kaufman factorization with static pivot perturbation:
// the blocked panel kernel (both layouts), the unblocked tile kernel, the
// drivers of the supernode and tile layouts, the interchange kernel and the
// two solves.  Layouts and pivot entries: see nlpBK.h.
//
// Pivot choice at step k (w = the current column k inside the diagonal block):
//   absakk = |w(k)|, colmax = the largest |w(i)|, i > k (first index on ties);
//   max(absakk, colmax) <= tau: w(k) := +-tau, counted, 1x1 without interchange;
//   absakk >= alpha*colmax: 1x1 without interchange;
//   otherwise with rowmax the largest off-diagonal magnitude of the current
//   column imax: absakk >= alpha*colmax*(colmax/rowmax) (rowmax 0: never):
//   1x1 without interchange; |diagonal at imax| >= max(tau, alpha*rowmax): 1x1
//   with interchange of k and imax; otherwise 2x2 on k and imax.
// Rows below the diagonal block of a rectangular panel are updated and scaled
// but never interchanged.  Nothing allocates.
#include "linalg/nlpBK.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <utility>

#include "linalg/NlpLDLControl.h"
#include "linalg/nlpDenseBlock.h"
#include "core/nlp_blas.h"

namespace {

const double kAlpha = (1.0 + std::sqrt(17.0)) / 8.0;
constexpr int32_t kSwapGroup = 32;

inline size_t ix(int32_t i, int32_t j, int32_t ld) {
  return static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(ld);
}

// 0-based index of the largest magnitude among x[0], x[inc], ... (n >= 1; the
// first on ties).  A loop, not the BLAS: on the short columns of small
// supernodes the call costs more than the search.
inline int32_t iamax(int32_t n, const double* x, int32_t inc) {
  int32_t best = 0;
  double m = std::fabs(x[0]);
  for (int32_t i = 1; i < n; ++i) {
    const double v = std::fabs(x[static_cast<size_t>(i) * inc]);
    if (v > m) {
      m = v;
      best = i;
    }
  }
  return best;
}

// y[i*incy] := x[i*incx], i < n (a loop, as iamax).
inline void copyVec(int32_t n, const double* x, int32_t incx, double* y, int32_t incy) {
  for (int32_t i = 0; i < n; ++i) y[static_cast<size_t>(i) * incy] = x[static_cast<size_t>(i) * incx];
}

inline void swapRows(int32_t ncols, double* A, int32_t lda, int32_t r1, int32_t r2) {
  if (ncols <= 0 || r1 == r2) return;
  dswap_(&ncols, A + r1, &lda, A + r2, &lda);
}

// Steps 1-3 of the pivot choice on the current column x (x[0] the diagonal
// entry k, x[i] row k+i; nd rows from k to the end of the diagonal block).
// Perturbs x[0] when the column is tiny.  Returns true when a 1x1 pivot
// without interchange is settled; otherwise *imax (offset from k) holds the
// candidate row.
inline bool pivotStart(int32_t nd, double* x, double tau, int32_t* counter, int32_t* imax,
                       double* absakk, double* colmax) {
  *absakk = std::fabs(x[0]);
  *imax = 0;
  *colmax = 0.0;
  if (nd > 1) {
    *imax = 1 + iamax(nd - 1, x + 1, 1);
    *colmax = std::fabs(x[*imax]);
  }
  if (std::fmax(*absakk, *colmax) <= tau) {
    x[0] = (x[0] >= 0.0) ? tau : -tau;  // static perturbation
    *absakk = tau;
    *colmax = 0.0;
    ++*counter;
  }
  return *absakk >= kAlpha * *colmax;
}

// Step 4: the largest off-diagonal magnitude of the current column imax, given
// as its n1 entries left of the diagonal (stride inc1) and its n2 entries below
// it (contiguous); n1 >= 1.
inline double rowMax(int32_t n1, const double* left, int32_t inc1, int32_t n2,
                     const double* below) {
  double m = std::fabs(left[static_cast<size_t>(iamax(n1, left, inc1)) * inc1]);
  if (n2 > 0) m = std::fmax(m, std::fabs(below[iamax(n2, below, 1)]));
  return m;
}

// Steps 5-8 from rowmax and the current diagonal at imax: 0 = 1x1 without
// interchange, 1 = 1x1 with interchange of k and imax, 2 = 2x2 on k and imax.
inline int32_t pivotDecide(double absakk, double colmax, double rowmax, double diagImax,
                           double tau) {
  const double test = (rowmax == 0.0) ? DBL_MAX : kAlpha * colmax * (colmax / rowmax);
  if (absakk >= test) return 0;
  if (std::fabs(diagImax) >= std::fmax(tau, kAlpha * rowmax)) return 1;
  return 2;
}

// Shift the panel-local pivot entries [0, kb) of a panel starting at c.
inline void shiftPivots(int32_t* ipiv, int32_t kb, int32_t c) {
  for (int32_t j = 0; j < kb; ++j) ipiv[j] = ipiv[j] >= 0 ? ipiv[j] + c : ipiv[j] - c;
}

// Blocked panel of Bunch-Kaufman (see nlpBKFactorPanel); `tile` selects the
// tile-layout store and leaves out the return to the supernode layout.
int32_t factorPanel(bool tile, int32_t m, int32_t n, int32_t* kbOut, double* A, int32_t lda,
                    double tau, int32_t* ipiv, double* W, int32_t ldw, int32_t* counter) {
  const int32_t nb = (n <= kNlpBKPanel) ? n : kNlpBKPanel - 1;
  auto a = [&](int32_t i, int32_t j) -> double& { return A[ix(i, j, lda)]; };
  auto w = [&](int32_t i, int32_t j) -> double& { return W[ix(i, j, ldw)]; };
  int32_t k = 0;
  while (k < nb) {
    // W(k..m-1, k): column k updated by the panel's earlier columns.
    int32_t len = m - k;
    copyVec(len, &a(k, k), 1, &w(k, k), 1);
    if (k > 0) nlpBlasDgemv('N', len, k, -1.0, &a(k, 0), lda, &w(k, 0), ldw, 1.0, &w(k, k), 1);

    int32_t kstep = 1;
    int32_t kp = k;
    int32_t imax = 0;
    double absakk = 0.0, colmax = 0.0;
    if (!pivotStart(n - k, &w(k, k), tau, counter, &imax, &absakk, &colmax)) {
      imax += k;
      // Current column imax into W(:, k+1).
      int32_t l1 = imax - k;
      copyVec(l1, &a(imax, k), lda, &w(k, k + 1), 1);
      int32_t l2 = m - imax;
      copyVec(l2, &a(imax, imax), 1, &w(imax, k + 1), 1);
      if (k > 0)
        nlpBlasDgemv('N', len, k, -1.0, &a(k, 0), lda, &w(imax, 0), ldw, 1.0, &w(k, k + 1), 1);
      const double rowmax = rowMax(imax - k, &w(k, k + 1), 1, n - 1 - imax, &w(imax + 1, k + 1));
      const int32_t kind = pivotDecide(absakk, colmax, rowmax, w(imax, k + 1), tau);
      if (kind >= 1) kp = imax;
      if (kind == 1) copyVec(len, &w(k, k + 1), 1, &w(k, k), 1);
      if (kind == 2) kstep = 2;
    }
    const int32_t kk = k + kstep - 1;
    if (kp != kk) {
      // The not-yet-updated row and column kk move to position kp.
      a(kp, k) = a(kk, k);
      int32_t l1 = kp - k - 1;
      if (l1 > 0) copyVec(l1, &a(k + 1, kk), 1, &a(kp, k + 1), lda);
      int32_t l2 = m - kp;
      copyVec(l2, &a(kp, kk), 1, &a(kp, kp), 1);
      swapRows(kk, A, lda, kk, kp);
      swapRows(kk + 1, W, ldw, kk, kp);
    }
    if (kstep == 1) {
      copyVec(len, &w(k, k), 1, &a(k, k), 1);
      double r1 = 1.0 / a(k, k);
      if (tile) a(k, k) = r1;
      // x := r1 x entry by entry (a zero factor gives zeros, as the BLAS scaling does).
      for (int32_t i = k + 1; i < m; ++i) a(i, k) = r1 == 0.0 ? 0.0 : r1 * a(i, k);
      ipiv[k] = kp;
    } else {
      const double b = w(k + 1, k);
      const double d11 = w(k + 1, k + 1) / b;
      const double d22 = w(k, k) / b;
      const double t = 1.0 / (b * (d11 * d22 - 1.0));
      if (tile) {
        a(k, k) = w(k, k) / b;
        a(k + 1, k) = 0.0;
        a(k, k + 1) = 1.0 / b;
        a(k + 1, k + 1) = w(k + 1, k + 1) / b;
      }
      for (int32_t j = k + 2; j < m; ++j) {
        a(j, k) = t * (d11 * w(j, k) - w(j, k + 1));
        a(j, k + 1) = t * (d22 * w(j, k + 1) - w(j, k));
      }
      if (!tile) {
        a(k, k) = w(k, k);
        a(k + 1, k) = w(k + 1, k);
        a(k + 1, k + 1) = w(k + 1, k + 1);
      }
      ipiv[k] = -kp;
      ipiv[k + 1] = -kp;
    }
    k += kstep;
  }
  const int32_t kb = k;
  *kbOut = kb;
  if (kb < n) {
    // Trailing update: lower triangle of the diagonal block, then the rows below.
    const int32_t nt = n - kb;
    const double minus1 = -1.0, plus1 = 1.0;
    nlpDenseGemmt("L", "N", "T", &nt, &kb, &minus1, &a(kb, 0), &lda, &w(kb, 0), &ldw, &plus1,
                  &a(kb, kb), &lda);
    if (m > n)
      nlpBlasDgemm('N', 'T', m - n, nt, kb, -1.0, &a(n, 0), lda, &w(kb, 0), ldw, 1.0, &a(n, kb),
                   lda);
  }
  if (!tile) {
    // Back to the supernode layout: undo later interchanges on earlier columns.
    int32_t j = kb - 1;
    while (j >= 0) {
      const int32_t jj = j;
      int32_t jp = ipiv[j];
      if (jp < 0) {
        jp = -jp;
        --j;
      }
      --j;
      const int32_t c = j + 1;  // first column of the step
      if (jp != jj && c > 0) swapRows(c, A, lda, jj, jp);
    }
  }
  return 0;
}

}  // namespace

int32_t nlpBKFactorPanel(int32_t m, int32_t n, int32_t* kb, double* A, int32_t lda, double tau,
                         int32_t* ipiv, double* W, int32_t ldw, int32_t* counter) {
  return factorPanel(false, m, n, kb, A, lda, tau, ipiv, W, ldw, counter);
}

int32_t nlpBKFactorPanelWs(int32_t n, int32_t* kb, double* A, int32_t lda, double tau,
                           int32_t* ipiv, double* W, int32_t ldw, int32_t* counter) {
  return factorPanel(true, n, n, kb, A, lda, tau, ipiv, W, ldw, counter);
}

int32_t nlpBKFactorSupernode(int32_t m, int32_t n, double* A, int32_t lda, double tau,
                             const NlpHostTask* task, int32_t* ipiv, double* W,
                             int32_t* counter) {
  int32_t c = 0;
  // Columns 0..c-1 are factored; later interchanges never touch them.
  while (c < n) {
    if (nlpLDLTaskCancelled(task)) break;
    int32_t kb = 0;
    double* Wc = (m == n) ? W : W + ix(c, c, m);
    const int32_t ldw = (m == n) ? n - c : m;
    factorPanel(false, m - c, n - c, &kb, A + ix(c, c, lda), lda, tau, ipiv + c, Wc, ldw,
                counter);
    shiftPivots(ipiv + c, kb, c);
    c += kb;
  }
  return nlpLDLTaskCancelled(task) ? NLP_LDL_CANCELLED : 0;
}

void nlpBKFactorDense(int32_t m, int32_t n, double* A, int32_t lda, double tau, int32_t* ipiv,
                      double* W, int32_t* counter) {
  nlpBKFactorSupernode(m, n, A, lda, tau, nullptr, ipiv, W, counter);
}

void nlpBKFactorUnblocked(int32_t n, double* A, int32_t lda, double tau, int32_t* ipiv,
                          int32_t* counter) {
  auto a = [&](int32_t i, int32_t j) -> double& { return A[ix(i, j, lda)]; };
  int32_t k = 0;
  while (k < n) {
    int32_t kstep = 1;
    int32_t kp = k;
    int32_t imax = 0;
    double absakk = 0.0, colmax = 0.0;
    if (!pivotStart(n - k, &a(k, k), tau, counter, &imax, &absakk, &colmax)) {
      imax += k;
      // Largest off-diagonal magnitude of the current column imax.
      const double rowmax = rowMax(imax - k, &a(imax, k), lda, n - 1 - imax, &a(imax + 1, imax));
      const int32_t kind = pivotDecide(absakk, colmax, rowmax, a(imax, imax), tau);
      if (kind >= 1) kp = imax;
      if (kind == 2) kstep = 2;
    }
    const int32_t kk = k + kstep - 1;
    if (kp != kk) {
      const int32_t one = 1;
      int32_t l1 = n - kp - 1;
      if (l1 > 0) dswap_(&l1, &a(kp + 1, kk), &one, &a(kp + 1, kp), &one);
      int32_t l2 = kp - kk - 1;
      if (l2 > 0) dswap_(&l2, &a(kk + 1, kk), &one, &a(kp, kk + 1), &lda);
      std::swap(a(kk, kk), a(kp, kp));
      if (kstep == 2) std::swap(a(k + 1, k), a(kp, k));
      if (k > 0) swapRows(k, A, lda, kk, kp);
    }
    if (kstep == 1) {
      const double r1 = 1.0 / a(k, k);
      a(k, k) = r1;
      if (k < n - 1) nlpDenseLDLRank1Step(n - k - 1, r1, &a(k + 1, k), &a(k + 1, k + 1), lda);
      ipiv[k] = kp;
    } else {
      const double b = a(k + 1, k);
      a(k, k + 1) = b;
      a(k + 1, k) = 0.0;
      if (k < n - 2) {
        const double d11 = a(k + 1, k + 1) / b;
        const double d22 = a(k, k) / b;
        const double t = 1.0 / (d11 * d22 - 1.0);
        for (int32_t j = k + 2; j < n; ++j) {
          const double wk = t * (d11 * a(j, k) - a(j, k + 1));
          const double wk1 = t * (d22 * a(j, k + 1) - a(j, k));
          for (int32_t i = j; i < n; ++i) a(i, j) -= a(i, k) / b * wk + a(i, k + 1) / b * wk1;
          a(j, k) = wk / b;
          a(j, k + 1) = wk1 / b;
        }
      }
      const double rb = 1.0 / b;
      a(k, k + 1) = rb;
      a(k + 1, k + 1) *= rb;
      a(k, k) *= rb;
      ipiv[k] = -kp;
      ipiv[k + 1] = -kp;
    }
    k += kstep;
  }
}

void nlpBKFactorTile(int32_t n, double* A, int32_t lda, double tau, int32_t* ipiv, double* W,
                     int32_t* counter) {
  int32_t c = 0;
  // Columns 0..c-1 are factored with every interchange so far applied to them.
  while (c < n) {
    int32_t kb = 0;
    double* Ac = A + ix(c, c, lda);
    if (n - c >= kNlpBKPanel) {
      nlpBKFactorPanelWs(n - c, &kb, Ac, lda, tau, ipiv + c, W, n - c, counter);
    } else {
      nlpBKFactorUnblocked(n - c, Ac, lda, tau, ipiv + c, counter);
      kb = n - c;
    }
    shiftPivots(ipiv + c, kb, c);
    if (c > 0) nlpBKApplyInterchanges(c, A, lda, c, c + kb, ipiv);
    c += kb;
  }
}

void nlpBKApplyInterchanges(int32_t ncols, double* A, int32_t lda, int32_t first, int32_t last,
                            const int32_t* ipiv) {
  auto apply = [&](int32_t c0, int32_t nc) {
    double* Ac = A + ix(0, c0, lda);
    int32_t j = first;
    while (j < last) {
      const int32_t p = ipiv[j];
      if (p >= 0) {
        if (p != j) swapRows(nc, Ac, lda, j, p);
        j += 1;
      } else {
        if (-p != j + 1) swapRows(nc, Ac, lda, j + 1, -p);
        j += 2;
      }
    }
  };
  int32_t c0 = 0;
  for (; c0 + kSwapGroup <= ncols; c0 += kSwapGroup) apply(c0, kSwapGroup);
  if (c0 < ncols) apply(c0, ncols - c0);
}

void nlpBKSolve(int32_t n, const double* A, int32_t lda, const int32_t* ipiv, double* b) {
  auto a = [&](int32_t i, int32_t j) { return A[ix(i, j, lda)]; };
  // Forward: b := D^-1 L^-1 P b, step by step.
  int32_t k = 0;
  while (k < n) {
    if (ipiv[k] >= 0) {
      const int32_t p = ipiv[k];
      if (p != k) std::swap(b[k], b[p]);
      const double bk = b[k];
      for (int32_t j = k + 1; j < n; ++j) b[j] -= a(j, k) * bk;
      b[k] /= a(k, k);
      k += 1;
    } else {
      const int32_t p = -ipiv[k];
      if (p != k + 1) std::swap(b[k + 1], b[p]);
      const double b0 = b[k], b1 = b[k + 1];
      for (int32_t j = k + 2; j < n; ++j) b[j] -= a(j, k) * b0 + a(j, k + 1) * b1;
      const double beta = a(k + 1, k);
      const double a1 = a(k, k) / beta, a2 = a(k + 1, k + 1) / beta;
      const double delta = a1 * a2 - 1.0;
      const double u = b0 / beta, v = b1 / beta;
      b[k] = (a2 * u - v) / delta;
      b[k + 1] = (a1 * v - u) / delta;
      k += 2;
    }
  }
  // Backward: b := P' L'^-1 b, steps in reverse.
  k = n - 1;
  while (k >= 0) {
    if (ipiv[k] >= 0) {
      double s = 0.0;
      for (int32_t j = k + 1; j < n; ++j) s += a(j, k) * b[j];
      b[k] -= s;
      const int32_t p = ipiv[k];
      if (p != k) std::swap(b[k], b[p]);
      k -= 1;
    } else {
      double s1 = 0.0, s0 = 0.0;
      for (int32_t j = k + 1; j < n; ++j) {
        s1 += a(j, k) * b[j];
        s0 += a(j, k - 1) * b[j];
      }
      b[k] -= s1;
      b[k - 1] -= s0;
      const int32_t p = -ipiv[k];
      if (p != k) std::swap(b[k], b[p]);
      k -= 2;
    }
  }
}

void nlpBKSolveMulti(int32_t n, int32_t nrhs, const double* F, int32_t ldf, const int32_t* ipiv,
                     double* B, double* Y) {
  if (n <= 0 || nrhs <= 0) return;
  auto f = [&](int32_t i, int32_t j) { return F[ix(i, j, ldf)]; };
  if (n > 1) {
    nlpBKApplyInterchanges(nrhs, B, n, 0, n, ipiv);
    // A small solve runs here: a level-3 BLAS call takes a process-wide lock
    // of the BLAS, on which the tile workers' many small solves would queue.
    if (int64_t{n} * n * nrhs <= 16384) {
      nlpDenseUnitLowerSolve(false, n, nrhs, F, ldf, B, n);
    } else {
      nlpBlasDtrsm('L', 'L', 'N', 'U', n, nrhs, 1.0, F, ldf, B, n);
    }
  }
  const size_t total = static_cast<size_t>(n) * static_cast<size_t>(nrhs);
  for (size_t i = 0; i < total; ++i) Y[i] = B[i];
  int32_t k = 0;
  while (k < n) {
    if (ipiv[k] >= 0) {
      const double dinv = f(k, k);
      for (int32_t j = 0; j < nrhs; ++j) B[ix(k, j, n)] *= dinv;
      k += 1;
    } else {
      const double r = f(k, k + 1), p1 = f(k, k), q1 = f(k + 1, k + 1);
      const double delta = p1 * q1 - 1.0;
      for (int32_t j = 0; j < nrhs; ++j) {
        const double u = B[ix(k, j, n)] * r, v = B[ix(k + 1, j, n)] * r;
        B[ix(k, j, n)] = (q1 * u - v) / delta;
        B[ix(k + 1, j, n)] = (p1 * v - u) / delta;
      }
      k += 2;
    }
  }
}
