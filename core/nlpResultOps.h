// nlpResultOps.h - operations on result records: private results for the strategies that
// need their own, copying one result into another, and the largest bound or constraint
// violation of a point by the problem's type letters.
#pragma once

#include <cstdint>

#include "nlp_host.h"
#include "nlp_records.h"

// Allocates a result zero-filled from pool with x (n) always, startX (flag 1), conAux
// (flag 2, m > 0), conMult (m > 0) and boundMult (flag 4), vectors uninitialised.
// 0, or 5 with nothing left allocated.
int32_t nlpResultCreate(NlpHostPool* pool, const NlpProblem* problem, NlpResult** out,
                        int32_t flags);

// Frees a result made by nlpResultCreate and its vectors; tolerates null, nulls *res.
void nlpResultFree(NlpHostPool* pool, NlpResult** res);

// Copies the scalars (soln_status, iterations, objective, valid, optError, infeas, objValue,
// algorithmUsed) and the vectors named by flags; the destination's vectors must exist.
void nlpResultCopy(const NlpProblem* problem, const NlpResult* src, NlpResult* dst,
                   int32_t flags);

// Violation of the value v against the bounds that exist (hasLo: lo, hasUp: up): how far
// v lies outside, 0 inside, NaN when v is NaN and a bound exists (an unknown value is
// never feasible).  The one rule every violation measure of the library uses.
double nlpBoundViolation(double v, double lo, double up, bool hasLo, bool hasUp);

// The larger of two violations, NaN once either is NaN (fmax would drop the NaN).
inline double nlpWorseViolation(double a, double b) { return (b > a || b != b) ? b : a; }

// Largest violation of x (bounds, by varType) and c (constraint values, by conType);
// NaN when a bounded entry's value is NaN.
void nlpMaxViolation(const NlpProblem* problem, const double* x, const double* c,
                     double* out);

