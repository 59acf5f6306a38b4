// nlpIPALUnboundedRay.cpp - the unbounded-ray test of the Interior Point Direct solver.
//
// On a problem unbounded below along a direction without curvature, the regularized KKT
// steps grow only as far as the smallest pivot the LDL engine keeps (its static pivot
// threshold), so the objective falls by about the same amount every iteration and would
// need far more iterations than any limit allows to pass -objLimit.  When the iterates
// show that pattern - feasible, with an objective decrease that does not shrink for
// kRayIters iterations in a row - the test evaluates the problem once far out
// along the last primal step d:
//     x_ray = x + T d,  T such that the linear model f + T g'd reaches -2 objLimit,
// provided d moves no problem variable towards a finite bound.  The slacks do not follow
// d: far out the rows decide them, each slack taking its row's value pushed inside its
// bounds (a slack that d nudges towards its bound by rounding alone would otherwise veto
// the ray, and one whose row really runs out of its bounds shows in the host violation).
// A ray point that is feasible (host violation below feasTol) with an objective below
// -objLimit becomes the iterate: it is a feasible point beyond the objective limit, which
// the convergence test reports as unbounded.  Any other outcome, a trapped exception included, leaves the
// solve as it was (the evaluation record's codes restored).
#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/NlpExcFrame.h"
#include "core/nlpCodes.h"
#include "ipdirect/NlpIPAL.h"
#include "linalg/nlpVec.h"
#include "solve/NlpEval.h"

namespace {
constexpr int32_t kRayIters = 3;
constexpr double kRayShrink = 0.999;  // a decrease below this fraction of the last one shrinks
}  // namespace

int32_t nlpIPALUnboundedRay(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb,
                            double fBefore) {
  const NlpOptions* o = ipal->options;
  NlpEval* ev = ipal->eval;
  const double decrease = fBefore - prb->fObj;
  const bool pattern = ev->maxViol < o->feasTol && decrease > 0.0 &&
                       decrease >= kRayShrink * ipal->rayLastDecrease;
  ipal->rayCount = pattern ? ipal->rayCount + 1 : 0;
  ipal->rayLastDecrease = decrease;
  if (ipal->rayCount < kRayIters || ipal->rayCount % kRayIters != 0) return 0;
  const int32_t nv = prb->numVars;
  const double* x = prb->iterate;
  const double* d = prb->step;
  double slope = 0.0;  // the slacks have no objective gradient
  for (int32_t j = 0; j < nv; ++j) {
    if ((prb->zLow[j] >= 0 && d[j] < 0.0) || (prb->zUpp[j] >= 0 && d[j] > 0.0)) return 0;
    slope += prb->gradObj[j] * d[j];
  }
  slope /= prb->fscale;  // in the host's units
  if (!(slope < 0.0)) return 0;
  const double T = (2.0 * o->objLimit + prb->fObj) / -slope;
  if (!(T > 1.0) || !std::isfinite(T)) return 0;
  double* xt = prb->trialIterate;
  for (int32_t i = 0; i < prb->numAll; ++i) xt[i] = x[i];
  for (int32_t j = 0; j < nv; ++j) xt[j] = x[j] + T * d[j];
  // Evaluate under a frame of its own: a failure or a trapped exception (an overflow so far
  // out) at the ray point is no failure of the solve.
  const int32_t objRc = ev->objRc, conRc = ev->conRc, gradRc = ev->gradRc, jacRc = ev->jacRc;
  int32_t rc = 0;
  bool unbounded = false;
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 1, ctx->log);
  const int32_t ran = nlpExcProtect(&frame, nullptr, [&] {
    rc = nlpIPALEvalTrialFunctions(ctx, ipal, prb);
    unbounded = rc == 0 && prb->fObjTrial < -o->objLimit &&
                nlpIPALUnscaledViolation(ipal, xt, prb->conRawTrial, nullptr) < o->feasTol;
    if (!unbounded) return;
    nlpIPALSlacksFromRows(prb, prb->conRawTrial, xt);
    nlpIPALResiduals(ipal, prb, prb->conRawTrial, xt, prb->conResidualTrial);
    nlpIPALSetPoint(ipal, xt);
    rc = ipal->table.gradientTrial(ctx, ipal, prb);
    if (rc == 0) rc = ipal->table.jacobianTrial(ctx, ipal, prb);
    unbounded = rc == 0;
  });
  if (ran == NLP_EXC_NO_PUSH) return NLP_RC_NO_MEMORY;
  if (ran == NLP_EXC_TRAPPED) unbounded = false;
  else if (rc == NLP_ERR_STOP) return rc;
  if (!unbounded) {
    ev->status = 0;
    ev->objRc = objRc, ev->conRc = conRc, ev->gradRc = gradRc, ev->jacRc = jacRc;
    ipal->evalError = ipal->objOverflow = 0;
    return 0;
  }
  nlpIPALAcceptTrialPoint(ctx, ipal, prb);
  nlpIPALMeasures(ctx, ipal, prb, ipal->outererror, prb->mu, 0);
  *ipal->innererror = *ipal->outererror;
  return 0;
}
