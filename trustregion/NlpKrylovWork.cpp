// NlpKrylovWork.cpp - the step-at-a-time preconditioned CG run (plain and shifted).
#include "trustregion/NlpKrylovWork.h"

#include <cmath>

#include "core/NlpContext.h"
#include "core/nlp_blas.h"

namespace {
// These bound rho in the shifted step: for rho in (2^-256, 2^256], the factor 1/sqrt(rho) stays
// between 2^-128 and 2^128, so it can neither overflow nor vanish.
const double kTiny = 8.636168555094445e-78;  // 2^-256
const double kHuge = 1.157920892373162e77;   // 2^256
}  // namespace

void nlpKrylovCreate(NlpContext* ctx, int32_t n, NlpKrylovWork* work, int32_t* err) {
  work->first = 1;
  work->updateResidual = 1;
  work->n = n;
  work->nAlloc = 0;
  // Placeholders only: while first is 1 a step skips the division by the stored rho.
  work->rho = -1e20;
  work->alpha = -1e20;
  work->beta = 0.0;
  work->curvature = 0.0;
  work->p = work->r = work->z = work->Hp = work->Hz = work->spare = nullptr;
  work->block = nullptr;
  if (n == 0) return;
  const int64_t nn = n;
  work->block =
      static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(6 * nn, sizeof(double)), err));
  if (!work->block) return;
  // Set only once the block exists, so nAlloc stays 0 after a failed allocation even though n is
  // already recorded.
  work->nAlloc = n;
  work->Hp = work->block;
  work->Hz = work->block + nn;
  work->p = work->block + 2 * nn;
  work->r = work->block + 3 * nn;
  work->z = work->block + 4 * nn;
  work->spare = work->block + 5 * nn;
}

void nlpKrylovFree(NlpContext* ctx, NlpKrylovWork* work) {
  if (!work) return;
  // By the block, not by n: an owner may have lowered n to 0.
  nlpFree(ctx, &work->block);
  work->nAlloc = 0;
  work->p = work->r = work->z = work->Hp = work->Hz = work->spare = nullptr;
}

int32_t nlpKrylovPCGStep(NlpContext* ctx, NlpOperation applyH, void* dataH, NlpOperation applyMinv,
                         void* dataMinv, NlpKrylovWork* work) {
  const int32_t n = work->n;
  int32_t rc = applyMinv(ctx, dataMinv, work->r, work->z);
  if (rc != 0) return rc;
  const double rho = nlpBlasDot(n, work->r, 1, work->z, 1);
  // The stored 0 would become the divisor of the next beta, so going on from here needs first = 1.
  if (rho == 0.0) {
    work->rho = rho;
    return -900;
  }
  if (rho < 0.0) {
    work->rho = rho;
    return -1000;
  }
  // NaN fails both comparisons above and is caught here together with infinity; the stored rho
  // keeps its previous value.
  if (!std::isfinite(rho)) return 20;
  rc = applyH(ctx, dataH, work->z, work->Hz);
  if (rc != 0) return rc;
  if (work->first == 1) {
    for (int32_t i = 0; i < n; ++i) {
      work->p[i] = work->z[i];
      work->Hp[i] = work->Hz[i];
    }
    work->first = 0;
  } else {
    // Must run before rho is overwritten below: a previous rho of 8 and a new one of 4 give beta =
    // 0.5.
    work->beta = rho / work->rho;
    nlpBlasScal(n, work->beta, work->p, 1);
    nlpBlasAxpy(n, 1.0, work->z, 1, work->p, 1);
    // Hp follows the same recurrence as p, which saves a second operator call but relies on H
    // being linear and unchanged during the run.
    nlpBlasScal(n, work->beta, work->Hp, 1);
    nlpBlasAxpy(n, 1.0, work->Hz, 1, work->Hp, 1);
  }
  work->rho = rho;
  work->curvature = nlpBlasDot(n, work->p, 1, work->Hp, 1);
  if (std::isnan(work->curvature)) return 20;
  // Leaving here skips the scaling, so z and Hz are not normalised although p, Hp and rho have
  // already advanced.
  if (std::fabs(work->curvature) <= 1e-20) return -800;
  work->alpha = rho / work->curvature;
  if (work->updateResidual == 1) nlpBlasAxpy(n, -work->alpha, work->Hp, 1, work->r, 1);
  // Scaling comes last because the recurrences and the curvature need the raw z; rho = 4 gives s =
  // 0.5.
  const double s = 1.0 / std::sqrt(rho);
  nlpBlasScal(n, s, work->z, 1);
  nlpBlasScal(n, s, work->Hz, 1);
  return 0;
}

int32_t nlpKrylovPCGStep3(NlpContext* ctx, NlpOperation applyH, void* dataH, NlpOperation applyS,
                          void* dataS, NlpOperation applyMinv, void* dataMinv, double shift,
                          double* u, double* w, NlpKrylovWork* work) {
  const int32_t n = work->n;
  int32_t rc = applyMinv(ctx, dataMinv, work->r, work->z);
  if (rc != 0) return rc;
  const double rho = nlpBlasDot(n, work->r, 1, work->z, 1);
  // Testing the magnitude first means a tiny negative rho returns -900, not -1000.
  if (std::fabs(rho) <= kTiny) {
    work->rho = rho;
    return -900;
  }
  if (rho < 0.0) {
    work->rho = rho;
    return -1000;
  }
  if (!(rho <= kHuge)) return 20;  // diverged, or not a number
  rc = applyH(ctx, dataH, work->z, u);
  if (rc != 0) return rc;
  // u keeps the plain H z, while Hz goes on to receive the shift term.
  for (int32_t i = 0; i < n; ++i) work->Hz[i] = u[i];
  if (shift != 0.0) {
    (void)applyS(ctx, dataS, work->z, work->spare);
    nlpBlasAxpy(n, shift, work->spare, 1, work->Hz, 1);
  }
  if (work->first == 1) {
    for (int32_t i = 0; i < n; ++i) {
      work->p[i] = work->z[i];
      work->Hp[i] = work->Hz[i];
      w[i] = u[i];
    }
    work->first = 0;
  } else {
    // w is read as well as written here, so the caller must preserve it between steps.
    work->beta = rho / work->rho;
    for (int32_t i = 0; i < n; ++i) {
      work->p[i] = work->beta * work->p[i] + work->z[i];
      work->Hp[i] = work->beta * work->Hp[i] + work->Hz[i];
      w[i] = work->beta * w[i] + u[i];
    }
  }
  work->rho = rho;
  work->curvature = nlpBlasDot(n, work->p, 1, work->Hp, 1);
  if (std::isnan(work->curvature)) return 20;
  // Relative to rho, so rescaling the residual does not change the verdict; rho = 4 puts the
  // threshold at 4e-20. A regular alpha is positive here, which keeps -10 distinguishable.
  if (work->curvature <= rho * 1e-20) {
    work->alpha = -10.0;
  } else {
    work->alpha = rho / work->curvature;
    if (work->updateResidual == 1) nlpBlasAxpy(n, -work->alpha, work->Hp, 1, work->r, 1);
  }
  // Also reached after non-positive curvature, so z, Hz and u are normalised then too; p, Hp and w
  // stay unscaled for the next recurrence.
  const double s = 1.0 / std::sqrt(rho);
  nlpBlasScal(n, s, work->z, 1);
  nlpBlasScal(n, s, work->Hz, 1);
  nlpBlasScal(n, s, u, 1);
  return 0;
}
