// NlpDenseMat.h - dense square matrix of the matrix-free layer.
//
// {n, a, lda}: a holds n*n doubles, column-major, zero-filled at creation; lda
// is the leading dimension handed to the BLAS product (callers pass n).  A
// symmetric matrix is read from its lower triangle.  The array lives in the
// context's pool.
#pragma once

#include <cstdint>

struct NlpContext;

struct NlpDenseMat {
  int32_t n;    // order
  double* a;    // [n*n] column-major
  int32_t lda;  // leading dimension
};

// Fills *mat with order n and leading dimension lda and allocates a (n*n
// doubles, zero-filled) from the context's pool.  Returns 0, or -100 when the
// pool returns nothing (a stays null); no error counter is touched.  n = 0
// gives a null array and 0.
int32_t nlpDenseCreate(NlpContext* ctx, NlpDenseMat* mat, int32_t n, int32_t lda);

// Frees mat->a (null tolerated) and nulls it.
void nlpDenseFree(NlpContext* ctx, NlpDenseMat* mat);

// y (n) := A x (n) for the symmetric NlpDenseMat A (data), lower triangle read
// (DSYMV with lda).  Returns 0.  Has the operation shape (NlpOperation), so it
// serves as an apply operation with the matrix as data.
int32_t nlpDenseSymv(NlpContext* ctx, void* A, const double* x, double* y);
