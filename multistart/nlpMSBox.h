// nlpMSBox.h - what every multistart run draws its samples from: the sampling box from the
// variable bounds and the run's seed.
#pragma once

#include <cstdint>

#include "nlp_records.h"

// Copies xl and xu (n each) into lower and upper, then closes the open sides: with
// W = halfWidth and x0 = start (zeros when start is null), a coordinate whose lower bound is
// exactly -DBL_MAX and upper bound exactly DBL_MAX becomes [x0_j - W/2, x0_j + W/2]; lower
// exactly -DBL_MAX alone becomes upper - W; upper exactly DBL_MAX alone becomes lower + W.
// Only plus or minus DBL_MAX count as open here, not the 1e19 infinity of the bound
// classification.  lower and upper must not alias xl and xu.
void nlpMSBoxFromBounds(int32_t n, const double* xl, const double* xu, const double* start,
                        double halfWidth, double* lower, double* upper);

// The run's seed: the options' seed when at least 1, else one in 1 .. 10^7 from the clock.
int32_t nlpMSRunSeed(const NlpOptions* o);
