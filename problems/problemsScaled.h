// problemsScaled.h - badly scaled versions of library problems: the same problem with its
// objective multiplied by a factor, its variables measured in other units, or its rows
// multiplied by a factor, so that a solver's answer can be checked against the original's.
#pragma once

#include <vector>

#include "problems/TestProblem.h"

// base with objective objScale f, variables y = x / unit (x = unit y) and rows
// rowScale c(x), cl, cu (both positive factors), named name (a scalable base stays
// scalable, its sized versions named name_n).  Bounds, the start and the optimum are
// carried over into the new units, fStar is multiplied by objScale.  The function terms of
// a least-squares base are dropped (the scaled objective is not half their squares).
TestProblem problemScaled(const TestProblem& base, const char* name, double objScale,
                          double unit, double rowScale);

// The same with a unit for each variable (units[n]) and a factor for each row
// (rowScales[m]); a scalable base gives a problem of its registered size only.
TestProblem problemScaledEach(const TestProblem& base, const char* name, double objScale,
                              const std::vector<double>& units,
                              const std::vector<double>& rowScales);

// The registered scaled problems: hs071 (objective 1e6), hs035 (units 1e4), hs076 (rows
// 1e8), hs038 and hs110 (bounds only: units 1e-4, objective 1e6), the obstacle (objective
// 1e6 and units 1e-4 together), the portfolio (units 1e-4); and problems whose variables or
// rows differ in size by up to 1e12 among themselves, or whose objective is 1e-8 or 1e8:
// hs071 with units from 1e-6 to 1e6, rows times 1e-6 and 1e6, and both; hs043 with objective
// 1e-8; hs100 with objective 1e8, units from 1e-3 to 1e3, and both; hs118 with its linear
// rows times 1e-6 to 1e6; hs106 with objective 1e-8, units from 1e-2 to 1e2, and both.
std::vector<TestProblem> problemsScaled();
