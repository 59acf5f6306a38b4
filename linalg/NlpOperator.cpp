// NlpOperator.cpp - the operator record: create, free, the shifted apply,
// form, factor and solve through the operator's LDL system, and the scaled
// apply.
//
// Shifted forms: applyData and shiftData are NlpSpMat H and M of order n and
// the LDL system's matrix K receives shift*M + H (rows ascending in every
// column).  Scaled form: shiftData is a diagonal NlpSpMat whose value j is S_j.
#include "linalg/NlpOperator.h"

#include <cstring>

#include "linalg/NlpLDLSystem.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpVec.h"
#include "core/nlp_blas.h"
#include "core/NlpContext.h"

void nlpOperatorCreate(NlpContext* ctx, int32_t n, NlpOperator* op, NlpOperation apply,
                       void* applyData, NlpOperation shiftApply, void* shiftData, double shift,
                       int32_t* err) {
  op->n = n;
  op->apply = apply;
  op->applyData = applyData;
  op->shiftApply = shiftApply;
  op->shiftData = shiftData;
  op->ldl = nullptr;
  op->solveData = nullptr;
  op->applyShifted = nullptr;
  op->solveShifted = nullptr;
  op->formShifted = nullptr;
  op->shift = shift;
  op->work = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(double)), err));
}

void nlpOperatorFree(NlpContext* ctx, NlpOperator* op) {
  if (op) nlpFree(ctx, &op->work);
}

int32_t nlpOperatorApplyShifted(NlpContext* ctx, void* data, const double* x, double* y) {
  NlpOperator* op = static_cast<NlpOperator*>(data);
  int32_t status = op->apply(ctx, op->applyData, x, y);
  if (status != 0) return status;
  if (op->shift == 0.0) return 0;
  status = op->shiftApply(ctx, op->shiftData, x, op->work);
  if (status != 0) return status;
  nlpBlasAxpy(op->n, op->shift, op->work, 1, y, 1);
  return 0;
}

int32_t nlpOperatorFormShifted(NlpContext* ctx, NlpOperator* op, int32_t* posDef) {
  *posDef = 0;
  const NlpSpMat* M = static_cast<const NlpSpMat*>(op->shiftData);
  const NlpSpMat* H = static_cast<const NlpSpMat*>(op->applyData);
  NlpLDLSystem* sys = op->ldl;
  if (!sys || !sys->matrix || !M || !H) return NLP_RC_FAILURE;
  // The scaled sum checks shapes and the merged pattern against K's capacity
  // and leaves K untouched when M is empty.
  if (nlpSpMatAddScaled(ctx, op->shift, M, H, sys->matrix) != 0) return NLP_RC_FAILURE;
  const int32_t rc = nlpLDLSystemAnalyze(ctx, sys);
  if (rc != 0) return rc;
  if (nlpLDLSystemFactor(ctx, sys) != 0) return NLP_RC_FAILURE;
  *posDef = sys->nNonPositive == 0 ? 1 : 0;
  return 0;
}

int32_t nlpOperatorSolveShifted(NlpContext* ctx, void* data, const double* x, double* y) {
  NlpOperator* op = static_cast<NlpOperator*>(data);
  if (op->n > 0 && y != x) std::memcpy(y, x, static_cast<size_t>(op->n) * sizeof(double));
  return nlpLDLSystemSolve(ctx, op->ldl, y);
}

int32_t nlpOperatorApplyScaled(NlpContext* ctx, void* data, const double* x, double* y) {
  NlpOperator* op = static_cast<NlpOperator*>(data);
  const double* S = static_cast<const NlpSpMat*>(op->shiftData)->values;
  if (op->n > 0) std::memcpy(op->work, x, static_cast<size_t>(op->n) * sizeof(double));
  nlpVecDivSqrt(op->n, S, 1, op->work, 1);
  const int32_t status = op->apply(ctx, op->applyData, op->work, y);
  nlpVecDivSqrt(op->n, S, 1, y, 1);
  return status;
}
