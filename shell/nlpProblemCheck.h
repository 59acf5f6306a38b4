// nlpProblemCheck.h - validation of the host's problem record before a solve.
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct JnlLogHandler;
struct NlpContext;

// Checks what the solvers rely on: non-negative sizes, bound arrays and
// callbacks present, no NaN bound, no bound pair with its lower side above its upper
// side (nor a lower bound of +inf or an upper one of -inf), a Jacobian pattern whose row starts begin at
// 0, never decrease and end at jacNnz with columns in 0..n-1, and, for HESSTYPE
// 1 and 3 with a Hessian callback, a consistent Hessian pattern.  With a context (its pool
// lends the work space) no index may repeat within a Jacobian row or a Hessian column.
// Returns 0, or 20 after printing what is wrong at level 4 through log (may be null).
int32_t nlpProblemCheck(JnlLogHandler* log, const NlpProblem* problem, const NlpOptions* options,
                        NlpContext* ctx);
