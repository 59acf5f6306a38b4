// nlpInstOps.h - the instance's operations, which the host reaches through
// the instance record's slots (core/NlpInstance.h).
#pragma once

#include <cstdint>

#include "core/NlpInstance.h"

// Destroy: nothing for null; releases zvtune and destroys the instance pool.  Contexts are
// not released here: the host calls release first.
void nlpInstDestroy(NlpInstance* inst);

// Prepare: stores the caller name and records, makes the solver pool and one context per
// options->numContexts.  Returns 0, 5 (out of memory) or 7 (bad context count, or the
// concurrent run's journal cannot be created).
int32_t nlpInstPrepare(NlpInstance* inst, const char* callerName, NlpProblem* problem,
                       NlpOptions* options, NlpResult* result, NlpEnv* env);

// Release: destroys private journals, the solver pool and a saved pool; no result.
void nlpInstRelease(NlpInstance* inst);

// Solve (one call per solve): the return code for the host.
int32_t nlpInstSolve(NlpInstance* inst, void* a1, void* a2, void* a3);

// Collect remote output of a distributed multistart: 0, or 6 when a transfer fails.
int32_t nlpInstCollectRemoteOutput(NlpInstance* inst);
