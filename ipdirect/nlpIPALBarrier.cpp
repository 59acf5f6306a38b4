// nlpIPALBarrier.cpp - the monotone barrier update: while the barrier problem is solved to
// muErrorFactor x mu (or two tiny steps in a row force it), mu := max(min(0.2 mu, mu^1.5),
// min(optTol, optTol fscale)/11) and tau := max(tauMin, 1 - mu); each change empties the
// filter and resets the line-search counters.  A problem without bounds keeps mu at its
// floor from the start.
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpNumeric.h"
#include "ipdirect/NlpIPAL.h"

void nlpIPALResetLineSearchCounters(NlpIPALProblem* prb) {
  prb->softRestoActive = prb->softRestoCount = 0;
  prb->filterRejected = prb->filterRejectCount = 0;
  prb->filter.size = 0;
}

void nlpIPALUpdateBarrier(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb) {
  const double eps = ipal->options->optTol;
  const double floorMu = std::fmin(eps, eps * prb->fscale) / 11.0;
  bool forced = prb->tinyStepTwice != 0;
  prb->tinyStepTwice = 0;
  NlpIPALOuterError* err = ipal->outererror;
  bool changed = false;
  while (err->errBarrier <= ipal->muErrorFactor * prb->mu || forced) {
    const double old = prb->mu;
    const double next = std::fmax(std::fmin(0.2 * old, nlpPow(old, 1.5)), floorMu);
    if (std::fabs(old - next) < 1e-14 || next >= old) break;
    prb->mu = next;
    prb->tau = std::fmax(prb->tauMin, 1.0 - next);
    changed = true;
    forced = false;
    nlpIPALMeasures(ctx, ipal, prb, err, prb->mu, 0);
  }
  if (changed) {
    nlpIPALResetLineSearchCounters(prb);
    // The restoration objective's proximity weight follows mu.
    if (!prb->isMain)
      prb->fObj = prb->fObjScaled = nlpIPALRestoObjectiveAt(prb, prb->iterate, prb->gradObj);
    prb->phi = prb->fObjScaled - prb->mu * nlpIPALLogBarrier(prb, prb->iterate);
  }
}
