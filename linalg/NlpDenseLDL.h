// NlpDenseLDL.h - dense symmetric-indefinite factor object over the dense
// Bunch-Kaufman factorization.
//
// Arrays are column-major with leading dimension n (the current order).  The
// object is created with the largest order; a caller may lower n before a
// factorization.  To factor, the caller writes the matrix (lower triangle
// read) into `factor` (keeping its own copy in `matrix` when it needs one) and
// calls nlpDenseLDLFactor; the factor is then solved by nlpDenseLDLSolve or
// directly by nlpBKSolve with factor and pivots.
#pragma once

#include <cstdint>

#include "linalg/NlpOperator.h"

struct NlpContext;

struct NlpDenseLDL {
  int32_t n;           // current order (at most the order given at creation)
  double* matrix;      // [n*n] the matrix to be factored, written by the caller
  double* factor;      // [n*n] the Bunch-Kaufman factor, computed in place
  int32_t* pivots;     // [n] pivot indices (a 2x2 step stores -p in both entries)
  double* work;        // [96*n] factorization workspace
  int32_t perturbed;   // pivots perturbed so far (each factorization adds to it)
  NlpOperation solve;  // nlpDenseLDLSolve
};

// Fills *F for order n (n and the solve slot; perturbed 0) and allocates
// matrix, factor, work and pivots from the context's pool.  Failed
// allocations raise *err (what was allocated stays for nlpDenseLDLFree).
void nlpDenseLDLCreate(NlpContext* ctx, int32_t n, NlpDenseLDL* F, int32_t* err);

// Frees every array that is present and nulls it; tolerates null.
void nlpDenseLDLFree(NlpContext* ctx, NlpDenseLDL* F);

// Bunch-Kaufman factorization of `factor` in place (order n, leading
// dimension n, perturbation threshold 1e-7); the pivots the factorization
// perturbed are added to `perturbed`.  No status: tiny pivots are perturbed,
// never refused.
void nlpDenseLDLFactor(NlpContext* ctx, NlpDenseLDL* F);

// Operation with data = the NlpDenseLDL: y := x, then y := A^-1 y with the
// factor and pivots.  Returns 0.
int32_t nlpDenseLDLSolve(NlpContext* ctx, void* F, const double* x, double* y);
