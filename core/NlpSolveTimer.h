// NlpSolveTimer.h - the solve timer a solver or driver keeps while it runs.
//
// Process time through the context's zvtune handle (stamps of 15 words, positions 14 and
// 15), or the host clock when zvtune is absent or the options ask for real time.
// nlpTimeLimitCheck writes the elapsed time into the result's solveTime.
#pragma once

#include <cstdint>

#include "nlp_host.h"
#include "nlp_records.h"

struct NlpContext;

struct NlpSolveTimer {
  NlpHostExtension* tune;  // null when absent
  NlpOptions* options;     // realTime, timeLimit
  NlpResult* result;       // receives solveTime
  double divisor;          // 1000000.0: zvtune's fractional unit
  double startClock;       // host clock at start (no zvtune or real time)
  uint64_t startStamp[15]; // zvtune process-time stamp at start
};

// Starts the timer: 0, or the nonzero status of the zvtune stamp (the elapsed time has then
// been computed once).
int32_t nlpTimerStart(NlpContext* ctx, NlpOptions* options, NlpResult* result,
                      NlpSolveTimer* timer);

// Writes the elapsed time into result->solveTime; 16 when it exceeds options->timeLimit
// (strictly), else 0 or the nonzero status of the zvtune stamp.
int32_t nlpTimeLimitCheck(NlpSolveTimer* timer);

// Seconds since nlpTimerStart, by the timer's clock; touches no result (safe to call from
// several threads at once on one started timer).
double nlpTimerElapsed(const NlpSolveTimer* timer);
