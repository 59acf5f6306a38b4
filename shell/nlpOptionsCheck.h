// nlpOptionsCheck.h - validation of the host's options record before a solve.
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct JnlLogHandler;

// Checks the Hessian kind: HESSTYPE must be one of 1, 2, 3, 10, 11 and 12, and 12 (the
// dense symmetric rank-one kind) only serves the trust-region codes 2 and 3.  An algorithm
// code outside 1..9 is left to the dispatch, which reports it.  Returns 0, or 20 after
// printing what is wrong at level 4 through log (may be null).
int32_t nlpOptionsCheck(JnlLogHandler* log, const NlpOptions* options);
