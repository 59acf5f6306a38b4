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
#include "core/nlpCodes.h"

namespace {

// Largest backward error of a solve that the refinement could not bring below
// its tolerance (engine code 7) that still counts as solved: the square root
// of the machine epsilon.  Above it the solution answers a different system.
constexpr double kBackwardErrorLimit = 1.4901161193847656e-08;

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

int32_t nlpLDLSystemCreate(NlpContext* ctx, int32_t n, int32_t nnz, int32_t threads,
                           NlpLDLSystem* sys, int32_t* err) {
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
  if (n < 0 || nnz < 0) return NLP_RC_FAILURE;

  int32_t status = 0;
  sys->control = nlpLDLCreate(ctx->pool, nullptr, &status);
  if (!sys->control) return NLP_RC_FAILURE;
  // Only the last setting is tested: the others are valid for every n >= 0.
  nlpLDLSetParam(sys->control, NLP_LDL_P_MATRIX_TYPE, 2);
  nlpLDLSetParam(sys->control, NLP_LDL_P_BLOCK1_SIZE, n);
  nlpLDLSetParam(sys->control, NLP_LDL_P_THREADS, threads);
  nlpLDLSetParam(sys->control, NLP_LDL_P_INERTIA, 1);
  if (nlpLDLSetParam(sys->control, NLP_LDL_P_STRICT_MATCHING, 1) != 0) {
    nlpLDLFree(&sys->control);
    return NLP_RC_FAILURE;
  }

  sys->matrix = static_cast<NlpSpMat*>(nlpAlloc(ctx, sizeof(NlpSpMat), err));
  if (!sys->matrix) return NLP_RC_FAILURE;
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
  if (!A || !sys->control || !sys->savedColPtr) return NLP_RC_FAILURE;
  const bool unchanged = patternUnchanged(sys);
  if (unchanged && sys->analysed) return 0;
  if (sys->analysed || sys->factor || sys->pattern) nlpLDLSystemReset(ctx, sys);
  // The saved block and the engine only accept what fits the creation sizes.
  if (A->nCols < 0 || A->nCols > sys->capacityOrder || A->nRows != A->nCols ||
      A->colPtr[A->nCols] > A->nzMax)
    return NLP_RC_FAILURE;

  fillMarker(sys, NLP_LDLSYS_MARK_ANALYSING);
  sys->savedOrder = -1;
  const int32_t rc = nlpLDLAnalyze(A->nCols, A->colPtr, A->rowInd, A->values, sys->control,
                                   &sys->factor, &sys->pattern);
  sys->engineCode = rc;
  if (rc != 0) {
    nlpLDLSystemReset(ctx, sys);
    return NLP_RC_FAILURE;
  }
  sys->analysed = 1;
  sys->savedOrder = A->nCols;
  std::memcpy(sys->savedColPtr, A->colPtr, (static_cast<size_t>(A->nCols) + 1) * sizeof(int32_t));
  if (A->nzMax > 0)
    std::memcpy(sys->savedRowInd, A->rowInd, static_cast<size_t>(A->nzMax) * sizeof(int32_t));
  return 0;
}

int32_t nlpLDLSystemFactor(NlpContext* ctx, NlpLDLSystem* sys) {
  if (!sys->analysed) return NLP_RC_FAILURE;
  const NlpSpMat* A = sys->matrix;
  const int32_t rc = nlpLDLFactor(0, A->nCols, A->colPtr, A->rowInd, A->values, sys->control,
                                  sys->factor, sys->pattern);
  sys->engineCode = rc;
  if (rc != 0) {
    nlpLDLSystemReset(ctx, sys);
    return NLP_RC_FAILURE;
  }
  nlpLDLGetParam(sys->control, NLP_LDL_P_NEG_COUNT, &sys->nNonPositive);
  nlpLDLGetParam(sys->control, NLP_LDL_P_POS_COUNT, &sys->nPositive);
  return 0;
}

int32_t nlpLDLSystemSolve(NlpContext* ctx, NlpLDLSystem* sys, double* x) {
  if (!sys->analysed) return NLP_LDL_BAD_ARGUMENT;
  const NlpSpMat* A = sys->matrix;
  const int32_t rc = nlpLDLSolve(0, A->colPtr, A->rowInd, A->values, x, sys->control,
                                 sys->factor, sys->pattern);
  sys->engineCode = rc;
  if (rc == NLP_LDL_OK || rc == NLP_LDL_REFINE_CONVERGED) return 0;
  if (rc == NLP_LDL_REFINE_STOPPED)
    return sys->control->backwardError <= kBackwardErrorLimit ? 0 : NLP_LDL_REFINE_STOPPED;
  nlpLDLSystemReset(ctx, sys);
  return rc;
}

int32_t nlpLDLSystemSolveCallback(NlpContext* ctx, void* data, const double* x, double* y) {
  NlpLDLSystem* sys = static_cast<NlpLDLSystem*>(data);
  const int32_t n = sys->matrix->nCols;
  if (n > 0 && y != x) std::memcpy(y, x, static_cast<size_t>(n) * sizeof(double));
  return nlpLDLSystemSolve(ctx, sys, y);
}
