// E2EProblems.h - small problems with exact derivatives for the end-to-end tables of the
// local solvers (published optima): Rosenbrock with and without a bound, HS5, HS6, HS7, the
// maximisation, HS21, HS76, the LP, the infeasible pair and the unbounded line.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/HostSolver.h"
#include "problems/TestProblem.h"

namespace e2e {

constexpr double kInf = 1e20;

// Rosenbrock, optionally with x1 <= ub1.
inline HostProblem rosenbrock(double ub1) {
  HostProblem p;
  p.n = 2;
  p.xl = {-kInf, -kInf};
  p.xu = {ub1, kInf};
  p.x0 = {-1.2, 1.0};
  p.objective = [](const double* x, double* f, double* g) {
    const double a = x[1] - x[0] * x[0], b = 1 - x[0];
    if (f) *f = 100 * a * a + b * b;
    if (g) {
      g[0] = -400 * x[0] * a - 2 * b;
      g[1] = 200 * a;
    }
    return 0;
  };
  p.hessColStart = {0, 1, 3};
  p.hessRow = {0, 0, 1};
  p.hessian = [](const double* x, double s, const double*, double* h) {
    h[0] = s * (1200 * x[0] * x[0] - 400 * x[1] + 2);
    h[1] = s * (-400 * x[0]);
    h[2] = s * 200;
    return 0;
  };
  return p;
}

// HS5: sin(x1 + x2) + (x1 - x2)^2 - 1.5 x1 + 2.5 x2 + 1 on a box.
inline HostProblem hs5() {
  HostProblem p;
  p.n = 2;
  p.xl = {-1.5, -3};
  p.xu = {4, 3};
  p.x0 = {0, 0};
  p.objective = [](const double* x, double* f, double* g) {
    const double s = std::sin(x[0] + x[1]), c = std::cos(x[0] + x[1]), d = x[0] - x[1];
    if (f) *f = s + d * d - 1.5 * x[0] + 2.5 * x[1] + 1;
    if (g) {
      g[0] = c + 2 * d - 1.5;
      g[1] = c - 2 * d + 2.5;
    }
    return 0;
  };
  p.hessColStart = {0, 1, 3};
  p.hessRow = {0, 0, 1};
  p.hessian = [](const double* x, double s, const double*, double* h) {
    const double sn = std::sin(x[0] + x[1]);
    h[0] = s * (-sn + 2);
    h[1] = s * (-sn - 2);
    h[2] = s * (-sn + 2);
    return 0;
  };
  return p;
}

// Two free variables and one equality row c(x) = rhs with a dense Jacobian row.
inline HostProblem twoVariablesOneEquality(double rhs, double x1, double x2) {
  HostProblem p;
  p.n = 2;
  p.m = 1;
  p.xl = {-kInf, -kInf};
  p.xu = {kInf, kInf};
  p.cl = {rhs};
  p.cu = {rhs};
  p.x0 = {x1, x2};
  p.jacRowStart = {0, 2};
  p.jacCol = {0, 1};
  return p;
}

// HS6: (1 - x1)^2 with 10 (x2 - x1^2) = 0.
inline HostProblem hs6() {
  HostProblem p = twoVariablesOneEquality(0, -1.2, 1);
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = (1 - x[0]) * (1 - x[0]);
    if (g) {
      g[0] = -2 * (1 - x[0]);
      g[1] = 0;
    }
    return 0;
  };
  p.constraints = [](const double* x, double* c, double* j) {
    if (c) c[0] = 10 * (x[1] - x[0] * x[0]);
    if (j) {
      j[0] = -20 * x[0];
      j[1] = 10;
    }
    return 0;
  };
  p.hessColStart = {0, 1, 1};
  p.hessRow = {0};
  p.hessian = [](const double*, double s, const double* y, double* h) {
    h[0] = 2 * s - 20 * y[0];
    return 0;
  };
  return p;
}

// HS7: ln(1 + x1^2) - x2 with (1 + x1^2)^2 + x2^2 = 4.
inline HostProblem hs7() {
  HostProblem p = twoVariablesOneEquality(4, 2, 2);
  p.objective = [](const double* x, double* f, double* g) {
    const double q = 1 + x[0] * x[0];
    if (f) *f = std::log(q) - x[1];
    if (g) {
      g[0] = 2 * x[0] / q;
      g[1] = -1;
    }
    return 0;
  };
  p.constraints = [](const double* x, double* c, double* j) {
    const double q = 1 + x[0] * x[0];
    if (c) c[0] = q * q + x[1] * x[1];
    if (j) {
      j[0] = 4 * q * x[0];
      j[1] = 2 * x[1];
    }
    return 0;
  };
  p.hessColStart = {0, 1, 2};
  p.hessRow = {0, 1};
  p.hessian = [](const double* x, double s, const double* y, double* h) {
    const double q = 1 + x[0] * x[0];
    h[0] = s * (2 * (1 - x[0] * x[0]) / (q * q)) + y[0] * (4 * q + 8 * x[0] * x[0]);
    h[1] = 2 * y[0];
    return 0;
  };
  return p;
}

// Linear or quadratic problems given by callables on small dense data.
inline HostProblem dense(int32_t n, int32_t m, std::vector<double> xl, std::vector<double> xu,
                  std::vector<double> cl, std::vector<double> cu, std::vector<double> x0,
                  std::function<double(const double*, double*)> f,
                  std::function<void(const double*, double*, double*)> c,
                  std::function<void(const double*, double, const double*, double*)> h) {
  HostProblem p;
  p.n = n;
  p.m = m;
  p.xl = xl;
  p.xu = xu;
  p.cl = cl;
  p.cu = cu;
  p.x0 = x0;
  p.jacRowStart.push_back(0);
  for (int32_t i = 0; i < m; ++i) {
    for (int32_t j = 0; j < n; ++j) p.jacCol.push_back(j);
    p.jacRowStart.push_back((i + 1) * n);
  }
  p.hessColStart.push_back(0);
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t r = 0; r <= j; ++r) p.hessRow.push_back(r);
    p.hessColStart.push_back(static_cast<int32_t>(p.hessRow.size()));
  }
  p.objective = [f](const double* x, double* fv, double* g) {
    const double v = f(x, g);
    if (fv) *fv = v;
    return 0;
  };
  if (m > 0)
    p.constraints = [c](const double* x, double* cv, double* j) {
      c(x, cv, j);
      return 0;
    };
  p.hessian = [h](const double* x, double s, const double* y, double* v) {
    h(x, s, y, v);
    return 0;
  };
  return p;
}

inline HostProblem maxProduct() {  // max x1 x2 with x1 + x2 = 2
  HostProblem p = dense(
      2, 1, {-kInf, -kInf}, {kInf, kInf}, {2}, {2}, {0.5, 0.2},
      [](const double* x, double* g) {
        if (g) g[0] = x[1], g[1] = x[0];
        return x[0] * x[1];
      },
      [](const double* x, double* c, double* j) {
        if (c) c[0] = x[0] + x[1];
        if (j) j[0] = j[1] = 1;
      },
      [](const double*, double s, const double*, double* h) {
        h[0] = 0, h[1] = s, h[2] = 0;
      });
  p.maximize = true;
  return p;
}

inline HostProblem hs21() {
  return dense(
      2, 1, {2, -50}, {50, 50}, {10}, {kInf}, {-1, -1},
      [](const double* x, double* g) {
        if (g) g[0] = 0.02 * x[0], g[1] = 2 * x[1];
        return 0.01 * x[0] * x[0] + x[1] * x[1] - 100;
      },
      [](const double* x, double* c, double* j) {
        if (c) c[0] = 10 * x[0] - x[1];
        if (j) j[0] = 10, j[1] = -1;
      },
      [](const double*, double s, const double*, double* h) {
        h[0] = 0.02 * s, h[1] = 0, h[2] = 2 * s;
      });
}

inline HostProblem hs76() {
  return dense(
      4, 3, {0, 0, 0, 0}, {kInf, kInf, kInf, kInf}, {-5, -4, 1.5}, {kInf, kInf, kInf},
      {0.5, 0.5, 0.5, 0.5},
      [](const double* x, double* g) {
        if (g) {
          g[0] = 2 * x[0] - x[2] - 1;
          g[1] = x[1] - 3;
          g[2] = 2 * x[2] - x[0] + x[3] + 1;
          g[3] = x[3] + x[2] - 1;
        }
        return x[0] * x[0] + 0.5 * x[1] * x[1] + x[2] * x[2] + 0.5 * x[3] * x[3] - x[0] * x[2] +
               x[2] * x[3] - x[0] - 3 * x[1] + x[2] - x[3];
      },
      [](const double* x, double* c, double* j) {
        if (c) {
          c[0] = -x[0] - 2 * x[1] - x[2] - x[3];
          c[1] = -3 * x[0] - x[1] - 2 * x[2] + x[3];
          c[2] = x[1] + 4 * x[2];
        }
        if (j) {
          const double v[12] = {-1, -2, -1, -1, -3, -1, -2, 1, 0, 1, 4, 0};
          for (int i = 0; i < 12; ++i) j[i] = v[i];
        }
      },
      [](const double*, double s, const double*, double* h) {
        // Upper triangle by columns: (0,0) (0,1) (1,1) (0,2) (1,2) (2,2) (0,3) ... (3,3).
        const double v[10] = {2, 0, 1, -1, 0, 2, 0, 0, 1, 1};
        for (int i = 0; i < 10; ++i) h[i] = s * v[i];
      });
}

inline HostProblem lp() {  // min -x1 - x2, x1 + 2 x2 <= 4, 3 x1 + x2 <= 6, x >= 0
  return dense(
      2, 2, {0, 0}, {kInf, kInf}, {-kInf, -kInf}, {4, 6}, {0, 0},
      [](const double* x, double* g) {
        if (g) g[0] = g[1] = -1;
        return -x[0] - x[1];
      },
      [](const double* x, double* c, double* j) {
        if (c) c[0] = x[0] + 2 * x[1], c[1] = 3 * x[0] + x[1];
        if (j) j[0] = 1, j[1] = 2, j[2] = 3, j[3] = 1;
      },
      [](const double*, double, const double*, double* h) { h[0] = h[1] = h[2] = 0; });
}

inline HostProblem infeasible() {  // x1^2 + x2^2 <= 1 and x1 + x2 >= 3
  return dense(
      2, 2, {-kInf, -kInf}, {kInf, kInf}, {-kInf, 3}, {1, kInf}, {0.5, 0.5},
      [](const double* x, double* g) {
        if (g) g[0] = g[1] = 1;
        return x[0] + x[1];
      },
      [](const double* x, double* c, double* j) {
        if (c) c[0] = x[0] * x[0] + x[1] * x[1], c[1] = x[0] + x[1];
        if (j) j[0] = 2 * x[0], j[1] = 2 * x[1], j[2] = j[3] = 1;
      },
      [](const double*, double, const double* y, double* h) {
        h[0] = 2 * y[0], h[1] = 0, h[2] = 2 * y[0];
      });
}

inline HostProblem unboundedLine() {  // min x1 + x2 with x1 = x2
  return dense(
      2, 1, {-kInf, -kInf}, {kInf, kInf}, {0}, {0}, {1, 1},
      [](const double* x, double* g) {
        if (g) g[0] = g[1] = 1;
        return x[0] + x[1];
      },
      [](const double* x, double* c, double* j) {
        if (c) c[0] = x[0] - x[1];
        if (j) j[0] = 1, j[1] = -1;
      },
      [](const double*, double, const double*, double* h) { h[0] = h[1] = h[2] = 0; });
}

inline HostProblem unboundedBox() {  // min -x1 - 2 x2 with x >= 0: no rows, bounds (class 2)
  return dense(
      2, 0, {0, 0}, {kInf, kInf}, {}, {}, {1, 1},
      [](const double* x, double* g) {
        if (g) g[0] = -1, g[1] = -2;
        return -x[0] - 2 * x[1];
      },
      [](const double*, double*, double*) {},
      [](const double*, double, const double*, double* h) { h[0] = h[1] = h[2] = 0; });
}

inline HostProblem library(const char* name) {
  const TestProblem* t = testProblemFind(name);
  EXPECT_NE(t, nullptr) << name;
  return testProblemDescribe(*t);
}

struct Case {
  const char* name;
  std::function<HostProblem()> make;
  int32_t status;
  double objective;
  std::vector<double> x;  // empty: not checked
  double objLimit = 1e20;
};

// The table of the local solvers' end-to-end tests: Rosenbrock, the bounded Rosenbrock, HS5,
// HS6, HS7, the maximisation, HS21, HS35, HS76, HS71, the LP, the infeasible pair and the
// unbounded line under an objective limit.
inline std::vector<Case> publishedCases() {
  const double s3 = std::sqrt(3.0);
  return {
      {"rosenbrock", [] { return rosenbrock(kInf); }, 10, 0.0, {1, 1}},
      {"rosenbrock x1<=0.5", [] { return rosenbrock(0.5); }, 10, 0.25, {0.5, 0.25}},
      {"hs5", hs5, 10, -s3 / 2 - M_PI / 3, {-M_PI / 3 + 0.5, -M_PI / 3 - 0.5}},
      {"hs6", hs6, 10, 0.0, {1, 1}},
      {"hs7", hs7, 10, -s3, {0, s3}},
      {"max x1 x2", maxProduct, 10, 1.0, {1, 1}},
      {"hs21", hs21, 10, -99.96, {2, 0}},
      {"hs35", [] { return library("hs035"); }, 10, 1.0 / 9, {4.0 / 3, 7.0 / 9, 4.0 / 9}},
      {"hs76", hs76, 10, -4.6818182, {0.2727273, 2.0909091, 0, 0.5454545}},
      {"hs71", [] { return library("hs071"); }, 10, 17.0140173, {1, 4.7430, 3.8211, 1.3794}},
      {"lp", lp, 10, -2.8, {1.6, 1.2}},
      {"infeasible", infeasible, 14, 0.0, {}},
      {"unbounded", unboundedLine, 15, 0.0, {}, 1e6},
  };
}

// The outcome a library problem must reach through the host: status 14 for the infeasible
// ones, 15 for the unbounded ones, a failure that says so where the start cannot be evaluated, else
// Optimal at the published value within relTol (never below it, within relTol, for a problem
// with many local minima or one of localOptima).
inline void expectLibraryOutcome(const TestProblem& t, const HostSolveResult& r, double relTol,
                                 const std::set<std::string>& localOptima) {
  if (t.expect == TestExpect::Infeasible) {
    EXPECT_EQ(r.status, 14) << t.name << "\n" << r.log;
    return;
  }
  if (t.expect == TestExpect::Unbounded) {
    EXPECT_EQ(r.status, 15) << t.name << "\n" << r.log;
    return;
  }
  if (t.expect == TestExpect::EvalError) {
    EXPECT_EQ(r.status, 20) << t.name << "\n" << r.log;
    EXPECT_NE(r.log.find("could not be evaluated"), std::string::npos) << t.name << "\n" << r.log;
    return;
  }
  EXPECT_EQ(r.status, 10) << t.name << "\n" << r.log;
  const double tol = relTol * std::max(1.0, std::fabs(t.fStar));
  if (localOptima.count(t.name) || t.multimodal) {
    EXPECT_GE(r.objective, t.fStar - tol) << t.name;
  } else {
    EXPECT_NEAR(r.objective, t.fStar, tol) << t.name;
  }
}

// Optimal at the published optimum of a sized problem: objective within 1e-6 relative,
// violation at most 1e-6, every variable within 1e-3 of the published point.
inline void expectAtPublishedPoint(const TestProblem& t, const HostSolveResult& r) {
  EXPECT_EQ(r.statusName, "Optimal");
  EXPECT_NEAR(r.objective, t.fStar, 1e-6 * t.fStar);
  EXPECT_LE(r.infeasibility, 1e-6);
  ASSERT_EQ(r.x.size(), size_t(t.n));
  double worst = 0.0;
  for (int32_t j = 0; j < t.n; ++j) worst = std::max(worst, std::fabs(r.x[j] - t.xStar[j]));
  EXPECT_LT(worst, 1e-3);
}

}  // namespace e2e
