// NlpTRSubspace.cpp - the code-5 subspace trust-region step over three linear operators.
#include "trustregion/NlpTRSubspace.h"

#include <cmath>

#include "core/nlpHostHelpers.h"
#include "linalg/nlpVec.h"
#include "trustregion/NlpLanczos.h"
#include "trustregion/NlpSubspace.h"

namespace {

// The state's operators from the three records.
void bindOperators(NlpTRSubspace* T, NlpLinearOp* opA, NlpLinearOp* opM, NlpLinearOp* opP) {
  // The apply and data pairs are read out of the records now, so a later change to a record's
  // fields takes effect only at the next bind.
  T->opA = opA;
  T->opM = opM;
  T->opP = opP;
  nlpTRLanczosStateBind(T, opA->apply, opA->data, opM->apply, opM->data, opP->apply, opP->data,
                        &T->applyCount, nullptr);
}

// The generated start: alternating gradient with magnitudes rising from 1 to 2, an
// alternating curvature direction and a fixed pseudo-random warm step.
void generateStart(NlpTRSubspace* T) {
  const int32_t n = T->n;
  // Keeps the divisor at least 1, so n = 1 does not divide by zero. For n = 5, d is 4 and g
  // becomes (1, -1.25, 1.5, -1.75, 2).
  const double d = n - 1 > 1 ? n - 1.0 : 1.0;
  int64_t state = 1;
  for (int32_t i = 0; i < n; ++i) {
    const double sigma = (i % 2 == 0) ? 1.0 : -1.0;
    T->g[i] = (1.0 + i / d) * sigma;
    T->ritz[i] = sigma;
    const int64_t x = nlpParkMillerNext(&state);
    // Dividing by 2^31 - 1, the Park-Miller modulus, and rescaling puts each entry between -1 and
    // 1.
    T->warmStep[i] = 2.0 * static_cast<double>(x) / 2147483647.0 - 1.0;
  }
}

}  // namespace

int32_t nlpTRSubspaceCreate(NlpContext* ctx, NlpTRSubspace* T, NlpLinearOp* opA, NlpLinearOp* opM,
                            NlpLinearOp* opP, int32_t n, int32_t nev, int32_t m, int32_t* err) {
  T->ctx = ctx;
  T->applyCount = 0;
  T->fresh = 1;
  const int32_t rc = nlpTRLanczosStateCreate(ctx, T, n, nev, m, 1, opA->apply, opA->data,
                                             opM->apply, opM->data, err);
  // g is the fifteenth n-long slice of vecBlock, not an allocation of its own. It is set even when
  // rc reports a failure, hence the null test.
  T->g = T->vecBlock ? T->vecBlock + 14 * static_cast<int64_t>(n) : nullptr;
  bindOperators(T, opA, opM, opP);
  return rc;
}

void nlpTRSubspaceFree(NlpContext* ctx, NlpTRSubspace* T) {
  if (!T) return;
  nlpTRLanczosStateFree(ctx, T);
  // The block g pointed into went with the state.
  T->g = nullptr;
}

void nlpTRSubspaceNormalize(NlpContext* /*ctx*/, NlpTRSubspace* T) {
  T->lambda = 0.0;
  T->shift = 0.0;
  T->applyCount = 0;
  if (!T->vecBlock || !T->lanczos) return;  // nothing was made
  double* const dirs[7] = {T->warmStep, T->sub, T->s, T->ritz, T->prevQ, T->lanczos->vectors,
                           T->prevSub};
  for (double* v : dirs) {
    if (!v) continue;
    const double m = nlpVecNormInf(T->n, v, 1);
    // The vector (2, -4) becomes (0.5, -1); below the threshold a division would only magnify
    // rounding noise.
    if (m > 1e-20) {
      for (int32_t i = 0; i < T->n; ++i) v[i] /= m;
    } else {
      nlpVecFill(T->n, 0.0, v, 1);
    }
  }
}

void nlpTRSubspaceClear(NlpTRSubspace* T) {
  // A block of some 15 N doubles: filled only once something may have written it.
  if (T->vecBlock && !T->fresh) nlpVecFill(15 * T->n, 0.0, T->vecBlock, 1);
  T->fresh = 0;
  if (T->subspace) T->subspace->small.par = 0.0;
}

int32_t nlpTRSubspaceProject(NlpContext* ctx, NlpTRSubspace* T, int32_t withProducts) {
  return nlpTRLanczosStateProject(ctx, T, T->g, withProducts);
}

int32_t nlpTRSubspaceIterate(NlpContext* ctx, NlpTRSubspace* T) {
  return nlpTRLanczosStateSubspaceStep(ctx, T, T->g);
}

int32_t nlpTRSubspaceSolve(NlpTRSubspace* T, NlpLinearOp* opA, NlpLinearOp* opM, NlpLinearOp* opP,
                           const double* g, double radius, double tol, double factor,
                           int32_t maxCG) {
  // Bound again on every solve, since the caller may pass other records than at create.
  bindOperators(T, opA, opM, opP);
  T->radius = radius;
  T->maxCG = maxCG;
  const int32_t n = T->n;
  if (g) {
    for (int32_t i = 0; i < n; ++i) T->g[i] = g[i];
  }
  // The test on g comes first, so T->g is not measured when nothing was copied into it. The
  // generated start also overwrites ritz and warmStep, so the stored warm start is lost.
  if (!g || nlpVecNormInf(n, T->g, 1) < 1e-20) generateStart(T);
  int32_t solved = 0;
  // tol is passed on unchanged, while the last tolerance is kept at 1e-14 or above, so tol = 0
  // gives 1e-14 there. The solved flag is dropped; callers see only the return code.
  return nlpTRLanczosStateSolve(T->ctx, T, T->g, tol, factor, std::fmax(tol, 1e-14), &solved);
}
