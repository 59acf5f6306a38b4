// problemsDegenerate.h - small degenerate and badly posed problems with answers derived by
// hand: fixed variables, dependent and duplicated rows, an over-determined consistent
// system, infinite and huge bounds, starts outside the bounds or outside the functions'
// domain, no constraint qualification at the optimum, a complementarity pair, a constant
// objective, n = 1, an objective unbounded outside the feasible set, rows with a zero
// gradient at the start; and a scalable chain of duplicated rows.
#pragma once

#include <vector>

#include "problems/TestProblem.h"

// Every small degenerate problem, in the order zvsolve lists them.
std::vector<TestProblem> problemsDegenerate();

// min sum_j (x_j - a_j)^2, a_j = (j mod 5) / 4, over x_j + x_(j+1) = 1 (j < n - 1), each
// row given twice (the second copy scaled by 2 for odd j): 2 (n - 1) rows of rank n - 1.
// The optimum alternates t, 1 - t with t = (sum_even a_j + sum_odd (1 - a_j)) / n.
// Registered at n = kDupChainN; any other size through testProblemFindSized.
constexpr int32_t kDupChainN = 1000;
TestProblem problemDupChain(int32_t n);
