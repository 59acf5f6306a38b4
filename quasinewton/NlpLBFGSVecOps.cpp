// NlpLBFGSVecOps.cpp - the vector slots and the thirteen vector operations of the
// limited-memory BFGS engine.
//
// Slots: 0 x (borrowed: the result's solution array), 1 g (borrowed: the driver's
// gradient), 2 and up owned, n doubles each, zero-filled, from the engine's pool.
// Copy, scale, axpy, 2-norm and dot follow the reference BLAS shapes (counts and
// increments by address) and go to the zvhelix provider when the engine has one, else to
// BLAS.  The six element-wise operations of the L1 mode work on all n components on the
// calling thread.
#include <cmath>

#include "core/nlp_blas.h"
#include "core/nlpCore.h"
#include "quasinewton/NlpLBFGSEngine.h"

namespace {

int32_t dim(const NlpLBFGSEngine* e) { return e->link->n; }

}  // namespace

// Creates count slots (see the file comment).  A nonzero status is returned unchanged and
// nothing is created.  Returns the number of slots left without storage (0 = success);
// when the slot array itself cannot be had, that is every slot.
int32_t nlpLBFGSVecPoolCreate(NlpLBFGSEngine* e, int32_t count, int32_t status) {
  if (status != 0) return status;
  if (count < 2) return count < 0 ? 1 : 0;
  NlpHostPool* pool = e->pool;
  const int32_t n = dim(e);
  auto* slots = static_cast<NlpLBFGSVector*>(
      pool->allocate(pool, nlpAllocSize(count, sizeof(NlpLBFGSVector)), NLP_POOL_ZERO));
  if (!slots) return count;
  e->slots = slots;
  e->slotCount = count;
  slots[0] = {e->link->x, 0, 0};
  slots[1] = {e->link->g, 1, 0};
  const uint64_t bytes = nlpAllocSize(n, sizeof(double));
  int32_t failed = 0;
  for (int32_t i = 2; i < count; ++i) {
    slots[i].index = i;
    slots[i].owned = 1;
    slots[i].data = bytes ? static_cast<double*>(pool->allocate(pool, bytes, NLP_POOL_ZERO))
                          : nullptr;
    if (!slots[i].data && bytes) ++failed;
  }
  return failed;
}

void nlpLBFGSVecPoolFree(NlpLBFGSEngine* e) {
  if (!e->slots) return;
  NlpHostPool* pool = e->pool;
  for (int32_t i = 0; i < e->slotCount; ++i) {
    if (e->slots[i].owned && e->slots[i].data) pool->free(pool, e->slots[i].data);
    e->slots[i].data = nullptr;
  }
  pool->free(pool, e->slots);
  e->slots = nullptr;
  e->slotCount = 0;
}

// Largest |g_i| over the i with x_i = 0 (neither below nor above 0); 0 when none.
double nlpLBFGSVecMaxAbsFreeZero(NlpLBFGSEngine* e, const NlpLV* x, const NlpLV* g) {
  double best = 0.0;
  for (int32_t i = 0; i < dim(e); ++i) {
    const double xi = x->data[i];
    if (!(xi < 0.0) && !(xi > 0.0)) best = std::fmax(best, std::fabs(g->data[i]));
  }
  return best;
}

double nlpLBFGSVecNorm1Free(NlpLBFGSEngine* e, const NlpLV* x) {
  double sum = 0.0;
  for (int32_t i = 0; i < dim(e); ++i) sum += std::fabs(x->data[i]);
  return sum;
}

void nlpLBFGSVecOrthantChoice(NlpLBFGSEngine* e, NlpLV* w, const NlpLV* xp, const NlpLV* pg) {
  for (int32_t i = 0; i < dim(e); ++i)
    w->data[i] = xp->data[i] != 0.0 ? xp->data[i] : -pg->data[i];
}

void nlpLBFGSVecZeroAscent(NlpLBFGSEngine* e, NlpLV* d, const NlpLV* pg) {
  for (int32_t i = 0; i < dim(e); ++i)
    if (d->data[i] * pg->data[i] >= 0.0) d->data[i] = 0.0;
}

void nlpLBFGSVecProjectOrthant(NlpLBFGSEngine* e, NlpLV* x, const NlpLV* w) {
  for (int32_t i = 0; i < dim(e); ++i)
    if (x->data[i] * w->data[i] <= 0.0) x->data[i] = 0.0;
}

// Pseudo-gradient of f + c|x|_1: the one-sided derivative of least magnitude.
void nlpLBFGSVecPseudoGradient(NlpLBFGSEngine* e, NlpLV* pg, const NlpLV* x, const NlpLV* g,
                    const double* c) {
  const double cw = *c;
  for (int32_t i = 0; i < dim(e); ++i) {
    const double xi = x->data[i], gi = g->data[i];
    if (xi < 0.0)
      pg->data[i] = gi - cw;
    else if (xi > 0.0)
      pg->data[i] = gi + cw;
    else if (gi < -cw)
      pg->data[i] = gi + cw;
    else if (gi > cw)
      pg->data[i] = gi - cw;
    else
      pg->data[i] = 0.0;
  }
}

void nlpLBFGSVecCopy(NlpLBFGSEngine* e, const int32_t* n, const NlpLV* x, const int32_t* incx, NlpLV* y,
          const int32_t* incy) {
  if (e->provider)
    e->provider->copy(e->provider, n, x->data, incx, y->data, incy);
  else
    dcopy_(n, x->data, incx, y->data, incy);
}

void nlpLBFGSVecScale(NlpLBFGSEngine* e, const int32_t* n, const double* a, NlpLV* x, const int32_t* inc) {
  if (e->provider)
    e->provider->scale(e->provider, n, a, x->data, inc);
  else
    dscal_(n, a, x->data, inc);
}

void nlpLBFGSVecAxpy(NlpLBFGSEngine* e, const int32_t* n, const double* a, const NlpLV* x,
          const int32_t* incx, NlpLV* y, const int32_t* incy) {
  if (e->provider)
    e->provider->axpy(e->provider, n, a, x->data, incx, y->data, incy);
  else
    daxpy_(n, a, x->data, incx, y->data, incy);
}

double nlpLBFGSVecNorm2(NlpLBFGSEngine* e, const int32_t* n, const NlpLV* x, const int32_t* inc) {
  if (e->provider) return e->provider->nrm2(e->provider, n, x->data, inc);
  return dnrm2_(n, x->data, inc);
}

double nlpLBFGSVecDot(NlpLBFGSEngine* e, const int32_t* n, const NlpLV* x, const int32_t* incx,
           const NlpLV* y, const int32_t* incy) {
  if (e->provider) return e->provider->dot(e->provider, n, x->data, incx, y->data, incy);
  return ddot_(n, x->data, incx, y->data, incy);
}

void nlpLBFGSVecOpsInit(NlpLBFGSEngine* e) {
  e->ops = {nlpLBFGSVecPoolCreate, nlpLBFGSVecPoolFree, nlpLBFGSVecMaxAbsFreeZero, nlpLBFGSVecNorm1Free, nlpLBFGSVecOrthantChoice, nlpLBFGSVecZeroAscent, nlpLBFGSVecProjectOrthant, nlpLBFGSVecPseudoGradient, nlpLBFGSVecCopy, nlpLBFGSVecScale, nlpLBFGSVecAxpy, nlpLBFGSVecNorm2, nlpLBFGSVecDot};
}
