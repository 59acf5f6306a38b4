// NlpSolveTimer.cpp - the solve timer and its time-limit test.
//
// Process time through zvtune (position 14 takes a 15-word stamp, position 15 gives the
// time between two stamps read from their word 3 as {whole seconds, millionths}); the host
// clock when the context has no zvtune handle or the options ask for real time.
#include "core/NlpSolveTimer.h"

#include "core/NlpContext.h"
#include "core/nlpHostHelpers.h"

namespace {

// The host clock serves when there is no zvtune handle (or one without its two timer
// operations) or when the options ask for real time.
bool useClock(const NlpSolveTimer* t) {
  if (!t->tune || !nlpHostExtOp(t->tune, NLP_TUNE_STAMP) || !nlpHostExtOp(t->tune, NLP_TUNE_DIFF))
    return true;
  return t->options && t->options->realTime;
}

// Seconds since the start into *elapsed; the status of the zvtune stamp.
int32_t elapsedSince(const NlpSolveTimer* t, double* elapsed) {
  int32_t status = 0;
  if (useClock(t)) {
    *elapsed = nlpClock(nullptr) - t->startClock;
  } else {
    uint64_t now[15] = {};
    auto stamp = reinterpret_cast<NlpTuneStampFn>(nlpHostExtOp(t->tune, NLP_TUNE_STAMP));
    auto diff = reinterpret_cast<NlpTuneDiffFn>(nlpHostExtOp(t->tune, NLP_TUNE_DIFF));
    status = static_cast<int32_t>(stamp(t->tune, now));
    uint64_t out[2] = {0, 0};
    diff(t->tune, now + 3, t->startStamp + 3, out);
    *elapsed = static_cast<double>(out[0]) + static_cast<double>(out[1]) / t->divisor;
  }
  return status;
}

// Elapsed time into the result's solveTime; the status of the zvtune stamp.
int32_t measure(NlpSolveTimer* t) {
  NlpResult* res = t->result;
  if (res) res->solveTime = 0.0;
  double elapsed = 0.0;
  const int32_t status = elapsedSince(t, &elapsed);
  if (res) res->solveTime = elapsed;
  return status;
}

}  // namespace

int32_t nlpTimerStart(NlpContext* ctx, NlpOptions* options, NlpResult* result,
                      NlpSolveTimer* timer) {
  timer->tune = ctx ? ctx->tuneExt : nullptr;
  timer->options = options;
  timer->result = result;
  timer->divisor = 1000000.0;
  timer->startClock = 0.0;
  for (uint64_t& w : timer->startStamp) w = 0;
  if (useClock(timer)) {
    timer->startClock = nlpClock(nullptr);
    return 0;
  }
  auto stamp = reinterpret_cast<NlpTuneStampFn>(nlpHostExtOp(timer->tune, NLP_TUNE_STAMP));
  int32_t status = static_cast<int32_t>(stamp(timer->tune, timer->startStamp));
  if (status == 0) return 0;
  measure(timer);
  return status;
}

int32_t nlpTimeLimitCheck(NlpSolveTimer* timer) {
  int32_t status = measure(timer);
  double limit = timer->options ? timer->options->timeLimit : 0.0;
  if (timer->options && timer->result && timer->result->solveTime > limit) return 16;
  return status;
}

double nlpTimerElapsed(const NlpSolveTimer* timer) {
  double elapsed = 0.0;
  elapsedSince(timer, &elapsed);
  return elapsed;
}
