// nlpLanczosEigenEstimate.cpp - the smallest-eigenvalue estimate of a shifted operator by
// CG-Lanczos with four-vector Rayleigh-Ritz and trust-region subspace steps.
#include <cmath>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlp_blas.h"
#include "linalg/nlpVec.h"
#include "quasinewton/nlpRecordInit.h"
#include "trustregion/NlpKrylovWork.h"
#include "trustregion/NlpLanczos.h"
#include "trustregion/NlpSubspace.h"

namespace {

void copyVec(int32_t n, const double* x, double* y) {
  const int32_t one = 1;
  dcopy_(&n, x, &one, y, &one);
}

// The four directions [s, u, p, first Lanczos vector] into the subspace object.
void loadBasis(NlpSubspace* S, const NlpKrylovWork* K, const NlpLanczos* L, const double* s,
               const double* u) {
  const int32_t n = S->n;
  copyVec(n, s, S->basis[0]);
  copyVec(n, u, S->basis[1]);
  copyVec(n, K->p, S->basis[2]);
  copyVec(n, L->vectors, S->basis[3]);
}

// The CG run restarted from the residual of the step s: r = -(g + (H + shift M) s).
int32_t restartAt(NlpContext* ctx, NlpOperator* op, const double* g, const double* s,
                  NlpKrylovWork* K, NlpLanczos* L) {
  const int32_t rc = nlpOperatorApplyShifted(ctx, op, s, K->r);
  if (rc != 0) return rc;
  for (int32_t i = 0; i < K->n; ++i) K->r[i] = -(g[i] + K->r[i]);
  K->first = 1;
  K->alpha = 0.0;
  K->curvature = 0.0;
  L->fresh = 1;
  return 0;
}

}  // namespace

int32_t nlpLanczosEigenEstimate(NlpContext* ctx, int32_t maxIter, double tol,
                                NlpOperation precSolve, void* precData, NlpLanczos* L,
                                NlpKrylovWork* K, NlpSubspace* S, double shift, const double* g,
                                double radius, double* s, double* Bs, double* u, double* Bu,
                                double* work, int32_t* count) {
  const int32_t n = S->n, one = 1;
  *count = 0;
  S->model = 0.0;
  if (L->m <= 2 * L->nev) {
    JnlLogHandler* log = ctx ? ctx->log : nullptr;
    if (log) log->print(log, 0, u"%z2*nev must me less than m.", 0);
    return 20;
  }
  NlpOperator op{};
  nlpOperatorInit(&op, n, S->applyB, S->dataB, S->applyM, S->dataM, shift, work);
  for (int32_t i = 0; i < n; ++i) K->r[i] = -g[i];
  K->first = 1;
  K->alpha = 0.0;
  K->curvature = 0.0;
  L->fresh = 1;
  double sBs = 0.0, gs = 0.0, sMs = 0.0, qPrev = 0.0;
  int32_t j = 0, rc = 0;
  for (int32_t it = 0; it < maxIter; ++it) {
    if (dnrm2_(&n, K->r, &one) < tol) break;
    ++*count;
    rc = nlpKrylovPCGStep(ctx, nlpOperatorApplyShifted, &op, precSolve, precData, K);
    if (rc == -800) break;
    if (rc != 0) return rc;
    const int32_t added = nlpLanczosAddStep(ctx, j > 0, K, L);
    const bool restarted = added != 0;  // restarted, or nothing stored (alpha 0)
    loadBasis(S, K, L, s, u);
    copyVec(n, Bs, S->images[0]);
    copyVec(n, Bu, S->images[1]);
    // The unshifted image of p: Hp - shift M p.
    copyVec(n, K->Hp, S->images[2]);
    if (shift != 0.0) {
      rc = S->applyM(ctx, S->dataM, K->p, S->workN);
      if (rc != 0) return rc;
      nlpBlasAxpy(n, -shift, S->workN, 1, S->images[2], 1);
    }
    if (restarted || j == 0) {
      ++*count;
      rc = S->applyB(ctx, S->dataB, L->vectors, L->workN);
      if (rc != 0) return rc;
    }
    copyVec(n, L->workN, S->images[3]);
    rc = nlpSubspaceMinimize(ctx, S, 4, g, S->basis, u, &S->lambdaMin, S->images, Bu);
    if (rc == 0) rc = nlpSubspaceStep(ctx, S, radius, 1e-9, s, Bs, &S->shift, &sBs, &gs, &sMs);
    if (rc != 0) return rc;
    const double q = 0.5 * sBs + gs;
    if ((S->lambdaMin <= 0.0 || it > S->maxIter) &&
        std::fabs(q - qPrev) < std::fabs(q) * S->tol * std::fabs(gs))
      break;
    if (K->curvature < 0.0) {
      // Negative curvature: CG restarts at the current step with a fresh store.
      rc = restartAt(ctx, &op, g, s, K, L);
      if (rc != 0) return rc;
      j = 0;
    } else {
      ++j;
    }
    qPrev = q;
  }
  // Final pass with exact images of the four directions.
  loadBasis(S, K, L, s, u);
  for (int32_t i = 0; i < 4; ++i) {
    rc = S->applyB(ctx, S->dataB, S->basis[i], S->images[i]);
    if (rc != 0) return rc;
  }
  rc = nlpSubspaceMinimize(ctx, S, 4, g, S->basis, u, &S->lambdaMin, S->images, Bu);
  if (rc == 0) rc = nlpSubspaceStep(ctx, S, radius, 1e-7, s, Bs, &S->shift, &sBs, &gs, &sMs);
  return rc;
}
