// nlpASSetup.h - set-up, start and release of the active-set solver's
// workspace (NlpASWork.h).
//
// Calling order: nlpASInit, nlpASStart, nlpASSolve (and nlpASFinish, the
// dispatcher only; nlpASSolve.h), nlpASFree.
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct NlpContext;
struct NlpASWork;

// Fills the zero-filled workspace: projection, evaluation record, the vector
// block, the trust-region iterate, options, line search and subproblem (kind
// 6 on the merit Hessian product, a diagonal metric and the identity
// preconditioner), the KJt record and the quasi-Newton approximation of
// HESSTYPE 10 or 11.  The result gets an n-long solution vector when it has
// none (filled from the start point, or zeros).
// Returns 0, or -100 with *err raised at the first failed allocation or
// creation; what was made stays for nlpASFree.
int32_t nlpASInit(NlpContext* ctx, NlpProblem* problem, NlpOptions* options, NlpResult* result,
                  NlpASWork* work, int32_t* err);

// Prepares the start point (the result's solution vector): clamps it into its
// bounds (message 0x937fc935 when an x component moved), evaluates and scales,
// starts the quasi-Newton approximation, sets the slacks to the point of
// [cl, cu] nearest to zero and the multipliers to zero, checks the Hessian store.
// Returns 0 ready; 10 a problem without variables and rows was evaluated; 20
// its evaluation failed, or the Hessian store is too small; -2 stop requested;
// 2 the start point cannot be evaluated even after a push inside its bounds.
int32_t nlpASStart(NlpContext* ctx, NlpASWork* work);

// Frees every inner block of the workspace (not the workspace itself);
// tolerates a partly built workspace and null.
void nlpASFree(NlpContext* ctx, NlpASWork* work);

// conViol := largest violation of the unscaled constraint values against the
// unscaled bounds (infinite bounds ignored, at least 0); slackGap := largest
// |c_i - s_i| with the scaled values.
void nlpASConstraintViolation(NlpContext* ctx, NlpASWork* work);

// The Hessian-store check: 0 (the iterate's inner count cleared, mu = 0.1 when
// the scaled objective exceeds 1e6 in size), or 20 with "There is insufficient
// memory to store new Hessian" at log level 0.
int32_t nlpASHessianStoreCheck(NlpContext* ctx, NlpASWork* work);

// Switches the evaluation record's scaling on, rebuilds the constraint bounds
// of v from the unscaled bounds with the row scales, and starts the
// quasi-Newton approximation (nlpASStartQN).  Returns 0 or the dense start's code.
int32_t nlpASScaleAndStartQN(NlpContext* ctx, NlpASWork* work);
// Starts the quasi-Newton approximation at x: hessKind 1 the dense start with
// gradPrev and jacPrev (qnRestart = 1), hessKind 2 the limited-memory restart.
// Returns 0 or the dense start's code.
int32_t nlpASStartQN(NlpContext* ctx, NlpASWork* work);
