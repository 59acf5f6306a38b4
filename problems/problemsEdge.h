// problemsEdge.h - small problems posed the way users pose them by accident, with answers
// derived by hand: a nonlinear equality given three times (once scaled), a nonlinear
// equality as two opposite inequalities, complementarity pairs (one of them bi-active at
// the optimum; eight of them as inequalities and equalities), starts at a local maximum, at
// the optimum, 1e8 outside the bounds of an objective defined only inside them and at 1e10
// over free variables, rows of one variable and an empty row (feasible or not), dependent
// rows that contradict and a row that contradicts a bound, and the pressure-vessel design
// problem (continuous form) with its 1.3e6 row.
#pragma once

#include <vector>

#include "problems/TestProblem.h"

// Every such problem, in the order zvsolve lists them.
std::vector<TestProblem> problemsEdge();

// dg_dupchain with each pair of copies of x_j + x_(j+1) = 1 turned into the two opposite
// inequalities x_j + x_(j+1) <= 1 and w (x_j + x_(j+1)) >= w (w = 1 or 2): no point
// satisfies any of them strictly; same optimum.  Registered at n = kDupChainN.
TestProblem problemSplitChain(int32_t n);
