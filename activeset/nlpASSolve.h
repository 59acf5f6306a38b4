// nlpASSolve.h - the active-set solver's main loop, its start test, the
// iteration report and the finish that maps the solve's internal code to the
// solution status, the return code and the closing host messages.
//
// Internal codes of nlpASSolve: 10 optimal, 11 conditionally optimal (a
// stalled solve near the tolerance), 12 best feasible (the best-point
// option restored an earlier point), 14 locally infeasible, 15 unbounded
// (300 inside the solver), 16 time limit, 17 iteration limit, 20 numerical
// failure, -2 stop requested, -100 out of memory, -1100 a callback failed,
// other codes of the trust-region step and line searches as they are.
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpASWork;
struct NlpTROptions;
struct NlpTRIterate;

// One solve from the started workspace; writes the result record (solution,
// multipliers, objective in the minimisation sense, measures, iterations,
// soln_status) and returns the internal code.
int32_t nlpASSolve(NlpContext* ctx, NlpASWork* work);
// The start test: 0 to iterate, or 10, 17, 20, 300 or an evaluation's code.
int32_t nlpASStartTest(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it,
                       NlpASWork* work);
// Reports the current iterate to the host (iteration callback, or message
// 0x937fc99a every ipLog iterations and at an exit) and copies the progress
// into the result.
void nlpASReportIteration(NlpContext* ctx, NlpASWork* work);
// Maps the internal code to soln_status and the return code (0 for statuses
// 10-20 that are a solve's outcome, 2 for a start that cannot be evaluated, 5
// out of memory, 17, 16, 15, 13 for the limit statuses) and issues the closing
// messages.  A stop request (sticky -2) always gives status 19.
int32_t nlpASFinish(NlpContext* ctx, NlpASWork* work, int32_t code);
