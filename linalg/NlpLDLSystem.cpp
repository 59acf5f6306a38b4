// NlpLDLSystem.cpp - the LDL system wrapper: one matrix and its sparse LDL^T
// engine state, analysed only when the pattern changes.
//
// Pattern change detection: the saved block holds colPtr (order+1 entries)
// followed by rowInd (nzMax entries, slots beyond colPtr[n] included) of the
// last successful analysis, plus the order.  Markers that are never valid
// indices fill it after creation and while an analysis runs, so a failed or
// missing analysis always reads as a change.
#include "linalg/NlpLDLSystem.h"

#include <algorithm>
#include <cstring>

#include "linalg/NlpLDLControl.h"
#include "linalg/NlpSpMat.h"
#include "linalg/ldl/NlpLDLFactor.h"
#include "core/NlpContext.h"

namespace {

constexpr int32_t kCodeFailed = 20;

// Largest backward error of a solve that the refinement could not bring below
// its tolerance (engine code 7) that still counts as solved: the square root
// of the machine epsilon.  Above it the solution answers a different system.
constexpr double kBackwardErrorLimit = 1.4901161193847656e-08;

// Engine thread count: 1, except for the Interior Point Direct solver
// (algorithm 7) outside multistart, which asks for min(4, max(1, its inner
// thread count)), and for 4 when that count is 0.
int32_t engineThreads(const NlpContext* ctx) {
  const NlpOptions* opt = ctx ? ctx->options : nullptr;
  if (!opt || opt->multistart == 1 || opt->algorithm != 7) return 1;
  if (opt->innerThreads == 0) return 4;
  return std::min(4, std::max(1, opt->innerThreads));
}

void fillMarker(NlpLDLSystem* sys, int32_t marker) {
  const int64_t count = static_cast<int64_t>(sys->capacityOrder) + 1 + sys->matrix->nzMax;
  std::fill(sys->savedColPtr, sys->savedColPtr + count, marker);
}

bool patternUnchanged(const NlpLDLSystem* sys) {
  const NlpSpMat* A = sys->matrix;
  if (A->nCols != sys->savedOrder) return false;
  const size_t nCol = static_cast<size_t>(A->nCols) + 1;
  const size_t nRow = static_cast<size_t>(A->nzMax);
  return std::memcmp(A->colPtr, sys->savedColPtr, nCol * sizeof(int32_t)) == 0 &&
         (nRow == 0 || std::memcmp(A->rowInd, sys->savedRowInd, nRow * sizeof(int32_t)) == 0);
}

}  // namespace

int32_t nlpLDLSystemCreate(NlpContext* ctx, int32_t n, int32_t nnz, NlpLDLSystem* sys,
                           int32_t* err) {
  sys->matrix = nullptr;
  sys->control = nullptr;
  sys->factor = nullptr;
  sys->pattern = nullptr;
  sys->savedColPtr = nullptr;
  sys->savedRowInd = nullptr;
  sys->nPositive = 0;
  sys->nNonPositive = 0;
  sys->pool = ctx->pool;
  sys->analysed = 0;
  sys->savedOrder = -1;
  sys->capacityOrder = n;
  if (n < 0 || nnz < 0) return kCodeFailed;

  int32_t status = 0;
  sys->control = nlpLDLCreate(ctx->pool, nullptr, &status);
  if (!sys->control) return kCodeFailed;
  // Only the last setting is tested: the others are valid for every n >= 0.
  nlpLDLSetParam(sys->control, 1, 2);
  nlpLDLSetParam(sys->control, 5, n);
  nlpLDLSetParam(sys->control, 0, engineThreads(ctx));
  nlpLDLSetParam(sys->control, 9, 1);
  if (nlpLDLSetParam(sys->control, 8, 1) != 0) {
    nlpLDLFree(&sys->control);
    return kCodeFailed;
  }

  sys->matrix = static_cast<NlpSpMat*>(nlpAlloc(ctx, sizeof(NlpSpMat), err));
  if (!sys->matrix) return kCodeFailed;
  int32_t before = *err;
  nlpSpMatCreate(ctx, n, n, nnz, sys->matrix, err);
  sys->savedColPtr = static_cast<int32_t*>(
      nlpAlloc(ctx, nlpAllocSize(static_cast<int64_t>(n) + 1 + nnz, sizeof(int32_t)), err));
  if (*err != before) return NLP_ERR_NO_MEMORY;
  sys->savedRowInd = sys->savedColPtr + n + 1;
  fillMarker(sys, NLP_LDLSYS_MARK_CREATED);
  return 0;
}

void nlpLDLSystemFree(NlpContext* ctx, NlpLDLSystem* sys) {
  if (!sys) return;
  if (sys->matrix) {
    nlpSpMatFree(ctx, sys->matrix);
    nlpFree(ctx, &sys->matrix);
  }
  nlpFree(ctx, &sys->savedColPtr);
  sys->savedRowInd = nullptr;
  nlpLDLSystemReset(ctx, sys);
  if (sys->control) nlpLDLFree(&sys->control);
}

void nlpLDLSystemReset(NlpContext* /*ctx*/, NlpLDLSystem* sys) {
  if (sys->control && (sys->factor || sys->pattern))
    nlpLDLReleaseFactor(sys->control, &sys->factor, &sys->pattern);
  sys->factor = nullptr;
  sys->pattern = nullptr;
  sys->analysed = 0;
}

int32_t nlpLDLSystemAnalyze(NlpContext* ctx, NlpLDLSystem* sys) {
  NlpSpMat* A = sys->matrix;
  if (!A || !sys->control || !sys->savedColPtr) return kCodeFailed;
  const bool unchanged = patternUnchanged(sys);
  if (unchanged && sys->analysed) return 0;
  if (sys->analysed || sys->factor || sys->pattern) nlpLDLSystemReset(ctx, sys);
  // The saved block and the engine only accept what fits the creation sizes.
  if (A->nCols < 0 || A->nCols > sys->capacityOrder || A->nRows != A->nCols ||
      A->colPtr[A->nCols] > A->nzMax)
    return kCodeFailed;

  fillMarker(sys, NLP_LDLSYS_MARK_ANALYSING);
  sys->savedOrder = -1;
  const int32_t rc = nlpLDLAnalyze(A->nCols, A->colPtr, A->rowInd, A->values, sys->control,
                                   &sys->factor, &sys->pattern);
  if (rc != 0) {
    nlpLDLSystemReset(ctx, sys);
    return kCodeFailed;
  }
  sys->analysed = 1;
  sys->savedOrder = A->nCols;
  std::memcpy(sys->savedColPtr, A->colPtr, (static_cast<size_t>(A->nCols) + 1) * sizeof(int32_t));
  if (A->nzMax > 0)
    std::memcpy(sys->savedRowInd, A->rowInd, static_cast<size_t>(A->nzMax) * sizeof(int32_t));
  return 0;
}

int32_t nlpLDLSystemFactor(NlpContext* ctx, NlpLDLSystem* sys) {
  if (!sys->analysed) return kCodeFailed;
  const NlpSpMat* A = sys->matrix;
  const int32_t rc = nlpLDLFactor(0, A->nCols, A->colPtr, A->rowInd, A->values, sys->control,
                                  sys->factor, sys->pattern);
  if (rc != 0) {
    nlpLDLSystemReset(ctx, sys);
    return kCodeFailed;
  }
  nlpLDLGetParam(sys->control, 10, &sys->nNonPositive);
  nlpLDLGetParam(sys->control, 11, &sys->nPositive);
  return 0;
}

int32_t nlpLDLSystemSolve(NlpContext* ctx, NlpLDLSystem* sys, double* x) {
  if (!sys->analysed) return NLP_LDL_BAD_ARGUMENT;
  const NlpSpMat* A = sys->matrix;
  const int32_t rc = nlpLDLSolve(0, A->colPtr, A->rowInd, A->values, x, sys->control,
                                 sys->factor, sys->pattern);
  if (rc == NLP_LDL_OK || rc == NLP_LDL_REFINE_CONVERGED) return 0;
  if (rc == NLP_LDL_REFINE_STOPPED && sys->control->backwardError <= kBackwardErrorLimit) return 0;
  nlpLDLSystemReset(ctx, sys);
  return rc;
}

int32_t nlpLDLSystemSolveCallback(NlpContext* ctx, void* data, const double* x, double* y) {
  NlpLDLSystem* sys = static_cast<NlpLDLSystem*>(data);
  const int32_t n = sys->matrix->nCols;
  if (n > 0 && y != x) std::memcpy(y, x, static_cast<size_t>(n) * sizeof(double));
  return nlpLDLSystemSolve(ctx, sys, y);
}
