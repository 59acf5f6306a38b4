// NlpFDHess.h - finite-difference Hessians from gradient differences, for the trust-region
// methods that run without a Hessian: a dense symmetric matrix built column by column, or
// Hessian-vector products on demand; forward or central differences.  Gradients come from
// the caller's operation.
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpFDHess;

// Gradient operation: (userData, point, objective value out, gradient out) -> 0 or nonzero.
typedef int32_t (*NlpFDGradFn)(void* userData, const double* x, double* f, double* g);

struct NlpFDHess {
  int32_t n;
  int32_t central;    // 1 central differences, 0 forward
  int32_t gradEvals;  // gradient evaluations of the product form
  double* x;          // base point (the caller's array)
  double* g;          // gradient at the base point (the caller's array)
  double* work;       // owned: dense n + n*n (vector, then matrix); product 3n or n
  double step;        // difference step h
  void* userData;
  NlpFDGradFn gradFn;
  int32_t dense;      // 1 dense form
  double* matrix;     // dense form: n x n column-major, inside work after n entries
  int32_t (*productOp)(NlpContext* ctx, NlpFDHess* rec, const double* v, double* Hv);
  int32_t (*denseOp)(NlpContext* ctx, NlpFDHess* rec, double* x, double* g);
};

// Return code of a failed gradient inside a product.
enum : int32_t { NLP_FD_GRAD_FAILED = -200 };

// Fills *rec and allocates work (sizes in 64 bits); a failed allocation raises *err.
void nlpFDHessCreate(NlpContext* ctx, int32_t n, NlpFDHess* rec, double* x, double* g,
                     int32_t central, int32_t dense, double step, void* userData,
                     NlpFDGradFn gradFn, int32_t* err);
// Releases work.
void nlpFDHessFree(NlpContext* ctx, NlpFDHess* rec);
// Makes (x, g) the base point; the dense form rebuilds and symmetrises the matrix, with x
// restored after every column: column i from the step h_i = h max(1, |x_i|), backward where
// the gradient fails forward.  0, or -200 when a column's gradients fail (x restored, the
// matrix partly rebuilt).
int32_t nlpFDHessDense(NlpContext* ctx, NlpFDHess* rec, double* x, double* g);
// Hv := H v: the dense matrix (lower triangle), or a forward or central difference along v
// with t = h max(1, |x|)/max(1, |v|).  0, or -200 when gradFn fails (Hv undefined).
int32_t nlpFDHessVec(NlpContext* ctx, NlpFDHess* rec, const double* v, double* Hv);
