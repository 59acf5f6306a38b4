// Algorithm 7 (Interior Point Direct) through the host: published optima of classic test
// problems with the exact Hessian and both quasi-Newton kinds, the limits, an interrupt,
// failing callbacks, the refusals and HS071's multipliers against Ipopt's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/nlpCodes.h"
#include "host/HostSolver.h"
#include "problems/TestProblem.h"

namespace {

constexpr double kInf = 1e20;

// Rosenbrock, optionally with x1 <= ub1.
HostProblem rosenbrock(double ub1) {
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
HostProblem hs5() {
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
HostProblem twoVariablesOneEquality(double rhs, double x1, double x2) {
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
HostProblem hs6() {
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
HostProblem hs7() {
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
HostProblem dense(int32_t n, int32_t m, std::vector<double> xl, std::vector<double> xu,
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

HostProblem maxProduct() {  // max x1 x2 with x1 + x2 = 2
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

HostProblem hs21() {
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

HostProblem hs76() {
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

HostProblem lp() {  // min -x1 - x2, x1 + 2 x2 <= 4, 3 x1 + x2 <= 6, x >= 0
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

HostProblem infeasible() {  // x1^2 + x2^2 <= 1 and x1 + x2 >= 3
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

HostProblem unboundedLine() {  // min x1 + x2 with x1 = x2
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

HostProblem library(const char* name) {
  const TestProblem* t = testProblemFind(name);
  EXPECT_NE(t, nullptr) << name;
  return testProblemDescribe(*t);
}

HostSolveOptions ipdOptions(int32_t hessType = NLP_HESS_EXACT) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = NLP_ALG_IPDIRECT;
  o.options.HESSTYPE = hessType;
  return o;
}

struct Case {
  const char* name;
  std::function<HostProblem()> make;
  int32_t status;
  double objective;
  std::vector<double> x;  // empty: not checked
  double objLimit = 1e20;
};

}  // namespace

TEST(IPDirectE2E, PublishedOptimaForEachHessianKind) {
  const double s3 = std::sqrt(3.0);
  const Case cases[] = {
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
  for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN, NLP_HESS_LIMITED}) {
    for (const Case& c : cases) {
      HostSolveOptions o = ipdOptions(hessType);
      o.options.objLimit = c.objLimit;
      const HostSolveResult r = hostSolve(c.make(), o);
      const std::string tag = std::string(c.name) + " HESSTYPE " + std::to_string(hessType);
      ASSERT_TRUE(r.error.empty()) << r.error;
      EXPECT_EQ(r.status, c.status) << tag << "\n" << r.log;
      if (c.status == 10) {
        EXPECT_EQ(r.returnCode, 0) << tag;
        EXPECT_NEAR(r.objective, c.objective, 1e-5 * std::max(1.0, std::fabs(c.objective)))
            << tag;
        EXPECT_LE(r.infeasibility, 1e-6) << tag;
        for (size_t j = 0; j < c.x.size(); ++j) EXPECT_NEAR(r.x[j], c.x[j], 1e-3) << tag;
      }
      if (c.status == 15) {
        EXPECT_LT(r.objective, -1e6) << tag;
      }
    }
  }
}

TEST(IPDirectE2E, Hs071MultipliersMatchIpoptAfterTheSignMapping) {
  // Ipopt (L = f + lambda'g) gives lambda = (-0.55229366, 0.16146856) for the rows
  // x1 x2 x3 x4 >= 25 and sum x^2 = 40; a G row reports -lambda.
  const HostSolveResult r = hostSolve(library("hs071"), ipdOptions());
  ASSERT_EQ(r.status, 10) << r.log;
  ASSERT_EQ(r.conMult.size(), 2u);
  EXPECT_NEAR(r.conMult[0], 0.55229366, 1e-5);
  EXPECT_NEAR(r.conMult[1], 0.16146856, 1e-5);
}

TEST(IPDirectE2E, StartOutsideTheBoundsIsMovedInside) {
  HostProblem p = library("hs035");  // convex: one minimum, 1/9
  p.x0 = {-3, -1, -2};
  const HostSolveResult r = hostSolve(p, ipdOptions());
  EXPECT_EQ(r.status, 10) << r.log;
  EXPECT_NEAR(r.objective, 1.0 / 9, 1e-6);
  EXPECT_NE(r.log.find("The starting point was moved inside its bounds"), std::string::npos);
}

TEST(IPDirectE2E, IterationLimits) {
  for (int32_t maxIter : {0, 1}) {
    HostSolveOptions o = ipdOptions();
    o.options.maxIter = maxIter;
    const HostSolveResult r = hostSolve(library("hs071"), o);
    EXPECT_EQ(r.status, 17) << maxIter << r.log;
    EXPECT_EQ(r.returnCode, 0);
    EXPECT_EQ(r.iterations, maxIter);
    EXPECT_EQ(r.valid, 1);
    EXPECT_NE(r.log.find("The maximum number of iterations was reached."), std::string::npos);
    EXPECT_TRUE(std::isfinite(r.objective));
  }
}

TEST(IPDirectE2E, InterruptEndsWithStatus19) {
  HostSolveOptions o = ipdOptions();
  int calls = 0;
  o.interrupt = [&] { return ++calls > 5; };
  const HostSolveResult r = hostSolve(rosenbrock(kInf), o);
  EXPECT_EQ(r.status, 19) << r.log;
}

TEST(IPDirectE2E, CallbackFailures) {
  // At the start: status 20, an evaluation-failure return code, the start message.
  HostProblem p = library("hs071");
  p.objective = [](const double*, double*, double*) { return 1; };
  HostSolveResult r = hostSolve(p, ipdOptions());
  EXPECT_EQ(r.status, 20) << r.log;
  EXPECT_EQ(r.statusName, "FunEvalError");
  EXPECT_NE(r.log.find("could not be evaluated at the starting point"), std::string::npos);
  // Later, after a few successful calls: a failure, never a limit or an optimum.
  HostProblem q = library("hs071");
  auto inner = q.constraints;
  int calls = 0;
  q.constraints = [inner, &calls](const double* x, double* c, double* j) {
    if (++calls > 12) return 3;  // for good
    return inner(x, c, j);
  };
  r = hostSolve(q, ipdOptions());
  EXPECT_EQ(r.status, 20) << r.log;
  EXPECT_EQ(r.statusName, "FunEvalError");
}

TEST(IPDirectE2E, RefusalsPrintTheirTexts) {
  HostSolveOptions o = ipdOptions(NLP_HESS_PRODUCT);
  HostProblem fixed = library("hs071");
  fixed.xl[0] = fixed.xu[0] = 1.0;  // a fixed variable as well: only the first text
  HostSolveResult r = hostSolve(fixed, o);
  EXPECT_EQ(r.status, 20);
  EXPECT_NE(r.log.find("The HESSTYPE=PRODUCT option is not supported for the Interior Point "
                       "Direct algorithm."),
            std::string::npos)
      << r.log;
  EXPECT_EQ(r.log.find("does not support fixed variables"), std::string::npos);
  r = hostSolve(fixed, ipdOptions());
  EXPECT_EQ(r.status, 20);
  EXPECT_NE(r.log.find("The experimental Interior Point Direct algorithm does not support fixed "
                       "variables."),
            std::string::npos)
      << r.log;
}

TEST(IPDirectE2E, EveryLibraryProblemIsSolved) {
  // Nonconvex problems where the default start leads to another local optimum (Ipopt's
  // as well; HS2 from (-2, 1) has one at x1 = -1.221 on its bound, f = 4.941), or whose
  // start is a stationary saddle a first-order method keeps: never below the published
  // (global) value.
  const std::set<std::string> localOptima = {"hs108", "hs002", "saddle"};
  for (const TestProblem& t : testProblems()) {
    if (t.l1Weight != 0.0 || t.sized) continue;
    HostSolveOptions o = ipdOptions();
    o.options.optTol = o.options.feasTol = 1e-8;
    // An unbounded problem is recognised by the objective limit: its linear objective drives
    // the iterates out at a rate the regularization of its zero Hessian bounds.
    if (t.expect == TestExpect::Unbounded) o.options.objLimit = 1e6;
    const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
    if (t.expect == TestExpect::Infeasible) {
      EXPECT_EQ(r.status, 14) << t.name << "\n" << r.log;
      continue;
    }
    if (t.expect == TestExpect::Unbounded) {
      EXPECT_EQ(r.status, 15) << t.name << "\n" << r.log;
      continue;
    }
    EXPECT_EQ(r.status, 10) << t.name << "\n" << r.log;
    const double tol = 1e-6 * std::max(1.0, std::fabs(t.fStar));
    if (localOptima.count(t.name) || t.multimodal) {
      EXPECT_GE(r.objective, t.fStar - tol) << t.name;
    } else {
      EXPECT_NEAR(r.objective, t.fStar, tol) << t.name;
    }
  }
}

TEST(IPDirectE2E, FreeRowTakesNoPartAndAnyIterationLimitWorks) {
  // HS071 with a third row x1 + x4 that is free: dropped from the interior-point form, its
  // multiplier 0; an iteration limit of INT32_MAX needs no filter of that size.
  HostProblem p = library("hs071");
  auto inner = p.constraints;
  p.m = 3;
  p.cl.push_back(-kInf);
  p.cu.push_back(kInf);
  const int32_t nnz = p.jacRowStart.back();
  p.jacCol.push_back(0);
  p.jacCol.push_back(3);
  p.jacRowStart.push_back(nnz + 2);
  p.constraints = [inner, nnz](const double* x, double* c, double* j) {
    const int32_t rc = inner(x, c, j);
    if (c) c[2] = x[0] + x[3];
    if (j) j[nnz] = j[nnz + 1] = 1.0;
    return rc;
  };
  HostSolveOptions o = ipdOptions();
  o.options.maxIter = INT32_MAX;
  const HostSolveResult r = hostSolve(p, o);
  ASSERT_EQ(r.status, 10) << r.log;
  EXPECT_NEAR(r.objective, 17.0140173, 1e-5);
  ASSERT_EQ(r.conMult.size(), 3u);
  EXPECT_EQ(r.conMult[2], 0.0);
  EXPECT_NEAR(r.conMult[0], 0.55229366, 1e-5);
}

TEST(IPDirectE2E, ReportsEveryIpLogIterationsAndTheLast) {
  HostSolveOptions o = ipdOptions();
  o.options.ipLog = 5;
  const HostSolveResult r = hostSolve(rosenbrock(kInf), o);
  ASSERT_EQ(r.status, 10);
  // Rows start with the iteration number right-aligned in five places.
  std::vector<int32_t> rows;
  size_t at = 0;
  while ((at = r.log.find('\n', at)) != std::string::npos) {
    ++at;
    int32_t k = -1;
    double v = 0;
    if (std::sscanf(r.log.c_str() + at, "%5d %lf", &k, &v) == 2 && r.log[at + 5] == ' ')
      rows.push_back(k);
  }
  std::vector<int32_t> expected;
  for (int32_t k = 0; k <= r.iterations; k += 5) expected.push_back(k);
  if (r.iterations % 5 != 0) expected.push_back(r.iterations);  // the final report
  EXPECT_EQ(rows, expected) << r.log;
  o.options.ipLog = 0;
  const HostSolveResult quiet = hostSolve(rosenbrock(kInf), o);
  EXPECT_EQ(quiet.log.find("Optimality"), std::string::npos) << quiet.log;
}

TEST(IPDirectE2E, TimeLimitZeroStopsAtTheFirstTest) {
  HostSolveOptions o = ipdOptions();
  o.options.timeLimit = 0.0;
  const HostSolveResult r = hostSolve(library("hs071"), o);
  EXPECT_EQ(r.status, 16) << r.log;
  EXPECT_EQ(r.iterations, 0);
  EXPECT_NE(r.log.find("The time limit was reached."), std::string::npos);
}
