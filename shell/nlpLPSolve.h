// nlpLPSolve.h - pieces of the LP-only path (nlpLPSolve, declared in solve/nlpSolvePaths.h).
#pragma once

#include <cstdint>

// The LP row of a linear constraint lo <= a'x <= up (a bound of magnitude 1e19 or more is
// infinite): 'G' with rhs = lo when only lo is finite, 'L' with rhs = up when only up is,
// 'E' with rhs = lo when both are finite and equal, 'R' with rhs = up and range = up - lo
// when they differ, and type 0 with rhs 0 when neither is finite.  range is 0 unless 'R'.
void nlpLPRowType(double lo, double up, char* type, double* rhs, double* range);
