// nlpTRCurvatureCheck.h - the start-point curvature check of the trust-region drivers: at a
// point that passes the first-order test, estimate the direction of least curvature of the
// Hessian and, when the curvature along it is negative, look for a decrease along it.
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpTRIterate;

// nlpTRCurvatureCheck - may move a stationary start point off a saddle or a maximum.
//   it  the iterate: x, f, g, hessVec/hess, objFn/evalHandle, the 8n block `work`, and the
//       method's Lanczos objects lanczos, krylov, subspace of order n (made by its create).
// Works in the iterate's block: slices 1-5 and the spare eighth slice; allocates nothing.
// Test vectors r (alternating signs, growing from 1 to 2), v1 (alternating ones) and v2
// (from the Park-Miller sequence on a local state 1, the same on every run); v3 = H r,
// v4 = H v1; the Lanczos estimate (200 steps, tolerance 1e-7, identity preconditioner,
// shift 0, radius 1) leaves in r the direction of least curvature.  curv = r'Hr/2 >= 0:
// return 0.  Otherwise at most 40 trials x + t r, t = 1, 1/2, ..., through objFn (counted
// in nEvals); the first with f_t - f <= 5e-5 curv t^2 becomes the iterate's point (0).
// Failed trial evaluations halve t; a failure on one of the last two trials re-evaluates
// f and g at x and returns -1100.  Without a decrease f and g are restored by one more
// evaluation at x: its nonzero code, else 10 (the start stands as the solution).
// A failed Hessian product or estimate returns its code; without Lanczos objects the check
// returns 0 (the run iterates).
int32_t nlpTRCurvatureCheck(NlpContext* ctx, NlpTRIterate* it);
