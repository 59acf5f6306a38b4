// problemsLarge.h - scalable sparse problems of kinds met in applications: a bound-
// constrained QP on a 2-D grid, optimal control of a 2-D nonlinear elliptic equation, a
// sparse nonlinear least-squares problem, a portfolio QP with one dense row, and a convex
// problem with five times as many inequality rows as variables.  Each optimum is known:
// either published or manufactured (the data are built so that a chosen point satisfies
// the optimality conditions of a problem whose optimum is unique or strictly local).
// Each is registered small; testProblemFindSized builds it at any size ("NAME_n").
#pragma once

#include "problems/TestProblem.h"

// Obstacle (elastic-plastic torsion type) on the unit square, nx^2 interior grid points:
//   min 1/2 v'Av - b'v,  -d_k <= v_k <= d_k,
// A the 5-point Laplacian (4 on the diagonal, -1 to each neighbour, zero boundary), d_k
// the distance of point k to the boundary.  b is built so that v* = clamp(w, -d, d),
// w = 0.8 sin(2 pi x) sin(pi y), is the (unique, A positive definite) minimizer, with
// multipliers h^2 (0.5 + |w_k| - d_k) on the clamped points.  n = nx^2.
constexpr int32_t kObstacleNx = 16;
TestProblem problemObstacle(int32_t nx);

// Control of a Bratu-type equation on the unit square, nx^2 interior points, h = 1/(nx+1):
//   min h^2/2 sum (y_k - yd_k)^2 + alpha h^2/2 sum u_k^2
//   (A y)_k / h^2 - exp(y_k) - u_k = 0,  -1 <= u_k <= 1,  alpha = 0.01,
// n = 2 nx^2 (states then controls), m = nx^2.  yd is built so that the control
// u = clamp(w, -1, 1), w = 3 sin(2 pi x) sin(pi y), and the state solving the equation
// for it satisfy the optimality conditions with multipliers alpha h^2 w and a positive
// definite Hessian of the Lagrangian.
constexpr int32_t kBratuControlNx = 10;
TestProblem problemBratuControl(int32_t nx);

// Broyden tridiagonal function (More, Garbow, Hillstrom 1981, no. 30) as a least-squares
// problem: r_i = (3 - 2 x_i) x_i - x_{i-1} - 2 x_{i+1} + 1 (x_0 = x_{n+1} = 0),
// f = 1/2 sum r_i^2 from x = -1; f* = 0 at the root of r (found by Newton's method).
constexpr int32_t kBroydenLsN = 200;
TestProblem problemBroydenLeastSquares(int32_t n);

// Portfolio QP: min 1/2 x'Qx - r'x, sum x = 1 (one dense row), 0 <= x <= 2/n, Q
// tridiagonal and diagonally dominant.  r is built so that a point with a quarter of the
// weights at zero and a quarter at the cap is the (unique) minimizer.
constexpr int32_t kPortfolioN = 200;
TestProblem problemPortfolio(int32_t n);

// m = 5n linear inequality rows in n variables, two entries each, a strictly convex
// objective sum (x_i - t_i)^2 + 0.1 sum (x_i - x_{i+1})^4.  t and the right-hand sides are
// built so that a chosen point is the minimizer with n/2 rows active (positive
// multipliers, independent gradients) and the rest inactive.
constexpr int32_t kManyRowsN = 100;
TestProblem problemManyRows(int32_t n);

// Solid fuel ignition type (the Bratu energy with a source) on the unit square, nx^2
// interior points, h = 1/(nx+1), zero boundary values:
//   min 1/2 u'Au - h^2 sum (lambda exp(u_k) + s_k u_k),  lambda = 5,
// A the 5-point Laplacian.  The source s is built so that u*(x, y) = sin(pi x) sin(pi y)
// solves A u / h^2 = lambda exp(u) + s; there A - lambda h^2 diag(exp(u*)) is positive
// definite (lambda e < 2 pi^2 over the grid's smallest eigenvalue), so u* is a strict local
// minimum; the objective is unbounded below (u -> +inf).  From u = 0.
constexpr int32_t kSolidFuelNx = 12;
TestProblem problemSolidFuel(int32_t nx);
