// NlpTRIterate.cpp - the counted evaluation, the optimality measure, the shared radius
// update and the log header of the trust-region family.
#include "trustregion/NlpTRIterate.h"

#include <cmath>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlp_blas.h"
#include "trustregion/NlpTROptions.h"

namespace {
enum : int64_t {
  kMsgHead1 = 0x937fc932,
  kMsgHead2 = 0x937fc933,
};
}  // namespace

int32_t nlpTRPrecLevel(int32_t hessType) { return (hessType == 1 || hessType == 3) ? 2 : 0; }

int32_t nlpTREvalCounted(NlpTRIterate* it, const double* x, double* f, double* g) {
  const int32_t rc = it->objFn(it->evalHandle, x, f, g);
  ++it->nEvals;
  return rc;
}

double nlpTRUpdateRadius(NlpContext* /*ctx*/, const NlpTROptions* options, NlpTRIterate* it,
                         int32_t iter) {
  if (iter == 0) {
    it->radius = options->initRadius;
  } else {
    const double actual = it->f - it->fPrev;
    const double predicted = it->alpha * (it->gs + 0.5 * it->alpha * std::fmin(0.0, it->sBs));
    const double len = std::sqrt(it->sMs);
    if (it->alpha >= 1.0 && actual < options->expandRatio * predicted &&
        std::fabs(len - it->radius) < 0.9 * it->radius) {
      it->radius = std::fmax(it->radius, 2.0 * len);
    } else if (it->alpha < 1.0 && actual > options->shrinkRatio * predicted) {
      it->radius = 0.5 * it->radius;
    }
  }
  if (!(it->radius >= options->minRadius)) it->radius = options->minRadius;
  it->fPrev = it->f;
  return it->radius;
}

void nlpTRPrintHeader(NlpContext* ctx, int32_t printLevel, int32_t logFreq) {
  JnlLogHandler* log = ctx ? ctx->log : nullptr;
  if (!log || printLevel != 0 || logFreq <= 0) return;
  log->message(log, JNL_TABLE_HEAD, kMsgHead1);
  log->message(log, JNL_TABLE_HEAD, kMsgHead2);
}

double nlpTROptError(const NlpTRIterate* it) {
  const double gg = nlpBlasDot(it->n, it->g, 1, it->g, 1);
  double xx = nlpBlasDot(it->n, it->x, 1, it->x, 1);
  if (xx > it->sizeCap * it->sizeCap) xx = it->sizeCap * it->sizeCap;
  return std::sqrt(std::fmax(0.0, gg / (xx + 1.0)));
}

namespace {

// The decrease the quadratic model g'p + 0.5 p'Hp promises from the iterate: conjugate
// gradients on H p = -g from p = 0 over the variables that held leaves free, each step
// adding 0.5 alpha r'r.  It stops once the promise passes room, after maxSteps products,
// or when the residual has fallen to 1e-10 of its start; curvature d'Hd <= 0 along a
// direction makes the model unbounded (+inf).  The first three n-slices of the iterate's
// work are its vectors; a failed product gives -1.
double modelPromise(NlpContext* ctx, NlpTRIterate* it, void* hess, NlpOperation hessVec,
                    const int32_t* held, double room, int32_t maxSteps) {
  const int32_t n = it->n;
  double* r = it->work;
  double* d = it->work + n;
  double* Hd = it->work + 2 * int64_t{n};
  for (int32_t i = 0; i < n; ++i) r[i] = (held && held[i] != 0) ? 0.0 : -it->g[i];
  double rr = nlpBlasDot(n, r, 1, r, 1);
  const double rr0 = rr;
  nlpBlasCopy(n, r, 1, d, 1);
  double promise = 0.0;
  for (int32_t k = 0; k < maxSteps && rr > 1e-20 * rr0 && promise <= room; ++k) {
    if (hessVec(ctx, hess, d, Hd) != 0) return -1.0;
    if (held)
      for (int32_t i = 0; i < n; ++i)
        if (held[i] != 0) Hd[i] = 0.0;
    const double dHd = nlpBlasDot(n, d, 1, Hd, 1);
    if (!(dHd > 0.0)) return HUGE_VAL;
    const double alpha = rr / dHd;
    promise += 0.5 * alpha * rr;
    nlpBlasAxpy(n, -alpha, Hd, 1, r, 1);
    const double rrNext = nlpBlasDot(n, r, 1, r, 1);
    const double beta = rrNext / rr;
    rr = rrNext;
    for (int32_t i = 0; i < n; ++i) d[i] = r[i] + beta * d[i];
  }
  return promise;
}

}  // namespace

bool nlpTRSettled(NlpContext* ctx, NlpTRIterate* it, void* hess, NlpOperation hessVec,
                  int32_t noisyProduct, const int32_t* held, double fBefore, double tol) {
  const int32_t n = it->n;
  const double room = std::fmax(tol, 0.0) * std::fmax(1.0, std::fabs(it->f));
  const double cut = fBefore - it->f;
  if (n == 0 || fBefore == -HUGE_VAL) return true;
  // Products whose errors may promise what is not there: a step that lowered f by nothing
  // shows the run can go no further, and the measure stands.
  if (noisyProduct && !(cut > 0.0)) return true;
  if (!hessVec) return !(cut > room);
  const double gg = nlpBlasDot(n, it->g, 1, it->g, 1);
  if (!(gg > 0.0) || !std::isfinite(gg)) return true;
  const double promise = modelPromise(ctx, it, hess, hessVec, held, room, n < 50 ? n : 50);
  if (promise < 0.0) return !(cut > room);  // no product: the decrease alone decides
  return promise <= room;
}

int32_t nlpTRStallVerdict(NlpContext* ctx, NlpTRIterate* it, void* hess, NlpOperation hessVec,
                          const int32_t* held, double tol) {
  if (!hessVec || it->n == 0) return 0;
  // An infinite previous value makes nlpTRSettled weigh the model alone.
  return nlpTRSettled(ctx, it, hess, hessVec, 0, held, HUGE_VAL, tol) ? NLP_STATUS_COND_OPTIMAL
                                                                      : 0;
}
