// Algorithm code 5 (the default) through the loaded library and the host:
// published optima of constrained Hock-Schittkowski problems, infeasible and
// unbounded problems, maximisation, iteration limit, failing callbacks,
// interrupts and the algorithm-4 driver.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "host/HostSolver.h"
#include "problems/TestProblem.h"
#include "problems/problemsScaled.h"

namespace {

HostSolveOptions ipm(double optTol = 1e-8) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.optTol = optTol;
  return o;
}

// Both tolerances at 1e-8.
HostSolveOptions ipmTight() {
  HostSolveOptions o = ipm(1e-8);
  o.options.feasTol = 1e-8;
  return o;
}

// A library problem solved with the tolerances 1e-8 (at most maxIter
// iterations): Optimal at its published optimum within relTol (relative),
// violation at most 1e-8.  The result, for further checks.
HostSolveResult expectOptimalWithin(const TestProblem& tp, double relTol, int32_t maxIter = 3000) {
  HostSolveOptions o = ipmTight();
  o.options.maxIter = maxIter;
  const HostSolveResult r = hostSolve(testProblemDescribe(tp), o);
  EXPECT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.status, 10) << r.log;
  EXPECT_LE(r.infeasibility, 1e-8);
  EXPECT_LE(std::fabs(r.objective - tp.fStar), relTol * std::fabs(tp.fStar)) << r.objective;
  return r;
}

// HS21: min 0.01 x1^2 + x2^2 - 100, 10 x1 - x2 >= 10, 2 <= x1 <= 50,
// -50 <= x2 <= 50; start (-1, -1); f* = -99.96 at (2, 0).
HostProblem hs021() {
  HostProblem p;
  p.n = 2;
  p.m = 1;
  p.xl = {2, -50};
  p.xu = {50, 50};
  p.cl = {10};
  p.cu = {1e20};
  p.x0 = {-1, -1};
  p.jacRowStart = {0, 2};
  p.jacCol = {0, 1};
  p.hessColStart = {0, 1, 2};
  p.hessRow = {0, 1};
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = 0.01 * x[0] * x[0] + x[1] * x[1] - 100;
    if (g) {
      g[0] = 0.02 * x[0];
      g[1] = 2 * x[1];
    }
    return 0;
  };
  p.constraints = [](const double* x, double* c, double* j) {
    if (c) c[0] = 10 * x[0] - x[1];
    if (j) {
      j[0] = 10;
      j[1] = -1;
    }
    return 0;
  };
  p.hessian = [](const double*, double s, const double*, double* h) {
    h[0] = 0.02 * s;
    h[1] = 2 * s;
    return 0;
  };
  return p;
}

// One variable, min x subject to x^2 <= -1: no feasible point.
HostProblem infeasibleSquare() {
  HostProblem p;
  p.n = 1;
  p.m = 1;
  p.xl = {-1e20};
  p.xu = {1e20};
  p.cl = {-1e20};
  p.cu = {-1};
  p.x0 = {0.5};
  p.jacRowStart = {0, 1};
  p.jacCol = {0};
  p.hessColStart = {0, 1};
  p.hessRow = {0};
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = x[0];
    if (g) g[0] = 1;
    return 0;
  };
  p.constraints = [](const double* x, double* c, double* j) {
    if (c) c[0] = x[0] * x[0];
    if (j) j[0] = 2 * x[0];
    return 0;
  };
  p.hessian = [](const double*, double, const double* y, double* h) {
    h[0] = 2 * (y ? y[0] : 0.0);
    return 0;
  };
  return p;
}

// min -x, x >= 0: unbounded below.
HostProblem unboundedRay() {
  HostProblem p;
  p.n = 1;
  p.xl = {0};
  p.xu = {1e20};
  p.x0 = {1};
  p.hessColStart = {0, 1};
  p.hessRow = {0};
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = -x[0];
    if (g) g[0] = -1;
    return 0;
  };
  p.hessian = [](const double*, double, const double*, double* h) {
    h[0] = 0;
    return 0;
  };
  return p;
}

// max -(x - 1)^2 - (y - 2)^2 subject to x + y <= 1: (0, 1) with f = -2.
HostProblem maximisation() {
  HostProblem p;
  p.n = 2;
  p.m = 1;
  p.maximize = true;
  p.xl = {-1e20, -1e20};
  p.xu = {1e20, 1e20};
  p.cl = {-1e20};
  p.cu = {1};
  p.x0 = {0, 0};
  p.jacRowStart = {0, 2};
  p.jacCol = {0, 1};
  p.hessColStart = {0, 1, 2};
  p.hessRow = {0, 1};
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = -(x[0] - 1) * (x[0] - 1) - (x[1] - 2) * (x[1] - 2);
    if (g) {
      g[0] = -2 * (x[0] - 1);
      g[1] = -2 * (x[1] - 2);
    }
    return 0;
  };
  p.constraints = [](const double* x, double* c, double* j) {
    if (c) c[0] = x[0] + x[1];
    if (j) j[0] = j[1] = 1;
    return 0;
  };
  p.hessian = [](const double*, double s, const double*, double* h) {
    h[0] = h[1] = -2 * s;
    return 0;
  };
  return p;
}

// min (x - 1)^2 + (y - 2)^2 with a row x + y that has no finite bound and a
// row x - y <= 10 that is inactive: the row without bounds must not hold the
// step on x + y = 0, the optimum is (1, 2) with f = 0.
HostProblem freeRow() {
  HostProblem p;
  p.n = 2;
  p.m = 2;
  p.xl = {-1e20, -1e20};
  p.xu = {1e20, 1e20};
  p.cl = {-1e20, -1e20};
  p.cu = {1e20, 10};
  p.x0 = {0, 0};
  p.jacRowStart = {0, 2, 4};
  p.jacCol = {0, 1, 0, 1};
  p.hessColStart = {0, 1, 2};
  p.hessRow = {0, 1};
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = (x[0] - 1) * (x[0] - 1) + (x[1] - 2) * (x[1] - 2);
    if (g) {
      g[0] = 2 * (x[0] - 1);
      g[1] = 2 * (x[1] - 2);
    }
    return 0;
  };
  p.constraints = [](const double* x, double* c, double* j) {
    if (c) {
      c[0] = x[0] + x[1];
      c[1] = x[0] - x[1];
    }
    if (j) {
      j[0] = j[1] = j[2] = 1;
      j[3] = -1;
    }
    return 0;
  };
  p.hessian = [](const double*, double s, const double*, double* h) {
    h[0] = h[1] = 2 * s;
    return 0;
  };
  return p;
}

struct Published {
  const char* name;
  double fStar;
  std::vector<double> xStar;  // empty: not checked
};

TEST(IPME2E, LibraryProblemsReachTheirPublishedOptima) {
  const Published cases[] = {
      {"hs006", 0.0, {1, 1}},
      {"hs007", -std::sqrt(3.0), {0.0, std::sqrt(3.0)}},
      {"hs014", 1.3934649807, {0.8228756, 0.9114378}},
      {"hs035", 1.0 / 9.0, {4.0 / 3.0, 7.0 / 9.0, 4.0 / 9.0}},
      {"hs040", -0.25, {}},
      {"hs071", 17.0140173, {1.0, 4.743, 3.82115, 1.37941}},
      {"wood", 0.0, {1, 1, 1, 1}},
      // From a feasible start the first steps leave the feasible region for a
      // point where the bound gradients are dependent: a saddle of the
      // multiplier-weighted violation, never a local infeasibility.
      {"hs033", std::sqrt(2.0) - 6.0, {0.0, std::sqrt(2.0), std::sqrt(2.0)}},
      // Converged with its objective scaled by 0.0067: a scaled
      // complementarity at the tolerance leaves the objective 1.5e-6 off
      // unless the run finishes at smaller parameters.
      {"hs016", 0.25, {0.5, 0.25}},
  };
  for (const Published& c : cases) {
    SCOPED_TRACE(c.name);
    const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind(c.name)), ipm());
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.returnCode, 0);
    EXPECT_EQ(r.status, 10) << r.log;
    EXPECT_EQ(r.valid, 1);
    EXPECT_NEAR(r.objective, c.fStar, 1e-6 * std::fmax(1.0, std::fabs(c.fStar)));
    EXPECT_LE(r.infeasibility, 1e-6);
    for (size_t j = 0; j < c.xStar.size(); ++j) EXPECT_NEAR(r.x[j], c.xStar[j], 1e-3) << j;
  }
}

// The problem with a Hessian-vector product callback formed from its Hessian
// (one triangle on the pattern), as a host serving HESSTYPE 2 supplies.
HostProblem withProducts(HostProblem p) {
  const int32_t n = p.n;
  const std::vector<int32_t> col = p.hessColStart, row = p.hessRow;
  const auto hessian = p.hessian;
  p.hessianVector = [n, col, row, hessian](const double* x, double s, const double* y,
                                           const double* v, double* out) {
    std::vector<double> h(row.size());
    const int32_t rc = hessian(x, s, y, h.data());
    if (rc != 0) return rc;
    for (int32_t j = 0; j < n; ++j) out[j] = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      for (int32_t k = col[j]; k < col[j + 1]; ++k) {
        const int32_t i = row[k];
        out[i] += h[k] * v[j];
        if (i != j) out[j] += h[k] * v[i];
      }
    }
    return 0;
  };
  return p;
}

// The quasi-Newton kinds (10 dense, 11 limited memory) and the host's
// Hessian-vector products (2) reach the same published optima as the exact
// Hessian.
TEST(IPME2E, EveryHessianKindReachesThePublishedOptima) {
  const Published cases[] = {
      {"hs006", 0.0, {1, 1}},
      {"hs035", 1.0 / 9.0, {4.0 / 3.0, 7.0 / 9.0, 4.0 / 9.0}},
      {"hs071", 17.0140173, {1.0, 4.743, 3.82115, 1.37941}},
      {"hs076", -4.6818182, {0.2727273, 2.0909091, 0, 0.5454545}},
      {"max_product", 1.0, {1, 1}},
      {"lp_small", -2.8, {1.6, 1.2}},
  };
  for (int32_t hessType : {2, 10, 11}) {
    for (const Published& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " HESSTYPE " << hessType);
      HostSolveOptions o = ipm();
      o.options.HESSTYPE = hessType;
      const HostSolveResult r =
          hostSolve(withProducts(testProblemDescribe(*testProblemFind(c.name))), o);
      ASSERT_TRUE(r.error.empty()) << r.error;
      EXPECT_EQ(r.status, 10) << r.log;
      EXPECT_EQ(r.returnCode, 0);
      EXPECT_NEAR(r.objective, c.fStar, 1e-5 * std::fmax(1.0, std::fabs(c.fStar)));
      EXPECT_LE(r.infeasibility, 1e-6);
      for (size_t j = 0; j < c.xStar.size(); ++j) EXPECT_NEAR(r.x[j], c.xStar[j], 1e-3) << j;
    }
  }
}

// A run reported Optimal is optimal in the problem's own units.  These
// problems have gradients far larger than their objective values (HS95, HS96:
// 68 at f = 0.0156), so a small objective scale once let the scaled
// complementarity pass at up to 70 times the tolerance in the problem's own
// units.  A complementarity product of optTol on each of the few active terms
// moves the objective by a few optTol.
TEST(IPME2E, OptimalMeansOptimalInTheProblemsOwnUnits) {
  struct Case {
    double tol;     // optTol and feasTol
    double fError;  // allowed |f - f*| / max(1, |f*|)
  };
  const Case tolerances[] = {{1e-6, 1e-5}, {1e-8, 1e-6}};
  for (const char* name : {"hs095", "hs096", "hs117"}) {
    const TestProblem& tp = *testProblemFind(name);
    for (int32_t hessType : {1, 10, 11}) {
      for (const Case& c : tolerances) {
        SCOPED_TRACE(testing::Message() << name << " HESSTYPE " << hessType << " tol " << c.tol);
        HostSolveOptions o = ipm(c.tol);
        o.options.feasTol = c.tol;
        o.options.HESSTYPE = hessType;
        const HostSolveResult r = hostSolve(testProblemDescribe(tp), o);
        ASSERT_TRUE(r.error.empty()) << r.error;
        EXPECT_EQ(r.status, 10) << r.log;
        EXPECT_LE(r.infeasibility, c.tol);
        EXPECT_LE(std::fabs(r.objective - tp.fStar) / std::fmax(1.0, std::fabs(tp.fStar)),
                  c.fError)
            << r.objective;
      }
    }
  }
}

// With bound terms the gradient residual counts relative to the gradient,
// not to the point's size: HS114's point has entries of 1.2e4, and a residual
// of 1.4e-3 of its gradient once passed a tolerance of 1e-6 there (Optimal at
// -1549.42 with the dense quasi-Newton kind).  Without bounds or rows it
// counts relative to each entry's size (and to the start point's), not to the
// largest entry: `osborne1` with the exact Hessian reached a valley where
// entries of 2783 hid a gradient of 2e-3 on entries of 1e-4, and ended
// Optimal at f = 0.0469 (optimum 5.46e-5).  With bounds on both sides each
// entry counts in its own variable's units too: HS71 with its variables in
// units of 1e-6 to 1e6 (hs071_u_mixed), whose gradient's norm is set by the
// variable in units of 1e6, ended Optimal at 18.42 after 6 iterations with
// the limited-memory kind, its first variable off its bound without a
// multiplier.
TEST(IPME2E, OptimalIsStationaryRelativeToTheGradient) {
  struct Case {
    const char* name;
    bool solves;  // false: a run that does not reach the optimum may end otherwise
  };
  for (const Case& c : {Case{"hs114", true}, Case{"osborne1", false}, Case{"hs071_u_mixed", false}}) {
    const TestProblem& tp = *testProblemFind(c.name);
    for (int32_t hessType : {1, 10, 11}) {
      SCOPED_TRACE(testing::Message() << c.name << " HESSTYPE " << hessType);
      HostSolveOptions o = ipm(1e-6);
      o.options.HESSTYPE = hessType;
      const HostSolveResult r = hostSolve(testProblemDescribe(tp), o);
      ASSERT_TRUE(r.error.empty()) << r.error;
      if (c.solves) {
        EXPECT_EQ(r.status, 10) << r.log;
      }
      if (c.solves || r.status == 10 || r.status == 11) {
        EXPECT_LE(std::fabs(r.objective - tp.fStar), 1e-5 * std::fabs(tp.fStar))
            << r.status << " " << r.objective;
      }
    }
  }
}

// The gradient residual counts in the gradient's units whatever the rows'
// coefficients: `optcontrol`'s rows carry the discrete Laplacian's 2/h^2
// (5e7 at n = 10^4), and a residual divided by the square root of the
// largest row let the run end Optimal at n = 10^4 after 7 iterations with a
// residual of 1.6e-6 on a gradient of 2.4e-4, 3e-4 above the optimum.
TEST(IPME2E, LargeRowCoefficientsDoNotExcuseTheGradientResidual) {
  for (int64_t n : {1000, 10000}) {
    SCOPED_TRACE(n);
    expectOptimalWithin(testProblemFind("optcontrol")->sized(n), 1e-5);
  }
}

// The terms of equality rows keep their scales when slacks sit near zero:
// dividing them by their rows' sizes (`optcontrol`'s 2/h^2) every tenth
// iteration weakened their penalty by the square of that size, and the
// iterates jumped to violations of 50 and came back again and again (72
// iterations at n = 3000, a crawl past 500 at 3*10^4).
TEST(IPME2E, EqualityRowsKeepTheirScalesWhileSlacksSitAtZero) {
  const HostSolveResult r = expectOptimalWithin(testProblemFind("optcontrol")->sized(3000), 1e-6);
  EXPECT_LE(r.iterations, 25) << r.log;
}

// The two terms of an equality row keep a common multiplier that the row does
// not need only as long as it leaves their slacks above the rounding of the
// row's value: `optcontrol`'s rows (coefficients of 2e8 at n = 10^4) kept the
// start's y = 1 on both terms, their slacks sat at 2e-10 with z = muI / s
// rounding noise, and the run sat at the optimum with optimality errors of
// 1e-5 until the reduced-parameter step at iteration 60 (68 iterations; 12
// reach the optimum).
TEST(IPME2E, EqualityPairsDropTheCommonMultiplierTheyDoNotNeed) {
  const HostSolveResult r = expectOptimalWithin(testProblemFind("optcontrol")->sized(10000), 1e-5);
  EXPECT_LE(r.iterations, 25) << r.log;
}

// The problem with row i multiplied by k[i]: the same optimum and the same
// solution, with multipliers divided by k[i].
HostProblem rowsScaledBy(HostProblem p, const std::vector<double>& k) {
  for (double* b : {p.cl.data(), p.cu.data()})
    for (int32_t i = 0; i < p.m; ++i)
      if (std::fabs(b[i]) < 1e20) b[i] *= k[i];
  std::vector<double> entry;  // the factor of each Jacobian entry
  for (int32_t i = 0; i < p.m; ++i)
    for (int32_t e = p.jacRowStart[i]; e < p.jacRowStart[i + 1]; ++e) entry.push_back(k[i]);
  const auto rows = p.constraints;
  p.constraints = [rows, k, entry](const double* x, double* c, double* jac) {
    const int32_t rc = rows(x, c, jac);
    if (c)
      for (size_t i = 0; i < k.size(); ++i) c[i] *= k[i];
    if (jac)
      for (size_t e = 0; e < entry.size(); ++e) jac[e] *= entry[e];
    return rc;
  };
  if (p.hessian) {
    const auto hess = p.hessian;
    p.hessian = [hess, k](const double* x, double s, const double* y, double* h) {
      std::vector<double> yk(k.size());
      for (size_t i = 0; i < k.size(); ++i) yk[i] = y ? k[i] * y[i] : 0.0;
      return hess(x, s, yk.data(), h);
    };
  }
  p.hessianVector = nullptr;
  return p;
}

// The answer does not depend on the rows' scale: `optcontrol` at n = 1000
// with its rows multiplied by 1e4 has coefficients of 5e9, as at n = 10^5.
// There the rounding of the equality rows' multipliers, whose two terms
// cancel in the row's multiplier, carried through the coefficients, held the
// gradient residual above what the parameter update and the optimality test
// asked for, and the run never moved its parameters again (TimeLimit at
// n = 10^5 after 75 iterations).
TEST(IPME2E, TheRowsScaleDoesNotHoldTheRunAtTheRounding) {
  const TestProblem tp = testProblemFind("optcontrol")->sized(1000);
  for (double k : {1.0, 1e4}) {
    SCOPED_TRACE(k);
    HostSolveOptions o = ipmTight();
    o.options.maxIter = 200;
    const HostProblem p = testProblemDescribe(tp);
    const HostSolveResult r = hostSolve(rowsScaledBy(p, std::vector<double>(p.m, k)), o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 10) << r.log;
    EXPECT_LE(std::fabs(r.objective - tp.fStar), 1e-6 * std::fabs(tp.fStar)) << r.objective;
    EXPECT_LE(r.iterations, 40) << r.log;
  }
}

// Multipliers outgrow the objective only against their rows' own sizes:
// HS118 with its rows multiplied by factors from 1e-6 to 1e6 has multipliers
// of 1e5 on the small rows, their own ones times 1e6, and these passed for
// multipliers outgrowing the objective at a violation of 1e-6: LocalInfeas
// after 34 iterations, on a feasible problem.
TEST(IPME2E, SmallRowsLargeMultipliersAreNotLocallyInfeasible) {
  const HostProblem p = testProblemDescribe(*testProblemFind("hs118"));
  // Factors spread evenly in the logarithm, taken alternately from the two ends.
  std::vector<double> k(p.m);
  for (int32_t i = 0, a = 0, b = p.m - 1; i < p.m; ++i)
    k[i] = std::pow(10.0, -6.0 + 12.0 * (i % 2 == 0 ? a++ : b--) / (p.m - 1));
  const HostSolveResult r = hostSolve(rowsScaledBy(p, k), ipm(1e-6));
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.status, 10) << r.log;
  EXPECT_LE(r.infeasibility, 1e-6);
}

// Rows far below unit size are scaled up while they are nearly active or
// violated, not only back to scale 1: HS118 with its rows times 1e-6 to 1e6
// (hs118_r_mixed) crawled to the iteration limit 1e-6 outside its small rows
// with every Hessian kind, and ed_rows_one_var (rows of one variable times
// 1e-6 and 1e6) ended Optimal 2.6e-5 above its optimum.
TEST(IPME2E, TinyRowsAreScaledUpToTheirOptimum) {
  const struct {
    const char* name;
    int32_t hessType;
  } cases[] = {{"hs118_r_mixed", 1}, {"hs118_r_mixed", 10}, {"ed_rows_one_var", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " HESSTYPE " << c.hessType);
    const TestProblem& tp = *testProblemFind(c.name);
    HostSolveOptions o = ipmTight();
    o.options.HESSTYPE = c.hessType;
    const HostSolveResult r = hostSolve(testProblemDescribe(tp), o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 10) << r.log;
    EXPECT_LE(r.infeasibility, 1e-8);
    EXPECT_LE(std::fabs(r.objective - tp.fStar), 1e-6 * std::fabs(tp.fStar)) << r.objective;
  }
}

// Optimal is stationary in the objective's own size: `portfolio` with its
// variables in units of 1e-4 has an objective of 5e-4 and gradient entries of
// 1e-7 at n = 4000, and a residual measured against 1 + max(objScale, |g|)
// passed at a third of the gradient (Optimal 2.5e-6 above the optimum, 0.5%
// of the objective).
TEST(IPME2E, OptimalIsStationaryInTheObjectivesOwnSize) {
  const TestProblem tp = testProblemFind("portfolio_u1em4")->sized(4000);
  expectOptimalWithin(tp, 1e-6 / std::fabs(tp.fStar));
}

// An objective in small units is scaled up at the start: HS43 times 1e-8 has a
// gradient of 2.1e-7 at its start, where no row is active, and the run ended
// Optimal there at once (f = 0 for -4.4e-7) on every Hessian kind.
// HS43 times 1e-8 under one Hessian kind, with both tolerances at tol: Optimal within
// relErr of its optimum.
void expectSmallUnitsHS43Solved(int32_t hessType, double tol, double relErr) {
  const TestProblem tp = problemScaled(*testProblemFind("hs043"), "hs043_f1em8", 1e-8, 1.0, 1.0);
  HostSolveOptions o = ipm(tol);
  o.options.feasTol = tol;
  o.options.HESSTYPE = hessType;
  const HostSolveResult r = hostSolve(testProblemDescribe(tp), o);
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.status, 10) << r.log;
  EXPECT_LE(std::fabs(r.objective - tp.fStar), relErr * std::fabs(tp.fStar)) << r.objective;
}

TEST(IPME2E, ObjectiveInSmallUnitsIsNotOptimalAtItsStart) {
  for (int32_t hessType : {1, 10, 11}) {
    SCOPED_TRACE(testing::Message() << "HESSTYPE " << hessType);
    expectSmallUnitsHS43Solved(hessType, 1e-6, 1e-2);
  }
}

// The complementarity of an objective in small units counts relative to the
// objective, as its gradient residual does: HS43 times 1e-8 is scaled up by
// 1e3 at the start, and products of 1e-6 in the scaled units (1e-9 in its
// own, next to an objective of 4.4e-7) passed the tolerance 1e-6: Optimal
// 0.26% above the optimum; under HESSTYPE 11 the barrier floor, counted the
// same way, held the run at the tolerances 1e-8 up to the iteration limit.
TEST(IPME2E, ComplementarityOfAnObjectiveInSmallUnitsCountsRelativeToIt) {
  for (int32_t hessType : {1, 10, 11}) {
    for (double tol : {1e-6, 1e-8}) {
      SCOPED_TRACE(testing::Message() << "HESSTYPE " << hessType << ", tolerances " << tol);
      expectSmallUnitsHS43Solved(hessType, tol, 1e-5);
    }
  }
}

// Optimal is reported only where the run's own measure holds, at the best
// point too: HS106 times 1e-8 (start objective 1.5e-4, gradient 1e-8, rows of
// size 1e4) reached points of violation 3e-7 and 9e-9 at which the evaluation
// record's measure, the larger of the violation and the gradient residual over
// the point's size, was the violation, while the residual was of the
// gradient's own size; the best-point rule took them and ended Optimal 45%
// (tolerances 1e-6) and 6% (1e-8) above the optimum.
TEST(IPME2E, ObjectiveInSmallUnitsIsOptimalOnlyAtItsOptimum) {
  const TestProblem& tp = *testProblemFind("hs106_f1em8");
  for (double tol : {1e-6, 1e-8}) {
    SCOPED_TRACE(tol);
    HostSolveOptions o = ipm(tol);
    o.options.feasTol = tol;
    const HostSolveResult r = hostSolve(testProblemDescribe(tp), o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    if (r.status == 10) {
      EXPECT_LE(std::fabs(r.objective - tp.fStar), 1e-4 * std::fabs(tp.fStar)) << r.objective;
    }
  }
}

// The barrier parameter's floor counts in the units the complementarity is
// tested in: HS35 in units of 1e4 has its objective scaled by about 5e-7, and
// a floor of 1e-10 in the scaled units held the complementarity at 1e-4 in
// the problem's own, at the iteration limit.
TEST(IPME2E, BarrierFloorFollowsTheObjectivesUnits) {
  expectOptimalWithin(*testProblemFind("hs035_u1e4"), 1e-6, 1000);
}

// A feasible problem whose optimum has no multipliers (min x1 with
// x2 <= x1^3, x2 >= 0: the multipliers grow like 1/(3 x1^2) towards (0, 0))
// is never reported locally infeasible: its violation of a few 1e-7 on a row
// whose gradient does not vanish once passed as a stationary violation
// against a floor of 1 (LocalInfeas at the tolerances 1e-8 under every
// Hessian kind, at points as feasible as other solvers reach).
TEST(IPME2E, ASmallViolationWithAMovingGradientIsNotLocallyInfeasible) {
  const TestProblem& tp = *testProblemFind("dg_cq_cubic");
  for (int32_t hessType : {1, 10, 11}) {
    SCOPED_TRACE(hessType);
    HostSolveOptions o = ipmTight();
    o.options.HESSTYPE = hessType;
    const HostSolveResult r = hostSolve(testProblemDescribe(tp), o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_NE(r.status, 14) << r.log;
    if (r.status == 10) {
      EXPECT_LE(r.infeasibility, 1e-8);
      EXPECT_NEAR(r.objective, 0.0, 1e-2);
    }
  }
}

// When the residuals and the violation meet the tolerances and only the
// complementarity does not, the barrier parameter comes down even though the
// active terms' slacks are far below 1e-7: HS106 at 1e-8 sat at its optimum
// for 40 iterations with the complementarity held at 7.7e-8 and ended only at
// iteration 360.
TEST(IPME2E, ComplementarityAloneBringsTheBarrierDown) {
  expectOptimalWithin(*testProblemFind("hs106"), 1e-7, 340);
}

// A run reported Optimal has closed the duality gap summed over its bound
// terms, relative to the objective, not only its largest complementarity
// product: the bound multipliers of a grid discretisation are O(h^2) and a
// portfolio's O(1/n), and with every one of 2n products within the tolerance
// `obstacle` at n = 1024 ended Optimal 5.8e-6 above its optimum and
// `portfolio` at n = 1000 4.9e-6 above (2.4e-3 of its objective).
TEST(IPME2E, OptimalClosesTheDualityGap) {
  struct Case {
    const char* name;
    int64_t size;
  };
  for (const Case& c : {Case{"obstacle", 1024}, Case{"portfolio", 1000}}) {
    SCOPED_TRACE(c.name);
    const TestProblem tp = testProblemFind(c.name)->sized(c.size);
    HostSolveOptions o = ipmTight();
    const HostSolveResult r = hostSolve(testProblemDescribe(tp), o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 10) << r.log;
    EXPECT_LE(r.infeasibility, 1e-8);
    EXPECT_LE(std::fabs(r.objective - tp.fStar), 1e-7 * std::fmax(1.0, std::fabs(tp.fStar)))
        << r.objective << " against " << tp.fStar;
  }
}

// A step that lowers the objective may raise the merit only by the merit's
// own size: with a fixed allowance of 100 the merit of `chain` (about 5) rose
// up to twentyfold in one step and the inner steps brought it down again, for
// dozens of iterations at violations of 1e-4 to 0.1 (66 iterations at
// n = 1000, Ipopt's value there 5.068577790); HS33, HS93, HS99 and HS104 took
// 90, 74, 128 and 48 iterations at the tolerances 1e-8.
TEST(IPME2E, ObjectiveStepsDoNotCycleTheMerit) {
  struct Case {
    TestProblem tp;
    double fStar;
    int32_t budget;
  };
  const TestProblem& hs = *testProblemFind("hs033");
  const Case cases[] = {
      {testProblemFind("chain")->sized(1000), 5.068577790, 50},
      {hs, hs.fStar, 30},
      {*testProblemFind("hs093"), testProblemFind("hs093")->fStar, 30},
      {*testProblemFind("hs099"), testProblemFind("hs099")->fStar, 30},
      {*testProblemFind("hs104"), testProblemFind("hs104")->fStar, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tp.name);
    HostSolveOptions o = ipmTight();
    const HostSolveResult r = hostSolve(testProblemDescribe(c.tp), o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 10) << r.log;
    EXPECT_NEAR(r.objective, c.fStar, 1e-6 * std::fmax(1.0, std::fabs(c.fStar)));
    EXPECT_LE(r.infeasibility, 1e-8);
    EXPECT_LE(r.iterations, c.budget) << r.log;
  }
}

// The slacks of an equality row (or a fixed variable) follow the penalty
// parameter: they must not hold the barrier parameter up, or the last
// iterations creep towards the tolerance at an unchanged barrier (HS6, HS7
// and HS56 then take 15, 21 and 22 iterations).
TEST(IPME2E, EqualityRowsDoNotHoldTheBarrierParameter) {
  struct Case {
    const char* name;
    double fStar;
    int32_t budget;
  };
  const Case cases[] = {
      {"hs006", 0.0, 12},
      {"hs007", -std::sqrt(3.0), 16},
      {"hs056", -3.456, 17},
      {"hs077", 0.24150513, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind(c.name)), ipm());
    EXPECT_EQ(r.status, 10) << r.log;
    EXPECT_NEAR(r.objective, c.fStar, 1e-7 * std::fmax(1.0, std::fabs(c.fStar)));
    EXPECT_LE(r.iterations, c.budget) << r.log;
  }
}

TEST(IPME2E, DefaultAlgorithmSolvesHS71) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();  // algorithm 5 is the default
  const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("hs071")), o);
  EXPECT_EQ(r.status, 10);
  EXPECT_NEAR(r.objective, 17.0140173, 1e-4);
  EXPECT_NE(r.log.find("The Interior Point algorithm is used."), std::string::npos) << r.log;
  EXPECT_EQ(r.conMult.size(), 2u);
}

TEST(IPME2E, HS21FromAnInfeasibleStart) {
  const HostSolveResult r = hostSolve(hs021(), ipm());
  EXPECT_EQ(r.status, 10) << r.log;
  EXPECT_NEAR(r.objective, -99.96, 1e-6);
  EXPECT_NEAR(r.x[0], 2.0, 1e-5);
  EXPECT_NEAR(r.x[1], 0.0, 1e-5);
}

TEST(IPME2E, MaximisationReportsItsOwnSense) {
  const HostSolveResult r = hostSolve(maximisation(), ipm());
  EXPECT_EQ(r.status, 10) << r.log;
  EXPECT_NEAR(r.objective, -2.0, 1e-6);
  EXPECT_NEAR(r.x[0], 0.0, 1e-5);
  EXPECT_NEAR(r.x[1], 1.0, 1e-5);
}

TEST(IPME2E, UnboundedBelowTheObjectiveLimit) {
  HostSolveOptions o = ipm();
  o.options.objLimit = 1e6;
  const HostSolveResult r = hostSolve(unboundedRay(), o);
  EXPECT_EQ(r.status, 15) << r.log;
  EXPECT_EQ(r.statusName, "Unbounded");
}

// min x1 + x2 with x1 = x2 drives the point to infinity: the gradient of the
// Lagrangian stays 1 while x grows, so the point's size must not make the
// run look converged (it once ended Optimal at f = -1e18).
TEST(IPME2E, DivergingPointIsNeverOptimal) {
  const HostProblem p = testProblemDescribe(*testProblemFind("unbounded"));
  HostSolveOptions o = ipmTight();
  const HostSolveResult r = hostSolve(p, o);
  EXPECT_EQ(r.status, 15) << r.log;
  EXPECT_LT(r.objective, -1e20);
  HostSolveOptions loose = ipm(1e-6);
  const HostSolveResult r2 = hostSolve(p, loose);
  EXPECT_NE(r2.status, 10);
  EXPECT_NE(r2.status, 12);
}

// Generated problems made unbounded below by a free variable entering as -x
// (its derivative is -1 everywhere).  Each step of the decrease cuts the
// objective scale, and the residuals, counted in the scaled problem's units,
// passed once the scale was small enough: Optimal at f = -3.7e19 and -3.6e16
// (code 5), and at x = 1.8e15 in the interior-point phase of the hybrid
// driver, which starts where the active-set phase hit its limit and passed
// at its iteration 0 (also at x = 1.2e9 under a quasi-Newton Hessian, where
// its size was counted against that handed-over point rather than the
// host's start).  Unbounded or the iteration limit; never a success.
TEST(IPME2E, FarOutPointOnARayOfDescentIsNeverOptimal) {
  struct Case {
    const char* name;
    int64_t size;
    int32_t algorithm;
    int32_t hybrid;
    int32_t hessType;
  };
  for (const Case& c :
       {Case{"gen_vqp_s2_unb", 5, 5, 0, 1}, Case{"gen_cnl_s2_unb", 5, 5, 0, 1},
        Case{"gen_snl_s1_unb", 5, 5, 0, 1}, Case{"gen_unc_s1_unb", 5, 4, 1, 1},
        Case{"gen_unc_s2_unb", 20, 4, 1, 10}, Case{"gen_unc_s2_unb", 20, 4, 1, 11}}) {
    SCOPED_TRACE(testing::Message() << c.name << " n = " << c.size << " algorithm "
                                    << c.algorithm << " HESSTYPE " << c.hessType);
    TestProblem t;
    ASSERT_TRUE(testProblemFindSized(c.name, c.size, t));
    HostSolveOptions o = ipm(1e-6);
    o.options.algorithm = c.algorithm;
    o.options.hybrid = c.hybrid;
    o.options.HESSTYPE = c.hessType;
    const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.statusName == "Unbounded" || r.statusName == "IterLimit")
        << r.statusName << " at f = " << r.objective;
    EXPECT_LT(r.objective, -1e10);
  }
}

// The unbounded problems at the default tolerances: the steps grow with the
// radius until the objective passes the limit (-1e20) at a feasible point.  On
// the linear program the point reaches 1e18, where the subspace step's error
// across the rows outgrows the violation the line search allows; it once
// ended at the iteration limit near -2.6e18.
TEST(IPME2E, UnboundedAtTheDefaultTolerances) {
  for (const char* name : {"unbounded", "lp_unbounded"}) {
    SCOPED_TRACE(name);
    HostSolveOptions o;
    o.options = hostDefaultOptions();
    const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind(name)), o);
    EXPECT_EQ(r.status, 15) << r.log;
    EXPECT_EQ(r.statusName, "Unbounded");
    EXPECT_LT(r.objective, -1e20);
    EXPECT_LE(r.infeasibility, 1e-6);
    EXPECT_LT(r.iterations, 100);
  }
}

// An unconstrained problem (no bounds, no rows) under a quasi-Newton Hessian
// takes the More-Thuente search on the objective, whose vectors have the
// problem's own length there: misra1a reaches the certified optimum with both
// kinds (with the limited-memory kind its searches stop finding a decrease at
// a relative gradient of 2.6e-8, next to the tolerance 1e-8: conditionally
// optimal), and a linear objective grows the step to its limit and ends
// Unbounded.
TEST(IPME2E, UnconstrainedQuasiNewtonRunsTheWolfeSearch) {
  for (int32_t hessType : {10, 11}) {
    SCOPED_TRACE(testing::Message() << "HESSTYPE " << hessType);
    HostSolveOptions o = ipm();
    o.options.HESSTYPE = hessType;
    const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("misra1a")), o);
    EXPECT_EQ(r.status, hessType == 10 ? 10 : 11) << r.log;
    EXPECT_NEAR(r.objective, 0.5 * 1.2455138894e-01, 1e-8);
    EXPECT_NEAR(r.x[0], 2.3894212918e+02, 1e-5 * 2.3894212918e+02);
    EXPECT_NEAR(r.x[1], 5.5015643181e-04, 1e-5 * 5.5015643181e-04);

    HostProblem ray = unboundedRay();
    ray.n = 2;
    ray.xl = {-1e20, -1e20};
    ray.xu = {1e20, 1e20};
    ray.x0 = {1, -1};
    ray.hessColStart = {0, 1, 2};
    ray.hessRow = {0, 1};
    ray.objective = [](const double* x, double* f, double* g) {
      if (f) *f = -x[0] + 2 * x[1];
      if (g) g[0] = -1, g[1] = 2;
      return 0;
    };
    ray.hessian = [](const double*, double, const double*, double* h) {
      h[0] = h[1] = 0;
      return 0;
    };
    const HostSolveResult u = hostSolve(ray, o);
    EXPECT_EQ(u.status, 15) << u.log;
    EXPECT_LT(u.objective, -1e20);
  }
}

// NIST Misra1a: a least-squares fit whose Hessian has a condition number near
// 1e14 at the solution.  Near the end the diagonal metric no longer scales it,
// and the subspace step fell short of the Newton point: the run sat at the
// optimum with an optimality error of 1.4e-4 until the iteration limit.
TEST(IPME2E, BadlyScaledLeastSquaresConverges) {
  const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("misra1a")), ipm());
  EXPECT_EQ(r.status, 10) << r.log;
  EXPECT_NEAR(r.objective, 0.5 * 1.2455138894e-01, 1e-8);  // NIST certified
  EXPECT_NEAR(r.x[0], 2.3894212918e+02, 1e-6 * 2.3894212918e+02);
  EXPECT_NEAR(r.x[1], 5.5015643181e-04, 1e-6 * 5.5015643181e-04);
  EXPECT_LE(r.optError, 1e-8);
  EXPECT_LT(r.iterations, 30);
}

// A start at the saddle point of x^2 - y^2 + y^4/4 is stationary: the start
// check finds the direction of negative curvature and leaves along it to a
// minimum (f = -1 at y = +-sqrt 2).  With a quasi-Newton kind, which has seen
// no curvature at the start, the check probes the curvature by gradient
// differences; ed_start_max starts at a strict local maximum (f = 2, f* = 1).
TEST(IPME2E, SaddleStartLeavesAlongNegativeCurvature) {
  for (int32_t hessType : {1, 2, 10, 11}) {
    SCOPED_TRACE(hessType);
    HostSolveOptions o = ipm();
    o.options.HESSTYPE = hessType;
    const HostSolveResult r =
        hostSolve(withProducts(testProblemDescribe(*testProblemFind("saddle"))), o);
    EXPECT_EQ(r.status, 10) << r.log;
    EXPECT_NEAR(r.objective, -1.0, 1e-7);
    EXPECT_NEAR(std::fabs(r.x[1]), std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(r.x[0], 0.0, 1e-4);
    EXPECT_GT(r.iterations, 0);
  }
  for (int32_t hessType : {1, 10, 11}) {
    SCOPED_TRACE(testing::Message() << "ed_start_max HESSTYPE " << hessType);
    HostSolveOptions o = ipmTight();
    o.options.HESSTYPE = hessType;
    const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("ed_start_max")), o);
    EXPECT_EQ(r.status, 10) << r.log;
    EXPECT_NEAR(r.objective, 1.0, 1e-7);
    EXPECT_GT(r.iterations, 0);
  }
}

// The probe leaves the start along the variables that can move: with the
// second variable of ed_start_max fixed at 0 the start is still a maximum in
// the first (f = 2), whose minima are f = 1.75 at 1/sqrt(2) and f = 1.8125 on
// its bound -0.5.
TEST(IPME2E, QuasiNewtonProbeMovesPastAFixedVariable) {
  HostProblem hp = testProblemDescribe(*testProblemFind("ed_start_max"));
  hp.xl[1] = hp.xu[1] = 0.0;
  for (int32_t hessType : {10, 11}) {
    SCOPED_TRACE(hessType);
    HostSolveOptions o = ipmTight();
    o.options.HESSTYPE = hessType;
    const HostSolveResult r = hostSolve(hp, o);
    EXPECT_EQ(r.status, 10) << r.log;
    EXPECT_GT(r.iterations, 0);
    EXPECT_LE(r.objective, 1.8125 + 1e-6);
    EXPECT_EQ(r.x[1], 0.0);
  }
}

// A start at a strict minimum (Wood's function at (1, 1, 1, 1)) stays Optimal
// at iteration 0 with every quasi-Newton kind: the probe costs two gradients
// and the evaluation back at the start, not a run.
TEST(IPME2E, StartAtAMinimumStaysWithAQuasiNewtonKind) {
  for (int32_t hessType : {10, 11}) {
    SCOPED_TRACE(hessType);
    HostProblem hp = testProblemDescribe(*testProblemFind("wood"));
    hp.x0 = {1, 1, 1, 1};
    HostSolveOptions o = ipm();
    o.options.HESSTYPE = hessType;
    const HostSolveResult r = hostSolve(hp, o);
    EXPECT_EQ(r.status, 10) << r.log;
    EXPECT_EQ(r.iterations, 0);
    EXPECT_LE(r.functionEvaluations, 5);
    for (int32_t j = 0; j < 4; ++j) EXPECT_EQ(r.x[j], 1.0) << j;
  }
}

// HESSTYPE 2 without a product callback is refused at the start with a
// message, not run on failing products.
TEST(IPME2E, ProductsWithoutACallbackAreRefused) {
  HostSolveOptions o = ipm();
  o.options.HESSTYPE = 2;
  const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("hs071")), o);
  EXPECT_EQ(r.status, 20) << r.log;
  EXPECT_NE(r.log.find("Hessian-vector product callback"), std::string::npos) << r.log;
  EXPECT_EQ(r.iterations, 0);
}

TEST(IPME2E, NoFeasiblePointIsNeverOptimal) {
  const HostSolveResult r = hostSolve(infeasibleSquare(), ipm());
  EXPECT_EQ(r.status, 14) << r.log;
  EXPECT_LT(r.iterations, 200);
  EXPECT_GE(r.infeasibility, 0.9);  // x^2 <= -1 is violated by at least 1
}

TEST(IPME2E, InfeasibleLibraryProblemEndsLocallyInfeasible) {
  // x1^2 + x2^2 <= 1 and x1 + x2 >= 3 cannot both hold: the least violation
  // is 3 - sqrt(2) over the two rows together.
  const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("infeasible")), ipm());
  EXPECT_EQ(r.status, 14) << r.log;
  EXPECT_LT(r.iterations, 200);
  EXPECT_GT(r.infeasibility, 0.5);
}

// Nonconvex rows plus a copy of row 0 with bounds disjoint from its own: the
// multipliers grow without end while the violation stays near 0.5; once they
// overflowed the merit, the restart refused both of its points and the run
// ended Failed after 100 iterations.
TEST(IPME2E, GeneratedInfeasibleProblemEndsLocallyInfeasible) {
  TestProblem t;
  ASSERT_TRUE(testProblemFindSized("gen_nnl_s2_inf", 5, t));
  const HostSolveResult r = hostSolve(testProblemDescribe(t), ipm(1e-6));
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.statusName, "LocalInfeas") << r.log;
  EXPECT_GE(r.infeasibility, 0.5 - 1e-6);
}

TEST(IPME2E, RowWithoutBoundsDoesNotHoldTheStep) {
  const HostSolveResult r = hostSolve(freeRow(), ipm());
  ASSERT_EQ(r.status, 10) << r.log;
  EXPECT_NEAR(r.objective, 0.0, 1e-7);
  ASSERT_EQ(r.x.size(), 2u);
  EXPECT_NEAR(r.x[0], 1.0, 1e-5);
  EXPECT_NEAR(r.x[1], 2.0, 1e-5);
}

// HS71 starts on its bounds: the start is pushed inside once, with one
// message however often the run pushes again; keepStart leaves it there.
TEST(IPME2E, StartPushedOnceUnlessKeepStart) {
  const char* text = "moved inside its bounds";
  auto count = [&](const std::string& log) {
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  for (uint8_t keep : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "keepStart " << int(keep));
    HostProblem p = testProblemDescribe(*testProblemFind("hs071"));
    auto seen = std::make_shared<std::vector<std::vector<double>>>();
    auto objective = p.objective;
    p.objective = [seen, objective](const double* x, double* f, double* g) {
      if (f) seen->push_back({x[0], x[1], x[2], x[3]});
      return objective(x, f, g);
    };
    HostSolveOptions o = ipm();
    o.options.keepStart = keep;
    const HostSolveResult r = hostSolve(p, o);
    EXPECT_EQ(r.status, 10) << r.log;
    EXPECT_EQ(count(r.log), keep ? 0 : 1) << r.log;
    ASSERT_GE(seen->size(), 1u);
    const std::vector<double> x0 = {1, 5, 5, 1};
    EXPECT_EQ((*seen)[0], x0);  // the start step evaluates the start as given
    // Iteration 0 reports f(x0) = 1 * 1 * 11 + 5 = 16 only where the start stayed.
    std::istringstream lines(r.log);
    double f0 = 0.0;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream row(line);
      int iter = -1;
      if (row >> iter >> f0 && iter == 0) break;
    }
    if (keep) {
      EXPECT_EQ(f0, 16.0);
    } else {
      EXPECT_GT(f0, 16.0);
    }
  }
}

TEST(IPME2E, IterationLimitZero) {
  HostSolveOptions o = ipm();
  o.options.maxIter = 0;
  const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("hs071")), o);
  EXPECT_EQ(r.status, 17) << r.log;
  EXPECT_EQ(r.iterations, 0);
}

TEST(IPME2E, CallbackFailingEverywhereIsAFailure) {
  HostProblem p = testProblemDescribe(*testProblemFind("hs071"));
  p.objective = [](const double*, double*, double*) { return 1; };
  const HostSolveResult r = hostSolve(p, ipm());
  EXPECT_EQ(r.status, 20);
  EXPECT_EQ(r.valid, 0);
}

TEST(IPME2E, InterruptGivesAborted) {
  HostSolveOptions o = ipm();
  o.interrupt = [] { return true; };
  const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("hs071")), o);
  EXPECT_EQ(r.status, 19) << r.log;
}

TEST(IPME2E, AlgorithmFourRunsTheStandAloneDriver) {
  HostSolveOptions o = ipm();
  o.options.algorithm = 4;
  const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("hs035")), o);
  EXPECT_EQ(r.status, 10) << r.log;
  EXPECT_NEAR(r.objective, 1.0 / 9.0, 1e-6);
}

TEST(IPME2E, AlgorithmFourReportsAMaximisationInItsOwnSense) {
  HostSolveOptions o = ipm();
  o.options.algorithm = 4;
  const HostSolveResult r = hostSolve(maximisation(), o);
  EXPECT_EQ(r.status, 10) << r.log;
  EXPECT_NEAR(r.objective, -2.0, 1e-6);
  ASSERT_EQ(r.x.size(), 2u);
  EXPECT_NEAR(r.x[1], 1.0, 1e-5);
}

}  // namespace

// An objective that can be evaluated only at the start point: every search
// halves its step until the step no longer moves x, and a search that ends
// there has failed.  Such steps were once taken as progress (and a
// reduced-parameter step cleared the count of failed searches), so the run
// spun at its start up to the iteration limit.
TEST(IPME2E, NoEvaluablePointBeyondTheStartEndsFailed) {
  HostProblem p;
  p.n = 1;
  p.m = 0;
  p.xl = {-10};
  p.xu = {10};
  p.x0 = {5};
  p.hessColStart = {0, 1};
  p.hessRow = {0};
  p.objective = [](const double* x, double* f, double* g) {
    if (x[0] != 5.0) return 1;
    if (f) *f = (x[0] - 1) * (x[0] - 1);
    if (g) g[0] = 2 * (x[0] - 1);
    return 0;
  };
  p.hessian = [](const double*, double s, const double*, double* h) {
    h[0] = 2 * s;
    return 0;
  };
  const HostSolveResult r = hostSolve(p, ipm(1e-6));
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.status, 20) << r.log;
  EXPECT_LE(r.iterations, 30) << r.log;
  EXPECT_EQ(r.x[0], 5.0);
}

// Callbacks that cannot be evaluated at the start or anywhere: the run ends as
// an evaluation failure (return code 2 or 3) and says which evaluation failed;
// it once ended with return code 0 and, for the Hessian, no word of the cause.
TEST(IPME2E, EvaluationFailuresAreReportedAsSuch) {
  struct Case {
    const char* name;
    std::function<void(HostProblem&)> spoil;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"Hessian fails", [](HostProblem& p) {
         p.hessian = [](const double*, double, const double*, double*) { return 1; };
       }, "The derivatives (gradient or Hessian) could not be evaluated."},
      {"Hessian NaN", [](HostProblem& p) {
         auto inner = p.hessian;
         p.hessian = [inner](const double* x, double s, const double* y, double* h) {
           const int rc = inner(x, s, y, h);
           h[0] = NAN;
           return rc;
         };
       }, "The derivatives (gradient or Hessian) could not be evaluated."},
      {"objective infinite", [](HostProblem& p) {
         p.objective = [](const double*, double* f, double* g) {
           if (f) *f = INFINITY;
           if (g) for (int j = 0; j < 4; ++j) g[j] = 0;
           return 0;
         };
       }, "could not be evaluated"},
      {"gradient NaN", [](HostProblem& p) {
         auto inner = p.objective;
         p.objective = [inner](const double* x, double* f, double* g) {
           const int rc = inner(x, f, g);
           if (g) g[1] = NAN;
           return rc;
         };
       }, "could not be evaluated"},
  };
  for (const Case& c : cases) {
    HostProblem p = testProblemDescribe(*testProblemFind("hs071"));
    c.spoil(p);
    const HostSolveResult r = hostSolve(p, ipm());
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 20) << c.name << "\n" << r.log;
    EXPECT_EQ(r.statusName, "FunEvalError") << c.name << "\n" << r.log;
    EXPECT_NE(r.log.find(c.message), std::string::npos) << c.name << "\n" << r.log;
  }
}

// Callbacks defined on the box only (a log or a square root of the variables):
// the method's iterates may leave the bounds, and a trial point that cannot be
// evaluated shortens the step; the run still reaches the optimum.
TEST(IPME2E, CallbacksUndefinedOutsideTheBoxStillConverge) {
  for (int32_t hessType : {1, 10, 11}) {
    HostProblem p = testProblemDescribe(*testProblemFind("hs071"));
    auto fo = p.objective;
    auto co = p.constraints;
    const std::vector<double> xl = p.xl, xu = p.xu;
    auto out = [xl, xu](const double* x) {
      for (int j = 0; j < 4; ++j)
        if (x[j] < xl[j] || x[j] > xu[j]) return true;
      return false;
    };
    p.objective = [fo, out](const double* x, double* f, double* g) { return out(x) ? 1 : fo(x, f, g); };
    p.constraints = [co, out](const double* x, double* c, double* j) { return out(x) ? 1 : co(x, c, j); };
    HostSolveOptions o = ipm();
    o.options.HESSTYPE = hessType;
    const HostSolveResult r = hostSolve(p, o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 10) << hessType << "\n" << r.log;
    EXPECT_NEAR(r.objective, 17.0140173, 1e-5) << hessType;
  }
}

// Every variable fixed (xl = xu = (1, 0, 0)) under the row x1 + x2 + x3 >= 2,
// which the only allowed point violates by 1: the answer is that point, with
// the row's value and violation reported there.  The method's iterates may
// leave the bounds while the bound terms' slacks stay positive; the returned
// point may not.
HostProblem fixedUnderAViolatedRow() {
  HostProblem p;
  p.n = 3;
  p.m = 1;
  p.xl = {1, 0, 0};
  p.xu = {1, 0, 0};
  p.cl = {2};
  p.cu = {1e20};
  p.x0 = {1, 0, 0};
  p.jacRowStart = {0, 3};
  p.jacCol = {0, 1, 2};
  p.hessColStart = {0, 1, 2, 3};
  p.hessRow = {0, 1, 2};
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    if (g)
      for (int j = 0; j < 3; ++j) g[j] = 2 * x[j];
    return 0;
  };
  p.constraints = [](const double* x, double* c, double* j) {
    if (c) c[0] = x[0] + x[1] + x[2];
    if (j) j[0] = j[1] = j[2] = 1;
    return 0;
  };
  p.hessian = [](const double*, double s, const double*, double* h) {
    h[0] = h[1] = h[2] = 2 * s;
    return 0;
  };
  return p;
}

TEST(IPME2E, ReturnedPointLiesInTheBounds) {
  for (int32_t hessType : {1, 10, 11}) {
    SCOPED_TRACE(testing::Message() << "HESSTYPE " << hessType);
    HostSolveOptions o = ipm();
    o.options.HESSTYPE = hessType;
    const HostSolveResult r = hostSolve(fixedUnderAViolatedRow(), o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 14) << r.log;
    EXPECT_EQ(r.returnCode, 0);
    ASSERT_EQ(r.x.size(), 3u);
    EXPECT_EQ(r.x, (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(r.objective, 1.0);      // f at the returned point
    EXPECT_EQ(r.infeasibility, 1.0);  // 2 - (1 + 0 + 0)
  }
}

// Where the functions cannot be evaluated on the bounds, the point stays as
// the run left it, with its own values, and the run's verdict stands.
TEST(IPME2E, AnswerNotEvaluableOnItsBoundsKeepsItsOwnValues) {
  HostProblem p = fixedUnderAViolatedRow();
  p.x0 = {1, 0.5, 0.5};
  auto fo = p.objective;
  p.objective = [fo](const double* x, double* f, double* g) {
    return x[1] == 0.0 && x[2] == 0.0 ? 1 : fo(x, f, g);
  };
  const HostSolveResult r = hostSolve(p, ipm());
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.status, 14) << r.log;
  ASSERT_EQ(r.x.size(), 3u);
  EXPECT_NE(r.x[1], 0.0);
  EXPECT_DOUBLE_EQ(r.objective, r.x[0] * r.x[0] + r.x[1] * r.x[1] + r.x[2] * r.x[2]);
  EXPECT_EQ(r.log.find("evaluat"), std::string::npos) << r.log;
}

// Started at its optimum (0, 1, 2), where x1 and x2 sit on their bounds with
// zero gradients: the start is moved inside its bounds, and the run ends on
// the start it evaluated (its best point) at once, without spending
// evaluations on steps from the moved start.
TEST(IPME2E, OptimalStartOnDegenerateBoundsEndsOnIt) {
  for (int32_t hessType : {1, 10, 11})
    for (double tol : {1e-8, 1e-6}) {
      SCOPED_TRACE(testing::Message() << "HESSTYPE " << hessType << ", tolerances " << tol);
      HostSolveOptions o = ipm(tol);
      o.options.feasTol = tol;
      o.options.HESSTYPE = hessType;
      const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("hd_on_bound")), o);
      ASSERT_TRUE(r.error.empty()) << r.error;
      EXPECT_EQ(r.status, 10) << r.log;
      EXPECT_EQ(r.iterations, 0);
      EXPECT_EQ(r.x, (std::vector<double>{0, 1, 2}));
      EXPECT_EQ(r.objective, 0.0);
      EXPECT_LE(r.functionEvaluations, 10);
    }
}

// A run that ends on its best point with the iterate next to the tolerances
// still finishes from the iterate at reduced parameters, which lands below
// the best point: the chain of bounds (n = 1000) at the tolerances 1e-6 ends
// within 1e-6 of its optimum (2.4e-6 above it on the best point alone).
TEST(IPME2E, BestPointNextToTheTolerancesStillFinishes) {
  TestProblem t;
  ASSERT_TRUE(testProblemFindSized("bnd_chain", 1000, t));
  HostSolveOptions o = ipm(1e-6);
  o.options.feasTol = 1e-6;
  const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.status, 10) << r.log;
  EXPECT_LE(std::fabs(r.objective - t.fStar), 1e-6 * std::fabs(t.fStar)) << r.objective;
}
