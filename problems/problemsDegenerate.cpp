// problemsDegenerate.cpp - degenerate and badly posed problems, each small enough that its
// answer follows by hand (the derivation is given next to each one); the small ones are
// formulas over the forward-mode number (exact derivatives), the duplicated-row chain has
// its sparse derivatives written out.
#include "problems/problemsDegenerate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "problems/problemsAd.h"

namespace {

const double inf = kTestInf;

std::vector<double> all(int n, double v) { return std::vector<double>(n, v); }

#define X(k) x[(k)-1]

// sum_j (x_j - j)^2 + x1 x3.  With x2 = 0.5, x4 = 10 fixed and x5 <= 4, the free pair
// solves 2 (x1 - 1) + x3 = 0, 2 (x3 - 3) + x1 = 0: x1 = -2/3, x3 = 10/3, f = 2/3 + 2.25 +
// 36 + 1.  With the row x1 + x2 + x3 + x4 = 13 (x1 + x3 = 2.5) the stationarity of the
// pair gives x1 - x3 = -4: x1 = -0.75, x3 = 3.25, f = 39.9375.  The row x2 x4 >= 5 holds
// fixed variables only and is active with a zero gradient in the free ones.
HD fFixed(const HD* x) {
  HD s = X(1) * X(3);
  for (int j = 1; j <= 5; ++j) s += pw(X(j) - double(j), 2);
  return s;
}
void cFixed(const HD* x, HD* c) {
  c[0] = X(1) + X(2) + X(3) + X(4);
  c[1] = X(2) * X(4);
}
// (x1 - 2)^2 + x2^2 + x3^2 on five rows of rank two: sum = 3 (three times, one scaled),
// x1 = x3, and their sum 2 x1 + x2 = 3.  With x1 = x3 = a, x2 = 3 - 2a: 6a = 8.
HD fDupRows(const HD* x) { return pw(X(1) - 2.0, 2) + X(2) * X(2) + X(3) * X(3); }
void cDupRows(const HD* x, HD* c) {
  c[0] = X(1) + X(2) + X(3);
  c[1] = X(1) + X(2) + X(3);
  c[2] = 2.0 * X(1) + 2.0 * X(2) + 2.0 * X(3);
  c[3] = X(1) - X(3);
  c[4] = 2.0 * X(1) + X(2);
}
// (x1 - 3)^2 + (x2 - 3)^2 + x3^2 with x1 + x2 in [2, 2] and x1 - x3 = 1 written as two
// inequalities (no interior): x2 = 2 - x1, x3 = x1 - 1, 3 x1 - 3 = 0.
HD fRangeEq(const HD* x) { return pw(X(1) - 3.0, 2) + pw(X(2) - 3.0, 2) + X(3) * X(3); }
void cRangeEq(const HD* x, HD* c) {
  c[0] = X(1) + X(2);
  c[1] = X(1) - X(3);
  c[2] = X(1) - X(3);
}
// Four equalities in two variables meeting only at (1, 1).
HD fOverdet(const HD* x) { return pw(X(1) - 3.0, 2) + X(2) * X(2); }
void cOverdet(const HD* x, HD* c) {
  c[0] = X(1) * X(1) + X(2) * X(2);
  c[1] = X(1) - X(2);
  c[2] = X(1) + X(2);
  c[3] = X(1) * X(2);
}
// Separable quadratic: the bounds decide (x3 <= 1 active); the rest are infinite or huge.
HD fBig(const HD* x) {
  return pw(X(1) - 1.0, 2) + pw(X(2) + 2.0, 2) + pw(X(3) - 2.0, 2) + pw(X(4) - 3.0, 2);
}
// x1 - x2 >= 4 moves (1, -2) by half a unit each: f = 1 + 0.5.
void cBig(const HD* x, HD* c) {
  c[0] = X(1) + X(2);
  c[1] = X(3) + X(4);
  c[2] = X(1) - X(2);
}
HD fStartOut(const HD* x) { return X(1) * X(1) + pw(X(2) - 1.0, 2) + pw(X(3) + 1.0, 2); }
// x1 + x2 + x3 >= 2 with x2 held at its upper bound 0: 2 x1 = 2 (x3 + 1), x1 + x3 = 2.
void cStartOut(const HD* x, HD* c) { c[0] = X(1) + X(2) + X(3); }
// Defined for x > 0 only: x1 + 2 x2 - log x1 - log x2, stationary at (1, 1/2).
HD fDomain(const HD* x) { return X(1) + 2.0 * X(2) - log(X(1)) - log(X(2)); }
// (x1 - 2)^2 + (x2 - 2)^2 with sqrt x1 + sqrt x2 <= 2 (defined for x >= 0 only): on the
// boundary sqrt x1 = 2 - s, sqrt x2 = s the distance is least at s = 1.
HD fDomainRow(const HD* x) { return pw(X(1) - 2.0, 2) + pw(X(2) - 2.0, 2); }
void cDomainRow(const HD* x, HD* c) { c[0] = sqrt(X(1)) + sqrt(X(2)); }
// min x1 over x2 <= x1^3, x2 >= 0: optimum (0, 0), where no multipliers exist.
HD fCubic(const HD* x) { return X(1); }
void cCubic(const HD* x, HD* c) { c[0] = pw(X(1), 3) - X(2); }
// (x1 - 1)^2 + (x2 - 2)^2 with x1 x2 <= 0, x >= 0: the axes; (0, 2) with f = 1 is the
// optimum, (1, 0) with f = 4 a local one.
HD fCompl(const HD* x) { return pw(X(1) - 1.0, 2) + pw(X(2) - 2.0, 2); }
void cCompl(const HD* x, HD* c) { c[0] = X(1) * X(2); }
// A constant objective: every feasible point is optimal.
HD fConst(const HD*) { return HD(3.0); }
void cConst(const HD* x, HD* c) {
  c[0] = X(1) * X(1) + X(2) * X(2) + X(3) * X(3);
  c[1] = X(1) + X(2);
}
// (x - 2)^4 + x: 4 (x - 2)^3 = -1.
HD fQuartic(const HD* x) { return pw(X(1) - 2.0, 4) + X(1); }
// (x - 1)^2 with x^3 >= 8, from x = 0 where the row's gradient is zero.
HD fCubeRow(const HD* x) { return pw(X(1) - 1.0, 2); }
void cCubeRow(const HD* x, HD* c) { c[0] = pw(X(1), 3); }
// x1^3 + (x2 - 1)^2 over x1 - x2^2 >= 1: bounded below there, unbounded as x1 -> -inf.
// On the boundary x1 = 1 + t^2, t = x2: 6 t (1 + t^2)^2 + 2 (t - 1) = 0 (convex in t).
HD fOutside(const HD* x) { return pw(X(1), 3) + pw(X(2) - 1.0, 2); }
void cOutside(const HD* x, HD* c) { c[0] = X(1) - X(2) * X(2); }
// The projection of (0.3, 0.4) on the outside of the unit circle, and x3^3 = 8; both rows
// have a zero gradient at the start 0, where the objective's gradient is not zero.
HD fZeroGrad(const HD* x) { return pw(X(1) - 0.3, 2) + pw(X(2) - 0.4, 2) + pw(X(3) - 1.0, 2); }
void cZeroGrad(const HD* x, HD* c) {
  c[0] = X(1) * X(1) + X(2) * X(2);
  c[1] = pw(X(3), 3);
}
// A degenerate linear program over free variables and a fixed one: min -x1 - x2 + x3,
// x3 = 0.5, x1 + x2 + x3 <= 2.5, x1 + x2 <= 2, 2 x1 + 2 x2 <= 4, x1 - x2 = 0: three
// inequalities active at (1, 1, 0.5).
HD fLp(const HD* x) { return -X(1) - X(2) + X(3); }
void cLp(const HD* x, HD* c) {
  c[0] = X(1) + X(2) + X(3);
  c[1] = X(1) + X(2);
  c[2] = 2.0 * X(1) + 2.0 * X(2);
  c[3] = X(1) - X(2);
}

#undef X

// The start of dg_domain moved outside the domain: no solver can take a step.
TestProblem domainStart() {
  TestProblem p = adProblem(
      "dg_domain_start", "x1 + 2 x2 - log x1 - log x2 from (-1, 2), where it is not defined", 2,
      0, all(2, -inf), all(2, inf), {}, {}, {-1, 2}, fDomain, nullptr, 2.0 + std::log(2.0),
      {1, 0.5});
  p.expect = TestExpect::EvalError;
  return p;
}

TestProblem degenerateLp() {
  TestProblem p = adProblem(
      "dg_lp", "degenerate linear program, free variables, a fixed one, dependent rows", 3, 4,
      {-inf, -inf, 0.5}, {inf, inf, 0.5}, {-inf, -inf, -inf, 0}, {2.5, 2, 4, 0}, {0, 0, 0.5},
      fLp, cLp, -1.5, {1, 1, 0.5});
  p.linearRows.assign(4, true);
  return p;
}

}  // namespace

std::vector<TestProblem> problemsDegenerate() {
  const double a = std::cbrt(0.25), t = 0.2310136727256129;
  return {
      adProblem("dg_fixed", "n = 5, two fixed variables, an active bound, no rows", 5, 0,
                {-inf, 0.5, -inf, 10, -inf}, {inf, 0.5, inf, 10, 4}, {}, {}, {0, 0.5, 0, 10, 0},
                fFixed, nullptr, 2.0 / 3.0 + 39.25, {-2.0 / 3.0, 0.5, 10.0 / 3.0, 10, 4}),
      adProblem("dg_fixed_rows",
                "n = 5, two fixed variables (one started off its value), a row of fixed "
                "variables only, active",
                5, 2, {-inf, 0.5, -inf, 10, -inf}, {inf, 0.5, inf, 10, 4}, {13, 5}, {13, inf},
                {0, 0.5, 0, 0, 0}, fFixed, cFixed, 39.9375, {-0.75, 0.5, 3.25, 10, 4}),
      adProblem("dg_duprows", "n = 3, five consistent equalities of rank two (duplicated rows)",
                3, 5, all(3, -inf), all(3, inf), {3, 3, 6, 0, 3}, {3, 3, 6, 0, 3}, {5, -2, 0},
                fDupRows, cDupRows, 7.0 / 3.0, {4.0 / 3.0, 1.0 / 3.0, 4.0 / 3.0}),
      adProblem("dg_range_eq",
                "n = 3, an equality as a range [2, 2] and another as two opposite inequalities",
                3, 3, all(3, -inf), all(3, inf), {2, 1, -inf}, {2, inf, 1}, {0, 0, 0}, fRangeEq,
                cRangeEq, 8, {1, 1, 0}),
      adProblem("dg_overdet", "n = 2, four consistent nonlinear equalities (m > n)", 2, 4,
                all(2, -inf), all(2, inf), {2, 0, 2, 1}, {2, 0, 2, 1}, {2, 0.5}, fOverdet,
                cOverdet, 5, {1, 1}),
      adProblem("dg_bigbounds", "n = 4, bounds at 1e20 (infinite), 1e19, 1e18 and 1e15 (finite)",
                4, 0, {-1e20, -1e18, -1e15, -1e19}, {1e20, 1e18, 1, 1e19}, {}, {}, all(4, 0),
                fBig, nullptr, 1, {1, -2, 1, 3}),
      adProblem("dg_bigbounds_rows", "dg_bigbounds with rows of infinite and huge finite bounds",
                4, 3, {-1e20, -1e18, -1e15, -1e19}, {1e20, 1e18, 1, 1e19}, {-1e20, -1e16, 4},
                {1e17, 1e20, 1e18}, all(4, 0), fBig, cBig, 1.5, {1.5, -2.5, 1, 3}),
      adProblem("dg_start_out", "n = 3, bounds only, the start outside every bound", 3, 0,
                {1, -1, 0}, {2, 0, inf}, {}, {}, {5, 3, -4}, fStartOut, nullptr, 3, {1, 0, 0}),
      adProblem("dg_start_out_rows", "dg_start_out with an active row x1 + x2 + x3 >= 2", 3, 1,
                {1, -1, 0}, {2, 0, inf}, {2}, {inf}, {5, 3, -4}, fStartOut, cStartOut, 5.5,
                {1.5, 0, 0.5}),
      adProblem("dg_domain",
                "x1 + 2 x2 - log x1 - log x2, free, defined for x > 0 only; the first Newton "
                "step leaves the domain",
                2, 0, all(2, -inf), all(2, inf), {}, {}, {3, 3}, fDomain, nullptr,
                2.0 + std::log(2.0), {1, 0.5}),
      domainStart(),
      adProblem("dg_domain_row", "sqrt x1 + sqrt x2 <= 2, free variables, defined for x >= 0", 2,
                1, all(2, -inf), all(2, inf), {-inf}, {2}, {3, 0.2}, fDomainRow, cDomainRow, 2,
                {1, 1}),
      adProblem("dg_cq_cubic",
                "min x1, x2 <= x1^3, x2 >= 0: no multipliers at the optimum (0, 0)", 2, 1,
                {-inf, 0}, all(2, inf), {0}, {inf}, {1, 0.5}, fCubic, cCubic, 0, {0, 0}),
      adProblem("dg_complementarity", "n = 2, x1 x2 <= 0, x >= 0 (a complementarity pair)", 2, 1,
                all(2, 0), all(2, inf), {-inf}, {0}, {0.2, 1.5}, fCompl, cCompl, 1, {0, 2}),
      adProblem("dg_const_obj", "a feasibility problem: constant objective, a sphere, x3 <= 1", 3,
                2, {-inf, -inf, 0}, {inf, inf, 1}, {4, 1}, {4, inf}, {0, 0, 0}, fConst, cConst, 3,
                {std::sqrt(1.5), std::sqrt(1.5), 1}),
      adProblem("dg_n1", "n = 1, (x - 2)^4 + x, x >= -1", 1, 0, {-1}, {inf}, {}, {}, {5},
                fQuartic, nullptr, a * a * a * a + 2.0 - a, {2.0 - a}),
      adProblem("dg_n1_row", "n = 1, (x - 1)^2, x^3 >= 8, from x = 0 (zero row gradient)", 1, 1,
                {-inf}, {inf}, {8}, {inf}, {0}, fCubeRow, cCubeRow, 1, {2}),
      adProblem("dg_outside",
                "x1^3 + (x2 - 1)^2, x1 - x2^2 >= 1: unbounded below outside the feasible set", 2,
                1, all(2, -inf), all(2, inf), {1}, {inf}, {0, 0}, fOutside, cOutside,
                std::pow(1.0 + t * t, 3) + (t - 1.0) * (t - 1.0), {1.0 + t * t, t}),
      adProblem("dg_zero_grad", "n = 3, two rows with a zero gradient at the start 0", 3, 2,
                all(3, -inf), all(3, inf), {1, 8}, {inf, 8}, {0, 0, 0}, fZeroGrad, cZeroGrad,
                1.25, {0.6, 0.8, 2}),
      degenerateLp(),
  };
}

TestProblem problemDupChain(int32_t n) {
  n = std::clamp<int32_t>(n, 2, INT32_MAX / 8);
  TestProblem p;
  p.name = n == kDupChainN ? "dg_dupchain" : testProblemStoredName("dg_dupchain_" + std::to_string(n));
  p.description = "least squares over x_j + x_(j+1) = 1, each row twice (scalable)";
  p.n = n;
  p.m = 2 * (n - 1);
  p.xl.assign(n, -inf);
  p.xu.assign(n, inf);
  p.x0.assign(n, 0.0);
  // Rows 2j and 2j + 1 hold x_j + x_(j+1): once as is, once times 1 or 2 (j even or odd).
  auto weight = [](int32_t row) { return row % 2 == 1 && (row / 2) % 2 == 1 ? 2.0 : 1.0; };
  p.cl.resize(p.m);
  for (int32_t i = 0; i < p.m; ++i) p.cl[i] = weight(i);
  p.cu = p.cl;
  p.jacRowStart.assign(1, 0);
  for (int32_t i = 0; i < p.m; ++i) {
    p.jacCol.insert(p.jacCol.end(), {i / 2, i / 2 + 1});
    p.jacRowStart.push_back(2 * (i + 1));
  }
  testProblemDiagonalHessian(p);
  auto target = [](int32_t j) { return 0.25 * (j % 5); };
  p.objective = [n, target](const double* x, double* f, double* g) {
    double s = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      const double d = x[j] - target(j);
      s += d * d;
      if (g) g[j] = 2.0 * d;
    }
    if (f) *f = s;
    return 0;
  };
  p.constraints = [m = p.m, weight](const double* x, double* c, double* jac) {
    for (int32_t i = 0; i < m; ++i) {
      const double w = weight(i);
      if (c) c[i] = w * (x[i / 2] + x[i / 2 + 1]);
      if (jac) jac[2 * i] = jac[2 * i + 1] = w;
    }
    return 0;
  };
  p.hessian = [n](const double*, double s, const double*, double* h) {
    for (int32_t j = 0; j < n; ++j) h[j] = 2.0 * s;
    return 0;
  };
  // The rows leave x_j = t (j even), 1 - t (j odd); the least squares in t.
  double sum = 0.0;
  for (int32_t j = 0; j < n; ++j) sum += j % 2 == 0 ? target(j) : 1.0 - target(j);
  const double tOpt = sum / n;
  p.xStar.resize(n);
  p.fStar = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    p.xStar[j] = j % 2 == 0 ? tOpt : 1.0 - tOpt;
    p.fStar += (p.xStar[j] - target(j)) * (p.xStar[j] - target(j));
  }
  p.linearRows.assign(p.m, true);
  p.sized = [](int64_t size) {
    return problemDupChain(static_cast<int32_t>(std::clamp<int64_t>(size, 2, INT32_MAX / 8)));
  };
  return p;
}
