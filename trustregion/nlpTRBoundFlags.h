// nlpTRBoundFlags.h - activity flags of bound-constrained variables, shared by the
// trust-region family and the active-set solver.
//
// One int32 flag per variable: -1 held at its lower bound, 1 held at its upper bound,
// 2 fixed (the bounds coincide within the tolerance), 0 free.  A bound of magnitude 1e19
// or more is infinite (lower <= -1e19, upper >= 1e19); a NaN bound is infinite too.
#pragma once

#include <cstdint>

struct NlpProjected;

enum : int32_t {
  NLP_TR_FLAG_LOWER = -1,
  NLP_TR_FLAG_FREE = 0,
  NLP_TR_FLAG_UPPER = 1,
  NLP_TR_FLAG_FIXED = 2,
};

// Fills flags[0..n) (n = bounds->n) for the point x and gradient g (both n, not modified);
// flags are cleared to 0 first.  With l, u the bounds of a variable:
//   both finite:  t_l = max(1e-10, 1e-8 min(1, |x-l|)), t_u likewise with u;
//                 2 when t_u >= |u-l|; else -1 when x-l <= t_l and g >= -t_l;
//                 else 1 when x-u >= -t_u and g <= t_u; else 0
//   upper only:   t = max(1e-12, 1e-8 min(1, |x-u|)); 1 when x-u >= -t and g <= t, else 0
//   otherwise:    t = max(1e-12, 1e-8 min(1, |x-l|)); -1 when x-l <= t and g >= -t, else 0
void nlpTRBoundActiveFlags(const NlpProjected* bounds, const double* x, const double* g,
                           int32_t* flags);

// v_i := 0 wherever flags_i is nonzero (n entries of v and flags).
void nlpVecZeroFlagged(int32_t n, double* v, const int32_t* flags);
