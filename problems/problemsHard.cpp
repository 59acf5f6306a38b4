// problemsHard.cpp - awkward problems whose answers follow by hand (the derivation is given
// next to each one); the small ones are formulas over the forward-mode number, the dense-row
// problem has its derivatives written out.
#include "problems/problemsHard.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "problems/problemsAd.h"

namespace {

const double inf = kTestInf;

#define X(k) x[(k)-1]

// (x1 - 2)^2 + x2^2 in two unit disks centred at (1, 0) and (-1, 0): they touch at the
// origin only, where their gradients (-2, 0) and (2, 0) are parallel.  Multipliers exist
// (y2 - y1 = 2) but are not unique; f = 4.
HD fTangent(const HD* x) { return pw(X(1) - 2.0, 2) + X(2) * X(2); }
void cTangent(const HD* x, HD* c) {
  c[0] = pw(X(1) - 1.0, 2) + X(2) * X(2);
  c[1] = pw(X(1) + 1.0, 2) + X(2) * X(2);
}
// sum_j (x_j - 1)^2 under x1 + x2 <= 1, x2 + x3 <= 1 and their sum x1 + 2 x2 + x3 <= 2:
// with x1 = x3 = a, x2 = 1 - a, 4 (a - 1) = -2 a gives a = 2/3, f = 2/3; all three rows
// are active (rank two).
HD fSumRows(const HD* x) { return pw(X(1) - 1.0, 2) + pw(X(2) - 1.0, 2) + pw(X(3) - 1.0, 2); }
void cSumRows(const HD* x, HD* c) {
  c[0] = X(1) + X(2);
  c[1] = X(2) + X(3);
  c[2] = X(1) + 2.0 * X(2) + X(3);
}
// The same objective under x1 + x2 + x3 <= 0 (its lower bound -1e20) between two rows free
// on both sides (the first overflows for large x1): the projection of (1, 1, 1) on the
// half-space is the origin, f = 3.
void cFreeRows(const HD* x, HD* c) {
  c[0] = exp(10.0 * X(1)) + X(2) * X(3);
  c[1] = X(1) + X(2) + X(3);
  c[2] = X(1) * X(2) * X(3);
}
// (x1 - 5)^2 + (x2 - 5)^2 with x1 in [1, 1 + 1e-8] and x1 + x2 in [3, 3 + 1e-8]: x1 at its
// upper bound, x2 = 2 on the row's upper side.
HD fTiny(const HD* x) { return pw(X(1) - 5.0, 2) + pw(X(2) - 5.0, 2); }
void cTiny(const HD* x, HD* c) { c[0] = X(1) + X(2); }
// x1^2 + (x2 - 1)^2 + (x3 - 2)^2 + x1 x3 / 10 with x1 >= 0, x2 <= 1, started at the optimum
// (0, 1, 2): x1 and x2 sit on their bounds with zero gradients (no strict complementarity).
HD fOnBound(const HD* x) {
  return X(1) * X(1) + pw(X(2) - 1.0, 2) + pw(X(3) - 2.0, 2) + 0.1 * X(1) * X(3) - 0.2 * X(1);
}
// (x1 - 2)^2 + (x2 - 1)^2 with x1 x2 = 0 and x >= 0: the minimum (2, 0) with f = 1 and a
// local one at (0, 1) with f = 4.
HD fMpcc(const HD* x) { return pw(X(1) - 2.0, 2) + pw(X(2) - 1.0, 2); }
void cMpcc(const HD* x, HD* c) { c[0] = X(1) * X(2); }
// x1 + 2 x2 - log x1 - log x2 (stationary at (1, 1/2)), from (3, 3): the first Newton step
// leaves x > 0.
HD fLog(const HD* x) { return X(1) + 2.0 * X(2) - log(X(1)) - log(X(2)); }

#undef X

// p with its objective giving the value bad (and a gradient of bad) without failing where
// x1 or x2 is not positive.
TestProblem nonFiniteOutside(TestProblem p, double bad) {
  const auto inner = p.objective;
  const int32_t n = p.n;
  p.objective = [inner, bad, n](const double* x, double* f, double* g) {
    if (x[0] > 0.0 && x[1] > 0.0) return inner(x, f, g);
    if (f) *f = bad;
    if (g) std::fill(g, g + n, bad);
    return 0;
  };
  return p;
}

}  // namespace

std::vector<TestProblem> problemsHard() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  TestProblem mpcc =
      adProblem("hd_mpcc", "(x1 - 2)^2 + (x2 - 1)^2, x1 x2 = 0, x >= 0: two local minima", 2, 1,
                {0, 0}, {inf, inf}, {0}, {0}, {1, 1}, fMpcc, cMpcc, 1, {2, 0});
  mpcc.multimodal = true;
  TestProblem sumRows = adProblem(
      "hd_sum_rows", "n = 3, three active inequalities of rank two (one the sum of the others)",
      3, 3, {-inf, -inf, -inf}, {inf, inf, inf}, {-inf, -inf, -inf}, {1, 1, 2}, {0, 0, 0},
      fSumRows, cSumRows, 2.0 / 3.0, {2.0 / 3.0, 1.0 / 3.0, 2.0 / 3.0});
  sumRows.linearRows.assign(3, true);
  const TestProblem logStart =
      adProblem("hd_log", "", 2, 0, {-inf, -inf}, {inf, inf}, {}, {}, {3, 3}, fLog, nullptr,
                2.0 + std::log(2.0), {1, 0.5});
  TestProblem logNan = nonFiniteOutside(logStart, nan);
  logNan.name = "hd_log_nan";
  logNan.description =
      "x1 + 2 x2 - log x1 - log x2 from (3, 3); a NaN value and gradient (no failure) off x > 0";
  TestProblem logInf = nonFiniteOutside(logStart, HUGE_VAL);
  logInf.name = "hd_log_inf";
  logInf.description =
      "x1 + 2 x2 - log x1 - log x2 from (3, 3); an infinite value and gradient off x > 0";
  return {
      adProblem("hd_tangent", "(x1 - 2)^2 + x2^2 in two unit disks that touch at the origin", 2,
                2, {-inf, -inf}, {inf, inf}, {-inf, -inf}, {1, 1}, {0.5, 0.5}, fTangent, cTangent,
                4, {0, 0}),
      sumRows,
      adProblem("hd_free_rows", "n = 3, an active row and two rows free on both sides", 3, 3,
                {-inf, -inf, -inf}, {inf, inf, inf}, {-inf, -1e20, -inf}, {inf, 0, 1e20},
                {0.5, 0.5, 0.5}, fSumRows, cFreeRows, 3, {0, 0, 0}),
      adProblem("hd_tiny_box", "a box and a row band of width 1e-8, the start outside both", 2, 1,
                {1, -inf}, {1 + 1e-8, inf}, {3}, {3 + 1e-8}, {0, 0}, fTiny, cTiny,
                (4 - 1e-8) * (4 - 1e-8) + 9, {1 + 1e-8, 2}),
      adProblem("hd_on_bound", "started at the optimum, on two bounds with zero gradients", 3, 0,
                {0, -inf, -inf}, {inf, 1, inf}, {}, {}, {0, 1, 2}, fOnBound, nullptr, 0, {0, 1, 2}),
      mpcc,
      logNan,
      logInf,
  };
}

TestProblem problemDenseRows(int32_t n) {
  n = std::clamp<int32_t>(n, 2, INT32_MAX / 4);
  TestProblem p;
  p.name = n == kDenseRowsN ? "hd_dense_rows"
                            : testProblemStoredName("hd_dense_rows_" + std::to_string(n));
  p.description = "separable quadratic under a dense linear and a dense quadratic row (scalable)";
  p.n = n;
  p.m = 2;
  p.xl.assign(n, -inf);
  p.xu.assign(n, inf);
  p.x0.assign(n, 0.0);
  auto w = [](int32_t j) { return 1.0 + (j % 7); };
  auto t = [](int32_t j) { return 1.0 + std::sin(double(j)); };
  // Without the quadratic row x_j = t_j - lambda / w_j; R is a quarter of its sum of squares
  // (n large: the row is active) and at least 2 / n (above the least 1 / n of sum x = 1).
  auto pointAt = [n, w, t](double mu, std::vector<double>& x) {
    double a = 0.0, b = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      a += w(j) * t(j) / (w(j) + 2.0 * mu);
      b += 1.0 / (w(j) + 2.0 * mu);
    }
    const double lambda = (a - 1.0) / b;
    x.resize(n);
    double s = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      x[j] = (w(j) * t(j) - lambda) / (w(j) + 2.0 * mu);
      s += x[j] * x[j];
    }
    return s;
  };
  std::vector<double> x;
  const double radius = std::max(0.25 * pointAt(0.0, x), 2.0 / n);
  // sum x_j^2 falls as mu grows: bisect for sum x_j^2 = R.
  double lo = 0.0, hi = 1.0;
  while (pointAt(hi, x) > radius) hi *= 2.0;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (pointAt(mid, x) > radius ? lo : hi) = mid;
  }
  pointAt(0.5 * (lo + hi), x);
  p.xStar = x;
  p.fStar = 0.0;
  for (int32_t j = 0; j < n; ++j) p.fStar += 0.5 * w(j) * (x[j] - t(j)) * (x[j] - t(j));
  p.cl = {1.0, -inf};
  p.cu = {1.0, radius};
  p.jacRowStart = {0, n, 2 * n};
  p.jacCol.resize(2 * size_t(n));
  for (int32_t j = 0; j < n; ++j) p.jacCol[j] = p.jacCol[size_t(n) + j] = j;
  testProblemDiagonalHessian(p);
  p.objective = [n, w, t](const double* x, double* f, double* g) {
    double s = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      const double d = x[j] - t(j);
      s += 0.5 * w(j) * d * d;
      if (g) g[j] = w(j) * d;
    }
    if (f) *f = s;
    return 0;
  };
  p.constraints = [n](const double* x, double* c, double* jac) {
    if (c) {
      c[0] = c[1] = 0.0;
      for (int32_t j = 0; j < n; ++j) {
        c[0] += x[j];
        c[1] += x[j] * x[j];
      }
    }
    if (jac)
      for (int32_t j = 0; j < n; ++j) {
        jac[j] = 1.0;
        jac[size_t(n) + j] = 2.0 * x[j];
      }
    return 0;
  };
  p.hessian = [n, w](const double*, double s, const double* y, double* h) {
    const double q = y ? 2.0 * y[1] : 0.0;
    for (int32_t j = 0; j < n; ++j) h[j] = s * w(j) + q;
    return 0;
  };
  p.linearRows = {true, false};
  p.sized = [](int64_t size) {
    return problemDenseRows(static_cast<int32_t>(std::clamp<int64_t>(size, 2, INT32_MAX / 4)));
  };
  return p;
}
