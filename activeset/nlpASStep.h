// nlpASStep.h - one iteration of the active-set solver: merit refresh and
// working set, Hessian evaluation or quasi-Newton update, the subproblem's
// preconditioner, a direction by one of five ways (feasibility step,
// equality-mode KJt step, KJt step, local step, trust-region step), the move
// (full step or projected line search) and the updates after it.
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpASWork;

// One iteration.  Returns 0 to continue (also after an early end with
// work->skipTest = 1, which asks the main loop to repeat the iteration without
// its test); any other value ends the solve: -2 stop, an evaluation's code
// (-1100 a failed callback), 20 merit overflow, or the code of a failing
// quasi-Newton restart.
int32_t nlpASStep(NlpContext* ctx, NlpASWork* work);
// Merit value and gradient at v, working-set flags (the standard rule, then
// the trTol rule while trTol > 1e-8), projGrad, pgNorm, kktNorm, lagGradPi and
// eqMode.  Returns 0 or the merit value's code (20).
int32_t nlpASRefreshGradient(NlpContext* ctx, NlpASWork* work);
