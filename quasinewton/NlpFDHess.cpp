// NlpFDHess.cpp - dense and product finite-difference Hessians (forward or central).
//
// Dense build: column i := (grad(x + h_i e_i) - g)/h_i (the backward difference where the
// gradient fails at x + h_i e_i), or (grad(x + h_i e_i) - grad(x - h_i e_i))/2h_i, with
// h_i = h max(1, |x_i|); then the matrix is symmetrised by averaging.  Product: the difference of gradients along
// v, with the step scaled so that t v has a size of about h max(1, |x|).  The objective
// values the gradient operation returns are ignored.
#include "quasinewton/NlpFDHess.h"

#include <algorithm>
#include <cmath>

#include "core/nlp_blas.h"
#include "core/nlpCore.h"

void nlpFDHessCreate(NlpContext* ctx, int32_t n, NlpFDHess* rec, double* x, double* g,
                     int32_t central, int32_t dense, double step, void* userData,
                     NlpFDGradFn gradFn, int32_t* err) {
  rec->n = n;
  rec->central = central;
  rec->gradEvals = 0;
  rec->x = x;
  rec->g = g;
  rec->step = step;
  rec->userData = userData;
  rec->gradFn = gradFn;
  rec->dense = dense;
  rec->productOp = nlpFDHessVec;
  rec->denseOp = nlpFDHessDense;
  const int64_t count = dense ? static_cast<int64_t>(n) + static_cast<int64_t>(n) * n
                              : (central ? 3 * static_cast<int64_t>(n) : n);
  rec->work = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(count, sizeof(double)), err));
  rec->matrix = (dense && rec->work) ? rec->work + n : nullptr;
}

void nlpFDHessFree(NlpContext* ctx, NlpFDHess* rec) {
  nlpFree(ctx, &rec->work);
  rec->matrix = nullptr;
}

int32_t nlpFDHessDense(NlpContext*, NlpFDHess* rec, double* x, double* g) {
  rec->x = x;
  rec->g = g;
  if (!rec->dense) return 0;
  const int32_t n = rec->n;
  double f = 0.0;
  double* A = rec->matrix;
  for (int32_t i = 0; i < n; ++i) {
    const double saved = x[i];
    double* col = A + static_cast<int64_t>(i) * n;
    // The step is relative to the size of x_i, as the product's is to the size of x, and
    // taken as the difference of the two points actually evaluated.
    const double h = rec->step * std::max(1.0, std::fabs(saved));
    x[i] = saved + h;
    double hi = x[i] - saved;
    int32_t rc = rec->gradFn(rec->userData, x, &f, col);
    ++rec->gradEvals;
    if (rc == 0 && rec->central) {
      x[i] = saved - h;
      const double lo = saved - x[i];
      rc = rec->gradFn(rec->userData, x, &f, rec->work);
      ++rec->gradEvals;
      if (rc == 0)
        for (int32_t j = 0; j < n; ++j) col[j] = (col[j] - rec->work[j]) / (hi + lo);
    } else if (rc == 0) {
      for (int32_t j = 0; j < n; ++j) col[j] = (col[j] - g[j]) / hi;
    } else {
      // A point the gradient refuses on one side (the edge of the objective's domain): the
      // other side.
      x[i] = saved - h;
      hi = saved - x[i];
      rc = rec->gradFn(rec->userData, x, &f, col);
      ++rec->gradEvals;
      if (rc == 0)
        for (int32_t j = 0; j < n; ++j) col[j] = (g[j] - col[j]) / hi;
    }
    x[i] = saved;
    if (rc != 0) return NLP_FD_GRAD_FAILED;
  }
  // Symmetrise: both entries of every off-diagonal pair become their mean.
  for (int32_t c = 0; c < n; ++c)
    for (int32_t j = c + 1; j < n; ++j) {
      double& lower = A[j + static_cast<int64_t>(c) * n];
      double& upper = A[c + static_cast<int64_t>(j) * n];
      const double mean = 0.5 * (lower + upper);
      lower = upper = mean;
    }
  return 0;
}

int32_t nlpFDHessVec(NlpContext*, NlpFDHess* rec, const double* v, double* Hv) {
  const int32_t n = rec->n, one = 1;
  if (rec->dense) {
    if (n > 0) nlpBlasDsymv('L', n, 1.0, rec->matrix, n, v, 1, 0.0, Hv, 1);
    return 0;
  }
  const double t = rec->step * std::max(1.0, dnrm2_(&n, rec->x, &one)) /
                   std::max(1.0, dnrm2_(&n, v, &one));
  double f = 0.0;
  double* w0 = rec->work;
  if (!rec->central) {
    for (int32_t i = 0; i < n; ++i) w0[i] = rec->x[i] + t * v[i];
    if (rec->gradFn(rec->userData, w0, &f, Hv) != 0) return NLP_FD_GRAD_FAILED;
    rec->gradEvals += 1;
    for (int32_t i = 0; i < n; ++i) Hv[i] = (Hv[i] - rec->g[i]) / t;
    return 0;
  }
  double* w1 = rec->work + n;
  double* w2 = rec->work + 2 * static_cast<int64_t>(n);
  for (int32_t i = 0; i < n; ++i) w1[i] = rec->x[i] - t * v[i];
  if (rec->gradFn(rec->userData, w1, &f, w2) != 0) return NLP_FD_GRAD_FAILED;
  rec->gradEvals += 1;
  for (int32_t i = 0; i < n; ++i) w0[i] = rec->x[i] + t * v[i];
  if (rec->gradFn(rec->userData, w0, &f, Hv) != 0) return NLP_FD_GRAD_FAILED;
  rec->gradEvals += 1;
  for (int32_t i = 0; i < n; ++i) Hv[i] = (Hv[i] - w2[i]) * 0.5 / t;
  return 0;
}
