// nlpSolveUnavailable.h - the stand-ins of the dispatch table for routes whose
// subsystem is not built.  Each answers honestly: it prints "<what> is not
// available in this build." at level 4 through the context's or instance's
// log handler, sets the result's soln_status to 20 and returns 7.
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct NlpContext;
struct NlpInstance;
struct NlpLocalSolverOps;

int32_t nlpUnavailableMSSerialSolve(NlpContext* ctx);
int32_t nlpUnavailableConcSolve(NlpInstance* inst);
int32_t nlpUnavailableTRSolve(NlpContext* ctx);
int32_t nlpUnavailableHybridSolve(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                                  NlpResult* result);
int32_t nlpUnavailableFeasSeekSetup(NlpInstance* inst);
// Without a feasibility seek there is nothing to map back: the code unchanged.
int32_t nlpUnavailableFeasSeekFinish(NlpInstance* inst, int32_t code);

// Operations table of the local solver not built: creating succeeds, start
// and solve answer 7 with the note above.
const NlpLocalSolverOps* nlpUnavailableASOps();
