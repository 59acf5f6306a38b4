// nlpASTest.h - the active-set optimality test with its working-set,
// multiplier, penalty and scaling updates, and the helpers it shares with the
// start and the step: the merit refresh, the equality mode's penalty update,
// the restart after a stall and the limited-memory restart.
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpASWork;

// One test of the current v: keeps the best point, ends the solve when it is
// optimal (10), unbounded (300), locally infeasible (14), numerically broken
// (20) or out of time (16), or frozen: 20 tests after failed steps that leave
// the point and the penalty unchanged (after the restart of a problem without
// rows) end it conditionally optimal (11) within 100 times both tolerances,
// else as a failure (20); else updates ye, y, mu, the scales and the slacks
// for the next step.  Returns 0 to take a step, one of those codes, or an
// evaluation's code (-2, -1100, 2).
int32_t nlpASTestAndUpdate(NlpContext* ctx, NlpASWork* work);
// The merit refresh at v: merit value into the iterate, gradient into
// meritGrad with the active components zeroed, pgNorm, kktResid (active
// components zeroed) and kktNorm over N.  Returns 0, 20 (merit overflow, or a
// gradient norm above 2^256 once iter > 0) or the merit value's code.
int32_t nlpASReevaluate(NlpContext* ctx, NlpASWork* work);
// The equality mode's penalty update on the histories (after moving v by
// fullStepAlpha along the last step).  Returns 0 or an evaluation's code.
int32_t nlpASRefreshViolation(NlpContext* ctx, NlpASWork* work);
// Restarts the solver state at x: new scales (the constraint bounds of v are
// rebuilt from the unscaled bounds), quasi-Newton restart, zero multipliers,
// the evaluation of v, least-squares multipliers when nearly feasible.
// Returns 0, 20 (Hessian store too small) or an evaluation's code.
int32_t nlpASRestart(NlpContext* ctx, NlpASWork* work);
// The limited-memory restart (hessKind 2): sigma rule 5 from meritGrad, the
// approximation restarted at x, the stored Hessian made its diagonal.
void nlpASLimitedMemoryRestart(NlpContext* ctx, NlpASWork* work);
// Evaluates v through the iterate's counted evaluation (merit value and
// gradient into the iterate).  Returns the evaluation's code.
int32_t nlpASEvaluateIterate(NlpASWork* work);
// Copies y into the result's conMult in the host's convention: with y the
// multipliers of f - y'(c - s) in the unscaled units, a G row reports y_i, a
// free row 0 and every other row -y_i.  unscale: divide by the objective scale
// and multiply by the row scales first.
void nlpASHostMultipliers(NlpASWork* work, int32_t unscale);
// The complementarity error of the multipliers w [m]: the largest |w_i r_i| over the
// rows whose slack the working set (the subproblem's flags) holds at one of its bounds
// while the constraint value lies inside, further than feasTol (unscaled) from that
// bound.  In the units of kktResid.  The optimality test and the step's convergence
// check both count it.
double nlpASComplementarity(const NlpASWork* work, const double* w);
// The stationarity norm of w [n + m] in the units of kktResid (x part, then one entry
// per slack): the largest |w_j| over the x part and |w_{n+i}| max(1, ||grad c_i||) over
// the slacks, with the scaled row norm the evaluation record keeps.  A row's multiplier
// moves the x part by its size times the row's norm: an inactive row of norm 1e8 whose
// multiplier of 5e-9 balances a gradient of size 1 is not optimal.
double nlpASStationarityNorm(const NlpASWork* work, const double* w);
// The optimality scale 1 + max(1, a, ||u_y||) of an unscaled primal-dual vector u
// (N entries): a = ||u_xs||, when the problem has rows or finite bounds at most the
// unscaled objective gradient's norm; each norm capped at 1e3.
double nlpASOptScale(const NlpASWork* work, const double* u);
