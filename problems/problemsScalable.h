// problemsScalable.h - two sparse problems whose size is chosen when they are built.
#pragma once

#include "problems/TestProblem.h"

// Optimal control of a semilinear elliptic equation on (0, 1), discretised by
// finite differences on N interior points (n = 2N, m = N):
//   min h/2 sum (y_i - yd_i)^2 + alpha h/2 sum u_i^2
//   (2 y_i - y_{i-1} - y_{i+1}) / h^2 + y_i^3 - u_i = 0,  -1 <= u_i <= 1,
// h = 1/(N+1), alpha = 0.01.  The target yd is built so that a known point,
// with the control bounds active on part of the domain, satisfies the
// optimality conditions with a positive definite Hessian of the Lagrangian:
// that point and its objective value are xStar and fStar.
TestProblem problemOptControl(int32_t N);
// The hanging chain (COPS): a chain of length 4 hangs between heights 1 and 3
// over [0, 1]; x(t) its height, u = x' its slope, nh trapezoid intervals.
//   min sum of trapezoid terms of x sqrt(1 + u^2)
//   x_j - x_{j-1} = h/2 (u_j + u_{j-1}), j = 1..nh;  trapezoid sum of sqrt(1 + u^2) = 4
// The end heights are constants, so n = 2 nh (u_0..u_nh, x_1..x_{nh-1}, interleaved)
// and m = nh + 1.  Its optimum is not known in closed form (fStar NaN).
TestProblem problemHangingChain(int32_t nh);
