// nlpLDLFactor.cpp - numeric factorization of the sparse LDL^T engine in line
// (supernode by supernode on the calling thread), the inertia and pivot ratio,
// and the release of the factor state.
//
// Layout: each supernode s with c columns starting at f and r rows owns the
// r x c column-major block values[valueStart[s] ..] (leading dimension r): its
// own columns first as rows, then the rows of rowIndex below them.  After the
// dense Bunch-Kaufman factorization the block holds L and D in the supernode
// layout of nlpBK.h and pivotMarks the local pivot entries.
//
// Scratch: the pattern's solveVector holds the global-to-local row map (n
// int32, -1 outside the current supernode) and one update flag per supernode
// in its first block, and the row positions of the extend-add in its second;
// the factor's work holds the update block and then the panel workspace.
#include <cmath>
#include <cstring>

#include "linalg/ldl/NlpLDLFactor.h"
#include "linalg/ldl/NlpLDLInertia.h"
#include "linalg/ldl/NlpLDLTiles.h"
#include "linalg/nlpBK.h"
#include "linalg/nlpDenseBlock.h"

namespace {

inline size_t ix(int64_t i, int64_t j, int64_t ld) { return static_cast<size_t>(i + j * ld); }

// Extend-add of the m x m lower-triangle update U (leading dimension m) of
// supernode s into its ancestors: each run of rows that are columns of one
// target t is subtracted from t's block at t's positions of U's rows.
void extendAdd(const NlpLDLFactor* f, int32_t s, const double* U, int32_t m, int32_t* touched,
               int32_t* pos) {
  const int32_t* rows = f->rowIndex + f->rowStart[s] + (f->superStart[s + 1] - f->superStart[s]);
  int32_t a = 0;
  while (a < m) {
    const int32_t t = f->colSuper[rows[a]];
    const int32_t ft = f->superStart[t], lt = f->superStart[t + 1];
    const int64_t rt = f->rowStart[t + 1] - f->rowStart[t];
    double* Bt = f->values + f->valueStart[t];
    if (!touched[t]) {
      std::memset(Bt, 0, sizeof(double) * static_cast<size_t>(rt * (lt - ft)));
      touched[t] = 1;
    }
    // Run [a, b): U's rows that are columns of t; positions of rows a..m-1
    // in t's row list (own columns first, then a forward-only search).
    int32_t b = a;
    while (b < m && rows[b] < lt) {
      pos[b] = rows[b] - ft;
      ++b;
    }
    const int32_t* tr = f->rowIndex + f->rowStart[t];
    int64_t q = lt - ft;
    for (int32_t i = b; i < m; ++i) {
      while (tr[q] != rows[i]) ++q;
      pos[i] = static_cast<int32_t>(q);
    }
    // Subtract U(i, j), i >= j, for the run's columns.
    for (int32_t j = a; j < b; ++j) {
      double* dst = Bt + ix(0, pos[j], rt);
      const double* src = U + ix(0, j, m);
      if (pos[m - 1] - pos[j] == m - 1 - j) {
        double* d0 = dst + pos[j] - j;  // consecutive positions: direct offsets
        for (int32_t i = j; i < m; ++i) d0[i] -= src[i];
      } else {
        for (int32_t i = j; i < m; ++i) dst[pos[i]] -= src[i];
      }
    }
    a = b;
  }
}

}  // namespace

int32_t nlpLDLScatterInput(int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                           const double* values, NlpLDLPattern* pattern, const int32_t* perm,
                           const int32_t* iperm) {
  int32_t* cs = pattern->colStart;
  int32_t* ri = pattern->rowInd;
  double* va = pattern->values;
  const int32_t cap = pattern->nLower;
  int32_t k = 0;
  cs[0] = 0;
  // Column j (input column perm[j]): rows i = iperm[row] >= j in input order.
  for (int32_t j = 0; j < n; ++j) {
    const int32_t col = perm[j];
    for (int32_t p = colPtr[col]; p < colPtr[col + 1]; ++p) {
      const int32_t row = rowInd[p];
      if (row < 0 || row >= n) return NLP_LDL_STRUCTURE;
      const int32_t i = iperm[row];
      if (i < j) continue;
      if (k >= cap) return NLP_LDL_STRUCTURE;
      ri[k] = i;
      va[k] = values[p];
      ++k;
    }
    cs[j + 1] = k;
  }
  return (k == cap) ? NLP_LDL_OK : NLP_LDL_STRUCTURE;
}

int32_t nlpLDLFactor(int32_t mode, int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                     const double* values, NlpLDLControl* control, NlpLDLFactor* f,
                     NlpLDLPattern* pattern) {
  if (control == nullptr || f == nullptr || pattern == nullptr || !f->analysed ||
      colPtr == nullptr)
    return NLP_LDL_BAD_ARGUMENT;
  if (f->n != n) return NLP_LDL_STRUCTURE;
  if (colPtr[n] > 0 && (rowInd == nullptr || values == nullptr)) return NLP_LDL_BAD_ARGUMENT;
  // Column starts that are not 0-based and non-decreasing cannot hold the
  // analysed pattern (and would send the reads below outside the arrays).
  if (colPtr[0] != 0) return NLP_LDL_STRUCTURE;
  for (int32_t j = 0; j < n; ++j)
    if (colPtr[j + 1] < colPtr[j]) return NLP_LDL_STRUCTURE;
  if (n == 0) {
    f->nPerturbed = 0;
    f->factored = 1;
    if (control->computeInertia) {
      control->nPositive = 0;
      control->nNonPositive = 0;
      control->pivotRatio = 0.0;
    }
    return NLP_LDL_OK;
  }
  // 1. The permuted lower triangle.  The tile path's init tasks scatter the
  //    input themselves, each the columns it fills (checks included).
  int32_t code = NLP_LDL_OK;
  if (mode == 0 && f->parallel) {
    f->factored = 0;
    f->pivotThreshold = control->pivotThreshold;
    pattern->inColPtr = colPtr;
    pattern->inRowInd = rowInd;
    pattern->inValues = values;
    code = f->orderedScheme ? nlpLDLFactorOrdered(control, f, pattern)
                            : nlpLDLFactorQueued(control, f, pattern);
    pattern->inColPtr = nullptr;
    pattern->inRowInd = nullptr;
    pattern->inValues = nullptr;
    if (code == NLP_LDL_OK) f->factored = 1;
    return code;
  }
  if (mode == 0) {
    code = nlpLDLScatterInput(n, colPtr, rowInd, values, pattern, f->perm, f->iperm);
  } else {
    int32_t k = 0;
    for (int32_t j = 0; j < n && code == NLP_LDL_OK; ++j) {
      for (int32_t p = colPtr[j]; p < colPtr[j + 1]; ++p) {
        if (rowInd[p] < j) continue;
        if (rowInd[p] >= n || k >= pattern->nLower) {
          code = NLP_LDL_STRUCTURE;
          break;
        }
        pattern->rowInd[k] = rowInd[p];
        pattern->values[k] = values[p];
        ++k;
      }
      // The column starts are the analysis's (the tile path's init tasks
      // rely on them): a column of another length is another pattern.
      if (code == NLP_LDL_OK && k != pattern->colStart[j + 1]) code = NLP_LDL_STRUCTURE;
    }
    if (code == NLP_LDL_OK && k != pattern->nLower) code = NLP_LDL_STRUCTURE;
  }
  f->factored = 0;
  if (code != NLP_LDL_OK) return code;
  // A value that is not finite (in either triangle) gives no usable factor,
  // inertia or refinement.
  const int32_t nIn = (mode == 0) ? colPtr[n] : pattern->nLower;
  const double* vIn = (mode == 0) ? values : pattern->values;
  for (int32_t k = 0; k < nIn; ++k)
    if (!std::isfinite(vIn[k])) return NLP_LDL_SOLVE_FAILED;

  // 2-4. Threshold, task for the cancel checks, state, update flags.
  f->pivotThreshold = control->pivotThreshold;
  if (f->parallel) {
    code = f->orderedScheme ? nlpLDLFactorOrdered(control, f, pattern)
                            : nlpLDLFactorQueued(control, f, pattern);
    if (code == NLP_LDL_OK) f->factored = 1;
    return code;
  }
  const NlpHostTask* task = nlpLDLCurrentTask();
  f->state = 1;
  int32_t* map = reinterpret_cast<int32_t*>(pattern->solveVector);
  int32_t* touched = map + n;
  const int64_t R = (static_cast<int64_t>(n) + 31) / 32 * 32;
  int32_t* pos = reinterpret_cast<int32_t*>(pattern->solveVector + R);
  for (int32_t i = 0; i < n; ++i) map[i] = -1;
  for (int32_t s = 0; s < f->nSuper; ++s) touched[s] = 0;
  double* U = f->work;
  double* Wp = f->work + f->updateWork;
  int32_t perturbed = 0;

  // 5. Supernodes in order; every descendant's update has been added.
  for (int32_t s = 0; s < f->nSuper; ++s) {
    const int32_t fc = f->superStart[s];
    const int32_t c = f->superStart[s + 1] - fc;
    const int64_t r = f->rowStart[s + 1] - f->rowStart[s];
    const int32_t* rows = f->rowIndex + f->rowStart[s];
    double* B = f->values + f->valueStart[s];
    // 5.1 Local map of the rows of s.
    for (int64_t k = 0; k < r; ++k) map[rows[k]] = static_cast<int32_t>(k);
    // 5.2 Zero the block unless an update already did, then add the input.
    if (!touched[s]) {
      std::memset(B, 0, sizeof(double) * static_cast<size_t>(r * c));
      touched[s] = 1;
    }
    for (int32_t j = 0; j < c; ++j) {
      double* Bj = B + ix(0, j, r);
      for (int32_t p = pattern->colStart[fc + j]; p < pattern->colStart[fc + j + 1]; ++p) {
        const int32_t loc = map[pattern->rowInd[p]];
        if (loc < 0) {
          code = NLP_LDL_STRUCTURE;  // an entry outside the analysed structure
          break;
        }
        Bj[loc] += pattern->values[p];
      }
    }
    for (int64_t k = 0; k < r; ++k) map[rows[k]] = -1;
    if (code != NLP_LDL_OK) break;
    // 5.3 Dense Bunch-Kaufman of the supernode.
    code = nlpBKFactorSupernode(static_cast<int32_t>(r), c, B, static_cast<int32_t>(r),
                                f->pivotThreshold, task, f->pivotMarks + fc, Wp, &perturbed);
    if (code != NLP_LDL_OK) break;
    // 5.4 Update U = L21 D L21' from L21 and the unscaled copy in the panel
    //     workspace (rows c..r-1 of W, leading dimension r).
    if (r > c) {
      const int32_t m = static_cast<int32_t>(r - c);
      if (c == 1) {
        nlpDenseOuterProduct(m, m, B + 1, Wp + 1, U);
      } else {
        const int32_t ri = static_cast<int32_t>(r);
        const double one = 1.0, zero = 0.0;
        nlpDenseGemmt("L", "N", "T", &m, &c, &one, B + c, &ri, Wp + c, &ri, &zero, U, &m);
      }
      // 5.5 Extend-add into the ancestors.
      extendAdd(f, s, U, m, touched, pos);
    }
  }
  if (code != NLP_LDL_OK) {
    f->state = -1;
    return code;
  }

  // 6-7. Perturbation count, inertia and pivot ratio.
  f->nPerturbed = perturbed;
  NlpLDLInertia in;
  for (int32_t s = 0; s < f->nSuper; ++s) {
    const int32_t fc = f->superStart[s];
    const int32_t c = f->superStart[s + 1] - fc;
    const int64_t r = f->rowStart[s + 1] - f->rowStart[s];
    const double* B = f->values + f->valueStart[s];
    for (int32_t k = 0; k < c;) {
      if (f->pivotMarks[fc + k] >= 0) {
        in.one(B[ix(k, k, r)]);
        k += 1;
      } else {
        in.two(B[ix(k, k, r)], B[ix(k + 1, k, r)], B[ix(k + 1, k + 1, r)]);
        k += 2;
      }
    }
  }
  f->state = -1;
  if (!in.finite) return NLP_LDL_SOLVE_FAILED;  // a pivot overflowed
  f->factored = 1;
  in.write(control);
  return NLP_LDL_OK;
}

void nlpLDLReleaseFactor(NlpLDLControl* control, NlpLDLFactor** factor, NlpLDLPattern** pattern) {
  if (factor != nullptr && *factor != nullptr) {
    NlpLDLFactor* f = *factor;
    // Every factorization and solve joins its threads before it returns, so
    // no thread can touch what is freed here.
    nlpLDLTileRelease(control, f);
    nlpLDLRelease(control, &f->rowIndex);
    nlpLDLRelease(control, &f->values);
    nlpLDLRelease(control, &f->work);
    nlpLDLRelease(control, &f->refineWork);
    nlpLDLRelease(control, &f->krylovWork);
    nlpLDLRelease(control, &f->superStart);
    nlpLDLRelease(control, &f->superParent);
    nlpLDLRelease(control, &f->colSuper);
    nlpLDLRelease(control, &f->rowStart);
    nlpLDLRelease(control, &f->valueStart);
    nlpLDLRelease(control, factor);
  }
  if (pattern != nullptr && *pattern != nullptr) {
    NlpLDLPattern* p = *pattern;
    nlpLDLRelease(control, &p->solveVector);
    nlpLDLRelease(control, &p->block);
    nlpLDLRelease(control, pattern);
  }
}
