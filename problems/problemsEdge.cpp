// problemsEdge.cpp - badly posed small problems over the forward-mode number (exact
// derivatives); the derivation of each answer is given next to its formulas.
#include "problems/problemsEdge.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "problems/problemsAd.h"
#include "problems/problemsClassic.h"
#include "problems/problemsDegenerate.h"

namespace {

const double inf = kTestInf;

std::vector<double> all(int n, double v) { return std::vector<double>(n, v); }

#define X(k) x[(k)-1]

// HS71: x1 x4 (x1 + x2 + x3) + x3 over x1 x2 x3 x4 >= 25, sum x^2 = 40, 1 <= x <= 5.
HD fHs071(const HD* x) { return X(1) * X(4) * (X(1) + X(2) + X(3)) + X(3); }
HD sumSquares(const HD* x) { return X(1) * X(1) + X(2) * X(2) + X(3) * X(3) + X(4) * X(4); }
void cHs071(const HD* x, HD* c) {
  c[0] = X(1) * X(2) * X(3) * X(4);
  c[1] = sumSquares(x);
}
// The equality given three times, the third copy times 1e3: the Jacobian of the equality
// rows has rank one everywhere.
void cDupEq(const HD* x, HD* c) {
  c[0] = X(1) * X(2) * X(3) * X(4);
  c[1] = sumSquares(x);
  c[2] = sumSquares(x);
  c[3] = 1e3 * sumSquares(x);
}
// The equality as sum x^2 <= 40 and 1e-3 sum x^2 >= 0.04: no strictly feasible point.
void cEqAsTwo(const HD* x, HD* c) {
  c[0] = X(1) * X(2) * X(3) * X(4);
  c[1] = sumSquares(x);
  c[2] = 1e-3 * sumSquares(x);
}

// Two complementarity pairs x1 x2 <= 0, x3 x4 <= 0 over x >= 0, and their sum as a third
// row.  The first pair is drawn to (1, 2): the axes give (0, 2) with 1 (the optimum) and
// (1, 0) with 4 (a local minimum); the second to (-1, -1): both of its variables are 0 at
// the optimum (bi-active, the row's gradient is zero there).  f* = 1 + 2.
HD fMpcc(const HD* x) {
  return pw(X(1) - 1.0, 2) + pw(X(2) - 2.0, 2) + pw(X(3) + 1.0, 2) + pw(X(4) + 1.0, 2);
}
void cMpcc(const HD* x, HD* c) {
  c[0] = X(1) * X(2);
  c[1] = X(3) * X(4);
  c[2] = X(1) * X(2) + X(3) * X(4);
}

// 1 + (x1^2 + x2^2 - 1)^2 + (x1 - x2)^2 over x >= -0.5: the start 0 is a strict local
// maximum (gradient zero, Hessian -6 I + the coupling's [2 -2; -2 2]); the minimum lies on
// the unit circle with x1 = x2 = 1 / sqrt 2 (the bounds cut off the other one).
HD fHat(const HD* x) { return 1.0 + pw(X(1) * X(1) + X(2) * X(2) - 1.0, 2) + pw(X(1) - X(2), 2); }

// x1 - log(x1 - 1) - log(3 - x1) + (x2 - 2)^2, defined only strictly inside 1 < x1 < 3:
// 1 - 1 / (x1 - 1) + 1 / (3 - x1) = 0 gives x1 = 3 - sqrt 2; x2 <= 1 is active.
HD fInside(const HD* x) { return X(1) - log(X(1) - 1.0) - log(3.0 - X(1)) + pw(X(2) - 2.0, 2); }

// sum_j (x_j - j)^2 with x5 fixed at 7 and rows of one variable each: 2 x1 <= 1,
// x2 = 1.5, -x3 >= -10 (inactive), 1e6 x3 <= 2.5e6, 1e-6 x4 >= 5e-6; and an empty row.
// The answer (0.5, 1.5, 2.5, 5, 7) gives 0.25 * 3 + 1 + 4.
HD fRowsOneVar(const HD* x) {
  HD s = 0.0;
  for (int j = 1; j <= 5; ++j) s += pw(X(j) - double(j), 2);
  return s;
}
void cRowsOneVar(const HD* x, HD* c) {
  c[0] = 2.0 * X(1);
  c[1] = X(2);
  c[2] = -X(3);
  c[3] = 1e6 * X(3);
  c[4] = 1e-6 * X(4);
  c[5] = HD(0.0);
}

// Pressure vessel (shell thickness x1, head thickness x2, radius x3, length x4): cost
// 0.6224 x1 x3 x4 + 1.7781 x2 x3^2 + 3.1661 x1^2 x4 + 19.84 x1^2 x3 over the thickness
// rows x1 >= 0.0193 x3, x2 >= 0.00954 x3 and the volume pi x3^2 x4 + 4/3 pi x3^3 >= 1296000,
// x4 <= 240; the thicknesses continuous.  At the optimum x4 sits on its bound 200 and the
// three rows are active: the volume row fixes x3 (a cubic), the thickness rows x1, x2.
HD fVessel(const HD* x) {
  return 0.6224 * X(1) * X(3) * X(4) + 1.7781 * X(2) * X(3) * X(3) + 3.1661 * X(1) * X(1) * X(4) +
         19.84 * X(1) * X(1) * X(3);
}
void cVessel(const HD* x, HD* c) {
  const double pi = 3.14159265358979323846;
  c[0] = X(1) - 0.0193 * X(3);
  c[1] = X(2) - 0.00954 * X(3);
  c[2] = pi * X(3) * X(3) * X(4) + (4.0 / 3.0) * pi * pw(X(3), 3);
  c[3] = X(4);
}

// Rows that contradict each other or a bound: x1 + x2 = 1 next to 2 x1 + 2 x2 = 4 (rank
// one, inconsistent), and the row x1 = 5 against the bound x1 <= 4.
HD fNorm(const HD* x) { return X(1) * X(1) + X(2) * X(2); }
void cDupInconsistent(const HD* x, HD* c) {
  c[0] = X(1) + X(2);
  c[1] = 2.0 * X(1) + 2.0 * X(2);
}
void cRowOnBound(const HD* x, HD* c) { c[0] = X(1); }

// (x1 - 1)^4 + (x2 - 2)^2 + (x3 + 1)^2 over x1 + x2 + x3 = 3, free variables started at
// 1e10 in size: the multiplier l of the row solves (l / 4)^(1/3) + l = 1, l = 1/2, so
// x = (1.5, 2.25, -0.75) and f = 3 / 16.
HD fFar(const HD* x) { return pw(X(1) - 1.0, 4) + pw(X(2) - 2.0, 2) + pw(X(3) + 1.0, 2); }
void cFar(const HD* x, HD* c) { c[0] = X(1) + X(2) + X(3); }

#undef X

// kPairs complementarity pairs (x_i, y_i) >= 0 drawn to (a_i, b_i) = (1 + i / 10,
// 2.05 - i / 10): x_i y_i <= 0 for even i, x_i y_i = 0 for odd i.  Each pair is best on the
// axis that costs the smaller square: (0, b_i) at a_i^2 for i <= 5, (a_i, 0) at b_i^2 after;
// the other axis is a local minimum, so a local solver may rightly end at any mix.
constexpr int kPairs = 8;
double pairA(int i) { return 1.0 + 0.1 * i; }
double pairB(int i) { return 2.05 - 0.1 * i; }
HD fPairs(const HD* x) {
  HD s = 0.0;
  for (int i = 0; i < kPairs; ++i) s += pw(x[2 * i] - pairA(i), 2) + pw(x[2 * i + 1] - pairB(i), 2);
  return s;
}
void cPairs(const HD* x, HD* c) {
  for (int i = 0; i < kPairs; ++i) c[i] = x[2 * i] * x[2 * i + 1];
}

TestProblem mpccPairs() {
  std::vector<double> cl(kPairs), xStar(2 * kPairs);
  double fStar = 0.0;
  for (int i = 0; i < kPairs; ++i) {
    cl[i] = i % 2 == 0 ? -inf : 0.0;
    const bool yAxis = pairA(i) < pairB(i);
    xStar[2 * i] = yAxis ? 0.0 : pairA(i);
    xStar[2 * i + 1] = yAxis ? pairB(i) : 0.0;
    fStar += yAxis ? pairA(i) * pairA(i) : pairB(i) * pairB(i);
  }
  TestProblem p = adProblem(
      "ed_mpcc_pairs",
      "eight complementarity pairs x_i y_i <= 0 or = 0 over x, y >= 0, from x = y = 1", 2 * kPairs,
      kPairs, all(2 * kPairs, 0), all(2 * kPairs, inf), cl, all(kPairs, 0), all(2 * kPairs, 1),
      fPairs, cPairs, fStar, xStar);
  p.multimodal = true;
  return p;
}

TestProblem infeasible(TestProblem p) {
  p.fStar = NAN;
  p.xStar.clear();
  p.expect = TestExpect::Infeasible;
  p.linearRows.assign(p.m, true);
  return p;
}

// The Jacobian of p reduced to the entries listed in cols (one list a row; an empty list
// is a row without entries): its constraint callback keeps those of the dense rows.
void keepJacobianEntries(TestProblem& p, const std::vector<std::vector<int32_t>>& cols) {
  const int32_t n = p.n, m = p.m;
  p.jacRowStart.assign(1, 0);
  p.jacCol.clear();
  std::vector<int64_t> dense;
  for (int32_t i = 0; i < m; ++i) {
    for (int32_t j : cols[i]) {
      p.jacCol.push_back(j);
      dense.push_back(int64_t(i) * n + j);
    }
    p.jacRowStart.push_back(static_cast<int32_t>(p.jacCol.size()));
  }
  const auto inner = p.constraints;
  p.constraints = [inner, n, m, dense](const double* x, double* c, double* jac) {
    std::vector<double> full(jac ? size_t(n) * m : 0);
    const int32_t rc = inner(x, c, jac ? full.data() : nullptr);
    if (rc != 0 || !jac) return rc;
    for (size_t k = 0; k < dense.size(); ++k) jac[k] = full[dense[k]];
    return 0;
  };
}

// The row x1 = 5 of ed_row_on_bound holds its one entry only.
TestProblem rowOnBound() {
  TestProblem p = infeasible(adProblem("ed_row_on_bound",
                                       "the row x1 = 5 against the bound 0 <= x1 <= 4", 2, 1,
                                       {0, -inf}, {4, inf}, {5}, {5}, {1, 1}, fNorm, cRowOnBound,
                                       NAN, {}));
  keepJacobianEntries(p, {{0}});
  return p;
}

TestProblem rowsOneVar(const char* name, const char* description, double emptyLo, double emptyHi) {
  const bool feasible = emptyLo <= 0.0 && emptyHi >= 0.0;
  TestProblem p =
      adProblem(name, description, 5, 6, {-1e20, -inf, 0, -1e25, 7}, {1e20, inf, 1e19, 1e25, 7},
                {-inf, 1.5, -10, -inf, 5e-6, emptyLo}, {1, 1.5, inf, 2.5e6, inf, emptyHi},
                {0, 0, 0, 0, 7}, fRowsOneVar, cRowsOneVar, feasible ? 5.75 : NAN,
                feasible ? std::vector<double>{0.5, 1.5, 2.5, 5, 7} : std::vector<double>{});
  keepJacobianEntries(p, {{0}, {1}, {2}, {2}, {3}, {}});
  p.linearRows.assign(6, true);
  if (!feasible) p.expect = TestExpect::Infeasible;
  return p;
}

}  // namespace

TestProblem problemSplitChain(int32_t n) {
  TestProblem p = problemDupChain(n);
  p.name = p.n == kDupChainN ? "ed_split_chain"
                             : testProblemStoredName("ed_split_chain_" + std::to_string(p.n));
  p.description = "least squares over x_j + x_(j+1) = 1, each row as two opposite inequalities "
                  "(scalable)";
  for (int32_t i = 0; i < p.m; ++i) {
    if (i % 2 == 0) {
      p.cl[i] = -inf;
    } else {
      p.cu[i] = inf;
    }
  }
  p.sized = [](int64_t size) {
    return problemSplitChain(static_cast<int32_t>(std::clamp<int64_t>(size, 2, INT32_MAX / 8)));
  };
  return p;
}

std::vector<TestProblem> problemsEdge() {
  const double h = 1.0 / std::sqrt(2.0), s2 = std::sqrt(2.0);
  const double vesselR = 40.31961872409872;
  const TestProblem hs071 = problemHs071();
  const std::vector<double>& kHs071Star = hs071.xStar;
  const double kHs071F = hs071.fStar;
  return {
      adProblem("ed_dup_eq",
                "hs071 with its nonlinear equality given three times, once scaled by 1e3", 4, 4,
                all(4, 1), all(4, 5), {25, 40, 40, 4e4}, {inf, 40, 40, 4e4}, {1, 5, 5, 1}, fHs071,
                cDupEq, kHs071F, kHs071Star),
      adProblem("ed_eq_as_two",
                "hs071 with its nonlinear equality as two opposite inequalities, one scaled "
                "by 1e-3",
                4, 3, all(4, 1), all(4, 5), {25, -inf, 0.04}, {inf, 40, inf}, {1, 5, 5, 1}, fHs071,
                cEqAsTwo, kHs071F, kHs071Star),
      adProblem("ed_start_opt",
                "hs071 started at its published optimum (x1 on its lower bound, both rows "
                "active)",
                4, 2, all(4, 1), all(4, 5), {25, 40}, {inf, 40}, kHs071Star, fHs071, cHs071,
                kHs071F, kHs071Star),
      adProblem("ed_mpcc_biactive",
                "two complementarity pairs x1 x2 <= 0, x3 x4 <= 0 and their sum, x >= 0; the "
                "second pair bi-active at the optimum",
                4, 3, all(4, 0), all(4, inf), all(3, -inf), all(3, 0), {0.2, 1.5, 0.3, 0.3}, fMpcc,
                cMpcc, 3, {0, 2, 0, 0}),
      adProblem("ed_start_max",
                "1 + (x1^2 + x2^2 - 1)^2 + (x1 - x2)^2, x >= -0.5, from its local maximum 0", 2, 0,
                all(2, -0.5), all(2, inf), {}, {}, {0, 0}, fHat, nullptr, 1, {h, h}),
      adProblem("ed_start_far",
                "x1 - log(x1 - 1) - log(3 - x1) + (x2 - 2)^2, 1 <= x1 <= 3, x2 <= 1: defined "
                "only inside the bounds, started 1e8 outside them",
                2, 0, {1, -inf}, {3, 1}, {}, {}, {1e8, 1e8}, fInside, nullptr,
                3.0 - s2 - std::log(2.0 - s2) - std::log(s2) + 1.0, {3.0 - s2, 1}),
      rowsOneVar("ed_rows_one_var",
                 "rows of one variable each (1e6 and 1e-6 among the coefficients), an empty row "
                 "[-1, 1], a fixed variable, bounds 1e20 and 1e25",
                 -1, 1),
      rowsOneVar("ed_empty_row_infeasible",
                 "ed_rows_one_var with its empty row asked to lie in [1, 2]: infeasible", 1, 2),
      mpccPairs(),
      infeasible(adProblem("ed_dup_inconsistent",
                           "x1 + x2 = 1 and 2 x1 + 2 x2 = 4: dependent rows that contradict",
                           2, 2, all(2, -inf), all(2, inf), {1, 4}, {1, 4}, {0, 0}, fNorm,
                           cDupInconsistent, NAN, {})),
      rowOnBound(),
      adProblem("ed_free_far",
                "(x1 - 1)^4 + (x2 - 2)^2 + (x3 + 1)^2, x1 + x2 + x3 = 3, free, started at 1e10",
                3, 1, all(3, -inf), all(3, inf), {3}, {3}, {1e10, -1e10, 1e10}, fFar, cFar,
                0.1875, {1.5, 2.25, -0.75}),
      adProblem("pressure_vessel",
                "pressure-vessel design (continuous thicknesses), the volume row of size 1.3e6", 4,
                4, {0, 0, 10, 10}, {99, 99, 200, 200}, {0, 0, 1296000, -inf}, {inf, inf, inf, 240},
                {1, 1, 50, 150}, fVessel, cVessel, 5885.332773616457,
                {0.0193 * vesselR, 0.00954 * vesselR, vesselR, 200}),
  };
}
