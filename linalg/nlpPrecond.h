// nlpPrecond.h - the three simple preconditioners and their data records.
//
// Each preconditioner is an operation (NlpOperation): (ctx, data, x, y) -> 0.
// Data: the identity reads the order from the first field of its record
// (NlpIdentityPrec); the scaled identity reads {n, factor}
// (NlpScaledIdentityPrec); the diagonal preconditioner reads a diagonal
// NlpSpMat of order n whose value j is d_j.
#pragma once

#include <cstdint>

#include "linalg/NlpOperator.h"

struct NlpIdentityPrec {
  int32_t n;           // order
  NlpOperation apply;  // nlpPrecondIdentity
};

struct NlpScaledIdentityPrec {
  int32_t n;           // order
  double factor;       // c of y := c x
  NlpOperation apply;  // nlpPrecondScaledIdentity
};

// y := x (n from the record's first field).  Returns 0.
int32_t nlpPrecondIdentity(NlpContext* ctx, void* data, const double* x, double* y);

// y := factor * x.  Returns 0.
int32_t nlpPrecondScaledIdentity(NlpContext* ctx, void* data, const double* x, double* y);

// y_j := x_j / d_j, and 0 where d_j == 0 (d: values of the diagonal NlpSpMat
// in data, order nCols).  Returns 0.
int32_t nlpPrecondDiagonal(NlpContext* ctx, void* data, const double* x, double* y);
