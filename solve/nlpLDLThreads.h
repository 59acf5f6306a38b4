// nlpLDLThreads.h - how many threads a solver asks of the sparse LDL^T engine.
#pragma once

#include <cstdint>

#include "nlp_records.h"

// nlpLDLEngineThreads - the thread count for the engine of an LDL system
// (nlpLDLSystemCreate's threads argument).
//   opt  the solve's options; null reads as "no options"
// Returns 1, except for the Interior Point Direct solver (algorithm 7) outside
// multistart: min(4, max(1, innerThreads)), and 4 when innerThreads is 0.
int32_t nlpLDLEngineThreads(const NlpOptions* opt);
