// nlpTRBoundFlags.cpp - activity flags of bound-constrained variables.
#include "trustregion/nlpTRBoundFlags.h"

#include <cmath>

#include "nlp_records.h"
#include "solve/NlpProjected.h"

namespace {
// A lower bound is finite above -1e19, an upper bound below 1e19 (NaN is infinite).
inline bool lowerFinite(double l) { return l > -NLP_INFINITY; }
inline bool upperFinite(double u) { return u < NLP_INFINITY; }
// max(floor, 1e-8 min(1, |d|))
inline double tolerance(double floor, double d) {
  // The floor takes over for small distances: with 1e-10 it applies below |d| = 0.01, and |d| =
  // 0.5 gives 5e-9.
  return std::fmax(floor, 1e-8 * std::fmin(1.0, std::fabs(d)));
}
}  // namespace

void nlpTRBoundActiveFlags(const NlpProjected* bounds, const double* x, const double* g,
                           int32_t* flags) {
  const int32_t n = bounds->n;
  for (int32_t i = 0; i < n; ++i) {
    const double l = bounds->xl[i], u = bounds->xu[i], xi = x[i], gi = g[i];
    int32_t flag = NLP_TR_FLAG_FREE;
    if (lowerFinite(l) && upperFinite(u)) {
      const double tl = tolerance(1e-10, xi - l);
      const double tu = tolerance(1e-10, xi - u);
      // Tested first and without the gradient, so a variable with coinciding bounds is never freed
      // by the sign of g.
      if (tu >= std::fabs(u - l)) {
        flag = NLP_TR_FLAG_FIXED;
      } else if (xi - l <= tl && gi >= -tl) {
        // With g at or above about zero, descent along -g would leave the box; a clearly negative
        // g leads back inside, so the variable stays free.
        flag = NLP_TR_FLAG_LOWER;
      } else if (xi - u >= -tu && gi <= tu) {
        flag = NLP_TR_FLAG_UPPER;
      }
    } else if (upperFinite(u)) {
      const double t = tolerance(1e-12, xi - u);
      if (xi - u >= -t && gi <= t) flag = NLP_TR_FLAG_UPPER;
    } else if (lowerFinite(l)) {
      const double t = tolerance(1e-12, xi - l);
      if (xi - l <= t && gi >= -t) flag = NLP_TR_FLAG_LOWER;
    }
    flags[i] = flag;
  }
}

void nlpVecZeroFlagged(int32_t n, double* v, const int32_t* flags) {
  for (int32_t i = 0; i < n; ++i) {
    // The solver flags again after zeroing g: a zero component passes both sign tests, so a
    // variable still at its bound remains flagged.
    if (flags[i] != 0) v[i] = 0.0;
  }
}
