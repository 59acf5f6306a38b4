// NlpKKTSystem.cpp - assembly, factorization, solve and product of the KKT
// system [H + diag(dx), A; A', D + diag(dy)].
//
// K is written into the LDL system's NlpSpMat in compressed-column form with
// both triangles.  Top columns k < nv are counted first (rowCount), then
// filled through fill pointers: H's entries and their mirrors, the dx term on
// the diagonal, then the transposed A rows; bottom columns nv + j are written
// in order: A's column j, D's column j, the dy term.  With ascending rows in
// the blocks every column of K lists its rows in ascending order.
#include "linalg/NlpKKTSystem.h"

#include <climits>
#include <cstring>

#include "linalg/NlpLDLSystem.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpVec.h"
#include "core/nlp_blas.h"
#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"

namespace {

void printLine(NlpContext* ctx, const char16_t* text) {
  if (ctx && ctx->log) ctx->log->print(ctx->log, 0, text, 0);
}

// True when the column starts of S run from 0 upward within its capacity and
// every row index lies in [0, rows): what the counting and the filling of K
// rely on to stay inside K.
bool wellFormed(const NlpSpMat* S, int32_t rows) {
  if (S->colPtr[0] != 0 || S->colPtr[S->nCols] > S->nzMax) return false;
  for (int32_t j = 0; j < S->nCols; ++j)
    if (S->colPtr[j + 1] < S->colPtr[j]) return false;
  for (int32_t p = 0; p < S->colPtr[S->nCols]; ++p)
    if (S->rowInd[p] < 0 || S->rowInd[p] >= rows) return false;
  return true;
}

// Position of the diagonal entry of column j of the square matrix S, or -1.
int32_t diagonalSlot(const NlpSpMat* S, int32_t j) {
  for (int32_t p = S->colPtr[j]; p < S->colPtr[j + 1]; ++p)
    if (S->rowInd[p] == j) return p;
  return -1;
}

// Walks column j of the square block S (null: an empty column) and emits its
// entries in order as emit(row, value), with the diagonal term t: added to
// the first diagonal entry when the column has one, else, when t != 0 (NaN
// included), emitted as an entry of its own where row j belongs among
// ascending rows.  hasDiag must be diagonalSlot(S, j) >= 0; it keeps the
// number of emitted entries equal to the count made beforehand whatever the
// row order.
template <class Emit>
void walkColumnWithDiagonal(const NlpSpMat* S, int32_t j, bool hasDiag, double t, Emit emit) {
  bool placed = false;
  if (S) {
    for (int32_t p = S->colPtr[j]; p < S->colPtr[j + 1]; ++p) {
      const int32_t i = S->rowInd[p];
      double v = S->values[p];
      if (!hasDiag && !placed && i > j) {
        if (t != 0.0) emit(j, t);
        placed = true;
      }
      if (hasDiag && !placed && i == j) {
        if (t != 0.0) v += t;
        placed = true;
      }
      emit(i, v);
    }
  }
  if (!hasDiag && !placed && t != 0.0) emit(j, t);
}

}  // namespace

int32_t nlpKKTCreate(NlpContext* ctx, int32_t n, int32_t m, int32_t hEntries, int32_t aEntries,
                     int32_t dEntries, int32_t threads, NlpKKTSystem* kkt, int32_t* err) {
  kkt->n = n;
  kkt->m = m;
  kkt->hSlots = 0;
  kkt->aEntries = aEntries;
  kkt->dEntries = dEntries;
  kkt->H = nullptr;
  kkt->A = nullptr;
  kkt->D = nullptr;
  kkt->dx = nullptr;
  kkt->dy = nullptr;
  kkt->ldl = nullptr;
  kkt->rowCount = nullptr;
  kkt->work = nullptr;
  if (n < 0 || m < 0 || hEntries < 0 || aEntries < 0 || dEntries < 0) return NLP_RC_FAILURE;
  const int64_t order = static_cast<int64_t>(n) + m;
  const int64_t capacity = static_cast<int64_t>(dEntries) + 2 * static_cast<int64_t>(hEntries) +
                           2 * static_cast<int64_t>(aEntries);
  if (order > INT32_MAX || capacity > INT32_MAX || 2 * static_cast<int64_t>(hEntries) > INT32_MAX) {
    ++*err;
    return NLP_ERR_NO_MEMORY;
  }
  kkt->hSlots = 2 * hEntries;

  kkt->ldl = static_cast<NlpLDLSystem*>(nlpAlloc(ctx, sizeof(NlpLDLSystem), err));
  if (!kkt->ldl) return NLP_ERR_NO_MEMORY;
  const int32_t rc = nlpLDLSystemCreate(ctx, static_cast<int32_t>(order),
                                        static_cast<int32_t>(capacity), threads, kkt->ldl, err);
  if (rc != 0) {
    // No control record: the engine refused; anything else was an allocation.
    return kkt->ldl->control ? int32_t{NLP_ERR_NO_MEMORY} : int32_t{NLP_RC_FAILURE};
  }

  const int32_t before = *err;
  kkt->rowCount = static_cast<int32_t*>(
      nlpAlloc(ctx, nlpAllocSize(static_cast<int64_t>(n) + 1, sizeof(int32_t)), err));
  kkt->work = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(2 * order, sizeof(double)), err));
  if (*err != before) return NLP_ERR_NO_MEMORY;
  kkt->dx = kkt->work ? kkt->work + order : nullptr;
  kkt->dy = kkt->dx ? kkt->dx + n : nullptr;
  return 0;
}

void nlpKKTFree(NlpContext* ctx, NlpKKTSystem* kkt) {
  if (!kkt) return;
  if (kkt->ldl) {
    nlpLDLSystemFree(ctx, kkt->ldl);
    nlpFree(ctx, &kkt->ldl);
  }
  nlpFree(ctx, &kkt->rowCount);
  nlpFree(ctx, &kkt->work);
  kkt->dx = nullptr;
  kkt->dy = nullptr;
  kkt->H = nullptr;
  kkt->A = nullptr;
  kkt->D = nullptr;
}

int32_t nlpKKTAssemble(NlpContext* ctx, NlpKKTSystem* kkt, const NlpSpMat* H,
                       const NlpSpMat* A, const NlpSpMat* D, double* dx, double* dy) {
  const int32_t nv = A->nRows;
  const int32_t nc = A->nCols;
  if (static_cast<int64_t>(nv) + nc > static_cast<int64_t>(kkt->n) + kkt->m || nv > kkt->n) {
    printLine(ctx, u"Matrix At too large for KKT matrix");
    return NLP_RC_FAILURE;
  }
  if (H->nRows != nv || H->nCols != nv) {
    printLine(ctx, u"Dimensions of H incorrect");
    return NLP_RC_FAILURE;
  }
  if (D && (D->nRows != nc || D->nCols != nc)) {
    printLine(ctx, u"Dimensions of D incorrect");
    return NLP_RC_FAILURE;
  }
  // Malformed blocks would write outside K.
  if (!wellFormed(H, nv) || !wellFormed(A, nv) || (D && !wellFormed(D, nc)))
    return NLP_RC_FAILURE;

  NlpSpMat* K = kkt->ldl->matrix;
  int32_t* count = kkt->rowCount;

  // Count the entries of the top columns into count[k+1].
  std::memset(count, 0, (static_cast<size_t>(nv) + 1) * sizeof(int32_t));
  for (int32_t j = 0; j < nv; ++j) {
    for (int32_t p = H->colPtr[j]; p < H->colPtr[j + 1]; ++p) {
      const int32_t i = H->rowInd[p];
      ++count[j + 1];
      if (i != j) ++count[i + 1];  // the mirror
    }
    if (diagonalSlot(H, j) < 0 && dx[j] != 0.0) ++count[j + 1];
  }
  for (int32_t p = 0; p < A->colPtr[nc]; ++p) ++count[A->rowInd[p] + 1];
  // count[k] := start of column k.
  for (int32_t k = 0; k < nv; ++k) count[k + 1] += count[k];
  int64_t total = count[nv];
  for (int32_t j = 0; j < nc; ++j) {
    total += A->colPtr[j + 1] - A->colPtr[j];
    if (D) total += D->colPtr[j + 1] - D->colPtr[j];
    if ((!D || diagonalSlot(D, j) < 0) && dy[j] != 0.0) ++total;
  }
  if (total > K->nzMax) return NLP_RC_FAILURE;

  kkt->H = H;
  kkt->A = A;
  kkt->D = D;
  kkt->dx = dx;
  kkt->dy = dy;
  K->nCols = nv + nc;
  K->nRows = nv + nc;
  std::memset(K->colPtr, 0, (static_cast<size_t>(kkt->n) + kkt->m + 1) * sizeof(int32_t));
  if (K->nzMax > 0) std::memset(K->values, 0, static_cast<size_t>(K->nzMax) * sizeof(double));

  // Top columns: count[k] is the fill pointer of column k.  H's column j is
  // written into column j, each off-diagonal entry also into the column of
  // its row; the dx term lands on the diagonal.
  for (int32_t j = 0; j < nv; ++j) {
    walkColumnWithDiagonal(H, j, diagonalSlot(H, j) >= 0, dx[j], [&](int32_t i, double v) {
      K->rowInd[count[j]] = i;
      K->values[count[j]++] = v;
      if (i != j) {
        K->rowInd[count[i]] = j;
        K->values[count[i]++] = v;
      }
    });
  }
  // A's entry (i, a) of column j becomes (a, row nv + j) of column i.
  for (int32_t j = 0; j < nc; ++j)
    for (int32_t p = A->colPtr[j]; p < A->colPtr[j + 1]; ++p) {
      const int32_t i = A->rowInd[p];
      K->rowInd[count[i]] = nv + j;
      K->values[count[i]++] = A->values[p];
    }
  // The fill pointers now hold the column ends.
  K->colPtr[0] = 0;
  for (int32_t k = 0; k < nv; ++k) K->colPtr[k + 1] = count[k];

  // Bottom columns: A's column j, then D's column j with the dy term.
  int32_t q = K->colPtr[nv];
  for (int32_t j = 0; j < nc; ++j) {
    for (int32_t p = A->colPtr[j]; p < A->colPtr[j + 1]; ++p) {
      K->rowInd[q] = A->rowInd[p];
      K->values[q++] = A->values[p];
    }
    walkColumnWithDiagonal(D, j, D && diagonalSlot(D, j) >= 0, dy[j], [&](int32_t i, double v) {
      K->rowInd[q] = nv + i;
      K->values[q++] = v;
    });
    K->colPtr[nv + j + 1] = q;
  }
  return 0;
}

int32_t nlpKKTFactor(NlpContext* ctx, NlpKKTSystem* kkt, int32_t* nonPositive,
                     int32_t* positive) {
  const int32_t rc = nlpLDLSystemAnalyze(ctx, kkt->ldl);
  if (rc != 0) return rc;
  if (nlpLDLSystemFactor(ctx, kkt->ldl) != 0) return NLP_RC_FAILURE;
  *nonPositive = kkt->ldl->nNonPositive;
  *positive = kkt->ldl->nPositive;
  return 0;
}

int32_t nlpKKTSolve(NlpContext* ctx, NlpKKTSystem* kkt, const double* b, double* x) {
  if (!kkt->A) return NLP_RC_FAILURE;
  const int32_t order = kkt->A->nRows + kkt->A->nCols;
  if (order > 0 && x != b) std::memcpy(x, b, static_cast<size_t>(order) * sizeof(double));
  return nlpLDLSystemSolve(ctx, kkt->ldl, x);
}

int32_t nlpKKTMultiply(NlpContext* ctx, NlpKKTSystem* kkt, const double* x, double* y) {
  const NlpSpMat* H = kkt->H;
  const NlpSpMat* A = kkt->A;
  if (!A || !H) return NLP_RC_FAILURE;
  const int32_t nv = A->nRows;
  const int32_t nc = A->nCols;
  const double* xTop = x;
  const double* xBottom = x + nv;
  double* yBottom = y + nv;
  double* work = kkt->work;
  double* workBottom = kkt->work + nv;

  if (nv + nc > 0 && y != x) std::memcpy(y, x, static_cast<size_t>(nv + nc) * sizeof(double));
  nlpVecMul(nv, kkt->dx, 1, y, 1);
  if (nlpSpMatSymMultiply(ctx, H, xTop, work) == 0) nlpBlasAxpy(nv, 1.0, work, 1, y, 1);
  nlpSpMatMultiply(ctx, A, xBottom, work);
  nlpBlasAxpy(nv, 1.0, work, 1, y, 1);
  nlpVecMul(nc, kkt->dy, 1, yBottom, 1);
  if (kkt->D) {
    nlpSpMatMultiply(ctx, kkt->D, xBottom, workBottom);
    nlpBlasAxpy(nc, 1.0, workBottom, 1, yBottom, 1);
  }
  nlpSpMatMultiplyTransposed(ctx, A, xTop, workBottom);
  nlpBlasAxpy(nc, 1.0, workBottom, 1, yBottom, 1);
  return 0;
}
