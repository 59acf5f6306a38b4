// nlpASEvaluate.cpp - the trust-region iterate's evaluation callback (contract
// in nlpASEvaluate.h).
#include "activeset/nlpASEvaluate.h"

#include <cfloat>

#include "activeset/NlpASWork.h"
#include "activeset/nlpASMerit.h"
#include "linalg/nlpVec.h"
#include "solve/NlpEval.h"
#include "trustregion/NlpTRSubproblem.h"
#include "trustregion/nlpTRBoundFlags.h"

int32_t nlpASEvaluate(NlpASWork* work, const double* point, double* f, double* g) {
  NlpContext* ctx = work->ctx;
  NlpEval* ev = work->eval;
  const int32_t N = work->nAll;
  // The merit value owns the slack reset of the point it measures.
  double* pt = const_cast<double*>(point);
  for (int32_t k = 0; k < N; ++k) work->evalPoint[k] = point[k];
  *f = DBL_MAX;
  // Stop test, the cache by the x part only, the new-point callback and the
  // failures that stick to their point are the evaluation layer's.
  int32_t rc = nlpEvalFunctions(ctx, point, ev);
  if (rc != 0) return rc;
  rc = nlpEvalJacobian(ctx, point, ev);
  if (rc != 0) return rc;
  nlpEvalInfeasibility(ctx, ev);
  rc = nlpASMeritValue(ctx, work, pt, f);
  if (rc != 0) return rc;
  nlpASMeritGradient(ctx, work, pt, g);
  if (work->feasMode == 1)
    for (int32_t k = 0; k < N; ++k) work->kktResid[k] *= work->mu;
  int32_t* flags = work->sub->flags;
  nlpTRBoundActiveFlags(work->sub->bounds, pt, g, flags);
  work->pgNorm = nlpVecNormInf(N, g, 1);
  nlpVecZeroFlagged(N, work->kktResid, flags);
  work->kktNorm = nlpVecNormInf(N, work->kktResid, 1);
  return 0;
}

int32_t nlpASEvaluateFn(NlpEvalHandle* handle, const double* point, double* f, double* g) {
  return nlpASEvaluate(reinterpret_cast<NlpASWork*>(handle), point, f, g);
}
