// NlpTRLanczosWork.cpp - the Lanczos/subspace-CG method's operations over the iterate.
#include "trustregion/NlpTRLanczosWork.h"

#include <cfloat>

#include "linalg/nlpPrecond.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTROptions.h"

namespace {

// The scheme's operators and counters from the iterate; the radius of its next solve.
NlpTRLanczosWork* bind(NlpTRIterate* it, void* work) {
  // Each solve, projection and subspace step goes through this rebinding, so a radius, Hessian or
  // preconditioner replaced in the iterate between calls takes effect at the next one.
  auto* W = static_cast<NlpTRLanczosWork*>(work);
  W->radius = it->radius;
  nlpTRLanczosStateBind(W, it->hessVec, it->hess, it->precApply, it->prec, W->cgPrecApply,
                        W->cgPrecData, &it->innerIters, &W->extraProducts);
  return W;
}

}  // namespace

int32_t nlpTRLanczosDefaults(NlpContext* /*ctx*/, NlpTROptions* opts, NlpTRIterate* it,
                             void* work) {
  auto* W = static_cast<NlpTRLanczosWork*>(work);
  opts->lineSearch = 1;
  opts->printLevel = 0;
  opts->maxInner = 500;
  opts->hessFormat = opts->precLevel != 0 ? NLP_TR_HESS_SPARSE : NLP_TR_HESS_FD;
  opts->precFormat = NLP_TR_PREC_DIAGONAL;
  opts->msSkipProgressTest = 0;
  it->innerIters = 0;
  W->extraProducts = 0;
  // The limit grows with the order until 23 caps it: n = 10 gives 7, n = 41 gives 22 and n = 42 or
  // more gives 23.
  const int32_t half = it->n / 2 + 2;
  W->maxCG = half < 23 ? half : 23;
  return 0;
}

int32_t nlpTRLanczosCreate(NlpContext* ctx, NlpTROptions* /*opts*/, NlpTRIterate* it, void* work,
                           int32_t* err) {
  auto* W = static_cast<NlpTRLanczosWork*>(work);
  // Defaults must have run first. The value is read before the state is built on the same record
  // and put back afterwards, so it holds whatever that call writes.
  const int32_t maxCG = W->maxCG;  // from the defaults, kept
  const int32_t rc = nlpTRLanczosStateCreate(ctx, W, it->n, 2, 10, 0, it->hessVec, it->hess,
                                             it->precApply, it->prec, err);
  // These assignments run whatever rc is; a failure is reported at the end.
  W->maxCG = maxCG;
  W->tol = 1e-7;
  W->curvature = DBL_MAX;
  W->lambda = 0.0;
  W->fixedTol = 0;
  W->cgPrecApply = nlpPrecondDiagonal;
  W->cgPrecData = it->prec;
  it->innerIters = 0;
  // The iterate borrows these pointers from the record, which is why nlpTRLanczosFree clears them
  // again.
  it->step = W->s;
  it->krylov = W->krylov;
  it->lanczos = W->lanczos;
  it->subspace = W->subspace;
  return rc;
}

int32_t nlpTRLanczosSolve(NlpContext* ctx, NlpTROptions* /*opts*/, NlpTRIterate* it, void* work) {
  NlpTRLanczosWork* W = bind(it, work);
  // A step vector set in the iterate takes the place of the record's own; a null one leaves the
  // record's choice standing.
  if (it->step) W->step = it->step;
  int32_t solved = 0;
  const int32_t rc = nlpTRLanczosStateSolve(ctx, W, it->g, W->tol, 0.001, 1e-14, &solved);
  // A zero rc alone does not mean a new step: unless the flag is 1, the iterate keeps its former
  // step and scalars.
  if (solved == 1) {
    it->step = W->step;
    it->sBs = W->sBs;
    it->sMs = W->sMs;
    it->gs = W->gs;
    it->alpha = 1.0;
  }
  return rc;
}

int32_t nlpTRLanczosScaleToRadius(NlpContext* ctx, NlpTRIterate* it, void* work) {
  // The last argument selects the work: 0 here, 1 in nlpTRLanczosCurvature.
  return nlpTRLanczosStateProject(ctx, bind(it, work), it->g, 0);
}

int32_t nlpTRLanczosCurvature(NlpContext* ctx, NlpTRIterate* it, void* work) {
  return nlpTRLanczosStateProject(ctx, bind(it, work), it->g, 1);
}

int32_t nlpTRLanczosSubspaceStep(NlpContext* ctx, NlpTRIterate* it, void* work) {
  return nlpTRLanczosStateSubspaceStep(ctx, bind(it, work), it->g);
}

int32_t nlpTRLanczosFree(NlpContext* ctx, NlpTROptions* /*opts*/, NlpTRIterate* it, void* work) {
  auto* W = static_cast<NlpTRLanczosWork*>(work);
  nlpTRLanczosStateFree(ctx, W);
  // A null iterate is accepted; otherwise its borrowed pointers are cleared so that none outlives
  // the storage.
  if (it) {
    it->step = nullptr;
    it->krylov = nullptr;
    it->lanczos = nullptr;
    it->subspace = nullptr;
  }
  return 0;
}
