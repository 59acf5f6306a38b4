// nlpMSBox.cpp - the sampling box and the seed of a multistart run (see nlpMSBox.h).
#include "multistart/nlpMSBox.h"

#include <cfloat>
#include <cmath>

#include "core/nlpHostHelpers.h"

void nlpMSBoxFromBounds(int32_t n, const double* xl, const double* xu, const double* start,
                        double halfWidth, double* lower, double* upper) {
  for (int32_t j = 0; j < n; ++j) {
    const bool openLow = xl[j] == -DBL_MAX, openUp = xu[j] == DBL_MAX;
    const double x0 = start ? start[j] : 0.0;
    lower[j] = xl[j];
    upper[j] = xu[j];
    if (openLow && openUp) {
      // halfWidth is the full width of the closed interval: with 10 and x0 = 3 the box is [-2, 8].
      // With one open side, an upper bound of 4 gives [-6, 4].
      lower[j] = x0 - 0.5 * halfWidth;
      upper[j] = x0 + 0.5 * halfWidth;
    } else if (openLow) {
      lower[j] = xu[j] - halfWidth;
    } else if (openUp) {
      upper[j] = xl[j] + halfWidth;
    }
  }
}

int32_t nlpMSRunSeed(const NlpOptions* o) {
  if (o->seed >= 1) return o->seed;
  const double t = nlpClockElapsed() * 0.001;
  // The fraction lies in [0, 1), so the result fits 1 to 10^7: a clock reading of 12250 gives t =
  // 12.25 and seed 2500001.
  return static_cast<int32_t>(std::floor((t - std::floor(t)) * 1e7) + 1.0);
}
