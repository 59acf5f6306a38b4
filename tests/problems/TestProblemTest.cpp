// The built-in test problems: derivatives against central differences, the
// sparsity patterns, and the published optima.
#include <gtest/gtest.h>

#include <cmath>

#include "problems/TestProblem.h"

namespace {

// The gradient of the Lagrangian; scale[j] receives the sum of the magnitudes of the
// terms of component j, which bounds the rounding error of their sum.
std::vector<double> gradLagrangian(const TestProblem& p, const std::vector<double>& x, double s,
                                   const std::vector<double>& y, std::vector<double>& scale) {
  std::vector<double> g(p.n), jac(p.jacCol.size());
  p.objective(x.data(), nullptr, g.data());
  for (double& v : g) v *= s;
  scale.assign(p.n, 0.0);
  for (int j = 0; j < p.n; ++j) scale[j] = std::fabs(g[j]);
  if (p.m > 0) {
    p.constraints(x.data(), nullptr, jac.data());
    for (int i = 0; i < p.m; ++i)
      for (int k = p.jacRowStart[i]; k < p.jacRowStart[i + 1]; ++k) {
        g[p.jacCol[k]] += y[i] * jac[k];
        scale[p.jacCol[k]] += std::fabs(y[i] * jac[k]);
      }
  }
  return g;
}

// The start point, a point moved off it, and the published minimizer when there is one.
// A move that would leave the bounds of a start inside them goes halfway to the bound
// instead: some objectives are only defined inside their bounds.
std::vector<std::vector<double>> testPoints(const TestProblem& p) {
  std::vector<double> shifted = p.x0;
  for (int j = 0; j < p.n; ++j) {
    const double s = p.x0[j] + 0.37 * (j % 16 + 1) - 0.5;
    const bool inside = p.x0[j] >= p.xl[j] && p.x0[j] <= p.xu[j];
    if (inside && s > p.xu[j]) {
      shifted[j] = 0.5 * (p.x0[j] + p.xu[j]);
    } else if (inside && s < p.xl[j]) {
      shifted[j] = 0.5 * (p.x0[j] + p.xl[j]);
    } else {
      shifted[j] = s;
    }
  }
  std::vector<std::vector<double>> points = {p.x0, shifted};
  if (!p.xStar.empty()) points.push_back(p.xStar);
  return points;
}

// rounding: a bound of the rounding error of the difference quotient itself (values of
// magnitude |f| differenced over 2h), which matters for badly scaled problems.
void expectNear(double fd, double exact, const std::string& what, double rounding = 0.0) {
  EXPECT_NEAR(fd, exact, 1e-5 * std::max(1.0, std::fabs(exact)) + rounding) << what;
}

void checkPatterns(const TestProblem& q) {
  ASSERT_EQ(q.xl.size(), size_t(q.n));
  ASSERT_EQ(q.xu.size(), size_t(q.n));
  ASSERT_EQ(q.x0.size(), size_t(q.n));
  ASSERT_EQ(q.xStar.size(), testProblemHasOptimum(q) ? size_t(q.n) : 0u);
  if (q.expect != TestExpect::Optimal) {
    EXPECT_FALSE(testProblemHasOptimum(q));
  }
  ASSERT_EQ(q.cl.size(), size_t(q.m));
  ASSERT_EQ(q.cu.size(), size_t(q.m));
  ASSERT_EQ(q.jacRowStart.size(), size_t(q.m + 1));
  EXPECT_EQ(q.jacRowStart.back(), int32_t(q.jacCol.size()));
  for (int i = 0; i < q.m; ++i)
    for (int k = q.jacRowStart[i]; k < q.jacRowStart[i + 1]; ++k) {
      EXPECT_GE(q.jacCol[k], 0);
      EXPECT_LT(q.jacCol[k], q.n);
    }
  ASSERT_EQ(q.hessColStart.size(), size_t(q.n + 1));
  EXPECT_EQ(q.hessColStart.back(), int32_t(q.hessRow.size()));
  for (int j = 0; j < q.n; ++j)
    for (int k = q.hessColStart[j]; k < q.hessColStart[j + 1]; ++k) {
      EXPECT_LE(q.hessRow[k], j) << "upper triangle";
      if (k > q.hessColStart[j]) {
        EXPECT_GT(q.hessRow[k], q.hessRow[k - 1]);
      }
    }
  for (int j = 0; j < q.n; ++j) EXPECT_LE(q.xl[j], q.xu[j]);
  EXPECT_EQ(q.m > 0, q.constraints != nullptr);
}

void checkFirstDerivatives(const TestProblem& q) {
  for (const auto& x0 : testPoints(q)) {
    std::vector<double> g(q.n), c(q.m), jac(q.jacCol.size());
    q.objective(x0.data(), nullptr, g.data());
    if (q.m) q.constraints(x0.data(), nullptr, jac.data());
    for (int j = 0; j < q.n; ++j) {
      double h = 1e-6 * std::max(1.0, std::fabs(x0[j]));
      std::vector<double> xp = x0, xm = x0;
      xp[j] += h;
      xm[j] -= h;
      double fp, fm;
      q.objective(xp.data(), &fp, nullptr);
      q.objective(xm.data(), &fm, nullptr);
      const double rounding = 1e-13 * std::max(std::fabs(fp), std::fabs(fm)) / h;
      expectNear((fp - fm) / (2 * h), g[j], std::string(q.name) + " gradient " + std::to_string(j),
                 rounding);
      if (!q.m) continue;
      std::vector<double> cp(q.m), cm(q.m);
      q.constraints(xp.data(), cp.data(), nullptr);
      q.constraints(xm.data(), cm.data(), nullptr);
      for (int i = 0; i < q.m; ++i) {
        double exact = 0;  // zero outside the pattern
        for (int k = q.jacRowStart[i]; k < q.jacRowStart[i + 1]; ++k)
          if (q.jacCol[k] == j) exact = jac[k];
        expectNear((cp[i] - cm[i]) / (2 * h), exact,
                   std::string(q.name) + " Jacobian " + std::to_string(i) + "," + std::to_string(j),
                   1e-13 * std::max(std::fabs(cp[i]), std::fabs(cm[i])) / h);
      }
    }
  }
}

void checkHessian(const TestProblem& q) {
  const double s = 1.5;
  std::vector<double> y(q.m);
  for (int i = 0; i < q.m; ++i) y[i] = 0.7 - 1.1 * i;
  for (const auto& x0 : testPoints(q)) {
    std::vector<double> h(q.hessRow.size());
    q.hessian(x0.data(), s, q.m ? y.data() : nullptr, h.data());
    for (int j = 0; j < q.n; ++j) {
      double step = 1e-6 * std::max(1.0, std::fabs(x0[j]));
      std::vector<double> xp = x0, xm = x0;
      xp[j] += step;
      xm[j] -= step;
      std::vector<double> sp, sm;
      auto gp = gradLagrangian(q, xp, s, y, sp), gm = gradLagrangian(q, xm, s, y, sm);
      for (int i = 0; i <= j; ++i) {  // entry (i, j) of the upper triangle
        double exact = 0;
        for (int k = q.hessColStart[j]; k < q.hessColStart[j + 1]; ++k)
          if (q.hessRow[k] == i) exact = h[k];
        expectNear((gp[i] - gm[i]) / (2 * step), exact,
                   std::string(q.name) + " Hessian " + std::to_string(i) + "," + std::to_string(j),
                   1e-13 * std::max(sp[i], sm[i]) / step);
      }
    }
  }
}

void checkOptimum(const TestProblem& q) {
  if (!testProblemHasOptimum(q)) {
    EXPECT_TRUE(q.xStar.empty());
    return;
  }
  double f;
  q.objective(q.xStar.data(), &f, nullptr);
  for (double v : q.xStar) f += q.l1Weight * std::fabs(v);
  EXPECT_NEAR(f, q.fStar, 1e-6 * std::max(1.0, std::fabs(q.fStar))) << q.name;
  for (int j = 0; j < q.n; ++j) {
    EXPECT_GE(q.xStar[j], q.xl[j] - 1e-9);
    EXPECT_LE(q.xStar[j], q.xu[j] + 1e-9);
  }
  std::vector<double> c(q.m);
  if (q.m) q.constraints(q.xStar.data(), c.data(), nullptr);
  for (int i = 0; i < q.m; ++i) {
    EXPECT_GE(c[i], q.cl[i] - 1e-6) << q.name << " row " << i;
    EXPECT_LE(c[i], q.cu[i] + 1e-6) << q.name << " row " << i;
  }
}

class Problems : public ::testing::TestWithParam<size_t> {
 protected:
  const TestProblem& p() const { return testProblems()[GetParam()]; }
};

TEST_P(Problems, PatternsAreWellFormed) { checkPatterns(p()); }
TEST_P(Problems, GradientAndJacobianMatchCentralDifferences) { checkFirstDerivatives(p()); }
TEST_P(Problems, HessianOfTheLagrangianMatchesDifferencesOfItsGradient) { checkHessian(p()); }
TEST_P(Problems, PublishedOptimumIsFeasibleWithItsValue) { checkOptimum(p()); }

INSTANTIATE_TEST_SUITE_P(All, Problems, ::testing::Range(size_t(0), testProblems().size()),
                         [](const auto& info) { return std::string(testProblems()[info.param].name); });

TEST(ProblemRegistry, FindsByNameAndHasTheDefault) {
  EXPECT_NE(testProblemFind("hs071"), nullptr);
  EXPECT_EQ(testProblemFind("hs999"), nullptr);
  EXPECT_NE(testProblemFind(testProblemDefault()), nullptr);
}

// The scalable problems at another small size (derivatives checked again) and at
// n >= 10^5 (patterns, and the constructed optimum feasible with its value).
TEST(ProblemRegistry, ScalableProblemsBuildAtAnySize) {
  int scalable = 0;
  for (const TestProblem& t : testProblems()) {
    if (!t.sized) continue;
    ++scalable;
    SCOPED_TRACE(t.name);
    TestProblem small;
    ASSERT_TRUE(testProblemFindSized(t.name, 24, small));
    EXPECT_EQ(small.n, 24);
    checkPatterns(small);
    checkFirstDerivatives(small);
    checkHessian(small);
    checkOptimum(small);
    TestProblem big;
    ASSERT_TRUE(testProblemFindSized(t.name, 100000, big));
    EXPECT_GE(big.n, 100000);
    EXPECT_NE(std::string(big.name), std::string(t.name));
    checkPatterns(big);
    checkOptimum(big);
  }
  EXPECT_EQ(scalable, 3);
  TestProblem fixed;
  ASSERT_TRUE(testProblemFindSized("hs071", 100000, fixed));
  EXPECT_EQ(fixed.n, 4);
  EXPECT_FALSE(testProblemFindSized("hs999", 10, fixed));
}

// The library holds the problems of particular outcome, each said so.
TEST(ProblemRegistry, OutcomesAndSenseAreDeclared) {
  const TestProblem* lp = testProblemFind("lp_small");
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(lp->hessRow.size(), 0u);
  EXPECT_EQ(testProblemFind("infeasible")->expect, TestExpect::Infeasible);
  EXPECT_EQ(testProblemFind("unbounded")->expect, TestExpect::Unbounded);
  const TestProblem* mx = testProblemFind("max_product");
  EXPECT_TRUE(mx->maximize);
  // A maximisation's optimum is the largest feasible value: nearby feasible points are lower.
  for (double d : {-0.1, 0.1}) {
    const double x[2] = {1.0 + d, 1.0 - d};
    double f;
    mx->objective(x, &f, nullptr);
    EXPECT_LT(f, mx->fStar);
  }
  EXPECT_TRUE(testProblemDescribe(*mx).maximize);
}

}  // namespace
