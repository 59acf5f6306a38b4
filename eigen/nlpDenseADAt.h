// nlpDenseADAt.h - blocked lower triangle of C := A diag(D) A' + beta C.
#pragma once

#include <cstdint>

#include "linalg/NlpLDLControl.h"

// Type of the external product routine an NlpLDLControl may register
// (`hook`, used when `useHook` is 1 and `hookData` is set): the product's
// arguments with the integers widened to 64 bits and `hookData` last; 0 means
// it has computed the product.
typedef int32_t (*NlpADAtHook)(int64_t n, int64_t k, const double* A, int64_t lda, int64_t noD,
                               const double* D, double beta, double* C, int64_t ldc,
                               void* hookData);

// One task of the blocked product (fields in this order).
struct NlpADAtTask {
  const double* A;    // n x k, leading dimension lda
  double* target;     // C, or the task's partial buffer (n x n, leading dimension n)
  const double* D;    // k weights, or null without weights
  double* panel;      // scratch of h*g doubles (rounded up to 32); null without weights
  double beta;        // factor of the target's first k-block of each pair
  int32_t lda;
  int32_t ldt;        // leading dimension of target
  int32_t index;      // task index o
  int32_t g;          // k-block width
  int32_t h;          // row-block height
  int32_t nkb;        // number of k-blocks
  int32_t nrb;        // number of row blocks
  int32_t lastK;      // width of the last k-block
  int32_t lastRow;    // height of the last row block
  int32_t T;          // number of tasks
  int32_t kSplit;     // 1: every task takes every pair, k-blocks dealt out; 0: pairs dealt out
};

// Row-block height f and k-block width g of the block plan for T tasks, order
// n and ratio r = k / n, in K-split (kSplit = 1) or row-split mode.
void nlpDenseADAtBlockSizes(int32_t kSplit, int32_t T, int32_t n, double r, int32_t* f,
                            int32_t* g);

// Lower triangle (i >= j) of C := A diag(D) A' + beta C, or A A' + beta C when
// noD is 1.  A is n x k (lda), D k doubles, C n x n (ldc); the strict upper
// triangle of C is never written.  n < 1 does nothing.  The tasks of the block plan run on
// host threads (through nlpHostServices; inline on the caller when there is no
// services table) with the thread count of `control`, whose pool supplies
// every buffer.  Returns 0, 1 when a buffer or an event cannot be created, or
// the nonzero result of waiting for the tasks.
int32_t nlpDenseADAt(int32_t n, int32_t k, const double* A, int32_t lda, int32_t noD,
                     const double* D, double beta, double* C, int32_t ldc,
                     const NlpLDLControl* control);
