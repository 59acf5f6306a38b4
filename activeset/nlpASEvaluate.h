// nlpASEvaluate.h - the evaluation callback of the active-set solver's
// trust-region iterate: evaluates the problem at the x part of a primal-dual
// point and returns the merit value and gradient (nlpASMerit.h).
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct NlpASWork;

// work   the solver's workspace (eval, sub->bounds and sub->flags set)
// point  [N] the primal-dual point; the merit value may move its slacks
//        (the slack reset), so it must be writable memory
// f      out: merit value (DBL_MAX when the evaluation failed)
// g      out: [N] merit gradient
// The user's callbacks see x only, and the point counts as new only when its x
// part differs from the last one.  Also sets evalPoint, kktResid (active
// components zeroed), pgNorm and kktNorm.
// Returns 0; -2 when a stop was requested (sticky); -1100 when a callback
// failed (at this point now or before); 20 when the constraint values overflow.
int32_t nlpASEvaluate(NlpASWork* work, const double* point, double* f, double* g);

// The same with the objective-callback shape of the trust-region iterate; the
// handle is the workspace.
int32_t nlpASEvaluateFn(NlpEvalHandle* handle, const double* point, double* f, double* g);
