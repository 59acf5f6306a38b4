// nlpASStepUpdates.h - the smaller updates around the active-set step: the
// subproblem's diagonal metric, the preconditioner level, the trust radius and
// regularization after a step, the limited-memory pair, the multiplier step
// length, the equality mode's penalty floor and the start-up release flags.
// Notation of nlpASMerit.h; fields of NlpASWork.h.
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpASWork;
struct NlpProjected;
struct NlpSpMat;

// Diagonal M of the subproblem's metric (N entries of work->metric):
// M_x = max(1, min(1e5, |h_jj|)) over the stored Hessian's diagonal, M_s = 0
// except near an active slack bound (|grad_s| / distance), M_y = mu.
// Returns 0, or 20 at the first |h_jj| > 2^256.
int32_t nlpASWorkingSetScaling(NlpContext* ctx, NlpASWork* work);
// Decides wsState (0 identity, 1 diagonal, 2 full preconditioner) from the
// measures, the working-set flags and their change (wsFlags, wsFlagChange,
// wsFlagMax are refreshed).  state is not used.  Returns 0.
int32_t nlpASWorkingSetState(NlpContext* ctx, NlpASWork* work, int32_t state);
// Trust radius and kjtReg after the step d = v - vWork; wsAge is the
// iterate's count of iterations since the working set changed.  Sets
// stepSlope, stepCurv, stepSlopeLag, stepCurvXS and the iterate's fPrev.
void nlpASUpdateRadius(NlpContext* ctx, NlpASWork* work, int32_t wsAge);
// s := x - xPrev; y := objScale (g - gPrev) + J'mult - Jprev'mult, all n long
// (jac, jacPrev: n x m stores; mult: m multipliers; scratch: n doubles).
void nlpASLagrangianPair(NlpContext* ctx, int32_t n, double* scratch, const double* xPrev,
                         const double* x, const double* g, const double* gPrev, const NlpSpMat* jac,
                         const NlpSpMat* jacPrev, const double* mult, double* s, double* y,
                         double objScale);
// t minimising ||kktResid_xs - t J~'p_y|| for the iterate's step p; 0 when
// p_y or J~'p_y is negligible.
double nlpASMultiplierStepLength(NlpContext* ctx, NlpASWork* work);
// mu := max(mu, min(muCap, ||r|| / ||y - ye||)) (1 when y = ye).  Returns 0.
int32_t nlpASEqPenaltyFloor(NlpContext* ctx, NlpASWork* work);
// Release flags of the start-up step with tolerance tol: 0 for a component
// at a bound whose negative gradient g points into the box, 2 fixed, 1 else.
void nlpASReleaseFlags(const NlpProjected* bounds, const double* x, const double* g,
                       int32_t* flags, double tol);
