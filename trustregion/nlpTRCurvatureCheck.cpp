// nlpTRCurvatureCheck.cpp - the start-point curvature check.
#include "trustregion/nlpTRCurvatureCheck.h"

#include "core/nlpHostHelpers.h"
#include "core/nlp_blas.h"
#include "linalg/nlpPrecond.h"
#include "nlp_records.h"
#include "trustregion/NlpKrylovWork.h"
#include "trustregion/NlpLanczos.h"
#include "trustregion/NlpTRIterate.h"

namespace {

// f and g at x again (one counted evaluation); its code.
int32_t restoreAtX(NlpTRIterate* it) {
  const int32_t rc = it->objFn(it->evalHandle, it->x, &it->f, it->g);
  ++it->nEvals;
  return rc;
}

}  // namespace

int32_t nlpTRCurvatureCheck(NlpContext* ctx, NlpTRIterate* it) {
  if (!it->krylov || !it->lanczos || !it->subspace) return 0;
  const int32_t n = it->krylov->n;
  double* v1 = it->work;
  double* v2 = v1 + n;
  double* v3 = v2 + n;
  double* v4 = v3 + n;
  double* v5 = v4 + n;
  double* r = it->work + 7 * int64_t{it->n};
  // Test vectors: alternating signs, r growing from 1 to 2, v2 from a fixed sequence.
  int64_t state = 1;
  const double denom = n > 1 ? n - 1 : 1;
  for (int32_t i = 0; i < n; ++i) {
    const double e = (i % 2 == 0) ? 1.0 : -1.0;
    r[i] = (i / denom + 1.0) * e;
    v1[i] = e;
    const double u1 = static_cast<double>(nlpParkMillerNext(&state)) / 2147483647.0;
    const double u2 = static_cast<double>(nlpParkMillerNext(&state)) / 2147483647.0;
    v2[i] = u1 - u2;
  }
  int32_t rc = it->hessVec(ctx, it->hess, r, v3);
  if (rc != 0) return rc;
  rc = it->hessVec(ctx, it->hess, v1, v4);
  if (rc != 0) return rc;
  NlpIdentityPrec ident{n, nlpPrecondIdentity};
  rc = nlpLanczosEigenEstimate(ctx, 200, 1e-7, nlpPrecondIdentity, &ident, it->lanczos,
                               it->krylov, it->subspace, 0.0, v2, 1.0, v1, v4, r, v3, v5,
                               &it->innerIters);
  if (rc != 0) return rc;
  const double curv = 0.5 * nlpBlasDot(n, r, 1, v3, 1);
  if (curv >= 0.0) return 0;
  // Both r and -r show the negative curvature; the search takes the side on which the
  // gradient, small as it is at a point that passed the measure, does not rise.
  if (nlpBlasDot(n, it->g, 1, r, 1) > 0.0) nlpBlasScal(n, -1.0, r, 1);
  // Negative curvature: look for a decrease along r.
  it->fPrev = it->f;
  double t = 1.0;
  for (int32_t trial = 1; trial <= 40; ++trial) {
    nlpBlasCopy(n, it->x, 1, v1, 1);
    nlpBlasAxpy(n, t, r, 1, v1, 1);
    double ft = 0.0;
    const int32_t ev = it->objFn(it->evalHandle, v1, &ft, it->g);
    ++it->nEvals;
    if (ev != 0) {
      if (trial >= 39) {
        restoreAtX(it);
        return NLP_ERR_CALLBACK;
      }
    } else if (ft - it->f <= 5e-5 * curv * t * t) {
      nlpBlasCopy(n, v1, 1, it->x, 1);
      it->f = ft;
      return 0;
    }
    t *= 0.5;
  }
  rc = restoreAtX(it);
  return rc != 0 ? rc : NLP_STATUS_OPTIMAL;
}
