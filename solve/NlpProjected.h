// NlpProjected.h - bound classification and the projected problem.
//
// Bound codes (one per variable and per constraint): 1 upper bound only, 2
// lower only, 3 both (equal bounds too), 4 free.  A lower bound is finite when
// it is above -1e19, an upper bound when it is below 1e19; a NaN bound is
// infinite.  The projected problem borrows the bound arrays (never copies or
// frees them), owns the code arrays, eight index sets whose scales live in one
// block setScales, a mark per finite bound and the last measured violations.
#pragma once

#include <cstdint>

#include "solve/NlpIdxSet.h"

struct NlpContext;
struct NlpProblem;

enum : int32_t { NLP_BOUND_UPPER = 1, NLP_BOUND_LOWER = 2, NLP_BOUND_BOTH = 3, NLP_BOUND_FREE = 4 };

struct NlpProjected {
  int32_t total;          // n + 3*nBounds
  int32_t n;
  int32_t m;
  int32_t nBounds;        // nLowerVar + nUpperVar + nLowerCon + nUpperCon
  int32_t nMarks;         // = nBounds
  int32_t nExtraVar;      // always 0
  int32_t nLowerVar;      // codes 2 or 3
  int32_t nUpperVar;      // codes 1 or 3
  int32_t nTwoSidedVar;   // code 3
  int32_t nLowerCon;
  int32_t nUpperCon;
  int32_t nExtraCon;      // always 0
  int32_t nTwoSidedCon;
  const double* xl;       // [n] borrowed
  const double* xu;       // [n] borrowed
  int32_t setScalesLen;   // nBounds + nTwoSidedVar + nTwoSidedCon
  double* setScales;      // [setScalesLen]
  // Segments of setScales, in this order (the two-sided ones twice).
  double* scLowerVars;
  double* scUpperVars;
  double* scLowerCons;
  double* scUpperCons;
  double* scTwoSidedVars;
  double* scTwoSidedVars2;
  double* scTwoSidedCons;
  double* scTwoSidedCons2;
  int32_t* varCode;       // [n]
  NlpIdxSet* lowerVars;   // full length n
  NlpIdxSet* upperVars;
  NlpIdxSet* twoSidedVars;
  NlpIdxSet* extraVars;   // always empty
  const double* cl;       // [m] borrowed
  const double* cu;       // [m] borrowed
  int32_t* conCode;       // [m], only when m > 0
  NlpIdxSet* lowerCons;   // full length m
  NlpIdxSet* upperCons;
  NlpIdxSet* extraCons;   // always empty
  NlpIdxSet* twoSidedCons;
  int32_t* marks;         // [nMarks], 0 after build and reset
  double maxVarViolation;  // 1e20 after build
  double maxConViolation;  // 1e20 after build
};

// Builds proj from the problem's n, xl, xu, m, cl, cu (borrowed).  proj must be
// zero-filled or freed before.  Returns 0, or -100 as soon as an allocation
// fails (*err raised; what was allocated stays for nlpProjectionFree).
int32_t nlpProjection(NlpContext* ctx, const NlpProblem* problem, NlpProjected* proj,
                      int32_t* err);
int32_t nlpProjectionFromArrays(NlpContext* ctx, int32_t n, int32_t m, const double* xl,
                                const double* xu, const double* cl, const double* cu,
                                NlpProjected* proj, int32_t* err);
// Frees what a build allocated (tolerates a partly built or null record).
void nlpProjectionFree(NlpContext* ctx, NlpProjected* proj);
// codes[i] for each of n bound pairs, finite meaning lo > -inf, up < inf;
// nLower counts codes 2 and 3, nUpper 1 and 3, nTwoSided 3; nSpare := 0.
void nlpClassifyBounds(int32_t n, double inf, const double* lo, const double* up, int32_t* codes,
                       int32_t* nLower, int32_t* nUpper, int32_t* nSpare, int32_t* nTwoSided);
// Largest violation of the finite bounds by x (varViol) and by the constraint
// values c (conViol, c may be null when m = 0), and the larger (maxViol); also
// stored in proj's maxVarViolation/maxConViolation.  Never negative; NaN when a
// bounded value is NaN.
void nlpProjMaxBoundViolation(NlpContext* ctx, NlpProjected* proj, const double* x,
                              const double* c, double* varViol, double* conViol,
                              double* maxViol);
// Bound-scaled optimality measure of x with gradient g over bounds lo, up (n).
double nlpProjOptimalityMeasure(int32_t n, const double* lo, const double* x, const double* up,
                                const double* g);
// Every set scale := 1, every mark := 0.  Returns 0.
int32_t nlpProjResetScales(NlpContext* ctx, NlpProjected* proj);
// Moves entries of x (n) inside their bounds by code (see the rules in the
// source); a NaN entry is never moved.  Returns how many entries were moved.
int32_t nlpPushInsideBounds(int32_t n, double* x, const double* lo, const double* up,
                            const int32_t* codes);
// Replaces every non-finite entry of x (n) by its finite lower bound, else its
// finite upper bound, else 0 (lo, up: n bounds, finite inside +-NLP_INFINITY).
// Returns how many entries were replaced.
int32_t nlpFiniteStart(int32_t n, double* x, const double* lo, const double* up);
