// problemsBounded.h - unconstrained and bound-constrained problems of the trust-region
// tests: small Hock-Schittkowski problems with bounds only, a saddle, and a scalable
// bound-constrained chain (see TestProblem.h for the layout and the Hessian convention).
#pragma once

#include "problems/TestProblem.h"

TestProblem problemHs001();  // Rosenbrock, x2 >= -1.5 (inactive); f* = 0 at (1, 1)
TestProblem problemHs002();  // Rosenbrock, x2 >= 1.5 (active); f* = 0.0504261879
TestProblem problemHs003();  // x2 + 1e-5 (x2 - x1)^2, x2 >= 0; f* = 0 at (0, 0)
TestProblem problemHs004();  // (x1 + 1)^3 / 3 + x2, x1 >= 1, x2 >= 0; f* = 8/3 at (1, 0)
TestProblem problemHs005();  // sin(x1 + x2) + (x1 - x2)^2 - 1.5 x1 + 2.5 x2 + 1, box;
                             // f* = -sqrt(3)/2 - pi/3
TestProblem problemHs025();  // exponential fit on a box; f* = 0 at (50, 25, 1.5)
TestProblem problemHs038();  // Wood with the box [-10, 10]^4; f* = 0 at (1, 1, 1, 1)
TestProblem problemHs045();  // 2 - x1 x2 x3 x4 x5 / 120, 0 <= xi <= i; f* = 1 at (1, ..., 5)
TestProblem problemHs110();  // logarithmic barrier-like sum minus (prod x)^0.2 on
                             // [2.001, 9.999]^10; f* = -45.77846971
// f = x^2 - y^2 + y^4/4 from the saddle point (0, 0); f* = -1 at (0, +-sqrt(2)).
TestProblem problemSaddle();
// sum_i (x_i - 2)^2 + sum_{i<n-1} (x_i - x_{i+1})^2 on [0, 1]^n: convex, the upper bounds
// all active at the optimum x = 1 with f* = n; tridiagonal Hessian.  Scalable.
// Registered at kBoundedChainN variables (name "bnd_chain"); other sizes are "bnd_chain_N".
constexpr int32_t kBoundedChainN = 500;
TestProblem problemBoundedChain(int32_t n);
