// nlpPrecond.cpp - identity, scaled identity and diagonal preconditioners.
//
// Vectors are contiguous doubles of the preconditioner's order.
#include "linalg/nlpPrecond.h"

#include <cstring>

#include "linalg/NlpSpMat.h"
#include "linalg/nlpVec.h"

int32_t nlpPrecondIdentity(NlpContext* /*ctx*/, void* data, const double* x, double* y) {
  const int32_t n = static_cast<const NlpIdentityPrec*>(data)->n;
  // An in-place call (y == x) already holds the answer, and memcpy must not be given overlapping
  // ranges, so the copy is skipped.
  if (n > 0 && y != x) std::memcpy(y, x, static_cast<size_t>(n) * sizeof(double));
  return 0;
}

int32_t nlpPrecondScaledIdentity(NlpContext* /*ctx*/, void* data, const double* x, double* y) {
  const NlpScaledIdentityPrec* p = static_cast<const NlpScaledIdentityPrec*>(data);
  // Each element is read before its own slot is written, so y may be x.
  for (int32_t i = 0; i < p->n; ++i) y[i] = p->factor * x[i];
  return 0;
}

int32_t nlpPrecondDiagonal(NlpContext* /*ctx*/, void* data, const double* x, double* y) {
  const NlpSpMat* D = static_cast<const NlpSpMat*>(data);
  const int32_t n = D->nCols;
  if (n > 0 && y != x) std::memcpy(y, x, static_cast<size_t>(n) * sizeof(double));
  // The division works in place on the copy in y: x = {6, 5} with d = {2, 0} gives y = {3, 0}.
  nlpVecDivSafe(n, D->values, 1, y, 1);
  return 0;
}
