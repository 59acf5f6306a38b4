// NlpLinearOp.cpp - the matrix-free operator record of the code-5 subspace step.
#include "trustregion/NlpLinearOp.h"

#include "core/nlp_blas.h"

// Pairs an operation with its data so that p'Aq can be formed without a stored matrix; negate
// flips the returned value alone, leaving y as the plain product.
void nlpLinearOpInit(NlpLinearOp* op, NlpOperation apply, void* data, int32_t n, int32_t negate) {
  op->apply = apply;
  op->data = data;
  op->n = n;
  op->negate = negate;
}

double nlpLinearOpQuadForm(NlpContext* ctx, const NlpLinearOp* op, const double* p,
                           const double* q, double* y) {
  (void)op->apply(ctx, op->data, q, y);
  const double v = nlpBlasDot(op->n, p, 1, y, 1);
  return op->negate == 1 ? -v : v;
}
