// nlpMSBox.cpp - the sampling box of a multistart (see nlpMSBox.h).
#include "multistart/nlpMSBox.h"

#include <cfloat>

void nlpMSBoxFromBounds(int32_t n, const double* xl, const double* xu, const double* start,
                        double halfWidth, double* lower, double* upper) {
  for (int32_t j = 0; j < n; ++j) {
    const bool openLow = xl[j] == -DBL_MAX, openUp = xu[j] == DBL_MAX;
    const double x0 = start ? start[j] : 0.0;
    lower[j] = xl[j];
    upper[j] = xu[j];
    if (openLow && openUp) {
      lower[j] = x0 - 0.5 * halfWidth;
      upper[j] = x0 + 0.5 * halfWidth;
    } else if (openLow) {
      lower[j] = xu[j] - halfWidth;
    } else if (openUp) {
      upper[j] = xl[j] + halfWidth;
    }
  }
}
