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

bool nlpTRSettled(NlpContext* ctx, NlpTRIterate* it, void* hess, NlpOperation hessVec,
                  double fBefore, double tol) {
  const int32_t n = it->n;
  const double room = std::fmax(tol, 0.0) * std::fmax(1.0, std::fabs(it->f));
  if (!(fBefore - it->f > room) || n == 0) return true;
  if (!hessVec) return false;
  const double gg = nlpBlasDot(n, it->g, 1, it->g, 1);
  if (!(gg > 0.0) || !std::isfinite(gg)) return true;
  double* u = it->work;
  double* Hu = it->work + n;
  const double inv = 1.0 / std::sqrt(gg);
  for (int32_t i = 0; i < n; ++i) u[i] = inv * it->g[i];
  if (hessVec(ctx, hess, u, Hu) != 0) return true;
  const double uHu = nlpBlasDot(n, u, 1, Hu, 1);
  if (!(uHu > 0.0)) return false;
  return 0.5 * gg / uHu <= room;
}
