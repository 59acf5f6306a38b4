// NlpDenseLDL.cpp - create, free, factor and solve of the dense
// symmetric-indefinite factor object.
//
// The factor uses the supernode layout of the dense Bunch-Kaufman driver
// (D stored as is, interchanges recorded step by step), with the work array
// of n x min(n, 96) doubles that the driver needs (96*n are allocated).
#include "linalg/NlpDenseLDL.h"

#include <cstring>

#include "linalg/nlpBK.h"
#include "core/NlpContext.h"

namespace {
constexpr double kPerturbThreshold = 1e-7;
constexpr int64_t kWorkColumns = 96;
}  // namespace

void nlpDenseLDLCreate(NlpContext* ctx, int32_t n, NlpDenseLDL* F, int32_t* err) {
  F->n = n;
  F->perturbed = 0;
  F->solve = nlpDenseLDLSolve;
  const int64_t nn = static_cast<int64_t>(n) * n;
  F->matrix = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(nn, sizeof(double)), err));
  F->factor = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(nn, sizeof(double)), err));
  F->work = static_cast<double*>(
      nlpAlloc(ctx, nlpAllocSize(kWorkColumns * n, sizeof(double)), err));
  F->pivots = static_cast<int32_t*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(int32_t)), err));
}

void nlpDenseLDLFree(NlpContext* ctx, NlpDenseLDL* F) {
  if (!F) return;
  nlpFree(ctx, &F->matrix);
  nlpFree(ctx, &F->factor);
  nlpFree(ctx, &F->work);
  nlpFree(ctx, &F->pivots);
}

void nlpDenseLDLFactor(NlpContext* /*ctx*/, NlpDenseLDL* F) {
  if (F->n <= 0) return;
  nlpBKFactorDense(F->n, F->n, F->factor, F->n, kPerturbThreshold, F->pivots, F->work,
                          &F->perturbed);
}

int32_t nlpDenseLDLSolve(NlpContext* /*ctx*/, void* data, const double* x, double* y) {
  const NlpDenseLDL* F = static_cast<const NlpDenseLDL*>(data);
  if (F->n <= 0) return 0;
  if (y != x) std::memcpy(y, x, static_cast<size_t>(F->n) * sizeof(double));
  nlpBKSolve(F->n, F->factor, F->n, F->pivots, y);
  return 0;
}
