// problemsLeastSquares.h - least-squares problems with their function terms (residuals
// and their Jacobian), for the covariance service.  The objective is half the sum of the
// squared residuals, so 2F/df is the residual variance.
#pragma once

#include "problems/TestProblem.h"

// NIST StRD Misra1a: y = b1 (1 - exp(-b2 x)), 14 observations, start 2 of the reference.
// Certified: b = (2.3894212918E+02, 5.5015643181E-04), residual sum of squares
// 1.2455138894E-01, standard deviations (2.7070075241E+00, 7.2668688436E-06).
TestProblem problemMisra1a();
