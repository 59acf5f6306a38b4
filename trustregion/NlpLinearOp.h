// NlpLinearOp.h - a matrix-free operator record of the code-5 subspace step: an operation
// with its data, the order, and a flag that negates its quadratic forms.
#pragma once

#include <cstdint>

#include "linalg/NlpOperator.h"

struct NlpContext;

struct NlpLinearOp {
  NlpOperation apply;  // (ctx, data, x, y) writing y = A x
  void* data;          // passed to apply
  int32_t n;           // order
  int32_t negate;      // 1: nlpLinearOpQuadForm returns the negated form
};

// Fills the four fields.
void nlpLinearOpInit(NlpLinearOp* op, NlpOperation apply, void* data, int32_t n, int32_t negate);

// y [n] := A q through apply (its code is not examined: a failing apply leaves y as the
// operation left it); returns p'y over n entries, negated when negate is 1.  p = q gives
// the quadratic form q'Aq.
double nlpLinearOpQuadForm(NlpContext* ctx, const NlpLinearOp* op, const double* p,
                           const double* q, double* y);
