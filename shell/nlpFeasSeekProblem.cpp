// nlpFeasSeekProblem.cpp - the enlarged problem of the feasibility seek (NlpFeasSeek.h):
// sizes, bounds, rows, the Jacobian by rows, the Hessian pattern, type letters, counts and
// classes, filled the way the host fills them for its own problems.
//
// Layout of the enlarged variables: the host's n, then the elastic ones (Formulations 1, 3:
// v_0..v_(m-1) then v_m..v_(2m-1); Formulations 2, 4: the lower-side ones in lowerRows
// order, then the upper-side ones).  Rows: Formulations 1, 3 the host's m rows; 2, 4 the
// lower-side rows, then the upper-side rows.
#include <cfloat>
#include <cmath>

#include "nlp_messages.h"
#include "core/JnlLogHandler.h"
#include "core/nlpCodes.h"
#include "core/NlpContext.h"
#include "shell/NlpFeasSeek.h"

namespace {

template <class T>
T* take(NlpContext* ctx, int64_t count, int32_t* err) {
  return static_cast<T*>(nlpAlloc(ctx, nlpAllocSize(count, sizeof(T)), err));
}

// Type letter of a bound pair after clamping against the threshold thr (both bounds are
// updated in place: an absent side becomes -DBL_MAX / DBL_MAX, an "E" pair gets up = lo).
// A pair inverted by more than the margin is lettered "R": it is measured as a range, so
// its violation is never hidden.
char typeLetter(double* lo, double* up, double thr, double tol) {
  const bool hasLo = *lo > -thr, hasUp = *up < thr;
  if (!hasLo) *lo = -DBL_MAX;
  if (!hasUp) *up = DBL_MAX;
  if (hasLo && hasUp) {
    const double margin = tol * std::fmax(1.0, std::fabs(*lo));
    if (std::fabs(*up - *lo) <= margin) {
      *up = *lo;
      return 'E';
    }
    return 'R';
  }
  if (hasLo) return 'G';
  return hasUp ? 'L' : 'F';
}

// Letters, counts and classes of Q (bounds and kinds filled).
void classify(NlpProblem* Q, double thr, double tol) {
  bool anyBound = false;
  for (int32_t j = 0; j < Q->n; ++j) {
    const char t = typeLetter(&Q->xl[j], &Q->xu[j], thr, tol);
    Q->varType[j] = t;
    anyBound = anyBound || t != 'F';
    switch (t) {
      case 'E': ++Q->numFixed; Q->varKind[j] = 3; break;
      case 'G': ++Q->numLowerVars; break;
      case 'L': ++Q->numUpperVars; break;
      case 'R': ++Q->numRangeVars; break;
      default: ++Q->numFreeVars; break;
    }
  }
  int32_t counted = 0;
  for (int32_t i = 0; i < Q->m; ++i) {
    const char t = typeLetter(&Q->cl[i], &Q->cu[i], thr, tol);
    Q->conType[i] = t;
    if (t == 'F') {
      Q->conKind[i] = 100;
      continue;
    }
    ++counted;
    if (Q->conKind[i] == 1) {
      ++Q->numLinear;
      if (t == 'E') ++Q->numLinearEq;
    } else {
      ++Q->numNonlinear;
      if (t == 'E') ++Q->numNonlinearEq;
    }
  }
  if (counted == 0) Q->conClass = anyBound ? 2 : 1;
  else Q->conClass = Q->numNonlinear == 0 ? 3 : 4;
  Q->varClass = Q->numFixed > 0 ? 3 : (anyBound ? 2 : 1);
}

// The Hessian pattern of Q: P's, empty columns for the elastic variables; Formulations 3, 4
// get a diagonal entry appended to every host column that lacks one, and diagPos.
int32_t hessianPattern(NlpContext* ctx, const NlpProblem* P, NlpFeasSeek* fs, NlpProblem* Q) {
  const int32_t n = P->n;
  const int32_t* cs = P->hessPattern.colStart;
  const int32_t* ri = P->hessPattern.rowInd;
  const bool distance = fs->formulation == 3 || fs->formulation == 4;
  int32_t err = 0;
  int32_t missing = 0;
  if (distance) {
    for (int32_t j = 0; j < n; ++j) {
      int32_t p = cs[j + 1] - 1;
      while (p >= cs[j] && ri[p] != j) --p;  // from the end of the column
      if (p < cs[j]) ++missing;
    }
  }
  const int64_t nnz = int64_t(P->hessNnz) + missing;
  if (nnz > INT32_MAX) return 5;
  int32_t* colStart = take<int32_t>(ctx, int64_t(Q->n) + 1, &err);
  int32_t* rowInd = take<int32_t>(ctx, nnz, &err);
  if (distance && missing > 0) {
    fs->addedDiagPos = take<int32_t>(ctx, missing, &err);
    fs->hessWork = take<double>(ctx, P->hessNnz, &err);
  }
  if (err) return 5;
  int32_t q = 0, added = 0;
  for (int32_t j = 0; j < n; ++j) {  // entries 0..q-1 of Q's columns 0..j-1 are written
    colStart[j] = q;
    int32_t diag = -1;
    for (int32_t p = cs[j]; p < cs[j + 1]; ++p) {
      if (ri[p] == j) diag = q;  // the last one found, as a search from the end finds it
      rowInd[q++] = ri[p];
    }
    if (distance && diag < 0) {
      diag = q;
      fs->addedDiagPos[added++] = q;
      rowInd[q++] = j;
    }
    if (distance) fs->diagPos[j] = diag;
  }
  for (int32_t j = n; j <= Q->n; ++j) colStart[j] = q;
  fs->nAddedDiag = added;
  Q->hessNnz = q;
  Q->hessProperty = P->hessProperty;
  Q->hessPattern.colStart = colStart;
  Q->hessPattern.rowInd = rowInd;
  Q->hessFn = nlpFeasSeekHessian;
  if (added > 0 && ctx->log)
    ctx->log->message(ctx->log, JNL_NOTE, int64_t(NLP_MSG_FS_HESS_DIAGONAL));
  return 0;
}

}  // namespace

int32_t nlpFeasSeekBuildProblem(NlpContext* ctx, const NlpProblem* P, NlpFeasSeek* fs) {
  NlpProblem* Q = fs->enlarged;
  const NlpOptions* o = ctx->options;
  const int32_t n = P->n, m = P->m;
  const bool sided = fs->formulation == 2 || fs->formulation == 4;
  const int64_t nElastic = sided ? int64_t(fs->nLowerRows) + fs->nUpperRows : 2 * int64_t(m);
  const int64_t N = n + nElastic;
  const int64_t M = sided ? nElastic : m;
  if (N > INT32_MAX) return 5;

  // Sizes, the header words, the objective kind.
  Q->n = int32_t(N);
  Q->word1 = P->word1;
  Q->maximize = P->maximize;
  if (sided ? fs->formulation == 2 : fs->formulation == 1) {
    Q->objKind = P->objKind == 0 ? 1 : P->objKind;
    Q->objStruct = P->objStruct;
  } else {
    Q->objKind = 2;
    Q->objStruct = nullptr;
  }
  Q->m = int32_t(M);
  Q->derived = 1;
  Q->jacWord = P->jacWord;

  int32_t err = 0;
  Q->xl = take<double>(ctx, N, &err);
  Q->xu = take<double>(ctx, N, &err);
  Q->varKind = take<int32_t>(ctx, N, &err);
  Q->varType = take<char>(ctx, N, &err);
  Q->cl = take<double>(ctx, M, &err);
  Q->cu = take<double>(ctx, M, &err);
  Q->conKind = take<int32_t>(ctx, M, &err);
  Q->conType = take<char>(ctx, M, &err);
  Q->jacRowStart = take<int32_t>(ctx, M + 1, &err);
  if (err) return 5;

  // Variables: the host's, then the elastic ones in [0, DBL_MAX] of kind 0.
  for (int32_t j = 0; j < n; ++j) {
    Q->xl[j] = P->xl[j];
    Q->xu[j] = P->xu[j];
    Q->varKind[j] = P->varKind ? P->varKind[j] : 0;
  }
  for (int64_t j = n; j < N; ++j) {
    Q->xl[j] = 0.0;
    Q->xu[j] = DBL_MAX;
    Q->varKind[j] = 0;
  }

  // Rows, their bounds and kinds, and the Jacobian's row starts and columns.
  const int32_t* rs = P->jacRowStart;
  auto rowLen = [&](int32_t i) { return int64_t(rs[i + 1]) - rs[i]; };
  int64_t nnz = 0;
  if (!sided) {
    nnz = int64_t(P->jacNnz) + 2 * int64_t(m);
  } else {
    for (int32_t k = 0; k < fs->nLowerRows; ++k) nnz += rowLen(fs->lowerRows[k]) + 1;
    for (int32_t k = 0; k < fs->nUpperRows; ++k) nnz += rowLen(fs->upperRows[k]) + 1;
  }
  if (nnz > INT32_MAX) return 5;
  Q->jacNnz = int32_t(nnz);
  Q->jacCol = take<int32_t>(ctx, nnz, &err);
  if (err) return 5;
  int32_t q = 0;
  auto addRow = [&](int32_t r, int32_t i, double lo, double up, int32_t elastic1,
                    int32_t elastic2) {
    Q->cl[r] = lo;
    Q->cu[r] = up;
    Q->conKind[r] = P->conKind ? P->conKind[i] : 0;
    Q->jacRowStart[r] = q;
    for (int32_t p = rs[i]; p < rs[i + 1]; ++p) Q->jacCol[q++] = P->jacCol[p];
    Q->jacCol[q++] = elastic1;
    if (elastic2 >= 0) Q->jacCol[q++] = elastic2;
  };
  if (!sided) {
    for (int32_t i = 0; i < m; ++i) addRow(i, i, P->cl[i], P->cu[i], n + i, n + m + i);
  } else {
    const int32_t nl = fs->nLowerRows;
    for (int32_t k = 0; k < nl; ++k) {
      const int32_t i = fs->lowerRows[k];
      addRow(k, i, P->cl[i], DBL_MAX, n + k, -1);
    }
    for (int32_t k = 0; k < fs->nUpperRows; ++k) {
      const int32_t i = fs->upperRows[k];
      addRow(nl + k, i, -DBL_MAX, P->cu[i], n + nl + k, -1);
    }
  }
  Q->jacRowStart[M] = q;

  Q->objFn = nlpFeasSeekObjective;
  Q->conFn = nlpFeasSeekConstraints;
  // The problem Hessian (kinds 1 and 3) is offered on the enlarged pattern; without it a
  // solver asking for the problem Hessian would find no callback.
  if (nlpHessIsExact(o->HESSTYPE) && P->hessFn) {
    const int32_t rc = hessianPattern(ctx, P, fs, Q);
    if (rc != 0) return rc;
  }

  classify(Q, o->infinity, 0.01 * o->feasTol);
  return 0;
}
