// nlpIPMResiduals.h - residuals, measures, row norms and the start of a run
// of the interior-point solver (records and notation in NlpIPMSetup.h).
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpIPMSetup;
struct NlpIPMIterate;
struct NlpIPMJacScale;
struct NlpIdxSet;

// rP := b(x) - s and rB := the same (no penalty term).
void nlpIPMBoundResiduals(NlpContext* ctx, NlpIPMSetup* setup, NlpIPMIterate* iterate);
// The first part of nlpIPMResidualsAndMeasures alone: the iterate's xMult and
// cMult, the x part of the dual residual (measures' rDx) and rP, rB as
// nlpIPMBoundResiduals sets them; nothing while the evaluation status is
// negative.  What a trial point reads before its activity rule, after which
// the full measures follow.
void nlpIPMDualResidualX(NlpContext* ctx, NlpIPMSetup* setup, NlpIPMIterate* iterate);
// Fills the iterate's xMult, cMult and every vector and scalar of the
// measures from the iterate and the evaluation record (whose gradient,
// constraint values and Jacobian must belong to the iterate's x); nothing
// while the evaluation status is negative.
void nlpIPMResidualsAndMeasures(NlpContext* ctx, NlpIPMSetup* setup, NlpIPMIterate* iterate);
// The violation the solver's tests measure: the larger of the evaluation
// record's largest bound violation and its largest constraint violation,
// where a row whose violation lies within the rounding of its own evaluation
// at the record's point, DBL_EPSILON (sum_j |J_jk x_j| + |bound|), counts as
// met (a row of coefficients 2.5e9 cannot be evaluated to 1e-8).  The
// record's maxViol when its constraint violation is at most feasTol or NaN.
double nlpIPMMeasuredViolation(const NlpIPMSetup* setup);
// rowNorm, rowNormMax, rowNormScaledMax of jac from its Jacobian columns.
double nlpIPMRowScaling(NlpContext* ctx, NlpIPMJacScale* jac);
// out_k := max(floor, sigma_k (a_j - b_j)) (flag != 0) or
// max(floor, sigma_k (b_j - a_j)) (flag 0) over the members of set.
void nlpIPMScaledBoundDistances(const NlpIdxSet* set, double* out, const double* a,
                                const double* b, double floor, int32_t flag);
// s := max(1, b(x)), y := z := 1, xMult/cMult := scatter of y.
void nlpIPMInitialSlacks(NlpIPMSetup* setup, NlpIPMIterate* iterate);
// Start of a run at the iterate's x: parameter reset, evaluation with one
// repair move inside the bounds, constraint-size test, initial slacks and
// measures.  0; 20 (constraint values too large); -1100 or -2 when the start
// cannot be evaluated.
int32_t nlpIPMStart(NlpContext* ctx, NlpIPMSetup* setup, NlpIPMIterate* iterate);
