// NlpDenseMat.cpp - create, free and symmetric product of NlpDenseMat.
//
// The array is n*n doubles, column-major, from the context's pool; the product
// reads the lower triangle with the matrix's leading dimension.
#include "linalg/NlpDenseMat.h"

#include "core/nlp_blas.h"
#include "core/NlpContext.h"

int32_t nlpDenseCreate(NlpContext* ctx, NlpDenseMat* mat, int32_t n, int32_t lda) {
  mat->n = n;
  mat->lda = lda;
  mat->a = nullptr;
  if (n <= 0) return 0;
  int32_t err = 0;  // this create reports through its result only
  mat->a = static_cast<double*>(
      nlpAlloc(ctx, nlpAllocSize(static_cast<int64_t>(n) * n, sizeof(double)), &err));
  return mat->a ? 0 : NLP_ERR_NO_MEMORY;
}

void nlpDenseFree(NlpContext* ctx, NlpDenseMat* mat) {
  if (mat) nlpFree(ctx, &mat->a);
}

int32_t nlpDenseSymv(NlpContext* /*ctx*/, void* data, const double* x, double* y) {
  const NlpDenseMat* A = static_cast<const NlpDenseMat*>(data);
  if (A->n > 0) nlpBlasDsymv('L', A->n, 1.0, A->a, A->lda, x, 1, 0.0, y, 1);
  return 0;
}
