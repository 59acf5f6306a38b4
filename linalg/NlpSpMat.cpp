// NlpSpMat.cpp - compressed-column sparse matrix: create/free, products
// (plain, transposed, symmetric from one triangle), copy, scaled sum, diagonal
// split and floor, identity, full symmetric pattern and text dumps.
//
// Layout in NlpSpMat.h.  Arrays come from the context's pool (nlpAlloc,
// nlpFree); no routine here allocates except create.  Shape mismatches give 20
// without a message; copy and split do nothing on a mismatch.
#include "linalg/NlpSpMat.h"

#include "core/NlpContext.h"
#include "core/JnlLogHandler.h"

int32_t nlpSpMatCreate(NlpContext* ctx, int32_t nRows, int32_t nCols, int32_t nzMax, NlpSpMat* A,
                       int32_t* err) {
  A->nCols = nCols;
  A->nRows = nRows;
  A->nzMax = nzMax;
  A->colPtr = nullptr;
  A->values = nullptr;
  A->rowInd = nullptr;
  A->multiply = nullptr;
  A->copyTo = nullptr;
  A->splitDiagonal = nullptr;
  if (nCols < 0 || nRows < 0 || nzMax < 0) return NLP_RC_FAILURE;
  // colPtr comes zero-filled from the pool.
  A->colPtr = static_cast<int32_t*>(nlpAlloc(ctx, ((uint64_t)nCols + 1) * sizeof(int32_t), err));
  if (!A->colPtr) return NLP_ERR_NO_MEMORY;
  if (nCols == 0 || nRows == 0 || nzMax == 0) {
    A->nzMax = 0;  // no entry arrays: no capacity that anything may store into
    return 0;
  }
  A->values = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(nzMax, sizeof(double)), err));
  if (!A->values) return NLP_ERR_NO_MEMORY;
  A->rowInd = static_cast<int32_t*>(nlpAlloc(ctx, nlpAllocSize(nzMax, sizeof(int32_t)), err));
  if (!A->rowInd) return NLP_ERR_NO_MEMORY;
  A->multiply = nlpSpMatMultiply;
  A->copyTo = nlpSpMatCopy;
  A->splitDiagonal = nlpSpMatSplitDiagonal;
  return 0;
}

void nlpSpMatFree(NlpContext* ctx, NlpSpMat* A) {
  if (!A) return;
  nlpFree(ctx, &A->colPtr);
  nlpFree(ctx, &A->values);
  nlpFree(ctx, &A->rowInd);
}

int32_t nlpSpMatMultiply(NlpContext*, const NlpSpMat* A, const double* x, double* y) {
  for (int32_t i = 0; i < A->nRows; ++i) y[i] = 0.0;
  for (int32_t j = 0; j < A->nCols; ++j) {
    const double xj = x[j];
    for (int32_t k = A->colPtr[j]; k < A->colPtr[j + 1]; ++k) y[A->rowInd[k]] += A->values[k] * xj;
  }
  return 0;
}

int32_t nlpSpMatMultiplyTransposed(NlpContext*, const NlpSpMat* A, const double* x, double* y) {
  for (int32_t j = 0; j < A->nCols; ++j) {
    double s = 0.0;
    for (int32_t k = A->colPtr[j]; k < A->colPtr[j + 1]; ++k) s += A->values[k] * x[A->rowInd[k]];
    y[j] = s;
  }
  return 0;
}

int32_t nlpSpMatSymMultiply(NlpContext*, const NlpSpMat* A, const double* x, double* y) {
  if (A->nCols != A->nRows) return NLP_RC_FAILURE;
  const int32_t n = A->nCols;
  for (int32_t i = 0; i < n; ++i) y[i] = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t k = A->colPtr[j]; k < A->colPtr[j + 1]; ++k) {
      const int32_t i = A->rowInd[k];
      const double a = A->values[k];
      y[i] += a * x[j];
      if (i != j) y[j] += a * x[i];
    }
  }
  return 0;
}

void nlpSpMatCopy(NlpContext*, const NlpSpMat* A, NlpSpMat* B) {
  if (B->nCols != A->nCols || B->nzMax < A->nzMax) return;
  for (int32_t j = 0; j <= A->nCols; ++j) B->colPtr[j] = A->colPtr[j];
  // A matrix without rows or columns has capacity but no entry arrays.
  if (!A->values || !A->rowInd || !B->values || !B->rowInd) return;
  for (int32_t k = 0; k < A->nzMax; ++k) {
    B->rowInd[k] = A->rowInd[k];
    B->values[k] = A->values[k];
  }
}

namespace {
// Entries of the union pattern of A and B (rows ascending in both).
int64_t mergedCount(const NlpSpMat* A, const NlpSpMat* B) {
  int64_t total = 0;
  for (int32_t j = 0; j < A->nCols; ++j) {
    int32_t ka = A->colPtr[j], kb = B->colPtr[j];
    const int32_t ea = A->colPtr[j + 1], eb = B->colPtr[j + 1];
    while (ka < ea || kb < eb) {
      const int32_t ra = ka < ea ? A->rowInd[ka] : INT32_MAX;
      const int32_t rb = kb < eb ? B->rowInd[kb] : INT32_MAX;
      if (ra <= rb) ++ka;
      if (rb <= ra) ++kb;
      ++total;
    }
  }
  return total;
}
}  // namespace

int32_t nlpSpMatAddScaled(NlpContext*, double s, const NlpSpMat* A, const NlpSpMat* B,
                          NlpSpMat* C) {
  if (A->nCols == 0 || A->nRows == 0) return 0;
  if (B->nCols != A->nCols || B->nRows != A->nRows || C->nCols != A->nCols ||
      C->nRows != A->nRows)
    return NLP_RC_FAILURE;
  // The whole union must fit, not merely the larger operand.
  if (mergedCount(A, B) > C->nzMax) return NLP_RC_FAILURE;
  const int32_t n = A->nCols;
  int32_t out = 0;
  int32_t ka = A->colPtr[0], kb = B->colPtr[0];
  for (int32_t j = 0; j < n; ++j) {
    // Read the next column starts before C.colPtr[j+1] may overwrite an operand's.
    const int32_t ea = A->colPtr[j + 1], eb = B->colPtr[j + 1];
    C->colPtr[j] = out;
    // C's column j holds the union of the rows of A and B seen so far, ascending.
    while (ka < ea || kb < eb) {
      const int32_t ra = ka < ea ? A->rowInd[ka] : n;  // exhausted column: sentinel row n
      const int32_t rb = kb < eb ? B->rowInd[kb] : n;
      double v;
      int32_t r;
      if (ra < rb) {
        r = ra;
        v = s * A->values[ka++];
      } else if (rb < ra) {
        r = rb;
        v = B->values[kb++];
      } else {
        r = ra;
        v = s * A->values[ka++] + B->values[kb++];
      }
      C->rowInd[out] = r;
      C->values[out] = v;
      ++out;
    }
    ka = ea;
    kb = eb;
  }
  C->colPtr[n] = out;
  return 0;
}

void nlpSpMatSplitDiagonal(NlpContext*, const NlpSpMat* A, NlpSpMat* B, double* d) {
  if (A->nCols != B->nCols) return;
  // B must hold every off-diagonal entry in use; a column may lack its diagonal.
  int64_t offDiag = 0;
  for (int32_t j = 0; j < A->nCols; ++j)
    for (int32_t k = A->colPtr[j]; k < A->colPtr[j + 1]; ++k)
      if (A->rowInd[k] != j) ++offDiag;
  if (offDiag > B->nzMax) return;
  int32_t out = 0;
  for (int32_t j = 0; j < A->nCols; ++j) {
    const int32_t end = A->colPtr[j + 1];
    B->colPtr[j] = out;
    for (int32_t k = A->colPtr[j]; k < end; ++k) {
      if (A->rowInd[k] == j) {
        d[j] = A->values[k];
      } else {
        B->rowInd[out] = A->rowInd[k];
        B->values[out] = A->values[k];
        ++out;
      }
    }
  }
  B->colPtr[A->nCols] = out;
}

int32_t nlpSpMatDiagFloor(NlpContext*, const NlpSpMat* A, NlpSpMat* D, double floor) {
  const int32_t n = A->nCols;
  if (D->nCols != n || D->nzMax < n || (n > 0 && (!D->values || !D->rowInd))) return NLP_RC_FAILURE;
  for (int32_t j = 0; j < n; ++j) {
    D->colPtr[j] = j;
    D->rowInd[j] = j;
    D->values[j] = floor;
    for (int32_t k = A->colPtr[j]; k < A->colPtr[j + 1]; ++k) {
      if (A->rowInd[k] != j) continue;
      const double a = A->values[k] < 0.0 ? -A->values[k] : A->values[k];
      if (a > D->values[j]) D->values[j] = a;  // a NaN never raises it
    }
  }
  D->colPtr[n] = n;
  return 0;
}

int32_t nlpSpMatSetIdentity(NlpContext*, NlpSpMat* A) {
  if (A->nzMax < A->nCols || (A->nCols > 0 && (!A->values || !A->rowInd))) return NLP_RC_FAILURE;
  for (int32_t j = 0; j < A->nCols; ++j) {
    A->values[j] = 1.0;
    A->rowInd[j] = j;
    A->colPtr[j] = j;
  }
  A->colPtr[A->nCols] = A->nCols;
  return 0;
}

void nlpSpMatSymmetricPattern(int32_t n, const int32_t* rowInd, const int32_t* colPtr,
                              int32_t* outRowInd, int32_t* outColPtr) {
  if (n <= 0) {
    if (outColPtr) outColPtr[0] = 0;
    return;
  }
  for (int32_t j = 0; j <= n; ++j) outColPtr[j] = 0;
  // Count per output column: its entries, the mirrors of later columns' entries
  // in row j, and one for a missing diagonal.
  for (int32_t j = 0; j < n; ++j) {
    bool hasDiag = false;
    for (int32_t k = colPtr[j]; k < colPtr[j + 1]; ++k) {
      const int32_t i = rowInd[k];
      ++outColPtr[j];
      if (i == j) {
        hasDiag = true;
      } else {
        ++outColPtr[i];
      }
    }
    if (!hasDiag) ++outColPtr[j];
  }
  // outColPtr[j] := end of column j.
  int32_t run = 0;
  for (int32_t j = 0; j < n; ++j) {
    run += outColPtr[j];
    outColPtr[j] = run;
  }
  outColPtr[n] = run;
  // Fill from the back: columns j+1..n-1 are complete except for mirrors of
  // earlier columns, which go in front of what they hold.
  for (int32_t j = n - 1; j >= 0; --j) {
    outRowInd[--outColPtr[j]] = j;
    for (int32_t k = colPtr[j + 1] - 1; k >= colPtr[j]; --k) {
      const int32_t i = rowInd[k];
      if (i == j) continue;
      outRowInd[--outColPtr[j]] = i;
      outRowInd[--outColPtr[i]] = j;
    }
  }
  // outColPtr[j] now holds the start of column j.
}

void nlpSpMatPrint(NlpContext* ctx, const char16_t* /*label*/, const NlpSpMat* A) {
  JnlLogHandler* log = ctx ? ctx->log : nullptr;
  if (!log) return;
  log->print(log, 0, u"\nS=spzeros(%d,%d); Snnz=%d", 0, A->nRows, A->nCols, A->nzMax);
  for (int32_t j = 0; j < A->nCols; ++j)
    for (int32_t k = A->colPtr[j]; k < A->colPtr[j + 1]; ++k)
      log->print(log, 0, u"S(%d,%d)=%10.16g;", 0, A->rowInd[k] + 1, j + 1, A->values[k]);
}

void nlpVecPrint(NlpContext* ctx, const char16_t* /*label*/, int32_t n, const double* v) {
  JnlLogHandler* log = ctx ? ctx->log : nullptr;
  if (!log) return;
  log->print(log, 0, u"clear v;", 0);
  for (int32_t i = 0; i < n; ++i) log->print(log, 0, u"v(%d,1) = %10.16g;", 0, i + 1, v[i]);
}
