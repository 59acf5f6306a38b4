// problemsHSMore.cpp - further small Hock-Schittkowski problems, written once as formulas
// over a second-order forward-mode number; the gradients, Jacobians and Hessians are
// exact (to rounding) derivatives of those formulas.  Problems, starts and optima from
// W. Hock and K. Schittkowski, "Test Examples for Nonlinear Programming Codes" (1981).
#include "problems/problemsHSMore.h"
#include "problems/problemsAd.h"

#include <cmath>

namespace {

// Writes the objectives and constraint rows of many small test problems as plain formulas over the
// number type HD, then bundles them into one list of TestProblem records. An objective takes the
// variables and returns one value, a row function fills an output array, and adProblem receives
// both with the sizes, bounds, start and known optimum. A row function has to write as many
// entries as the row count passed beside it. Whether a row is an inequality, an equality or a
// range is decided by the bounds in that call, not by the formula. Several problems share a
// formula or a data table, so one edit can change more than one problem.
const double inf = kTestInf;

// Lets the formulas use 1-based variable numbers, so X(1) reads x[0]. It needs a parameter or
// local named x in scope. The loops further down index x directly and are therefore 0-based.
#define X(k) x[(k)-1]
// Used inside constraint rows as well as in starts and reference optima, so that both sides carry
// the same rounded value of the square root of two.
const double r2 = std::sqrt(2.0);

HD f10(const HD* x) { return X(1) - X(2); }
void c10(const HD* x, HD* c) { c[0] = -3.0 * X(1) * X(1) + 2.0 * X(1) * X(2) - X(2) * X(2) + 1.0; }
HD f11(const HD* x) { return pw(X(1) - 5.0, 2) + X(2) * X(2) - 25.0; }
void c11(const HD* x, HD* c) { c[0] = -X(1) * X(1) + X(2); }
HD f12(const HD* x) {
  return 0.5 * X(1) * X(1) + X(2) * X(2) - X(1) * X(2) - 7.0 * X(1) - 7.0 * X(2);
}
// Positive inside the ellipse and zero on it. At the listed optimum (2, 3) it gives 25 - 16 - 9 =
// 0, so the row is active, and f12 gives 2 + 9 - 6 - 14 - 21 = -30.
void c12(const HD* x, HD* c) { c[0] = 25.0 - 4.0 * X(1) * X(1) - X(2) * X(2); }
// Shared by hs015, hs016 and hs017, which differ in their rows and bounds. The free minimum (1, 1)
// is cut off in all three by the upper bound x1 <= 0.5.
HD fRos(const HD* x) { return 100.0 * pw(X(2) - X(1) * X(1), 2) + pw(1.0 - X(1), 2); }
// With x1 held at its bound 0.5, the first row forces x2 >= 2. The objective there is 100 * (2 -
// 0.25)^2 + 0.25 = 306.5, which is the reference value.
void c15(const HD* x, HD* c) {
  c[0] = X(1) * X(2) - 1.0;
  c[1] = X(1) + X(2) * X(2);
}
void c16(const HD* x, HD* c) {
  c[0] = X(1) + X(2) * X(2);
  c[1] = X(1) * X(1) + X(2);
}
// Both rows are zero at the optimum (0, 0), where fRos equals 1. The row order and signs matter,
// since both are bounded below by zero.
void c17(const HD* x, HD* c) {
  c[0] = X(2) * X(2) - X(1);
  c[1] = X(1) * X(1) - X(2);
}
HD f18(const HD* x) { return 0.01 * X(1) * X(1) + X(2) * X(2); }
// At x = (sqrt(250), sqrt(2.5)) the product is sqrt(625) = 25, so the first row is active. The
// second has slack there, 252.5 - 25 = 227.5.
void c18(const HD* x, HD* c) {
  c[0] = X(1) * X(2) - 25.0;
  c[1] = X(1) * X(1) + X(2) * X(2) - 25.0;
}
HD f19(const HD* x) { return pw(X(1) - 10.0, 3) + pw(X(2) - 20.0, 3); }
// The first row keeps the point outside a circle of radius 10 around (5, 5). The second has the
// opposite sign and keeps it inside a circle of radius 9.1 around (6, 5), as 82.81 = 9.1^2. Both
// are active at the optimum, which lies in the thin region between the arcs.
void c19(const HD* x, HD* c) {
  c[0] = pw(X(1) - 5.0, 2) + pw(X(2) - 5.0, 2) - 100.0;
  c[1] = -pw(X(2) - 5.0, 2) - pw(X(1) - 6.0, 2) + 82.81;
}
HD f22(const HD* x) { return pw(X(1) - 2.0, 2) + pw(X(2) - 1.0, 2); }
void c22(const HD* x, HD* c) {
  c[0] = -X(1) - X(2) + 2.0;
  c[1] = -X(1) * X(1) + X(2);
}
HD f23(const HD* x) { return X(1) * X(1) + X(2) * X(2); }
// At the optimum (1, 1) the five rows evaluate to 1, 1, 1, 0 and 0, so the two parabolas fix the
// point and the other three rows have slack.
void c23(const HD* x, HD* c) {
  c[0] = X(1) + X(2) - 1.0;
  c[1] = X(1) * X(1) + X(2) * X(2) - 1.0;
  c[2] = 9.0 * X(1) * X(1) + X(2) * X(2) - 9.0;
  c[3] = X(1) * X(1) - X(2);
  c[4] = X(2) * X(2) - X(1);
}
// The fourth power has zero second derivative where x2 = x3, which holds at the optimum (1, 1, 1).
// The objective therefore gives no curvature from that term there, and a Newton-type method may
// converge slowly.
HD f26(const HD* x) { return pw(X(1) - X(2), 2) + pw(X(2) - X(3), 4); }
void c26(const HD* x, HD* c) { c[0] = (1.0 + X(2) * X(2)) * X(1) + pw(X(3), 4) - 3.0; }
HD f27(const HD* x) { return 0.01 * pw(X(1) - 1.0, 2) + pw(X(2) - X(1) * X(1), 2); }
// As an equality this means x1 = -1 - x3^2, so x1 can be at most -1. With x1 = -1 and x2 = 1 the
// objective is 0.01 * 4 = 0.04.
void c27(const HD* x, HD* c) { c[0] = X(1) + X(3) * X(3) + 1.0; }
HD f28(const HD* x) { return pw(X(1) + X(2), 2) + pw(X(2) + X(3), 2); }
void c28(const HD* x, HD* c) { c[0] = X(1) + 2.0 * X(2) + 3.0 * X(3) - 1.0; }
HD f29(const HD* x) { return -X(1) * X(2) * X(3); }
// At the optimum (4, 2 sqrt(2), 2) each squared term contributes 16, so the row is 48 - 48 = 0 and
// the product in f29 is 16 sqrt(2).
void c29(const HD* x, HD* c) { c[0] = -X(1) * X(1) - 2.0 * X(2) * X(2) - 4.0 * X(3) * X(3) + 48.0; }
HD f30(const HD* x) { return X(1) * X(1) + X(2) * X(2) + X(3) * X(3); }
void c30(const HD* x, HD* c) { c[0] = X(1) * X(1) + X(2) * X(2) - 1.0; }
HD f31(const HD* x) { return 9.0 * X(1) * X(1) + X(2) * X(2) + 9.0 * X(3) * X(3); }
void c31(const HD* x, HD* c) { c[0] = X(1) * X(2) - 1.0; }
HD f32(const HD* x) { return pw(X(1) + 3.0 * X(2) + X(3), 2) + 4.0 * pw(X(1) - X(2), 2); }
// The two rows are of different kinds: the call gives them upper bounds {inf, 0}, so the first is
// an inequality and the second an equality. Swapping them here without swapping those bounds would
// change the problem.
void c32(const HD* x, HD* c) {
  c[0] = 6.0 * X(2) + 4.0 * X(3) - pw(X(1), 3) - 3.0;
  c[1] = 1.0 - X(1) - X(2) - X(3);
}
HD f33(const HD* x) { return (X(1) - 1.0) * (X(1) - 2.0) * (X(1) - 3.0) + X(3); }
// The first row asks for x3^2 >= x1^2 + x2^2 and the second for a point on or outside the sphere
// of radius 2. With x1 = 0 both are tight at x2 = x3 = sqrt(2), where f33 is -6 + sqrt(2).
void c33(const HD* x, HD* c) {
  c[0] = X(3) * X(3) - X(1) * X(1) - X(2) * X(2);
  c[1] = X(1) * X(1) + X(2) * X(2) + X(3) * X(3) - 4.0;
}
HD f34(const HD* x) { return -X(1); }
// Also used by hs066 with another objective and the same bounds. In hs034 the chain is tight: x3
// at its bound 10 limits x2 to log(10), and that limits x1 to log(log(10)), which is how the
// reference point is written.
void c34(const HD* x, HD* c) {
  c[0] = X(2) - exp(X(1));
  c[1] = X(3) - exp(X(2));
}
// Serves hs036 and hs037, which differ in their upper bounds and in the number of rows.
HD f36(const HD* x) { return -X(1) * X(2) * X(3); }
void c36(const HD* x, HD* c) { c[0] = 72.0 - X(1) - 2.0 * X(2) - 2.0 * X(3); }
// The two rows together hold x1 + 2 x2 + 2 x3 between 0 and 72. At (24, 12, 12) the sum is 72, so
// the first row is zero, the second is 72, and the product is 3456.
void c37(const HD* x, HD* c) {
  c[0] = 72.0 - X(1) - 2.0 * X(2) - 2.0 * X(3);
  c[1] = X(1) + 2.0 * X(2) + 2.0 * X(3);
}
HD f41(const HD* x) { return 2.0 - X(1) * X(2) * X(3); }
// The equality sets x4 to the weighted sum, so the bound x4 <= 2 limits the product. At (2/3, 1/3,
// 1/3, 2) the sum is 3 * 2/3 = 2 and the objective is 2 - 2/27 = 52/27.
void c41(const HD* x, HD* c) { c[0] = X(1) + 2.0 * X(2) + 2.0 * X(3) - X(4); }
HD f42(const HD* x) {
  return pw(X(1) - 1.0, 2) + pw(X(2) - 2.0, 2) + pw(X(3) - 3.0, 2) + pw(X(4) - 4.0, 2);
}
// The first row fixes x1 = 2, and the second puts (x3, x4) on a circle of radius sqrt(2). The
// point (0.6 sqrt(2), 0.8 sqrt(2)) satisfies it, as 0.72 + 1.28 = 2, and is the point of that
// circle nearest to (3, 4).
void c42(const HD* x, HD* c) {
  c[0] = X(1) - 2.0;
  c[1] = X(3) * X(3) + X(4) * X(4) - 2.0;
}
HD f44(const HD* x) {
  return X(1) - X(2) - X(3) - X(1) * X(3) + X(1) * X(4) + X(2) * X(3) - X(2) * X(4);
}
// The first three rows involve x1 and x2 and the last three x3 and x4, so the pairs are coupled
// through the objective alone. At (0, 3, 0, 4) the third and fifth rows are zero.
void c44(const HD* x, HD* c) {
  c[0] = 8.0 - X(1) - 2.0 * X(2);
  c[1] = 12.0 - 4.0 * X(1) - X(2);
  c[2] = 12.0 - 3.0 * X(1) - 4.0 * X(2);
  c[3] = 8.0 - 2.0 * X(3) - X(4);
  c[4] = 8.0 - X(3) - 2.0 * X(4);
  c[5] = 5.0 - X(3) - X(4);
}
// Used by hs046 and hs049 with different rows. The fourth and sixth powers have zero second
// derivative at x4 = x5 = 1, so the Hessian of the objective is singular at the common optimum,
// where every variable is 1.
HD f46(const HD* x) {
  return pw(X(1) - X(2), 2) + pw(X(3) - 1.0, 2) + pw(X(4) - 1.0, 4) + pw(X(5) - 1.0, 6);
}
// The start in the list satisfies both equalities up to rounding: x1^2 * x4 = 0.5 * 2 = 1 with
// sin(0) = 0, and 1.75 + 0.5^4 * 4 = 2.
void c46(const HD* x, HD* c) {
  c[0] = X(1) * X(1) * X(4) + sin(X(4) - X(5)) - 1.0;
  c[1] = X(2) + pw(X(3), 4) * X(4) * X(4) - 2.0;
}
HD f48(const HD* x) { return pw(X(1) - 1.0, 2) + pw(X(2) - X(3), 2) + pw(X(4) - X(5), 2); }
void c48(const HD* x, HD* c) {
  c[0] = X(1) + X(2) + X(3) + X(4) + X(5) - 5.0;
  c[1] = X(3) - 2.0 * (X(4) + X(5)) + 3.0;
}
// These linear rows go with the objective f46. The listed start is feasible: 10 + 7 + 2 - 12 - 7 =
// 0 and 2 + 4 - 6 = 0.
void c49(const HD* x, HD* c) {
  c[0] = X(1) + X(2) + X(3) + 4.0 * X(4) - 7.0;
  c[1] = X(3) + 5.0 * X(5) - 6.0;
}
HD f50(const HD* x) {
  return pw(X(1) - X(2), 2) + pw(X(2) - X(3), 2) + pw(X(3) - X(4), 4) + pw(X(4) - X(5), 2);
}
// Every row has coefficients 1, 2, 3 on three neighbouring variables, which sum to 6, so the point
// with all variables equal to 1 satisfies them and makes f50 zero.
void c50(const HD* x, HD* c) {
  c[0] = X(1) + 2.0 * X(2) + 3.0 * X(3) - 6.0;
  c[1] = X(2) + 2.0 * X(3) + 3.0 * X(4) - 6.0;
  c[2] = X(3) + 2.0 * X(4) + 3.0 * X(5) - 6.0;
}
HD f56(const HD* x) { return -X(1) * X(2) * X(3); }
void c56(const HD* x, HD* c) {
  c[0] = X(1) - 4.2 * pw(sin(X(4)), 2);
  c[1] = X(2) - 4.2 * pw(sin(X(5)), 2);
  c[2] = X(3) - 4.2 * pw(sin(X(6)), 2);
  c[3] = X(1) + 2.0 * X(2) + 2.0 * X(3) - 7.2 * pw(sin(X(7)), 2);
}
HD f60(const HD* x) { return pw(X(1) - 1.0, 2) + pw(X(1) - X(2), 2) + pw(X(2) - X(3), 4); }
void c60(const HD* x, HD* c) { c[0] = X(1) * (1.0 + X(2) * X(2)) + pw(X(3), 4) - 4.0 - 3.0 * r2; }
HD f61(const HD* x) {
  return 4.0 * X(1) * X(1) + 2.0 * X(2) * X(2) + 2.0 * X(3) * X(3) - 33.0 * X(1) + 16.0 * X(2) -
         24.0 * X(3);
}
// The equalities give x1 = (7 + 2 x2^2) / 3 and x1 = (11 + x3^2) / 4, so x1 is at least 2.75. The
// start at the origin is infeasible, with row values -7 and -11.
void c61(const HD* x, HD* c) {
  c[0] = 3.0 * X(1) - 2.0 * X(2) * X(2) - 7.0;
  c[1] = 4.0 * X(1) - X(3) * X(3) - 11.0;
}
HD f63(const HD* x) {
  return 1000.0 - X(1) * X(1) - 2.0 * X(2) * X(2) - X(3) * X(3) - X(1) * X(2) - X(1) * X(3);
}
void c63(const HD* x, HD* c) {
  c[0] = 8.0 * X(1) + 14.0 * X(2) + 7.0 * X(3) - 56.0;
  c[1] = X(1) * X(1) + X(2) * X(2) + X(3) * X(3) - 25.0;
}
// The divisions need nonzero variables, here and in c64. The lower bound of 1e-5 keeps them
// positive for a solver that stays within the bounds.
HD f64(const HD* x) {
  return 5.0 * X(1) + 50000.0 / X(1) + 20.0 * X(2) + 72000.0 / X(2) + 10.0 * X(3) + 144000.0 / X(3);
}
void c64(const HD* x, HD* c) { c[0] = 1.0 - 4.0 / X(1) - 32.0 / X(2) - 120.0 / X(3); }
HD f65(const HD* x) {
  return pw(X(1) - X(2), 2) + pw(X(1) + X(2) - 10.0, 2) / 9.0 + pw(X(3) - 5.0, 2);
}
// Inside the ball of squared radius 48. The listed start (-5, 5, 0) gives 48 - 50 = -2, so it
// violates this row as well as the bounds on x1 and x2.
void c65(const HD* x, HD* c) { c[0] = 48.0 - X(1) * X(1) - X(2) * X(2) - X(3) * X(3); }
HD f66(const HD* x) { return 0.2 * X(3) - 0.8 * X(1); }
HD f77(const HD* x) {
  return pw(X(1) - 1.0, 2) + pw(X(1) - X(2), 2) + pw(X(3) - 1.0, 2) + pw(X(4) - 1.0, 4) +
         pw(X(5) - 1.0, 6);
}
void c77(const HD* x, HD* c) {
  c[0] = X(1) * X(1) * X(4) + sin(X(4) - X(5)) - 2.0 * r2;
  c[1] = X(2) + pw(X(3), 4) * X(4) * X(4) - 8.0 - r2;
}
HD f78(const HD* x) { return X(1) * X(2) * X(3) * X(4) * X(5); }
// Shared by hs078, hs080 and hs081. The last row, x1^3 + x2^3 + 1, also appears inside f81, so a
// change here has to be matched there.
void c78(const HD* x, HD* c) {
  c[0] = X(1) * X(1) + X(2) * X(2) + X(3) * X(3) + X(4) * X(4) + X(5) * X(5) - 10.0;
  c[1] = X(2) * X(3) - 5.0 * X(4) * X(5);
  c[2] = pw(X(1), 3) + pw(X(2), 3) + 1.0;
}
HD f79(const HD* x) {
  return pw(X(1) - 1.0, 2) + pw(X(1) - X(2), 2) + pw(X(2) - X(3), 2) + pw(X(3) - X(4), 4) +
         pw(X(4) - X(5), 4);
}
void c79(const HD* x, HD* c) {
  c[0] = X(1) + X(2) * X(2) + pw(X(3), 3) - 2.0 - 3.0 * r2;
  c[1] = X(2) - X(3) * X(3) + X(4) + 2.0 - 2.0 * r2;
  c[2] = X(1) * X(5) - 2.0;
}
HD f80(const HD* x) { return exp(X(1) * X(2) * X(3) * X(4) * X(5)); }
// The subtracted square is built from the third row of c78, so it is zero at every feasible point.
// There f81 equals f80, which is why both problems list the same optimum, but away from
// feasibility the values and derivatives differ.
HD f81(const HD* x) {
  return exp(X(1) * X(2) * X(3) * X(4) * X(5)) - 0.5 * pw(pw(X(1), 3) + pw(X(2), 3) + 1.0, 2);
}

// HS83: a quadratic objective over three two-sided quadratic rows.
HD f83(const HD* x) {
  return 5.3578547 * X(3) * X(3) + 0.8356891 * X(1) * X(5) + 37.293239 * X(1) - 40792.141;
}
// Each row has a finite lower and upper limit in the call: 0 to 92, 90 to 110 and 20 to 25. The
// constants stay in the formulas and are not moved into the limits. At the listed optimum the
// first row is at 92 and the third at 20.
void c83(const HD* x, HD* c) {
  c[0] = 85.334407 + 0.0056858 * X(2) * X(5) + 0.0006262 * X(1) * X(4) - 0.0022053 * X(3) * X(5);
  c[1] = 80.51249 + 0.0071317 * X(2) * X(5) + 0.0029955 * X(1) * X(2) + 0.0021813 * X(3) * X(3);
  c[2] = 9.300961 + 0.0047026 * X(3) * X(5) + 0.0012547 * X(1) * X(3) + 0.0019085 * X(3) * X(4);
}
// HS84: bilinear objective and rows of large coefficients.
const double a84[21] = {
    -24345.0,  -8720288.849, 150512.5253,  -156.6950325, 476470.3222,  729482.8271, -145421.402,
    2931.1506, -40.427932,   5106.192,     15711.36,     -155011.1084, 4360.53352,  12.9492344,
    10236.884, 13176.786,    -326669.5104, 7390.68412,   -27.8986976,  16643.076,   30988.146};
// Reads entries 0 to 5 of the table and subtracts each term, so the stored -24345.0 adds 24345 to
// the objective.
HD f84(const HD* x) {
  const double* a = a84;
  return -a[0] - a[1] * X(1) - a[2] * X(1) * X(2) - a[3] * X(1) * X(3) - a[4] * X(1) * X(4) -
         a[5] * X(1) * X(5);
}
void c84(const HD* x, HD* c) {
  for (int r = 0; r < 3; ++r) {
    // The first six entries belong to the objective, and each row then takes five. For r = 2 the
    // offset is 16, so the row reads entries 16 to 20, the last of the 21.
    const double* a = a84 + 6 + 5 * r;
    c[r] = a[0] * X(1) + a[1] * X(1) * X(2) + a[2] * X(1) * X(3) + a[3] * X(1) * X(4) +
           a[4] * X(1) * X(5);
  }
}
// HS86 and HS117 share their data (Colville's problem 2).
const double a86[10][5] = {{-16, 2, 0, 1, 0},    {0, -2, 0, 4, 2},     {-3.5, 0, 2, 0, 0},
                           {0, -2, 0, -4, -1},   {0, -9, -2, 1, -2.8}, {2, 0, -4, 0, 0},
                           {-1, -1, -1, -1, -1}, {-1, -2, -3, -2, -1}, {1, 2, 3, 4, 5},
                           {1, 1, 1, 1, 1}};
// Passed as the lower limits of the ten rows of hs086, and used as the linear cost of the first
// ten variables in f117.
const double b86[10] = {-40, -2, -0.25, -4, -4, -1, -40, -60, 5, 1};
// Has to stay symmetric: c117 uses 2 * c86 as the derivative of the quadratic form in f86, which
// holds for a symmetric matrix.
const double c86[5][5] = {{30, -20, -10, 32, -10},
                          {-20, 39, -6, -31, 32},
                          {-10, -6, 10, -6, -10},
                          {32, -31, -6, 39, -20},
                          {-10, 32, -10, -20, 30}};
const double d86[5] = {4, 8, 10, 6, 2};
const double e86[5] = {-15, -27, -36, -18, -12};
// Adds up a linear term, a cubic term for each variable and the full double sum of the quadratic
// form. An off-diagonal pair is counted twice, so x1 * x2 gets -20 - 20 = -40.
HD f86(const HD* x) {
  HD f = 0.0;
  for (int j = 0; j < 5; ++j) {
    f = f + e86[j] * x[j] + d86[j] * pw(x[j], 3);
    for (int i = 0; i < 5; ++i) f = f + c86[i][j] * x[i] * x[j];
  }
  return f;
}
// Computes the plain product of a86 and x without subtracting b86, since b86 is given as the row
// limits. The f in the name keeps it apart from the matrix c86.
void c86f(const HD* x, HD* c) {
  for (int i = 0; i < 10; ++i) {
    // The inner loop reads c[i] before adding to it, so the entry must be cleared first.
    c[i] = 0.0;
    for (int j = 0; j < 5; ++j) c[i] = c[i] + a86[i][j] * x[j];
  }
}
// The 15 variables come in two groups: x[0] to x[9] are multipliers for the ten rows of hs086, and
// x[10] to x[14] are a point of that problem. The optimum is the hs086 value with its sign
// changed, 32.34867897 against -32.34867897.
HD f117(const HD* x) {
  HD f = 0.0;
  for (int j = 0; j < 10; ++j) f = f - b86[j] * x[j];
  for (int j = 0; j < 5; ++j) {
    f = f + 2.0 * d86[j] * pw(x[10 + j], 3);
    for (int k = 0; k < 5; ++k) f = f + c86[k][j] * x[10 + k] * x[10 + j];
  }
  return f;
}
// Each row is one component of the gradient of f86 at the point x[10..14], minus the transpose of
// a86 times the multipliers. At the listed optimum the nonzero multipliers have indices 2, 4, 5
// and 8, and those are the rows of hs086 that are tight at its optimum.
void c117(const HD* x, HD* c) {
  for (int j = 0; j < 5; ++j) {
    HD g = 3.0 * d86[j] * x[10 + j] * x[10 + j] + e86[j];
    // Runs down column j of c86 while f86 sums over both indices, and the factor 2 comes from
    // differentiating the quadratic form.
    for (int k = 0; k < 5; ++k) g = g + 2.0 * c86[k][j] * x[10 + k];
    for (int k = 0; k < 10; ++k) g = g - a86[k][j] * x[k];
    c[j] = g;
  }
}
// The products p and q are written out again in c93, so the two definitions must be kept the same.
HD f93(const HD* x) {
  const HD p = X(1) * X(4) * (X(1) + X(2) + X(3)), q = X(2) * X(3) * (X(1) + 1.57 * X(2) + X(4));
  return 0.0204 * p + 0.0187 * q + 0.0607 * p * X(5) * X(5) + 0.0437 * q * X(6) * X(6);
}
void c93(const HD* x, HD* c) {
  const HD p = X(1) * X(4) * (X(1) + X(2) + X(3)), q = X(2) * X(3) * (X(1) + 1.57 * X(2) + X(4));
  // The factor 0.001 scales the product of all six variables to the size of its limit 2.07. At the
  // listed start the row is about 2.071, so it holds with little room.
  c[0] = 0.001 * X(1) * X(2) * X(3) * X(4) * X(5) * X(6);
  c[1] = 1.0 - 0.00062 * p * X(5) * X(5) - 0.00058 * q * X(6) * X(6);
}
// HS95 to HS98: one linear objective over the same four bilinear rows, with four
// right-hand sides.
HD f95(const HD* x) {
  return 4.3 * X(1) + 31.8 * X(2) + 63.3 * X(3) + 15.8 * X(4) + 68.5 * X(5) + 4.7 * X(6);
}
// The right-hand sides are the lower limits in the four calls. In hs095 the optimum has just x6
// nonzero: 1495.5 * 0.0033233 = 4.97 meets the first limit, and the cost is 4.7 * 0.0033233 =
// 0.01562. hs096 loosens the third and fourth limits, which are not tight there, so its optimum is
// the same.
void c95(const HD* x, HD* c) {
  c[0] = 17.1 * X(1) + 38.2 * X(2) + 204.2 * X(3) + 212.3 * X(4) + 623.4 * X(5) + 1495.5 * X(6) -
         169.0 * X(1) * X(3) - 3580.0 * X(3) * X(5) - 3810.0 * X(4) * X(5) - 18500.0 * X(4) * X(6) -
         24300.0 * X(5) * X(6);
  c[1] = 17.9 * X(1) + 36.8 * X(2) + 113.9 * X(3) + 169.7 * X(4) + 337.8 * X(5) + 1385.2 * X(6) -
         139.0 * X(1) * X(3) - 2450.0 * X(4) * X(5) - 16600.0 * X(4) * X(6) - 17200.0 * X(5) * X(6);
  c[2] = -273.0 * X(2) - 70.0 * X(4) - 819.0 * X(5) + 26000.0 * X(4) * X(5);
  c[3] = 159.9 * X(1) - 311.0 * X(2) + 587.0 * X(4) + 391.0 * X(5) + 2198.0 * X(6) -
         14000.0 * X(1) * X(6);
}
HD f104(const HD* x) {
  return 0.4 * pwr(X(1) / X(7), 0.67) + 0.4 * pwr(X(2) / X(8), 0.67) + 10.0 - X(1) - X(2);
}
// The quotients and negative powers need positive variables, which the lower bound of 0.1 on all
// eight provides.
void c104(const HD* x, HD* c) {
  c[0] = 1.0 - 0.0588 * X(5) * X(7) - 0.1 * X(1);
  c[1] = 1.0 - 0.0588 * X(6) * X(8) - 0.1 * X(1) - 0.1 * X(2);
  c[2] = 1.0 - 4.0 * X(3) / X(5) - 2.0 * pwr(X(3), -0.71) / X(5) - 0.0588 * pwr(X(3), -1.3) * X(7);
  c[3] = 1.0 - 4.0 * X(4) / X(6) - 2.0 * pwr(X(4), -0.71) / X(6) - 0.0588 * pwr(X(4), -1.3) * X(8);
  // The objective is repeated as a row and limited to the range 1 to 4.2, so a change in f104 also
  // changes this constraint.
  c[4] = f104(x);
}
// HS111 and HS112: chemical equilibrium, in exponential and in plain variables.
const double c111[10] = {-6.089,  -17.164, -34.054, -5.914,  -24.721,
                         -14.986, -24.1,   -10.708, -26.662, -22.179};
// Takes the ten amounts themselves, not their logarithms. c111f passes exp(x) and c112 passes x,
// so both problems keep the same three balance equations.
void rows111(const HD* e, HD* c) {
  c[0] = e[0] + 2.0 * e[1] + 2.0 * e[2] + e[5] + e[9] - 2.0;
  c[1] = e[3] + 2.0 * e[4] + e[5] + e[6] - 1.0;
  c[2] = e[2] + e[6] + e[7] + 2.0 * e[8] + e[9] - 1.0;
}
// Follows from f112 by setting each amount to exp(x[j]): log(exp(x[j]) / s) becomes x[j] - log(s).
// The logarithm of the sum is taken once, before the loop. The reference points match in the same
// way, for example exp(-3.20231) = 0.04067.
HD f111(const HD* x) {
  HD s = 0.0;
  for (int k = 0; k < 10; ++k) s = s + exp(x[k]);
  const HD ls = log(s);
  HD f = 0.0;
  for (int j = 0; j < 10; ++j) f = f + exp(x[j]) * (c111[j] + x[j] - ls);
  return f;
}
void c111f(const HD* x, HD* c) {
  HD e[10];
  for (int k = 0; k < 10; ++k) e[k] = exp(x[k]);
  rows111(e, c);
}
// The logarithm needs positive amounts, which is why hs112 has lower bounds of 1e-6 and not zero.
// hs111 needs no such bound, as an exponential is positive.
HD f112(const HD* x) {
  HD s = 0.0;
  for (int k = 0; k < 10; ++k) s = s + x[k];
  HD f = 0.0;
  for (int j = 0; j < 10; ++j) f = f + x[j] * (c111[j] + log(x[j] / s));
  return f;
}
void c112(const HD* x, HD* c) { rows111(x, c); }
// HS114: alkylation process, eight inequalities and three equalities.
HD f114(const HD* x) {
  return 5.04 * X(1) + 0.035 * X(2) + 10.0 * X(3) + 3.36 * X(5) - 0.063 * X(4) * X(7);
}
// Four quantities get a tolerance band from two inequalities each. For the first, c[0] and c[2]
// together say 0.9 x9 <= 35.82 - 0.222 x10 <= x9 / 0.9. At the listed optimum the middle is about
// 1.735 and x9 / 0.9 is the same, so the upper side is tight.
void c114(const HD* x, HD* c) {
  const double a = 0.99, b = 0.9;
  const HD g1 = 35.82 - 0.222 * X(10) - b * X(9);
  const HD g2 = -133.0 + 3.0 * X(7) - a * X(10);
  const HD g5 = 1.12 * X(1) + 0.13167 * X(1) * X(8) - 0.00667 * X(1) * X(8) * X(8) - a * X(4);
  const HD g6 = 57.425 + 1.098 * X(8) - 0.038 * X(8) * X(8) + 0.325 * X(6) - a * X(7);
  c[0] = g1;
  c[1] = g2;
  // Negating g1 turns -b * x9 into +b * x9. Adding (1/b - b) * x9 cancels it and leaves x9 / b,
  // the other end of the band. The rows c[3], c[6] and c[7] do the same with a.
  c[2] = -g1 + X(9) * (1.0 / b - b);
  c[3] = -g2 + (1.0 / a - a) * X(10);
  c[4] = g5;
  c[5] = g6;
  c[6] = -g5 + (1.0 / a - a) * X(4);
  c[7] = -g6 + (1.0 / a - a) * X(7);
  // The last three rows are equalities through their zero upper limits in the call, so they must
  // stay at the end. The two rows after this one divide by expressions that the lower bounds of
  // 1e-5 on x1, x3, x4 and the bound on x9 keep positive.
  c[8] = 1.22 * X(4) - X(1) - X(5);
  c[9] = 98000.0 * X(3) / (X(4) * X(9) + 1000.0 * X(3)) - X(6);
  c[10] = (X(2) + X(5)) / X(1) - X(8);
}

#undef X
// Builds a constant vector of n entries. Braces would mean something else: {2, v} is a list of the
// two values 2 and v.
std::vector<double> all(int n, double v) { return std::vector<double>(n, v); }

}  // namespace

// Builds the whole list anew on each call and returns it by value.
std::vector<TestProblem> problemsHSMore() {
  // Angles for the hs056 start that make it feasible up to rounding: with x1 = x2 = x3 = 1, 4.2 *
  // sin(a56)^2 is 1 and 7.2 * sin(b56)^2 is 5, which equals 1 + 2 + 2.
  const double a56 = std::asin(std::sqrt(1 / 4.2)), b56 = std::asin(std::sqrt(5 / 7.2));
  // The arguments of each entry run: name, description, number of variables, number of rows, lower
  // and upper variable bounds, lower and upper row limits, start, objective, rows, optimal value,
  // optimal point. Limits 0 and inf mean a row >= 0, and 0 and 0 mean an equality. The lengths
  // must agree with the two counts. Some starts lie outside the bounds, as in hs016 with x1 = -2
  // below -0.5, so a start can't be taken as feasible.
  return {
      adProblem("hs010", "Hock-Schittkowski 10, n = 2, linear objective, one quadratic inequality",
                2, 1, all(2, -inf), all(2, inf), {0}, {inf}, {-10, 10}, f10, c10, -1, {0, 1}),
      adProblem("hs011", "Hock-Schittkowski 11, n = 2, one quadratic inequality", 2, 1,
                all(2, -inf), all(2, inf), {0}, {inf}, {4.9, 0.1}, f11, c11, -8.498464254,
                {1.23477282749, 1.5246639255}),
      adProblem("hs012", "Hock-Schittkowski 12, n = 2, an ellipse", 2, 1, all(2, -inf), all(2, inf),
                {0}, {inf}, {0, 0}, f12, c12, -30, {2, 3}),
      adProblem("hs015", "Hock-Schittkowski 15, n = 2, Rosenbrock with two inequalities, x1 <= 0.5",
                2, 2, {-inf, -inf}, {0.5, inf}, {0, 0}, {inf, inf}, {-2, 1}, fRos, c15, 306.5,
                {0.5, 2}),
      adProblem(
          "hs016",
          "Hock-Schittkowski 16, n = 2, Rosenbrock with two inequalities, bounds (local optima)", 2,
          2, {-0.5, -inf}, {0.5, 1}, {0, 0}, {inf, inf}, {-2, 1}, fRos, c16, 0.25, {0.5, 0.25}),
      adProblem("hs017", "Hock-Schittkowski 17, n = 2, Rosenbrock with two inequalities, bounds", 2,
                2, {-0.5, -inf}, {0.5, 1}, {0, 0}, {inf, inf}, {-2, 1}, fRos, c17, 1, {0, 0}),
      adProblem("hs018", "Hock-Schittkowski 18, n = 2, two quadratic inequalities, bounds", 2, 2,
                {2, 0}, {50, 50}, {0, 0}, {inf, inf}, {2, 2}, f18, c18, 5,
                {std::sqrt(250.0), std::sqrt(2.5)}),
      adProblem("hs019", "Hock-Schittkowski 19, n = 2, cubic objective, two circles, bounds", 2, 2,
                {13, 0}, {100, 100}, {0, 0}, {inf, inf}, {20.1, 5.84}, f19, c19, -6961.81381,
                {14.095, 0.84296079}),
      adProblem("hs022", "Hock-Schittkowski 22, n = 2, a linear and a quadratic inequality", 2, 2,
                all(2, -inf), all(2, inf), {0, 0}, {inf, inf}, {2, 2}, f22, c22, 1, {1, 1}),
      adProblem("hs023", "Hock-Schittkowski 23, n = 2, five quadratic inequalities, bounds", 2, 5,
                all(2, -50), all(2, 50), all(5, 0), all(5, inf), {3, 1}, f23, c23, 2, {1, 1}),
      adProblem("hs026", "Hock-Schittkowski 26, n = 3, one nonlinear equality", 3, 1, all(3, -inf),
                all(3, inf), {0}, {0}, {-2.6, 2, 2}, f26, c26, 0, {1, 1, 1}),
      adProblem("hs027", "Hock-Schittkowski 27, n = 3, one nonlinear equality", 3, 1, all(3, -inf),
                all(3, inf), {0}, {0}, {2, 2, 2}, f27, c27, 0.04, {-1, 1, 0}),
      adProblem("hs028", "Hock-Schittkowski 28, n = 3, convex quadratic, one linear equality", 3, 1,
                all(3, -inf), all(3, inf), {0}, {0}, {-4, 1, 1}, f28, c28, 0, {0.5, -0.5, 0.5}),
      adProblem("hs029", "Hock-Schittkowski 29, n = 3, trilinear objective, an ellipsoid", 3, 1,
                all(3, -inf), all(3, inf), {0}, {inf}, {1, 1, 1}, f29, c29, -16 * r2,
                {4, 2 * r2, 2}),
      adProblem("hs030", "Hock-Schittkowski 30, n = 3, one quadratic inequality, bounds", 3, 1,
                {1, -10, -10}, all(3, 10), {0}, {inf}, {1, 1, 1}, f30, c30, 1, {1, 0, 0}),
      adProblem("hs031", "Hock-Schittkowski 31, n = 3, one bilinear inequality, bounds", 3, 1,
                {-10, 1, -10}, {10, 10, 1}, {0}, {inf}, {1, 1, 1}, f31, c31, 6,
                {1 / std::sqrt(3.0), std::sqrt(3.0), 0}),
      adProblem("hs032",
                "Hock-Schittkowski 32, n = 3, a cubic inequality, a linear equality, x >= 0", 3, 2,
                all(3, 0), all(3, inf), {0, 0}, {inf, 0}, {0.1, 0.7, 0.2}, f32, c32, 1, {0, 0, 1}),
      adProblem(
          "hs033",
          "Hock-Schittkowski 33, n = 3, two quadratic inequalities, bounds (several KKT points)", 3,
          2, all(3, 0), {inf, inf, 5}, {0, 0}, {inf, inf}, {0, 0, 3}, f33, c33, r2 - 6,
          {0, r2, r2}),
      adProblem("hs034", "Hock-Schittkowski 34, n = 3, two exponential inequalities, bounds", 3, 2,
                all(3, 0), {100, 100, 10}, {0, 0}, {inf, inf}, {0, 1.05, 2.9}, f34, c34,
                -std::log(std::log(10.0)), {std::log(std::log(10.0)), std::log(10.0), 10}),
      adProblem("hs036",
                "Hock-Schittkowski 36, n = 3, trilinear objective, one linear inequality, bounds",
                3, 1, all(3, 0), {20, 11, 42}, {0}, {inf}, {10, 10, 10}, f36, c36, -3300,
                {20, 11, 15}),
      adProblem("hs037",
                "Hock-Schittkowski 37, n = 3, trilinear objective, two linear inequalities, bounds",
                3, 2, all(3, 0), all(3, 42), {0, 0}, {inf, inf}, {10, 10, 10}, f36, c37, -3456,
                {24, 12, 12}),
      adProblem("hs041",
                "Hock-Schittkowski 41, n = 4, one linear equality, bounds, start outside them", 4,
                1, all(4, 0), {1, 1, 1, 2}, {0}, {0}, {2, 2, 2, 2}, f41, c41, 52.0 / 27.0,
                {2.0 / 3, 1.0 / 3, 1.0 / 3, 2}),
      adProblem("hs042", "Hock-Schittkowski 42, n = 4, a linear and a quadratic equality", 4, 2,
                all(4, -inf), all(4, inf), {0, 0}, {0, 0}, {1, 1, 1, 1}, f42, c42, 28 - 10 * r2,
                {2, 2, 0.6 * r2, 0.8 * r2}),
      adProblem("hs044",
                "Hock-Schittkowski 44, n = 4, indefinite quadratic, six linear inequalities, x >= "
                "0 (local optima)",
                4, 6, all(4, 0), all(4, inf), all(6, 0), all(6, inf), {0, 0, 0, 0}, f44, c44, -15,
                {0, 3, 0, 4}),
      adProblem("hs046", "Hock-Schittkowski 46, n = 5, two nonlinear equalities", 5, 2,
                all(5, -inf), all(5, inf), {0, 0}, {0, 0}, {0.5 * r2, 1.75, 0.5, 2, 2}, f46, c46, 0,
                all(5, 1)),
      adProblem("hs048", "Hock-Schittkowski 48, n = 5, two linear equalities", 5, 2, all(5, -inf),
                all(5, inf), {0, 0}, {0, 0}, {3, 5, -3, 2, -2}, f48, c48, 0, all(5, 1)),
      adProblem("hs049", "Hock-Schittkowski 49, n = 5, two linear equalities, high powers", 5, 2,
                all(5, -inf), all(5, inf), {0, 0}, {0, 0}, {10, 7, 2, -3, 0.8}, f46, c49, 0,
                all(5, 1)),
      adProblem("hs050", "Hock-Schittkowski 50, n = 5, three linear equalities", 5, 3, all(5, -inf),
                all(5, inf), all(3, 0), all(3, 0), {35, -31, 11, 5, -5}, f50, c50, 0, all(5, 1)),
      adProblem("hs056", "Hock-Schittkowski 56, n = 7, four trigonometric equalities", 7, 4,
                all(7, -inf), all(7, inf), all(4, 0), all(4, 0), {1, 1, 1, a56, a56, a56, b56}, f56,
                c56, -3.456,
                {2.4, 1.2, 1.2, std::asin(std::sqrt(2.4 / 4.2)), std::asin(std::sqrt(1.2 / 4.2)),
                 std::asin(std::sqrt(1.2 / 4.2)), 0.5 * M_PI}),
      adProblem("hs060", "Hock-Schittkowski 60, n = 3, one nonlinear equality, bounds", 3, 1,
                all(3, -10), all(3, 10), {0}, {0}, {2, 2, 2}, f60, c60, 0.0325682003,
                {1.104859024, 1.196674194, 1.535262257}),
      adProblem("hs061", "Hock-Schittkowski 61, n = 3, two quadratic equalities", 3, 2,
                all(3, -inf), all(3, inf), {0, 0}, {0, 0}, {0, 0, 0}, f61, c61, -143.6461422,
                {5.32677015, -2.11899864, 3.21046423}),
      adProblem("hs063", "Hock-Schittkowski 63, n = 3, a linear and a quadratic equality, x >= 0",
                3, 2, all(3, 0), all(3, inf), {0, 0}, {0, 0}, {2, 2, 2}, f63, c63, 961.7151721,
                {3.512118414, 0.2169881741, 3.552174034}),
      adProblem("hs064", "Hock-Schittkowski 64, n = 3, reciprocal terms, one inequality, x >= 1e-5",
                3, 1, all(3, 1e-5), all(3, inf), {0}, {inf}, {1, 1, 1}, f64, c64, 6299.842428,
                {108.7347175, 85.12613942, 204.3247078}),
      adProblem("hs065", "Hock-Schittkowski 65, n = 3, a ball, bounds", 3, 1, {-4.5, -4.5, -5},
                {4.5, 4.5, 5}, {0}, {inf}, {-5, 5, 0}, f65, c65, 0.9535288567,
                {3.650461821, 3.65046168, 4.6204170507}),
      adProblem("hs066", "Hock-Schittkowski 66, n = 3, two exponential inequalities, bounds", 3, 2,
                all(3, 0), {100, 100, 10}, {0, 0}, {inf, inf}, {0, 1.05, 2.9}, f66, c34,
                0.5181632741, {0.1841264879, 1.202167873, 3.327322322}),
      adProblem("hs077", "Hock-Schittkowski 77, n = 5, two nonlinear equalities", 5, 2,
                all(5, -inf), all(5, inf), {0, 0}, {0, 0}, all(5, 2), f77, c77, 0.24150513,
                {1.16617219, 1.182111389, 1.380257043, 1.506036274, 0.610920196}),
      adProblem("hs078",
                "Hock-Schittkowski 78, n = 5, product objective, three nonlinear equalities", 5, 3,
                all(5, -inf), all(5, inf), all(3, 0), all(3, 0), {-2, 1.5, 2, -1, -1}, f78, c78,
                -2.919700, {-1.71714357, 1.59570969, 1.827245753, -0.7636430782, -0.7636430782}),
      adProblem("hs079", "Hock-Schittkowski 79, n = 5, three nonlinear equalities", 5, 3,
                all(5, -inf), all(5, inf), all(3, 0), all(3, 0), all(5, 2), f79, c79, 0.0787768209,
                {1.191127456, 1.362603165, 1.472817932, 1.635016619, 1.679081436}),
      adProblem("hs080",
                "Hock-Schittkowski 80, n = 5, exponential objective, three equalities, bounds", 5,
                3, {-2.3, -2.3, -3.2, -3.2, -3.2}, {2.3, 2.3, 3.2, 3.2, 3.2}, all(3, 0), all(3, 0),
                {-2, 2, 2, -1, -1}, f80, c78, 0.0539498478,
                {-1.71714357, 1.59570969, 1.827245753, -0.7636430782, -0.7636430782}),
      adProblem("hs081",
                "Hock-Schittkowski 81, n = 5, exponential objective, three equalities, bounds", 5,
                3, {-2.3, -2.3, -3.2, -3.2, -3.2}, {2.3, 2.3, 3.2, 3.2, 3.2}, all(3, 0), all(3, 0),
                {-2, 2, 2, -1, -1}, f81, c78, 0.0539498478,
                {-1.71714357, 1.59570969, 1.827245753, -0.7636430782, -0.7636430782}),
      adProblem("hs083", "Hock-Schittkowski 83, n = 5, three quadratic range rows, bounds", 5, 3,
                {78, 33, 27, 27, 27}, {102, 45, 45, 45, 45}, {0, 90, 20}, {92, 110, 25},
                {78, 33, 27, 27, 27}, f83, c83, -30665.53867,
                {78, 33, 29.9952560257, 45, 36.7758129058}),
      adProblem("hs084", "Hock-Schittkowski 84, n = 5, bilinear rows of large coefficients", 5, 3,
                {0, 1.2, 20, 9, 6.5}, {1000, 2.4, 60, 9.3, 7}, all(3, 0), {294000, 294000, 277200},
                {2.52, 2, 37.5, 9.25, 6.8}, f84, c84, -5280335.133,
                {4.53743097466, 2.4, 60, 9.3, 7}),
      adProblem("hs086", "Hock-Schittkowski 86, n = 5, cubic objective, ten linear rows", 5, 10,
                all(5, 0), all(5, inf), std::vector<double>(b86, b86 + 10), all(10, inf),
                {0, 0, 0, 0, 1}, f86, c86f, -32.34867897,
                {0.3, 0.333467606535, 0.4, 0.428310104782, 0.223964873561}),
      adProblem("hs093", "Hock-Schittkowski 93, n = 6, transformer design, two inequalities", 6, 2,
                all(6, 0), all(6, inf), {2.07, 0}, {inf, inf},
                {5.54, 4.4, 12.02, 11.82, 0.702, 0.852}, f93, c93, 135.075961,
                {5.33266633555, 4.65674405921, 10.4329919399, 12.08230634, 0.752607436229,
                 0.878650874668}),
      adProblem("hs095", "Hock-Schittkowski 95, n = 6, linear objective, four bilinear rows", 6, 4,
                all(6, 0), {0.31, 0.046, 0.068, 0.042, 0.028, 0.0134},
                {4.97, -1.88, -29.08, -78.02}, all(4, inf), all(6, 0), f95, c95, 0.015619514,
                {0, 0, 0, 0, 0, 0.00332330324306}),
      adProblem("hs096", "Hock-Schittkowski 96, n = 6, HS95 with other right-hand sides", 6, 4,
                all(6, 0), {0.31, 0.046, 0.068, 0.042, 0.028, 0.0134},
                {4.97, -1.88, -69.08, -118.02}, all(4, inf), all(6, 0), f95, c95, 0.015619514,
                {0, 0, 0, 0, 0, 0.00332330324306}),
      adProblem("hs097", "Hock-Schittkowski 97, n = 6, HS95 with other right-hand sides", 6, 4,
                all(6, 0), {0.31, 0.046, 0.068, 0.042, 0.028, 0.0134},
                {32.97, 25.12, -29.08, -78.02}, all(4, inf), all(6, 0), f95, c95, 3.1358091,
                {0.268564912281, 0, 0, 0, 0.028, 0.0134}),
      adProblem("hs098", "Hock-Schittkowski 98, n = 6, HS95 with other right-hand sides", 6, 4,
                all(6, 0), {0.31, 0.046, 0.068, 0.042, 0.028, 0.0134},
                {32.97, 25.12, -124.08, -173.02}, all(4, inf), all(6, 0), f95, c95, 3.1358091,
                {0.268564912281, 0, 0, 0, 0.028, 0.0134}),
      adProblem("hs104", "Hock-Schittkowski 104, n = 8, reactor design, fractional powers", 8, 5,
                all(8, 0.1), all(8, 10), {0, 0, 0, 0, 1}, {inf, inf, inf, inf, 4.2},
                {6, 3, 0.4, 0.2, 6, 6, 1, 0.5}, f104, c104, 3.9511634396,
                {6.46511402839, 2.23270864797, 0.667397491286, 0.5957564229, 5.93267567791,
                 5.52723456498, 1.0133220089, 0.400668229125}),
      adProblem("hs111", "Hock-Schittkowski 111, n = 10, chemical equilibrium, exponential form",
                10, 3, all(10, -100), all(10, 100), all(3, 0), all(3, 0), all(10, -2.3), f111,
                c111f, -47.76109026,
                {-3.20231158856, -1.9123665971, -0.244426747755, -6.56117727166, -0.723097963308,
                 -7.27423224598, -3.59723742232, -4.02031673068, -3.28837688133, -2.33437173922}),
      adProblem(
          "hs112", "Hock-Schittkowski 112, n = 10, chemical equilibrium, linear rows", 10, 3,
          all(10, 1e-6), all(10, inf), all(3, 0), all(3, 0), all(10, 0.1), f112, c112, -47.76109026,
          {0.0406680873557, 0.147730354341, 0.783153354009, 0.00141421980903, 0.485246648699,
           0.000693172078421, 0.027399310714, 0.0179472795849, 0.037314365913, 0.0968713238658}),
      adProblem("hs114", "Hock-Schittkowski 114, n = 10, alkylation process, bounds", 10, 11,
                {1e-5, 1e-5, 1e-5, 1e-5, 1e-5, 85, 90, 3, 1.2, 145},
                {2000, 16000, 120, 5000, 2000, 93, 95, 12, 4, 162}, all(11, 0),
                {inf, inf, inf, inf, inf, inf, inf, inf, 0, 0, 0},
                {1745, 12000, 110, 3048, 1974, 89.2, 92.8, 8, 3.6, 145}, f114, c114, -1768.80696,
                {1698.09476462, 15818.6148531, 54.1026825895, 3031.2252169, 2000, 90.1154222344, 95,
                 10.4932982684, 1.56163636364, 153.535353535}),
      adProblem("hs117", "Hock-Schittkowski 117, n = 15, dual of Colville's problem 2", 15, 5,
                all(15, 0), all(15, inf), all(5, 0), all(5, inf),
                {0.001, 0.001, 0.001, 0.001, 0.001, 0.001, 60, 0.001, 0.001, 0.001, 0.001, 0.001,
                 0.001, 0.001, 0.001},
                f117, c117, 32.34867897,
                {0, 0, 5.1740407277, 0, 3.06110868776, 11.8395456648, 0, 0, 0.103896190771, 0, 0.3,
                 0.333467606535, 0.4, 0.428310104782, 0.223964873561}),
  };
}
