// nlpOptionsCheck.h - validation of the host's options record before a solve.
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct JnlLogHandler;

// Checks the Hessian kind: HESSTYPE must be one of 1, 2, 3, 10, 11 and 12, and 12 (the
// dense symmetric rank-one kind) only serves the trust-region codes 2 and 3.  An algorithm
// code outside 1..9 is left to the dispatch, which reports it.  Then the ranges of the
// values the chosen path reads: tolerances and time limits 0 or more (never NaN), the
// iteration limit 0 or more, a number as the objective limit, Formulation 0 to 4 and,
// when the feasibility seek runs, a positive finite penalty, an objective weight 0 or
// more and a positive infinity threshold; a history of 1 or more for code 1 and HESSTYPE
// 11; under multistart a cap, time limit, box half-width and duplicate tolerance of 0
// or more.  Returns 0, or 20 after
// printing what is wrong at level 4 through log (may be null).
int32_t nlpOptionsCheck(JnlLogHandler* log, const NlpOptions* options);
