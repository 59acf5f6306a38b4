// problemsSpecial.cpp - a linear program, an infeasible problem, an unbounded
// one and a maximisation, with analytic derivatives.
#include "problems/problemsSpecial.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <limits>

namespace {

// Builds small linear and nonlinear test problems as self-contained TestProblem records: sizes,
// bounds, start point, sparsity patterns and derivative callbacks. A callback fills Jacobian
// values in the order of jacCol and Hessian values in the order of hessRow, so a pattern and its
// callback must change together. The infeasible and unbounded linear programs begin as copies of
// lp_small and override what differs, so an edit there reaches both. Objective and constraint
// callbacks write an output only when its pointer is non-null.
const double inf = kTestInf;
// NaN compares unequal even to itself, so a reader of fStar has to test for it with isnan, not
// with ==.
const double kNoOptimum = std::numeric_limits<double>::quiet_NaN();

// A two-variable problem with the dense Jacobian pattern of m rows.
TestProblem twoVariables(const char* name, const char* description, int32_t m) {
  TestProblem p;
  p.name = name;
  p.description = description;
  p.n = 2;
  p.m = m;
  // Row i owns positions 2i and 2i + 1; m = 2 gives jacRowStart {0, 2, 4} and jacCol {0, 1, 0, 1}.
  // Bounds, start, Hessian pattern and callbacks are left to the caller.
  p.jacRowStart.assign(1, 0);
  for (int32_t i = 0; i < m; ++i) {
    p.jacCol.insert(p.jacCol.end(), {0, 1});
    p.jacRowStart.push_back(2 * (i + 1));
  }
  return p;
}

}  // namespace

TestProblem problemLPSmall() {
  TestProblem p = twoVariables("lp_small", "linear program, n = 2, two inequalities, x >= 0", 2);
  p.xl = {0.0, 0.0};
  p.xu = {inf, inf};
  p.cl = {-inf, -inf};
  p.cu = {4.0, 6.0};
  p.x0 = {0.5, 0.5};
  p.hessColStart = {0, 0, 0};  // the Hessian is zero: an empty pattern
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = -x[0] - x[1];
    if (g) g[0] = g[1] = -1.0;
    return 0;
  };
  p.constraints = [](const double* x, double* c, double* j) {
    if (c) {
      c[0] = x[0] + 2.0 * x[1];
      c[1] = 3.0 * x[0] + x[1];
    }
    if (j) {
      j[0] = 1.0, j[1] = 2.0;
      j[2] = 3.0, j[3] = 1.0;
    }
    return 0;
  };
  p.hessian = [](const double*, double, const double*, double*) { return 0; };
  // Both rows are active here: 1.6 + 2.4 = 4 and 4.8 + 1.2 = 6. Adding 0.4 times the first row to
  // 0.2 times the second gives x1 + x2 <= 2.8, which proves the optimum.
  p.fStar = -2.8;
  p.xStar = {1.6, 1.2};
  p.linearRows = {true, true};
  return p;
}

TestProblem problemLPInfeasible() {
  // The copy keeps the objective, lower bounds, start, dense Jacobian pattern and linear-row
  // flags; they still fit because the new rows are linear in both variables.
  TestProblem p = problemLPSmall();
  p.name = "lp_infeasible";
  p.description = "infeasible linear program: x1 + 2 x2 in [5, 4], 0 <= x1 <= 0.5, 0 <= x2 <= 1.5";
  p.xu = {0.5, 1.5};
  p.cl = {-inf, 5.0};
  p.cu = {4.0, inf};
  p.constraints = [](const double* x, double* c, double* j) {
    if (c) c[0] = c[1] = x[0] + 2.0 * x[1];
    if (j) j[0] = j[2] = 1.0, j[1] = j[3] = 2.0;
    return 0;
  };
  p.fStar = kNoOptimum;
  // Drops the optimum copied from lp_small, which means nothing for this problem.
  p.xStar.clear();
  p.expect = TestExpect::Infeasible;
  return p;
}

TestProblem problemLPUnbounded() {
  TestProblem p = problemLPSmall();
  p.name = "lp_unbounded";
  p.description = "unbounded linear program: min -x1 - x2, x1 - x2 <= 1, -x1 + x2 <= 4, x >= 0";
  p.cl = {-inf, -inf};
  p.cu = {1.0, 4.0};
  p.constraints = [](const double* x, double* c, double* j) {
    if (c) {
      // At (t, t) both rows are 0, within their limits 1 and 4, while the inherited objective is
      // -2t: t = 1000 gives -2000.
      c[0] = x[0] - x[1];
      c[1] = -x[0] + x[1];
    }
    if (j) {
      j[0] = 1.0, j[1] = -1.0;
      j[2] = -1.0, j[3] = 1.0;
    }
    return 0;
  };
  p.fStar = kNoOptimum;
  p.xStar.clear();
  p.expect = TestExpect::Unbounded;
  return p;
}

TestProblem problemLPPathCover(int32_t n) {
  // An odd size is rounded up, so 501 builds and names the 502 problem, and 499 becomes the
  // registered one. The optimum n/2 below depends on n being even.
  n = std::max<int32_t>(2, n + (n & 1));  // even
  TestProblem p;
  p.name = n == kLPPathCoverN ? "lp_path_cover"
                              : testProblemStoredName("lp_path_cover_" + std::to_string(n));
  p.description = "linear program: min sum x, x_j + x_(j+1) >= 1, 0 <= x <= 1 (scalable)";
  p.n = n;
  p.m = n - 1;
  p.xl.assign(size_t(n), 0.0);
  p.xu.assign(size_t(n), 1.0);
  p.cl.assign(size_t(n - 1), 1.0);
  p.cu.assign(size_t(n - 1), inf);
  p.x0.assign(size_t(n), 0.25);
  p.jacRowStart.assign(1, 0);
  for (int32_t i = 0; i + 1 < n; ++i) {
    p.jacCol.insert(p.jacCol.end(), {i, i + 1});
    p.jacRowStart.push_back(2 * (i + 1));
  }
  p.hessColStart.assign(size_t(n) + 1, 0);
  p.linearRows.assign(size_t(n - 1), true);
  // n is captured by value, because the callback outlives this call.
  p.objective = [n](const double* x, double* f, double* g) {
    if (f) {
      double s = 0.0;
      for (int32_t j = 0; j < n; ++j) s += x[j];
      *f = s;
    }
    if (g) std::fill(g, g + n, 1.0);
    return 0;
  };
  p.constraints = [n](const double* x, double* c, double* j) {
    for (int32_t i = 0; i + 1 < n; ++i) {
      if (c) c[i] = x[i] + x[i + 1];
      if (j) j[2 * i] = j[2 * i + 1] = 1.0;
    }
    return 0;
  };
  p.hessian = [](const double*, double, const double*, double*) { return 0; };
  // A path of n vertices needs n/2 of them to cover its edges; x = 1/2 reaches it too.
  p.fStar = 0.5 * n;
  // The disjoint rows (0, 1), (2, 3), ... each need a sum of at least 1, so no point goes below
  // n/2; for n = 4 the bound is 2.
  p.xStar.assign(size_t(n), 0.5);
  // The upper clamp keeps the rounding of n and the Jacobian positions up to 2n within 32 bits.
  p.sized = [](int64_t size) {
    return problemLPPathCover(int32_t(std::clamp<int64_t>(size, 2, INT32_MAX / 4)));
  };
  return p;
}

TestProblem problemInfeasible() {
  TestProblem p = twoVariables("infeasible", "infeasible: x1^2 + x2^2 <= 1 and x1 + x2 >= 3", 2);
  p.xl = {-inf, -inf};
  p.xu = {inf, inf};
  // On the unit disc x1 + x2 is at most sqrt(2), about 1.414, so the second row's 3 is out of
  // reach.
  p.cl = {-inf, 3.0};
  p.cu = {1.0, inf};
  p.x0 = {0.5, 0.5};
  p.hessColStart = {0, 1, 2};
  p.hessRow = {0, 1};
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = (x[0] - 2.0) * (x[0] - 2.0) + (x[1] - 2.0) * (x[1] - 2.0);
    if (g) {
      g[0] = 2.0 * (x[0] - 2.0);
      g[1] = 2.0 * (x[1] - 2.0);
    }
    return 0;
  };
  p.constraints = [](const double* x, double* c, double* j) {
    if (c) {
      c[0] = x[0] * x[0] + x[1] * x[1];
      c[1] = x[0] + x[1];
    }
    if (j) {
      j[0] = 2.0 * x[0], j[1] = 2.0 * x[1];
      j[2] = 1.0, j[3] = 1.0;
    }
    return 0;
  };
  // s weights the objective and y the rows. Only the diagonal is stored, and the linear second row
  // adds nothing: s = 1, y[0] = 0.5 gives 3 in both entries.
  p.hessian = [](const double*, double s, const double* y, double* h) {
    h[0] = h[1] = 2.0 * s + 2.0 * y[0];
    return 0;
  };
  p.fStar = kNoOptimum;
  p.expect = TestExpect::Infeasible;
  return p;
}

TestProblem problemUnbounded() {
  TestProblem p = twoVariables("unbounded", "unbounded below: min x1 + x2 with x1 = x2", 1);
  p.xl = {-inf, -inf};
  p.xu = {inf, inf};
  // Equal lower and upper limits make the row an equality. The start satisfies it, and moving to
  // (-t, -t) keeps it while the objective falls to -2t.
  p.cl = {0.0};
  p.cu = {0.0};
  p.x0 = {1.0, 1.0};
  p.hessColStart = {0, 0, 0};
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = x[0] + x[1];
    if (g) g[0] = g[1] = 1.0;
    return 0;
  };
  p.constraints = [](const double* x, double* c, double* j) {
    if (c) c[0] = x[0] - x[1];
    if (j) j[0] = 1.0, j[1] = -1.0;
    return 0;
  };
  p.hessian = [](const double*, double, const double*, double*) { return 0; };
  p.fStar = kNoOptimum;
  p.expect = TestExpect::Unbounded;
  return p;
}

TestProblem problemMaxProduct() {
  TestProblem p = twoVariables("max_product", "maximisation: max x1 x2 with x1 + x2 = 2", 1);
  // The callbacks return x1 x2 and its gradient without a sign change; this flag alone carries the
  // sense.
  p.maximize = true;
  p.xl = {-inf, -inf};
  p.xu = {inf, inf};
  p.cl = {2.0};
  p.cu = {2.0};
  p.x0 = {0.5, 1.5};
  // Column 0 is empty and column 1 holds row 0, so the one off-diagonal pair is stored once, in
  // the upper triangle.
  p.hessColStart = {0, 0, 1};
  p.hessRow = {0};
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = x[0] * x[1];
    if (g) g[0] = x[1], g[1] = x[0];
    return 0;
  };
  p.constraints = [](const double* x, double* c, double* j) {
    if (c) c[0] = x[0] + x[1];
    if (j) j[0] = j[1] = 1.0;
    return 0;
  };
  p.hessian = [](const double*, double s, const double*, double* h) {
    h[0] = s;  // (0, 1)
    return 0;
  };
  // Feasible points are (1 + t, 1 - t) with value 1 - t^2, largest at t = 0; the start is t = -0.5
  // with value 0.75.
  p.fStar = 1.0;
  p.xStar = {1.0, 1.0};
  return p;
}
