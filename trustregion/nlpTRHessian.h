// nlpTRHessian.h - Hessian and preconditioner stores of the trust-region family: set-up by
// the format codes of NlpTROptions, refresh at every new point, release.
//
// Format 1 keeps a compressed-column copy (NlpSpMat) of order n holding both triangles of
// the user's Hessian with every diagonal slot present (room for n + 2 nnz entries).  The
// user's pattern (one triangle, upper or lower, in compressed columns) is validated at
// set-up: column starts from 0, non-decreasing, ending at hessNnz; rows in 0..n-1; all
// entries in one triangle.  For every user entry k the copy's rows ascend in every column; the position of (i, j) is kept in
// hessIndex[k] and that of its mirror (j, i) in hessIndex[nnz + k] (-1 on the diagonal), so
// the refresh writes values in place without searching.
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpTROptions;
struct NlpTRIterate;

// Code of a refused Hessian pattern (and of a copy without room).
enum : int32_t { NLP_TR_HESS_BAD_PATTERN = 20 };

// Builds the stores of options->hessFormat and options->precFormat for the iterate (its
// problem, hostOptions, n, x, g and evalFn set):
//   1  the sparse copy (pattern validated: a bad one prints a message and returns 20)
//   2  none: products through nlpTRUserHessVec on the iterate
//   3  a finite-difference object in product form over the counted evaluation
//   5  a dense quasi-Newton matrix with one pair, damped BFGS for HESSTYPE 10, SR1 for 12
//      (n x n refused with -100 when n^2 doubles do not fit)
// and the preconditioner (1 identity record, 3 diagonal NlpSpMat set to the identity).
// Returns 0, 20, or -100 (*err raised) when an allocation fails; the caller then releases
// with nlpTRHessianRelease.
int32_t nlpTRHessianSetup(NlpContext* ctx, const NlpTROptions* options, NlpTRIterate* it,
                          int32_t* err);

// Brings the Hessian store to the iterate's x and g: format 1 evaluates the user's Hessian
// (a failed callback keeps the previous values) and writes the copy; 3 takes (x, g) as the
// base point of its differences; 5 updates from the second iteration on; 2 nothing.
// Returns 0, or the code of a failing quasi-Newton or finite-difference operation.
int32_t nlpTRRefreshHessian(NlpContext* ctx, const NlpTROptions* options, NlpTRIterate* it);

// Frees the stores by their format codes (tolerates a partial set-up) and nulls them.
void nlpTRHessianRelease(NlpContext* ctx, const NlpTROptions* options, NlpTRIterate* it);

// Hv := H v through the problem's Hessian-vector callback at the iterate's x (objective
// factor 1, no multipliers); data is the NlpTRIterate.  Returns the callback's code.
int32_t nlpTRUserHessVec(NlpContext* ctx, void* data, const double* v, double* Hv);

// Operation form of a sparse product y := A x (data: the NlpSpMat A).  Returns 0.
int32_t nlpTRSpMatApply(NlpContext* ctx, void* data, const double* x, double* y);

// The product format of a run without the user's Hessian matrix: the host's Hessian-vector
// products (2) when the problem has that callback, else finite-difference products (3).
int32_t nlpTRProductFormat(const NlpTRIterate* it);

// 1 when the run's Hessian product (format code and store of the options) may promise a
// decrease that is not there: a quasi-Newton matrix, or differences taken one product at a
// time, whose errors differ from product to product; else 0.
int32_t nlpTRNoisyProduct(const NlpTROptions* options, const void* hess);
