// problemsHSRest.cpp - the remaining small Hock-Schittkowski problems up to HS119 that are
// written in closed form, as formulas over a second-order forward-mode number; the
// gradients, Jacobians and Hessians are exact (to rounding) derivatives of those formulas.
// Problems, starts, bounds and optimal values from W. Hock and K. Schittkowski, "Test
// Examples for Nonlinear Programming Codes" (1981) and K. Schittkowski, "More Test Examples
// for Nonlinear Programming Codes" (1987).  Where the published minimizer is given to a few
// digits only and the rows are steep, the minimizer below is that point refined to full
// precision (its objective value is the published one).  Two problems keep the optimum
// that Ipopt and our codes reach from the published start instead of the printed one: for
// HS105 the printed minimizer gives 1136.670 (not the printed 1138.416) with the formula and
// the observations below, and the local minimizer with x2 on its bound gives 1136.307; for
// HS109 the printed minimizer does not satisfy the rows to its printed digits, and the
// feasible KKT point below gives 5326.851 (printed: 5362.069).
#include "problems/problemsHSRest.h"
#include "problems/problemsAd.h"

#include <cmath>

namespace {

// Each problem here is a pair of plain functions over HD numbers: one returns the objective, the
// other writes the row values into c. problemsHSRest hands both to adProblem along with the
// bounds, the start and the known optimum. Constants are moved to the left side of the rows, so
// every row has lower bound 0 and an upper bound of 0 (equality) or inf (inequality). The order in
// which a function fills c must therefore match the order of the row bounds in its table entry.
// The data tables at file level are constant and are only read during evaluation.
const double inf = kTestInf;
const double r3 = std::sqrt(3.0);

// Gives the formulas 1-based indices, so X(1) is x[0]. It works only where the array is called x,
// and it is undefined again after the last formula.
#define X(k) x[(k)-1]

// A constant has zero derivatives, so every point satisfying both rows of c8 is optimal and a
// solver is tested on feasibility alone.
HD f8(const HD*) { return HD(-1.0); }
void c8(const HD* x, HD* c) {
  c[0] = X(1) * X(1) + X(2) * X(2) - 25.0;
  c[1] = X(1) * X(2) - 9.0;
}
// On the row of c9, x2 = 4 x1 / 3, so both angles equal t = pi x1 / 12 and the objective becomes
// sin(2t) / 2. Its minimum -0.5 is at t = -pi/4, the point (-3, -4), and repeats whenever x moves
// by (12, 16).
HD f9(const HD* x) { return sin(M_PI * X(1) / 12.0) * cos(M_PI * X(2) / 16.0); }
void c9(const HD* x, HD* c) { c[0] = 4.0 * X(1) - 3.0 * X(2); }
HD f13(const HD* x) { return pw(X(1) - 2.0, 2) + X(2) * X(2); }
// At the optimum (1, 0) this row's gradient is (0, -1) and that of the bound x2 >= 0 is (0, 1).
// Neither can balance the objective gradient (-2, 0), so no multipliers exist there.
void c13(const HD* x, HD* c) { c[0] = pw(1.0 - X(1), 3) - X(2); }
// At the expected point (0.5, sqrt(3)/2), x1 is on its upper bound and the third row is 0.25 +
// 0.75 - 1 = 0. The value is 100 (0.75 - sqrt(3)/4 + 0.0625) + 0.25 = 81.5 - 25 sqrt(3).
HD f20(const HD* x) { return 100.0 * pw(X(2) - X(1) * X(1), 2) + pw(1.0 - X(1), 2); }
void c20(const HD* x, HD* c) {
  c[0] = X(1) + X(2) * X(2);
  c[1] = X(1) * X(1) + X(2);
  c[2] = X(1) * X(1) + X(2) * X(2) - 1.0;
}
// At (3, sqrt(3)) the first factor is -9 and the cube is 3 sqrt(3), which the divisor 27 sqrt(3)
// turns into -1. The first and third rows of c24 are both zero there.
HD f24(const HD* x) { return (pw(X(1) - 3.0, 2) - 9.0) * pw(X(2), 3) / (27.0 * r3); }
void c24(const HD* x, HD* c) {
  c[0] = X(1) / r3 - X(2);
  c[1] = X(1) + r3 * X(2);
  c[2] = 6.0 - X(1) - r3 * X(2);
}
// The second term is an odd power and goes negative when x2 < x3. So 0 at the all-ones point is
// not a lower bound on the formula, unlike in a sum of even powers.
HD f47(const HD* x) {
  return pw(X(1) - X(2), 2) + pw(X(2) - X(3), 3) + pw(X(3) - X(4), 4) + pw(X(4) - X(5), 4);
}
void c47(const HD* x, HD* c) {
  c[0] = X(1) + X(2) * X(2) + pw(X(3), 3) - 3.0;
  c[1] = X(2) - X(3) * X(3) + X(4) - 1.0;
  c[2] = X(1) * X(5) - 1.0;
}
// HS51 to HS53: two quadratics over three linear equalities.
HD f51(const HD* x) {
  // A sum of squares that vanishes at the all-ones point. That point satisfies c51 (1 + 3 = 4), so
  // HS51 has optimum 0. It violates c52, so HS53, which reuses this objective, has a positive
  // optimum.
  return pw(X(1) - X(2), 2) + pw(X(2) + X(3) - 2.0, 2) + pw(X(4) - 1.0, 2) + pw(X(5) - 1.0, 2);
}
// Differs from f51 only in the factor 4 on x1.
HD f52(const HD* x) {
  return pw(4.0 * X(1) - X(2), 2) + pw(X(2) + X(3) - 2.0, 2) + pw(X(4) - 1.0, 2) +
         pw(X(5) - 1.0, 2);
}
// r is the right-hand side of the first row: 4 for HS51, 0 for HS52 and HS53. The other two rows
// are common to all three problems.
void rows51(double r, const HD* x, HD* c) {
  c[0] = X(1) + 3.0 * X(2) - r;
  c[1] = X(3) + X(4) - 2.0 * X(5);
  c[2] = X(2) - X(5);
}
void c51(const HD* x, HD* c) { rows51(4.0, x, c); }
void c52(const HD* x, HD* c) { rows51(0.0, x, c); }
// HS54: a correlated Gaussian with variables of very different scales.
HD f54(const HD* x) {
  // Offsets from the centre of the two correlated variables. With z = u / 8000 the bracket below
  // is z^2 + 0.4 z v + v^2, and 0.96 is 1 - 0.2^2.
  const HD u = X(1) - 1e4, v = X(2) - 1.0;
  const HD h = (u * u / 6.4e7 + u * v / 2e4 + v * v) / 0.96 + pw(X(3) - 2e6, 2) / 4.9e13 +
               pw(X(4) - 10.0, 2) / 2.5e3 + pw(X(5) - 1e-3, 2) / 2.5e-3 +
               pw(X(6) - 1e8, 2) / 2.5e17;
  // At the optimum the last four variables sit at their centres and only u = 21600/7 and v = 9/70
  // contribute, as the row of c54 forbids both being zero. That gives h = 27/140 and the value
  // -exp(-27/280).
  return -exp(-0.5 * h);
}
void c54(const HD* x, HD* c) { c[0] = X(1) + 4e3 * X(2) - 1.76e4; }
HD f55(const HD* x) { return X(1) + 2.0 * X(2) + 4.0 * X(5) + exp(X(1) * X(4)); }
// The rows are dependent but consistent: rows 2 and 3 add up to the same equation as rows 4, 5 and
// 6 (sum of x = 5). One degree of freedom t = x1 in [0, 1] is left, along which f55 is 16/3 + t/3
// + exp(t (1 - t)). Its ends give 19/3 at t = 0, the expected optimum, and 20/3 at t = 1, a local
// one.
void c55(const HD* x, HD* c) {
  c[0] = X(1) + 2.0 * X(2) + 5.0 * X(5) - 6.0;
  c[1] = X(1) + X(2) + X(3) - 3.0;
  c[2] = X(4) + X(5) + X(6) - 2.0;
  c[3] = X(1) + X(4) - 1.0;
  c[4] = X(2) + X(5) - 2.0;
  c[5] = X(3) + X(6) - 2.0;
}
// HS57: a nonlinear least-squares fit of 44 observations under one inequality.
const double a57[44] = {8,  8,  10, 10, 10, 10, 12, 12, 12, 12, 14, 14, 14, 16, 16,
                        16, 18, 18, 20, 20, 20, 22, 22, 22, 24, 24, 24, 26, 26, 26,
                        28, 28, 30, 30, 30, 32, 32, 34, 36, 36, 38, 38, 40, 42};
// Paired with a57 by index, so the two tables must keep the same length and order, and the loop
// bound in f57 must match.
const double b57[44] = {0.49, 0.49, 0.48, 0.47, 0.48, 0.47, 0.46, 0.46, 0.45, 0.43, 0.45,
                        0.43, 0.43, 0.44, 0.43, 0.43, 0.46, 0.45, 0.42, 0.42, 0.43, 0.41,
                        0.41, 0.40, 0.42, 0.40, 0.40, 0.41, 0.40, 0.41, 0.41, 0.40, 0.40,
                        0.40, 0.38, 0.41, 0.40, 0.40, 0.41, 0.38, 0.40, 0.40, 0.39, 0.39};
// The model is x1 + (0.49 - x1) exp(-x2 (a - 8)). For a = 8 it is 0.49 whatever x is, so the first
// two observations add nothing.
HD f57(const HD* x) {
  HD f = 0.0;
  for (int i = 0; i < 44; ++i)
    f += pw(b57[i] - X(1) - (0.49 - X(1)) * exp(-X(2) * (a57[i] - 8.0)), 2);
  return f;
}
// Equals (0.49 - x1) x2 - 0.09. The expected minimizer lies on it: 0.070047 * 1.284846 is 0.09.
void c57(const HD* x, HD* c) { c[0] = 0.49 * X(2) - X(1) * X(2) - 0.09; }
HD f62(const HD* x) {
  // Nested sums, each the numerator of one logarithm. The 0.03 keeps numerators and denominators
  // positive when variables reach their zero bounds. For x >= 0 each ratio is at least 1, so each
  // logarithm is nonnegative and the factor in front makes the objective at most 0.
  const HD s1 = X(1) + X(2) + X(3) + 0.03, s2 = X(2) + X(3) + 0.03, s3 = X(3) + 0.03;
  return -32.174 *
         (255.0 * log(s1 / (0.09 * X(1) + X(2) + X(3) + 0.03)) +
          280.0 * log(s2 / (0.07 * X(2) + X(3) + 0.03)) + 290.0 * log(s3 / (0.13 * X(3) + 0.03)));
}
void c62(const HD* x, HD* c) { c[0] = X(1) + X(2) + X(3) - 1.0; }
HD f72(const HD* x) { return 1.0 + X(1) + X(2) + X(3) + X(4); }
// The reciprocals need nonzero variables, which the lower bounds of 0.001 ensure within the box.
// The start of all ones is far from feasible: the first row is 0.0401 - 7.5.
void c72(const HD* x, HD* c) {
  c[0] = 0.0401 - 4.0 / X(1) - 2.25 / X(2) - 1.0 / X(3) - 0.25 / X(4);
  c[1] = 0.010085 - 0.16 / X(1) - 0.36 / X(2) - 0.64 / X(3) - 0.64 / X(4);
}
HD f73(const HD* x) { return 24.55 * X(1) + 26.75 * X(2) + 39.0 * X(3) + 40.5 * X(4); }
void c73(const HD* x, HD* c) {
  c[0] = 2.3 * X(1) + 5.6 * X(2) + 11.1 * X(3) + 1.3 * X(4) - 5.0;
  // The square root has no finite derivative where its argument is 0, that is at x = 0. The last
  // row makes the variables sum to 1, which keeps feasible points away from there.
  c[1] = 12.0 * X(1) + 11.9 * X(2) + 41.8 * X(3) + 52.1 * X(4) - 21.0 -
         1.645 * sqrt(0.28 * X(1) * X(1) + 0.19 * X(2) * X(2) + 20.5 * X(3) * X(3) +
                      0.62 * X(4) * X(4));
  c[2] = X(1) + X(2) + X(3) + X(4) - 1.0;
}
// HS74 and HS75: a power dispatch over trigonometric equalities; a bounds the phase gap.
HD f74(const HD* x) {
  return 3.0 * X(1) + 1e-6 * pw(X(1), 3) + 2.0 * X(2) + 2e-6 / 3.0 * pw(X(2), 3);
}
// The first two rows together say |x3 - x4| <= a. The last three are equalities: x1 and x2 each
// enter one of them linearly, so the angles fix both, and the fifth restricts the angles alone.
// With a = 0.55 the gap at the optimum is about 0.515 and inactive, while with a = 0.48 the first
// row is active.
void rows74(double a, const HD* x, HD* c) {
  c[0] = X(4) - X(3) + a;
  c[1] = X(3) - X(4) + a;
  c[2] = 1000.0 * sin(-X(3) - 0.25) + 1000.0 * sin(-X(4) - 0.25) + 894.8 - X(1);
  c[3] = 1000.0 * sin(X(3) - 0.25) + 1000.0 * sin(X(3) - X(4) - 0.25) + 894.8 - X(2);
  c[4] = 1000.0 * sin(X(4) - 0.25) + 1000.0 * sin(X(4) - X(3) - 0.25) + 1294.8;
}
void c74(const HD* x, HD* c) { rows74(0.55, x, c); }
void c75(const HD* x, HD* c) { rows74(0.48, x, c); }
// HS99: a trajectory over seven stages; the objective and the rows are built by a
// recurrence over the stage times t and thrusts a.
void stages99(const HD* x, HD& r, HD& q, HD& s) {
  // Entry 0 of a is a filler that makes stage i use a[i]. Entry 0 of t is the start time and is
  // needed for the first difference. Stage i is steered by x[i - 1].
  const double a[8] = {0, 50, 50, 75, 75, 75, 100, 100};
  const double t[8] = {0, 25, 50, 100, 150, 200, 290, 380};
  const double b = 32.0;
  r = 0.0;
  q = 0.0;
  s = 0.0;
  for (int i = 1; i < 8; ++i) {
    const double dt = t[i] - t[i - 1];
    const HD p = a[i] * sin(x[i - 1]) - b;
    r = a[i] * dt * cos(x[i - 1]) + r;
    // q must be updated before s, because it needs the value of s from the start of the stage.
    // Together the two lines are the exact step for a constant rate p over dt. In the first stage
    // dt = 25, so q becomes 312.5 p and s becomes 25 p.
    q = 0.5 * dt * dt * p + dt * s + q;
    s = dt * p + s;
  }
}
HD f99(const HD* x) {
  HD r, q, s;
  stages99(x, r, q, s);
  return -(r * r);
}
// The targets for the end of the last stage are q = 1e5 and s = 1e3.
void c99(const HD* x, HD* c) {
  HD r, q, s;
  stages99(x, r, q, s);
  c[0] = q - 1e5;
  c[1] = s - 1e3;
}
// HS105: maximum likelihood of a mixture of three normal densities over 235 observations.
struct Obs105 {
  double y[235];
  Obs105() {
    // (last index, value): observations y[i] for i up to that index (1-based) take the value.
    const double runs[][2] = {{1, 95},    {2, 105},   {6, 110},   {10, 115},  {25, 120},
                              {40, 125},  {55, 130},  {68, 135},  {89, 140},  {101, 145},
                              {118, 150}, {122, 155}, {142, 160}, {150, 165}, {167, 170},
                              {175, 175}, {181, 180}, {187, 185}, {194, 190}, {198, 195},
                              {201, 200}, {204, 205}, {212, 210}, {213, 215}, {219, 220},
                              {224, 230}, {225, 235}, {232, 240}, {233, 245}, {235, 250}};
    // i is declared outside the loops so that each run continues where the last one stopped: {2,
    // 105} sets y[1], then {6, 110} sets y[2] to y[5]. The last indices must rise and end at 235,
    // otherwise part of y stays unset or is overrun.
    int i = 0;
    for (const auto& run : runs)
      for (; i < int(run[0]); ++i) y[i] = run[1];
  }
};
// Filled once and only read afterwards, so evaluations of f105 share the table instead of
// expanding the runs again.
const Obs105 obs105;
// Negative log-likelihood. x1 and x2 are the weights of the first two densities, with the third
// weight the remainder to 1. x3 to x5 are the means and x6 to x8 the standard deviations, whose
// lower bounds of 5 keep the divisions away from zero.
HD f105(const HD* x) {
  const double c = 1.0 / std::sqrt(2.0 * M_PI);
  HD f = 0.0;
  for (double yi : obs105.y) {
    const HD a = X(1) / X(6) * exp(-pw(yi - X(3), 2) / (2.0 * X(6) * X(6)));
    const HD b = X(2) / X(7) * exp(-pw(yi - X(4), 2) / (2.0 * X(7) * X(7)));
    const HD d = (1.0 - X(2) - X(1)) / X(8) * exp(-pw(yi - X(5), 2) / (2.0 * X(8) * X(8)));
    // The common factor c only shifts the objective by a constant. It leaves the minimizer alone
    // but must stay for the value to match the expected optimum.
    f += -log(c * (a + b + d));
  }
  return f;
}
// Keeps the third weight nonnegative. Inside the box it has slack of at least 0.002, since both
// weights are capped at 0.499.
void c105(const HD* x, HD* c) { c[0] = 1.0 - X(1) - X(2); }
// HS107: a static power flow, six trigonometric equalities.
HD f107(const HD* x) {
  return 3000.0 * X(1) + 1000.0 * pw(X(1), 3) + 2000.0 * X(2) + 666.667 * pw(X(2), 3);
}
// Each of x1 to x4 enters one equality linearly (rows 1, 2, 4 and 5), so x5 to x9 determine them.
// Rows 3 and 6 contain none of them and restrict x5 to x9 directly.
void c107(const HD* x, HD* c) {
  // Named cc because c is the output array. Here cc carries the sine and d the cosine, whereas in
  // c109 cc is the cosine.
  const double v = 48.4 / 50.176, cc = v * std::sin(0.25), d = v * std::cos(0.25);
  // Each sine and cosine appears in four rows, so it is evaluated once, derivatives included. The
  // signs in the rows rely on sin(x9 - x8) being -y5 and cos(x9 - x8) being y6.
  const HD y1 = sin(X(8)), y2 = cos(X(8)), y3 = sin(X(9)), y4 = cos(X(9)), y5 = sin(X(8) - X(9)),
           y6 = cos(X(8) - X(9));
  c[0] = 0.4 - X(1) + 2.0 * cc * X(5) * X(5) - X(5) * X(6) * (d * y1 + cc * y2) -
         X(5) * X(7) * (d * y3 + cc * y4);
  c[1] = 0.4 - X(2) + 2.0 * cc * X(6) * X(6) + X(5) * X(6) * (d * y1 - cc * y2) +
         X(6) * X(7) * (d * y5 - cc * y6);
  c[2] = 0.8 + 2.0 * cc * X(7) * X(7) + X(5) * X(7) * (d * y3 - cc * y4) -
         X(6) * X(7) * (d * y5 + cc * y6);
  c[3] = 0.2 - X(3) + 2.0 * d * X(5) * X(5) + X(5) * X(6) * (cc * y1 - d * y2) +
         X(5) * X(7) * (cc * y3 - d * y4);
  c[4] = 0.2 - X(4) + 2.0 * d * X(6) * X(6) - X(5) * X(6) * (cc * y1 + d * y2) -
         X(6) * X(7) * (cc * y5 + d * y6);
  c[5] = -0.337 + 2.0 * d * X(7) * X(7) - X(5) * X(7) * (cc * y3 + d * y4) +
         X(6) * X(7) * (cc * y5 - d * y6);
}
// HS109: the same network as HS74 with voltages and reactive powers free.
HD f109(const HD* x) {
  // The last coefficient differs slightly from the 2e-6 / 3 in f74, so the two objectives are not
  // interchangeable.
  return 3.0 * X(1) + 1e-6 * pw(X(1), 3) + 2.0 * X(2) + 0.522074e-6 * pw(X(2), 3);
}
// Rows 1 to 4 are inequalities: the angle gap of at most 0.55, then x1^2 + x8^2 and x2^2 + x9^2 at
// most 1500^2. The other six are equalities in two groups of three, sines first and cosines
// second. They are multiplied through by a rather than divided by it, which sets their scale: at
// the zero start row 5 is 400 * 50.176 = 20070.4.
void c109(const HD* x, HD* c) {
  const double a = 50.176, b = std::sin(0.25), cc = std::cos(0.25);
  c[0] = X(4) - X(3) + 0.55;
  c[1] = X(3) - X(4) + 0.55;
  c[2] = 2250000.0 - X(1) * X(1) - X(8) * X(8);
  c[3] = 2250000.0 - X(2) * X(2) - X(9) * X(9);
  c[4] = X(5) * X(6) * sin(-X(3) - 0.25) + X(5) * X(7) * sin(-X(4) - 0.25) + 2.0 * b * X(5) * X(5) -
         a * X(1) + 400.0 * a;
  c[5] = X(5) * X(6) * sin(X(3) - 0.25) + X(6) * X(7) * sin(X(3) - X(4) - 0.25) +
         2.0 * b * X(6) * X(6) - a * X(2) + 400.0 * a;
  c[6] = X(5) * X(7) * sin(X(4) - 0.25) + X(6) * X(7) * sin(X(4) - X(3) - 0.25) +
         2.0 * b * X(7) * X(7) + 881.779 * a;
  c[7] = a * X(8) + X(5) * X(6) * cos(-X(3) - 0.25) + X(5) * X(7) * cos(-X(4) - 0.25) - 200.0 * a -
         2.0 * cc * X(5) * X(5) + 0.7533e-3 * a * X(5) * X(5);
  c[8] = a * X(9) + X(5) * X(6) * cos(X(3) - 0.25) + X(6) * X(7) * cos(X(3) - X(4) - 0.25) -
         2.0 * cc * X(6) * X(6) + 0.7533e-3 * a * X(6) * X(6) - 200.0 * a;
  c[9] = X(5) * X(7) * cos(X(4) - 0.25) + X(6) * X(7) * cos(X(4) - X(3) - 0.25) -
         2.0 * cc * X(7) * X(7) + 22.938 * a + 0.7533e-3 * a * X(7) * X(7);
}
// HS119: Colville's problem 7, a quartic objective over eight linear equalities.
const int a119[][2] = {{1, 1},   {1, 4},   {1, 7},   {1, 8},   {1, 16},  {2, 2},   {2, 3},
                       {2, 7},   {2, 10},  {3, 3},   {3, 7},   {3, 9},   {3, 10},  {3, 14},
                       {4, 4},   {4, 7},   {4, 11},  {4, 15},  {5, 5},   {5, 6},   {5, 10},
                       {5, 12},  {5, 16},  {6, 6},   {6, 8},   {6, 15},  {7, 7},   {7, 11},
                       {7, 13},  {8, 8},   {8, 10},  {8, 15},  {9, 9},   {9, 12},  {9, 16},
                       {10, 10}, {10, 14}, {11, 11}, {11, 13}, {12, 12}, {12, 14}, {13, 13},
                       {13, 14}, {14, 14}, {15, 15}, {16, 16}};
// Columns 9 to 16 form an identity block except for the -0.36 of x9 in row 7. That block is lower
// triangular with a unit diagonal, so the eight rows are independent.
const double b119[8][16] = {{0.22, 0.2, 0.19, 0.25, 0.15, 0.11, 0.12, 0.13, 1, 0, 0, 0, 0, 0, 0, 0},
                            {-1.46, 0, -1.3, 1.82, -1.15, 0, 0.8, 0, 0, 1, 0, 0, 0, 0, 0, 0},
                            {1.29, -0.89, 0, 0, -1.16, -0.96, 0, -0.49, 0, 0, 1, 0, 0, 0, 0, 0},
                            {-1.1, -1.06, 0.95, -0.54, 0, -1.78, -0.41, 0, 0, 0, 0, 1, 0, 0, 0, 0},
                            {0, 0, 0, -1.43, 1.51, 0.59, -0.33, -0.43, 0, 0, 0, 0, 1, 0, 0, 0},
                            {0, -1.72, -0.33, 0, 1.62, 1.24, 0.21, -0.26, 0, 0, 0, 0, 0, 1, 0, 0},
                            {1.12, 0, 0, 0.31, 0, 0, 1.12, 0, -0.36, 0, 0, 0, 0, 0, 1, 0},
                            {0, 0.45, 0.26, -1.1, 0.58, 0, -1.03, 0.1, 0, 0, 0, 0, 0, 0, 0, 1}};
const double c119[8] = {2.5, 1.1, -3.1, -3.5, 1.3, 2.1, 2.3, -1.5};
// The pairs in a119 are 1-based to suit X, while b119 is read with 0-based indices. A pair (i, i)
// contributes the square of its factor. Each factor is positive and grows for x >= 0, so f would
// be least at x = 0, with value 46 for the 46 pairs, if the rows allowed it.
HD f119(const HD* x) {
  HD f = 0.0;
  for (const auto& e : a119)
    f += (X(e[0]) * X(e[0]) + X(e[0]) + 1.0) * (X(e[1]) * X(e[1]) + X(e[1]) + 1.0);
  return f;
}
void c119f(const HD* x, HD* c) {
  for (int i = 0; i < 8; ++i) {
    // Starting from the negated right-hand side makes the row's target 0. The assignment also
    // discards whatever c held before.
    c[i] = -c119[i];
    for (int j = 0; j < 16; ++j)
      if (b119[i][j] != 0.0) c[i] += b119[i][j] * x[j];
  }
}

#undef X
std::vector<double> all(int n, double v) { return std::vector<double>(n, v); }

}  // namespace

std::vector<TestProblem> problemsHSRest() {
  // Substituting x2 = 9 / x1 into the circle gives z^2 - 25 z + 81 = 0 for z = x1^2, whose larger
  // root is (25 + sqrt(301)) / 2. So x8 is about 4.60 and x2 about 1.96. Swapping the two values
  // or negating both gives the other solutions.
  const double x8 = std::sqrt(0.5 * (25.0 + std::sqrt(301.0)));
  // Arguments run: name, description, n, m, variable bounds, row bounds, start, objective, rows,
  // optimal value, minimizer. Some starts lie outside the variable bounds, such as (-2, -2) for
  // HS13 and all tens under an upper bound of 5 for HS119, so a solver has to cope with that.
  return {
      adProblem("hs008", "Hock-Schittkowski 8, n = 2, constant objective, two equalities", 2, 2,
                all(2, -inf), all(2, inf), all(2, 0), all(2, 0), {2, 1}, f8, c8, -1,
                {x8, 9.0 / x8}),
      adProblem("hs009",
                "Hock-Schittkowski 9, n = 2, periodic objective, one linear equality (many optima)",
                2, 1, all(2, -inf), all(2, inf), {0}, {0}, {0, 0}, f9, c9, -0.5, {-3, -4}),
      adProblem("hs013",
                "Hock-Schittkowski 13, n = 2, a cusp at the optimum (no constraint "
                "qualification), x >= 0",
                2, 1, all(2, 0), all(2, inf), {0}, {inf}, {-2, -2}, f13, c13, 1, {1, 0}),
      adProblem(
          "hs020",
          "Hock-Schittkowski 20, n = 2, Rosenbrock with three inequalities, bounds (local optima)",
          2, 3, {-0.5, -inf}, {0.5, inf}, all(3, 0), all(3, inf), {-2, 1}, f20, c20,
          81.5 - 25.0 * r3, {0.5, 0.5 * r3}),
      adProblem("hs024", "Hock-Schittkowski 24, n = 2, cubic objective, three linear inequalities",
                2, 3, all(2, 0), all(2, inf), all(3, 0), all(3, inf), {1, 0.5}, f24, c24, -1,
                {3, r3}),
      adProblem("hs047", "Hock-Schittkowski 47, n = 5, three nonlinear equalities (local optima)",
                5, 3, all(5, -inf), all(5, inf), all(3, 0), all(3, 0),
                {2, std::sqrt(2.0), -1, 2 - std::sqrt(2.0), 0.5}, f47, c47, 0, all(5, 1)),
      adProblem("hs051", "Hock-Schittkowski 51, n = 5, convex quadratic, three linear equalities",
                5, 3, all(5, -inf), all(5, inf), all(3, 0), all(3, 0), {2.5, 0.5, 2, -1, 0.5}, f51,
                c51, 0, all(5, 1)),
      adProblem("hs052", "Hock-Schittkowski 52, n = 5, convex quadratic, three linear equalities",
                5, 3, all(5, -inf), all(5, inf), all(3, 0), all(3, 0), all(5, 2), f52, c52,
                1859.0 / 349.0, {-33.0 / 349, 11.0 / 349, 180.0 / 349, -158.0 / 349, 11.0 / 349}),
      adProblem("hs053", "Hock-Schittkowski 53, n = 5, HS51's objective on HS52's rows, bounds", 5,
                3, all(5, -10), all(5, 10), all(3, 0), all(3, 0), all(5, 2), f51, c52, 176.0 / 43.0,
                {-33.0 / 43, 11.0 / 43, 27.0 / 43, -5.0 / 43, 11.0 / 43}),
      adProblem("hs054",
                "Hock-Schittkowski 54, n = 6, Gaussian of badly scaled variables, one equality, "
                "bounds",
                6, 1, {0, -10, 0, 0, -1, 0}, {2e4, 10, 1e7, 20, 1, 2e8}, {0}, {0},
                {6e3, 1.5, 4e6, 2, 3e-3, 5e7}, f54, c54, -std::exp(-27.0 / 280.0),
                {91600.0 / 7, 79.0 / 70, 2e6, 10, 1e-3, 1e8}),
      adProblem("hs055",
                "Hock-Schittkowski 55, n = 6, six linear equalities, bounds (local optima)", 6, 6,
                all(6, 0), {1, inf, inf, 1, inf, inf}, all(6, 0), all(6, 0), {1, 2, 0, 0, 0, 2},
                f55, c55, 19.0 / 3.0, {0, 4.0 / 3, 5.0 / 3, 1, 2.0 / 3, 1.0 / 3}),
      adProblem("hs057", "Hock-Schittkowski 57, n = 2, least squares of 44 observations, bounds", 2,
                1, {0.4, -4}, all(2, inf), {0}, {inf}, {0.42, 5}, f57, c57, 0.02845966972,
                {0.419952675, 1.284845629}),
      adProblem("hs062", "Hock-Schittkowski 62, n = 3, logarithmic objective, one equality, bounds",
                3, 1, all(3, 0), all(3, 1), {0}, {0}, {0.7, 0.2, 0.1}, f62, c62, -26272.51448,
                {0.6178126908, 0.328202223, 0.05398508606}),
      adProblem("hs072", "Hock-Schittkowski 72, n = 4, reciprocal rows, bounds", 4, 2,
                all(4, 0.001), {4e5, 3e5, 2e5, 1e5}, all(2, 0), all(2, inf), all(4, 1), f72, c72,
                727.67937, {193.4071, 179.5475, 185.0186, 168.7062}),
      adProblem("hs073", "Hock-Schittkowski 73, n = 4, cattle feed, a square-root row, x >= 0", 4,
                3, all(4, 0), all(4, inf), {0, 0, 0}, {inf, inf, 0}, all(4, 1), f73, c73, 29.894378,
                {0.6355216, 0, 0.3127019, 0.05177655}),
      adProblem(
          "hs074", "Hock-Schittkowski 74, n = 4, trigonometric equalities, bounds", 4, 5,
          {0, 0, -0.55, -0.55}, {1200, 1200, 0.55, 0.55}, all(5, 0), {inf, inf, 0, 0, 0}, all(4, 0),
          f74, c74, 5126.4981,
          {679.94531985122342, 1026.0671326104521, 0.11887636449309349, -0.39623355320321435}),
      adProblem(
          "hs075", "Hock-Schittkowski 75, n = 4, HS74 with a narrower phase gap", 4, 5,
          {0, 0, -0.48, -0.48}, {1200, 1200, 0.48, 0.48}, all(5, 0), {inf, inf, 0, 0, 0}, all(4, 0),
          f74, c75, 5174.4129,
          {776.15899847005051, 925.19516739461494, 0.051108948113104735, -0.42889106188689197}),
      adProblem("hs099", "Hock-Schittkowski 99, n = 7, a trajectory, two equalities, bounds", 7, 2,
                all(7, 0), all(7, 1.58), all(2, 0), all(2, 0), all(7, 0.5), f99, c99,
                -0.831079892e9,
                {0.54246781621231754, 0.52902142420197729, 0.50844915531639989, 0.48026885096181582,
                 0.45123634979664679, 0.40918308242098511, 0.35278789178112291}),
      adProblem("hs105", "Hock-Schittkowski 105, n = 8, maximum likelihood of a normal mixture", 8,
                1, {0.001, 0.001, 100, 130, 170, 5, 5, 5},
                {0.499, 0.499, 180, 210, 240, 25, 25, 25}, {0}, {inf},
                {0.1, 0.2, 100, 125, 175, 11.2, 13.2, 15.8}, f105, c105, 1136.30730356,
                {0.35276302212395128, 0.499, 130.24561410381961, 163.05821786343552,
                 222.76694313310753, 11.878316267764157, 19.537368441930198, 16.414893501232214}),
      adProblem("hs107", "Hock-Schittkowski 107, n = 9, static power flow, six equalities, bounds",
                9, 6, {0, 0, -inf, -inf, 0.90909, 0.90909, 0.90909, -inf, -inf},
                {inf, inf, inf, inf, 1.0909, 1.0909, 1.0909, inf, inf}, all(6, 0), all(6, 0),
                {0.8, 0.8, 0.2, 0.2, 1.0454, 1.0454, 1.0454, 0, 0}, f107, c107, 5055.011803,
                {0.66701276070267579, 1.022384716743056, 0.22828714107524181, 0.18482175220102331,
                 1.0909, 1.0909, 1.0690360148501505, 0.10661062070692817, -0.33878761170076865}),
      adProblem("hs109", "Hock-Schittkowski 109, n = 9, power dispatch, ten rows, bounds", 9, 10,
                {0, 0, -0.55, -0.55, 196, 196, 196, -400, -400},
                {inf, inf, 0.55, 0.55, 252, 252, 252, 800, 800}, all(10, 0),
                {inf, inf, inf, inf, 0, 0, 0, 0, 0, 0}, all(9, 0), f109, c109, 5326.85133009,
                {669.10976127294105, 1131.663145955658, 0.13295921244929616, -0.36042430849111262,
                 252, 252, 209.21246858301998, 386.44245588206978, 327.9904895982749}),
      adProblem(
          "hs119", "Hock-Schittkowski 119, n = 16, Colville 7, eight linear equalities", 16, 8,
          all(16, 0), all(16, 5), all(8, 0), all(8, 0), all(16, 10), f119, c119f, 244.899698,
          {0.039847350178274496, 0.79198314901309286, 0.20287030772111028, 0.84435791164722174,
           1.2699064554910351, 0.93473869908301976, 1.6819619573921571, 0.15530087677441434,
           1.5678703426888245, 0, 0, 0, 0.66020405635749224, 0, 0.67425594627845431, 0}),
  };
}
