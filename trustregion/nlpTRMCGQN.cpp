// nlpTRMCGQN.cpp - the MCG variant for dense quasi-Newton Hessians (Hessian format 5): no
// warm start; every CG iteration feeds a four-vector subspace (previous subspace step,
// Ritz vector of smallest curvature, first Lanczos vector, CG direction) whose small
// trust-region step may replace the CG step; the operator is shifted by the negative
// curvature of the previous solve's Ritz vector.
#include <cmath>
#include <initializer_list>

#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "core/nlp_blas.h"
#include "linalg/nlpVec.h"
#include "nlp_records.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTRMCGWork.h"
#include "trustregion/NlpTROptions.h"

namespace {

double dot(int32_t n, const double* x, const double* y) { return nlpBlasDot(n, x, 1, y, 1); }

// The subspace step over the basis (4 vectors and images) of radius sqrt(s'Ms).
struct SubModel {
  // The zeros matter when no subspace step is ever computed: the final test then sees a subspace
  // value of 0, which is not negative, and keeps the CG step.
  double sBs = 0.0, gs = 0.0, sMs = 0.0, lambda = 0.0;
};

// Works in two stages: the first reduces the four vectors and refreshes the Ritz vector with its
// image, the second solves the small trust-region problem into subStep and subStepImage. Entry i
// of images must be H times entry i of basis. The radius is the M-norm of the current CG step, so
// both candidate steps are compared at the same length.
int32_t subspaceStep(NlpContext* ctx, NlpTRIterate* it, NlpTRMCGWork* W, double* const* basis,
                     double* const* images, SubModel* acc) {
  const int32_t n = W->n;
  double lambdaMin = 0.0;
  int32_t rc = nlpSubspaceMinimize(ctx, &W->subspace, 4, it->g, basis, W->ritzVec, &lambdaMin,
                                   images, W->ritzImage);
  if (rc != 0) return rc;
  // With an empty subspace the earlier lambdaMin stays in the record, and the solve's final choice
  // still reads it.
  if (W->subspace.r > 0) W->subspace.lambdaMin = lambdaMin;
  const double sMs = nlpOperatorQuadForm(ctx, n, it->precApply, it->prec, W->s, W->s, W->qnScratch);
  // Without a CG step there is no radius for the small problem: nothing to do.
  if (!(sMs > 0.0)) return 0;
  return nlpSubspaceStep(ctx, &W->subspace, std::sqrt(sMs), 1e-9, W->subStep, W->subStepImage,
                         &acc->lambda, &acc->sBs, &acc->gs, &acc->sMs);
}

}  // namespace

// Has to run before nlpTRHessianSetup, which builds its store from the hessFormat chosen here.
int32_t nlpTRMCGQNDefaults(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work) {
  nlpTRMCGDefaults(ctx, options, it, work);
  static_cast<NlpTRMCGWork*>(work)->qnVariant = 1;
  const int32_t hessType = it->hostOptions ? it->hostOptions->HESSTYPE : 0;
  if (hessType == NLP_HESS_DENSE_QN || hessType == NLP_HESS_SR1)
    options->hessFormat = NLP_TR_HESS_DENSE_QN;
  return 0;
}

int32_t nlpTRMCGQNCreate(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work,
                         int32_t* err) {
  auto* W = static_cast<NlpTRMCGWork*>(work);
  W->qnVariant = 1;
  const int32_t rc = nlpTRMCGCreate(ctx, options, it, work, err);
  if (rc != 0) return rc;
  const int32_t n = it->n;
  // One block of 3n doubles serves three vectors: scratch at 0, subStep at n, subStepImage at 2n.
  // A null block is accepted only for n = 0, and the pointers into it are then null too.
  W->qnBlock = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(3 * int64_t{n}, sizeof(double)), err));
  if (n > 0 && !W->qnBlock) return NLP_ERR_NO_MEMORY;
  W->qnScratch = W->qnBlock;
  W->subStep = W->qnBlock ? W->qnBlock + n : nullptr;
  W->subStepImage = W->qnBlock ? W->qnBlock + 2 * int64_t{n} : nullptr;
  return 0;
}

int32_t nlpTRMCGQNUpdateRadius(NlpContext* ctx, NlpTRIterate* it, void* work) {
  return nlpTRMCGUpdateRadius(ctx, it, work);
}

int32_t nlpTRMCGQNFree(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work) {
  return nlpTRMCGFree(ctx, options, it, work);
}

// Runs CG on the shifted model and, beside it, improves a second candidate in the four-vector
// subspace. CG works with the shift and any modification, while the subspace works with images
// under the plain Hessian. After the loop the subspace step is solved once more and one of the two
// candidates goes to nlpTRMCGFinish. A nonzero code from a Hessian or preconditioner product ends
// the solve at once.
int32_t nlpTRMCGQNSolve(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work) {
  auto* W = static_cast<NlpTRMCGWork*>(work);
  const int32_t n = W->n;
  const double* g = it->g;
  NlpKrylovWork* K = &W->krylov;
  NlpTRMCGModOp* op = W->modOp;
  op->n = K->n = W->shifted.n = n;
  op->precData.n = n;
  const double gnorm = nlpBlasNrm2(n, g, 1);
  // Convexify with the previous solve's negative curvature.
  double shift = 0.0;
  // Reads the Ritz vector left by the previous solve, so it must come before the fill below clears
  // it. A zero vector gives no shift and would divide by zero. For u = (2, 0) with u'Hu = -12 the
  // shift is 12 / 4 = 3; positive curvature gives 0.
  if (nlpVecNormInf(n, W->ritzVec, 1) > 0.0) {
    const double uHu =
        nlpOperatorQuadForm(ctx, n, it->hessVec, it->hess, W->ritzVec, W->ritzVec, W->workN);
    shift = std::fmax(0.0, -uHu / dot(n, W->ritzVec, W->ritzVec));
  }
  W->shifted.shift = shift;
  for (double* v : {W->ritzVec, W->ritzImage, W->s, W->Bs, W->subStep, W->subStepImage,
                    W->qnScratch})
    nlpVecFill(n, 0.0, v, 1);
  // The preconditioner (the iterate's, the diagonal, or the scaled identity).
  NlpOperation P = op->precApply;
  void* Pdata = &op->precData;
  // Mode 3 is stored in the work record, so once chosen it also holds for later solves that find
  // it there.
  if (options->constrained || W->precMode == 3) {
    W->precMode = 3;
    P = it->precApply;
    Pdata = it->prec;
  } else if (W->precMode == 0) {
    P = nlpPrecondDiagonal;
    Pdata = &W->diagM;
  }
  nlpTRMCGReset(W, g);
  SubModel acc;
  double qOld = 0.0, qCG = 0.0;
  const int32_t limit = options->maxInner;
  int32_t counter = 0, started = 0;
  bool recover = false;
  double rn = gnorm;
  while (counter < limit) {
    // The first pass skips this test, so even a tiny gradient gets one CG step.
    if (counter > 0 && (rn < W->resTol * gnorm || rn < 1e-10)) break;
    ++started;
    bool needMod = false;
    const int32_t code = nlpTRMCGStep(ctx, W, P, Pdata, g, gnorm, &counter, limit, &needMod, &rn);
    // Code -800 is let through and the iteration carries on; other nonzero codes abandon the CG
    // step for steepest descent below.
    if (code != 0 && code != -800) {
      recover = true;
      break;
    }
    // On convergence the step is added and its model value taken, but this iteration's subspace
    // step is skipped; the one after the loop still follows.
    if (rn < W->resTol * gnorm || rn < 1e-10) {
      nlpTRMCGAddStep(W);
      qCG = dot(n, W->s, g) + 0.5 * dot(n, W->s, W->Bs);
      break;
    }
    bool stop = false;
    if (counter < limit) {
      nlpTRMCGAddStep(W);
      const double sg = dot(n, W->s, g);
      const double qNew = sg + 0.5 * dot(n, W->s, W->Bs);
      qCG = qNew;
      // Without a modification, qOld = -1, qNew = -1.005 and sg = -2 give a change of 0.005 below
      // 0.01 * 1.005, so the loop stops. With one, the bound is about 0.0001 and it goes on. If sg
      // is positive the unmodified bound is not above zero and cannot be met.
      stop = needMod ? (std::fabs(qNew - qOld) < 1e-4 * std::fabs(qNew) || W->blowUp)
                     : std::fabs(qNew - qOld) < std::fmin(0.01, -sg) * std::fabs(qNew);
      qOld = qNew;
    }
    if (stop) break;
    // The subspace step of this iteration.
    const bool restarted = nlpLanczosAddStep(ctx, counter, K, &W->lanczos) == 1;
    double* v0 = W->lanczos.vectors;
    // The first iteration has no previous subspace step, so the CG step stands in for it. The
    // images set here are then carried from one iteration to the next, and v0 needs a new product
    // only after a Lanczos restart.
    if (counter == 0) {
      nlpBlasCopy(n, W->s, 1, W->subStep, 1);
      int32_t rc = it->hessVec(ctx, it->hess, W->subStep, W->subStepImage);
      if (rc == 0) rc = it->hessVec(ctx, it->hess, W->ritzVec, W->ritzImage);
      if (rc == 0) rc = it->hessVec(ctx, it->hess, v0, W->lanczosImage);
      if (rc != 0) return rc;
    } else if (restarted) {
      const int32_t rc = it->hessVec(ctx, it->hess, v0, W->lanczosImage);
      if (rc != 0) return rc;
    }
    // H p: the workspace's product without the modification and the shift.
    double* Hp = W->workN;
    nlpBlasCopy(n, K->Hp, 1, Hp, 1);
    // Removing the terms that were added saves a Hessian product. With w = 2 and V'p = 3, t
    // becomes -6 and Hp loses 6 V. The buffer t limits op->k to 6.
    if (op->k > 0) {
      double t[6];
      nlpBlasDgemv('T', n, op->k, 1.0, op->V, n, K->p, 1, 0.0, t, 1);
      for (int32_t i = 0; i < op->k; ++i) t[i] *= -op->w[i];
      nlpBlasDgemv('N', n, op->k, 1.0, op->V, n, t, 1, 1.0, Hp, 1);
    }
    if (shift != 0.0) {
      const int32_t rc = it->precApply(ctx, it->prec, K->p, W->qnScratch);
      if (rc != 0) return rc;
      nlpBlasAxpy(n, -shift, W->qnScratch, 1, Hp, 1);
    }
    // subStep and ritzVec are inputs here and also receive the results, which is how each
    // iteration hands its subspace step and Ritz vector to the next.
    double* basis[4] = {W->subStep, W->ritzVec, v0, K->p};
    double* images[4] = {W->subStepImage, W->ritzImage, W->lanczosImage, Hp};
    const int32_t rc = subspaceStep(ctx, it, W, basis, images, &acc);
    if (rc != 0) return rc;
    ++counter;
  }
  if (recover) {
    for (int32_t i = 0; i < n; ++i) W->s[i] = -g[i];
    const int32_t rc = W->modApply(ctx, op, W->s, W->Bs);
    if (rc != 0) return rc;
  }
  // The final subspace step, every image computed afresh.
  nlpLanczosAddStep(ctx, counter, K, &W->lanczos);
  double* v0 = W->lanczos.vectors;
  // The last two vectors stand in the opposite order to the loop's; the images are swapped with
  // them, so the pairs still match.
  double* basis[4] = {W->subStep, W->ritzVec, K->p, v0};
  double* images[4] = {W->subStepImage, W->ritzImage, W->workN, W->lanczosImage};
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t rc = it->hessVec(ctx, it->hess, basis[i], images[i]);
    if (rc != 0) return rc;
  }
  const int32_t rc = subspaceStep(ctx, it, W, basis, images, &acc);
  if (rc != 0) return rc;
  const double qSub = acc.gs + 0.5 * acc.sBs;
  // In the plain convex case the subspace step must be more than ten times better: with qCG = -1,
  // qSub = -12 wins and qSub = -5 loses. Negative curvature or a modification drops that demand,
  // since qCG then comes from a model other than H. A step that does not lower the model is
  // refused in every case.
  const bool useSub = started > 1 && (10.0 * qCG > qSub || W->subspace.lambdaMin < 0.0 ||
                                      op->modified) && qSub < 0.0;
  nlpTRMCGFinish(ctx, options, it, W, useSub ? W->subStep : W->s, gnorm, started, limit);
  return 0;
}
