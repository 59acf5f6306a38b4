// nlpLDLSolve.cpp - sparse solve entry of the LDL^T engine and the one-thread
// triangular solve of the supernodal layout, with classical refinement or the
// GMRES refinement of nlpLDLRefineGmres.cpp.
//
// Layout read: the supernode blocks of NlpLDLFactor.h (leading dimension r,
// D on the diagonal in the supernode layout of nlpBK.h) and pivotMarks (local
// pivot entries).  The pattern's solveVector holds three blocks of R doubles
// (R = n rounded up to 32): the permuted work vector, the classical
// correction and the saved right-hand side.  The one-thread solve allocates
// nothing: the caller's vector is the dense scratch of each supernode.
#include <cmath>
#include <cstdint>

#include "linalg/ldl/NlpLDLFactor.h"
#include "linalg/ldl/NlpLDLTiles.h"
#include "core/nlp_blas.h"

namespace {

// Largest double divided by 10^4: a solution value at or above it overflows.
constexpr double kOverflow = 1.7976931348623158e304;

inline size_t ix(int64_t i, int64_t j, int64_t ld) { return static_cast<size_t>(i + j * ld); }

// True when |v| is below the overflow bound; false for NaN too, so that a NaN
// never passes as a solution value.
inline bool inRange(double v) { return std::fabs(v) < kOverflow; }

// code, or 8 when a success code comes with a non-finite solution value (a
// NaN right-hand side passes every overflow test of the refinement).
int32_t finiteOrFailed(int32_t n, const double* x, int32_t code) {
  if (code != NLP_LDL_OK && code != NLP_LDL_REFINE_CONVERGED && code != NLP_LDL_REFINE_STOPPED)
    return code;
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return NLP_LDL_SOLVE_FAILED;
  return code;
}

// Gathers the r values of w at the rows of supernode s into s1.
inline void gather(const int32_t* rows, int64_t c, int64_t r, int32_t f, const double* w,
                   double* s1) {
  for (int64_t t = 0; t < c; ++t) s1[t] = w[f + t];
  for (int64_t t = c; t < r; ++t) s1[t] = w[rows[t]];
}

inline void scatter(const int32_t* rows, int64_t c, int64_t r, int32_t f, const double* s1,
                    double* w) {
  for (int64_t t = 0; t < c; ++t) w[f + t] = s1[t];
  for (int64_t t = c; t < r; ++t) w[rows[t]] = s1[t];
}

// One supernode as the sweeps see it.
struct SuperView {
  int32_t fc;        // first column
  int64_t c, r;      // columns and rows
  const int32_t* rows;
  const double* L;   // block, leading dimension r
  const int32_t* piv;
  SuperView(const NlpLDLFactor* f, int32_t s)
      : fc(f->superStart[s]),
        c(f->superStart[s + 1] - f->superStart[s]),
        r(f->rowStart[s + 1] - f->rowStart[s]),
        rows(f->rowIndex + f->rowStart[s]),
        L(f->values + f->valueStart[s]),
        piv(f->pivotMarks + f->superStart[s]) {}
};

}  // namespace

int32_t nlpLDLSolveSupernodal(int32_t flag, double* v1, NlpLDLControl* control,
                              NlpLDLFactor* f, double* v2) {
  (void)control;
  const int32_t n = f->n;
  double* w = v2;
  double* s1 = v1;
  if (flag == 0)
    for (int32_t i = 0; i < n; ++i) w[i] = v1[f->perm[i]];
  // Forward and block-diagonal sweep: w := D^-1 L^-1 P w.  Within a
  // supernode the interchanges and the diagonal block go column by column;
  // the rows below take one matrix-vector product, and D is applied last
  // (no later step reads a position left of its own column).
  for (int32_t s = 0; s < f->nSuper; ++s) {
    const auto [fc, c, r, rows, L, piv] = SuperView(f, s);
    gather(rows, c, r, fc, w, s1);
    for (int64_t k = 0; k < c;) {
      if (piv[k] >= 0) {
        const int32_t p = piv[k];
        if (p != k) std::swap(s1[k], s1[p]);
        const double z = s1[k];
        const double* Lk = L + ix(0, k, r);
        for (int64_t i = k + 1; i < c; ++i) s1[i] -= z * Lk[i];
        k += 1;
      } else {
        const int32_t p = -piv[k];
        if (p != k + 1) std::swap(s1[k + 1], s1[p]);
        const double* L0 = L + ix(0, k, r);
        const double* L1 = L + ix(0, k + 1, r);
        const double z0 = s1[k], z1 = s1[k + 1];
        for (int64_t i = k + 2; i < c; ++i) s1[i] -= L0[i] * z0 + L1[i] * z1;
        k += 2;
      }
    }
    if (r > c)
      nlpBlasDgemv('N', static_cast<int32_t>(r - c), static_cast<int32_t>(c), -1.0, L + c,
                   static_cast<int32_t>(r), s1, 1, 1.0, s1 + c, 1);
    for (int64_t k = 0; k < c;) {
      if (piv[k] >= 0) {
        s1[k] = s1[k] / L[ix(k, k, r)];
        if (!inRange(s1[k])) return NLP_LDL_SOLVE_FAILED;
        k += 1;
      } else {
        const double* L0 = L + ix(0, k, r);
        const double* L1 = L + ix(0, k + 1, r);
        const double d21 = L0[k + 1];
        const double u = L0[k] / d21, v = L1[k + 1] / d21;
        const double den = u * v - 1.0;
        const double b1 = s1[k] / d21, b2 = s1[k + 1] / d21;
        s1[k] = (v * b1 - b2) / den;
        s1[k + 1] = (u * b2 - b1) / den;
        if (!inRange(s1[k]) || !inRange(s1[k + 1])) return NLP_LDL_SOLVE_FAILED;
        k += 2;
      }
    }
    scatter(rows, c, r, fc, s1, w);
  }
  // Backward sweep: w := P' L'^-1 w.  The rows below a supernode do not
  // change during its sweep, so their contribution to every column is
  // subtracted first by one product; no position is moved by an interchange
  // before its own column is done.
  for (int32_t s = f->nSuper - 1; s >= 0; --s) {
    const auto [fc, c, r, rows, L, piv] = SuperView(f, s);
    gather(rows, c, r, fc, w, s1);
    if (r > c)
      nlpBlasDgemv('T', static_cast<int32_t>(r - c), static_cast<int32_t>(c), -1.0, L + c,
                   static_cast<int32_t>(r), s1 + c, 1, 1.0, s1, 1);
    for (int64_t j = c - 1; j >= 0;) {
      if (piv[j] >= 0) {
        if (j < r - 1) {
          const double* Lj = L + ix(0, j, r);
          double sum = 0.0;
          for (int64_t i = j + 1; i < c; ++i) sum += Lj[i] * s1[i];
          s1[j] -= sum;
          if (!inRange(s1[j])) return NLP_LDL_SOLVE_FAILED;
        }
        const int32_t p = piv[j];
        if (p != j) std::swap(s1[j], s1[p]);
        j -= 1;
      } else {
        if (j < r - 1) {
          const double* L1 = L + ix(0, j, r);
          const double* L0 = L + ix(0, j - 1, r);
          double t1 = 0.0, t0 = 0.0;
          for (int64_t i = j + 1; i < c; ++i) {
            t1 += L1[i] * s1[i];
            t0 += L0[i] * s1[i];
          }
          s1[j] -= t1;
          s1[j - 1] -= t0;
          if (!inRange(s1[j]) || !inRange(s1[j - 1])) return NLP_LDL_SOLVE_FAILED;
        }
        const int32_t p = -piv[j];
        if (p != j) std::swap(s1[j], s1[p]);
        j -= 2;
      }
    }
    scatter(rows, c, r, fc, s1, w);
  }
  if (flag == 0)
    for (int32_t i = 0; i < n; ++i) v1[i] = w[f->iperm[i]];
  return NLP_LDL_OK;
}

namespace {

// At least `doubles` doubles of GMRES scratch in one of the factor's kept
// blocks (*block of *size doubles), grown when a larger one is needed and
// released with the factor.  Refinement follows every solve, so a block
// allocated per solve cost a fresh mapping and its page faults each time.
// Null when the allocation fails (nothing changed then but the release of the
// smaller block).
double* keptScratch(NlpLDLControl* control, double** block, int64_t* size, uint64_t doubles) {
  if (*block != nullptr && static_cast<uint64_t>(*size) >= doubles) return *block;
  nlpLDLRelease(control, block);
  *size = 0;
  if (doubles > static_cast<uint64_t>(INT64_MAX) / 8) return nullptr;
  *block = static_cast<double*>(nlpLDLAlloc(control, doubles, 8));
  if (*block != nullptr) *size = static_cast<int64_t>(doubles);
  return *block;
}

}  // namespace

double* nlpLDLKrylovArea(NlpLDLControl* control, NlpLDLFactor* f, int32_t k) {
  if (f == nullptr || k < 1) return nullptr;
  // k(k + 2n + 3) in 64 bits, refused where it cannot be represented.
  const uint64_t per = static_cast<uint64_t>(k) + 2 * static_cast<uint64_t>(f->n) + 3;
  if (per > (UINT64_MAX / 8) / static_cast<uint64_t>(k)) return nullptr;
  const uint64_t need = static_cast<uint64_t>(k) * per;
  if (!f->parallel && static_cast<uint64_t>(f->updateWork + f->panelWork) >= need) return f->work;
  // Each cycle lays its blocks out afresh, so the Krylov dimensions that
  // solves never reach (the restart length, when the first cycles converge)
  // take no memory.
  return keptScratch(control, &f->krylovWork, &f->krylovWorkSize, need);
}

int32_t nlpLDLSolve(int32_t mode, const int32_t* colPtr, const int32_t* rowInd,
                    const double* values, double* x, NlpLDLControl* control, NlpLDLFactor* f,
                    NlpLDLPattern* pattern) {
  if (control == nullptr || f == nullptr || pattern == nullptr || !f->factored)
    return NLP_LDL_BAD_ARGUMENT;
  const int32_t n = f->n;
  if (n == 0) return NLP_LDL_OK;
  if (x == nullptr || colPtr == nullptr) return NLP_LDL_BAD_ARGUMENT;
  // 1. The triangular solve of the factor's layout.
  const NlpLDLTriSolve solve = !f->parallel            ? nlpLDLSolveSupernodal
                               : (f->solveThreads > 1) ? nlpLDLSolveThreaded
                                                       : nlpLDLSolveTiles;
  const int64_t R = (static_cast<int64_t>(n) + 31) / 32 * 32;
  double* sv = pattern->solveVector;
  // 2. Refinement steps, capped by n and written back.
  int32_t k = control->maxRefineSteps;
  if (k == 0 && f->nPerturbed > 0) k = control->useGmres ? 64 : 2;
  if (k > n) k = n;
  control->maxRefineSteps = k;
  // 3. Copy of b; with GMRES it lives in the factor's refinement scratch,
  // kept for the later solves with this factor, and each cycle takes its
  // Krylov blocks from nlpLDLKrylovArea (k (k + 2n + 3) doubles for its
  // dimension k, at most the restart length).
  double* b = nullptr;
  if (k >= 1) {
    if (control->useGmres) {
      const int64_t g = (control->gmresRestart < n) ? control->gmresRestart : n;
      const uint64_t per = static_cast<uint64_t>(g + 2 * int64_t{n} + 3);
      if (g > 0 && per > (UINT64_MAX / 8 - static_cast<uint64_t>(n)) / static_cast<uint64_t>(g))
        return NLP_LDL_NO_MEMORY;
      b = keptScratch(control, &f->refineWork, &f->refineWorkSize, static_cast<uint64_t>(n));
      if (b == nullptr) return NLP_LDL_NO_MEMORY;
    } else {
      b = sv + 2 * R;
    }
    const int32_t one = 1;
    dcopy_(&n, x, &one, b, &one);
  }
  // 4. One triangular solve.
  f->state = 2;
  int32_t code = (mode == 0) ? solve(0, x, control, f, sv) : solve(1, sv, control, f, x);
  if (code != NLP_LDL_OK || k == 0) {
    f->state = -1;
    return finiteOrFailed(n, x, code);
  }
  if (control->useGmres) {
    // 6. GMRES refinement.
    code = nlpLDLRefineGmres(n, 1, colPtr, rowInd, values, b, mode, 0, 0.3, control, f, solve, x,
                             sv, nullptr);
    f->state = -1;
    return finiteOrFailed(n, x, code);
  }
  // 7. Classical refinement, k steps, no convergence test.
  double* d = sv + R;
  for (int32_t step = 0; step < k; ++step) {
    nlpLDLResidual(n, colPtr, rowInd, values, b, x, d);
    code = (mode == 0) ? solve(0, d, control, f, sv) : solve(1, sv, control, f, d);
    if (code != NLP_LDL_OK) {
      f->state = -1;
      return code;
    }
    for (int32_t i = 0; i < n; ++i) x[i] += d[i];
  }
  f->state = -1;
  return finiteOrFailed(n, x, NLP_LDL_OK);
}
