// problemsSpecial.h - small problems with a particular outcome: a linear
// program, an infeasible problem, an unbounded one and a maximisation.
#pragma once

#include "problems/TestProblem.h"

// min -x1 - x2, x1 + 2 x2 <= 4, 3 x1 + x2 <= 6, x >= 0: (1.6, 1.2), -2.8.
TestProblem problemLPSmall();
// Linear rows x1 + 2 x2 <= 4 and x1 + 2 x2 >= 5 with 0 <= x1 <= 0.5, 0 <= x2 <= 1.5, where
// x1 + 2 x2 is at most 3.5: infeasible.
TestProblem problemLPInfeasible();
// min -x1 - x2, x1 - x2 <= 1, -x1 + x2 <= 4, x >= 0: unbounded along x1 = x2.
TestProblem problemLPUnbounded();
// Vertex cover of a path as an LP: min sum x, x_j + x_(j+1) >= 1 (j < n-1), 0 <= x <= 1,
// n even; optimum n/2 (x = 1/2 among others).  Registered at n = kLPPathCoverN; any other
// size through testProblemFindSized ("lp_path_cover_10000" is the large LP of the tests).
constexpr int32_t kLPPathCoverN = 500;
TestProblem problemLPPathCover(int32_t n);
// min (x1 - 2)^2 + (x2 - 2)^2, x1^2 + x2^2 <= 1, x1 + x2 >= 3: infeasible.
TestProblem problemInfeasible();
// min x1 + x2, x1 - x2 = 0, x free: unbounded below.
TestProblem problemUnbounded();
// max x1 x2, x1 + x2 = 2: (1, 1), +1 in the problem's own sense.
TestProblem problemMaxProduct();
