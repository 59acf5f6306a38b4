// problemsScalable.h - two sparse problems whose size is chosen when they are built, and
// the pieces other scalable problems share.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "problems/TestProblem.h"

// A problem of n free variables and m rows (bounds infinite, nothing else filled in), named
// base at its registered size (registered true) or base_n.
TestProblem scalableFreeProblem(const char* base, bool registered, const char* description,
                                int32_t n, int32_t m);
// v clamped to [lo, INT32_MAX / 4]: the size a scalable problem is built at.
int32_t scalableClampSize(int64_t v, int32_t lo);
// The tracking objective of a control problem over x = (y[N], u[N]):
//   f = w/2 sum (y_i - yd_i)^2 + alpha w/2 sum u_i^2  (w the quadrature weight),
// yd[N] shared with the caller.
std::function<int32_t(const double*, double*, double*)> scalableTrackingObjective(
    int32_t N, double w, double alpha, std::shared_ptr<const std::vector<double>> yd);
// The target and optimum of that objective when the state y[N] and control u[N] satisfy the
// state equation and its multipliers are alpha w v for some v with J_y v = jw (J_y the
// symmetric state Jacobian): stationarity in y gives yd = y + alpha jw, written to yd[N];
// fStar and xStar = (y, u) are set in p.
void scalableTrackingOptimum(TestProblem& p, const std::vector<double>& y,
                             const std::vector<double>& u, const std::vector<double>& jw,
                             double w, double alpha, std::vector<double>& yd);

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
