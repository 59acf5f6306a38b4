// problemsHard.h - awkward problems with answers derived by hand: rows that lose their
// constraint qualification at the optimum (tangent disks), inequality rows of which one is
// the sum of two others, rows free on both sides, a feasible box and a feasible row band of
// width 1e-8, a start at the optimum on two bounds with a zero gradient, a complementarity
// equality with two local minima, objectives that give a NaN or an infinity (without
// failing) outside their domain, and a scalable separable problem under two dense rows.
#pragma once

#include <vector>

#include "problems/TestProblem.h"

// Every small awkward problem, in the order zvsolve lists them.
std::vector<TestProblem> problemsHard();

// min sum_j w_j (x_j - t_j)^2 / 2 over sum_j x_j = 1 and sum_j x_j^2 <= R, both dense and
// both active at the optimum x_j = (w_j t_j - lambda) / (w_j + 2 mu) (lambda and mu found at
// build time).  Registered at n = kDenseRowsN; any other size through testProblemFindSized.
constexpr int32_t kDenseRowsN = 200;
TestProblem problemDenseRows(int32_t n);
