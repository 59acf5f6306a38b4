// The built-in test problems: derivatives against central differences, the
// sparsity patterns, and the published optima.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "problems/TestProblem.h"
#include "problems/problemsGen.h"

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

// True when the objective and the rows can be evaluated at x (both callbacks return 0).
bool evaluates(const TestProblem& p, const std::vector<double>& x) {
  std::vector<double> g(p.n), c(p.m), jac(p.jacCol.size());
  double f = 0.0;
  if (p.objective(x.data(), &f, g.data()) != 0) return false;
  return p.m == 0 || p.constraints(x.data(), c.data(), jac.data()) == 0;
}

// The start point, a point moved off it, and the published minimizer when there is one:
// those of them where the functions can be evaluated.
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
  std::vector<std::vector<double>> points;
  for (const auto& x : {p.x0, shifted, p.xStar})
    if (!x.empty() && evaluates(p, x)) points.push_back(x);
  // Every problem offers some point to check its derivatives at.
  EXPECT_FALSE(points.empty()) << p.name;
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
  if (q.expect == TestExpect::Infeasible || q.expect == TestExpect::Unbounded) {
    EXPECT_FALSE(testProblemHasOptimum(q));
  }
  // The functions can be evaluated at the start unless the problem is there to show that
  // they cannot, or the start lies outside the bounds (a solver moves it inside first).
  bool outside = false;
  for (int j = 0; j < q.n; ++j) outside = outside || q.x0[j] < q.xl[j] || q.x0[j] > q.xu[j];
  if (q.expect == TestExpect::EvalError) {
    EXPECT_FALSE(evaluates(q, q.x0)) << q.name;
  } else if (!outside) {
    EXPECT_TRUE(evaluates(q, q.x0)) << q.name;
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

// A vector function of x and the magnitudes that bound the rounding error of each value.
using VectorFn = std::function<std::vector<double>(const std::vector<double>& x,
                                                   std::vector<double>& scale)>;

// The derivative of e along coordinate j at x: central differences over the steps h and
// h/2 combined by Richardson extrapolation (truncation error O(h^4), so badly scaled
// variables pass too).  rounding[i] bounds the rounding error of component i.
std::vector<double> derivative(const VectorFn& e, const std::vector<double>& x, int j, double h,
                               std::vector<double>& rounding) {
  std::vector<double> pts[4], scales[4];
  const double steps[4] = {h, -h, 0.5 * h, -0.5 * h};
  for (int k = 0; k < 4; ++k) {
    std::vector<double> xs = x;
    xs[j] += steps[k];
    pts[k] = e(xs, scales[k]);
  }
  std::vector<double> d(pts[0].size());
  rounding.assign(d.size(), 0.0);
  for (size_t i = 0; i < d.size(); ++i) {
    const double d1 = (pts[0][i] - pts[1][i]) / (2 * h), d2 = (pts[2][i] - pts[3][i]) / h;
    d[i] = (4 * d2 - d1) / 3;
    double mag = 0.0;
    for (const auto& sc : scales) mag = std::max(mag, sc[i]);
    rounding[i] = 3e-13 * mag / h;
  }
  return d;
}

// f, the constraint values and the function terms at x.
std::vector<double> values(const TestProblem& q, const std::vector<double>& x,
                           std::vector<double>& scale) {
  std::vector<double> v(1 + q.m + q.numTerms);
  q.objective(x.data(), &v[0], nullptr);
  if (q.m) q.constraints(x.data(), &v[1], nullptr);
  if (q.numTerms) q.terms(x.data(), &v[1 + q.m], nullptr);
  scale.resize(v.size());
  for (size_t i = 0; i < v.size(); ++i) scale[i] = std::fabs(v[i]);
  return v;
}

// The entry of row i, column j of a compressed-row pattern (zero outside it).
double rowEntry(const std::vector<int32_t>& start, const std::vector<int32_t>& col,
                const std::vector<double>& val, int i, int j) {
  for (int k = start[i]; k < start[i + 1]; ++k)
    if (col[k] == j) return val[k];
  return 0.0;
}

void checkFirstDerivatives(const TestProblem& q) {
  const VectorFn e = [&q](const std::vector<double>& x, std::vector<double>& scale) {
    return values(q, x, scale);
  };
  for (const auto& x0 : testPoints(q)) {
    std::vector<double> g(q.n), jac(q.jacCol.size()), tjac(q.termJacCol.size()), r(q.numTerms);
    q.objective(x0.data(), nullptr, g.data());
    if (q.m) q.constraints(x0.data(), nullptr, jac.data());
    if (q.numTerms) {
      q.terms(x0.data(), r.data(), tjac.data());
      double f, half = 0.0;
      q.objective(x0.data(), &f, nullptr);
      for (double v : r) half += 0.5 * v * v;
      EXPECT_NEAR(f, half, 1e-12 * std::max(1.0, f)) << q.name << ": f is half the squared terms";
    }
    for (int j = 0; j < q.n; ++j) {
      std::vector<double> rounding;
      const auto d = derivative(e, x0, j, 1e-6 * std::max(1.0, std::fabs(x0[j])), rounding);
      const std::string at = std::string(q.name) + " column " + std::to_string(j);
      expectNear(d[0], g[j], at + " gradient", rounding[0]);
      for (int i = 0; i < q.m; ++i)
        expectNear(d[1 + i], rowEntry(q.jacRowStart, q.jacCol, jac, i, j),
                   at + " Jacobian row " + std::to_string(i), rounding[1 + i]);
      for (int i = 0; i < q.numTerms; ++i)
        expectNear(d[1 + q.m + i], rowEntry(q.termJacRowStart, q.termJacCol, tjac, i, j),
                   at + " term " + std::to_string(i), rounding[1 + q.m + i]);
    }
  }
}

void checkHessian(const TestProblem& q) {
  const double s = 1.5;
  std::vector<double> y(q.m);
  for (int i = 0; i < q.m; ++i) y[i] = 0.7 - 1.1 * i;
  const VectorFn e = [&](const std::vector<double>& x, std::vector<double>& scale) {
    return gradLagrangian(q, x, s, y, scale);
  };
  for (const auto& x0 : testPoints(q)) {
    std::vector<double> h(q.hessRow.size());
    q.hessian(x0.data(), s, q.m ? y.data() : nullptr, h.data());
    for (int j = 0; j < q.n; ++j) {
      std::vector<double> rounding;
      const auto d = derivative(e, x0, j, 1e-6 * std::max(1.0, std::fabs(x0[j])), rounding);
      for (int i = 0; i <= j; ++i) {  // entry (i, j) of the upper triangle
        double exact = 0;
        for (int k = q.hessColStart[j]; k < q.hessColStart[j + 1]; ++k)
          if (q.hessRow[k] == i) exact = h[k];
        expectNear(d[i], exact,
                   std::string(q.name) + " Hessian " + std::to_string(i) + "," + std::to_string(j),
                   rounding[i]);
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

// The scalable problems at another small size (derivatives checked again; a grid problem
// takes the next size its grid allows, below twice the size asked for) and at n >= 10^5 (patterns, and the constructed optimum feasible with its value).
TEST(ProblemRegistry, ScalableProblemsBuildAtAnySize) {
  int scalable = 0;
  for (const TestProblem& t : testProblems()) {
    if (!t.sized) continue;
    ++scalable;
    SCOPED_TRACE(t.name);
    TestProblem small;
    ASSERT_TRUE(testProblemFindSized(t.name, 24, small));
    EXPECT_GE(small.n, 24);
    EXPECT_LT(small.n, 48);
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
  EXPECT_EQ(scalable, 18);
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

namespace {

// The Lagrangian's gradient at the constructed optimum with the constructed row multipliers
// (README's convention undone): it must vanish on variables inside their bounds and point
// into the box on the others; rows with a nonzero multiplier must sit on the bound it
// pushes against.
void expectConstructedKkt(const GenProblem& gp) {
  const TestProblem& t = gp.problem;
  SCOPED_TRACE(t.name);
  std::vector<double> u(t.m), g(t.n), c(t.m), jac(t.jacCol.size());
  for (int i = 0; i < t.m; ++i) {
    const bool greater = t.cl[i] > -1e19 && t.cu[i] >= 1e19;
    u[i] = greater ? -gp.conMult[i] : gp.conMult[i];
  }
  t.objective(t.xStar.data(), nullptr, g.data());
  if (t.m) t.constraints(t.xStar.data(), c.data(), jac.data());
  for (int i = 0; i < t.m; ++i) {
    for (int k = t.jacRowStart[i]; k < t.jacRowStart[i + 1]; ++k) g[t.jacCol[k]] += u[i] * jac[k];
    const double tol = 1e-9 * std::max(1.0, std::fabs(c[i]));
    if (u[i] > 0) {
      EXPECT_NEAR(c[i], t.cu[i], tol) << "row " << i << " pushes from above";
    } else if (u[i] < 0) {
      EXPECT_NEAR(c[i], t.cl[i], tol) << "row " << i << " pushes from below";
    }
  }
  int onBound = 0;
  for (int j = 0; j < t.n; ++j) {
    const bool atLo = t.xStar[j] == t.xl[j], atHi = t.xStar[j] == t.xu[j];
    EXPECT_EQ(atLo || atHi, bool(gp.atBound[j])) << "variable " << j;
    onBound += atLo || atHi;
    if (atLo) {
      EXPECT_GE(g[j], -1e-9) << "variable " << j << " on its lower bound";
    } else if (atHi) {
      EXPECT_LE(g[j], 1e-9) << "variable " << j << " on its upper bound";
    } else {
      EXPECT_NEAR(g[j], 0.0, 1e-9) << "variable " << j;
    }
  }
  // Every family without rows but the unconstrained one holds variables on bounds.
  if (t.m > 0 || std::string(t.name).rfind("gen_unc", 0) != 0) {
    EXPECT_GT(onBound, 0);
  }
}

// The Hessian of the Lagrangian at the constructed optimum, over the variables not held by
// a bound multiplier, is positive definite (a dense Cholesky factorization succeeds): the
// constructed point is a strict local minimum.
void expectSecondOrderSufficient(const GenProblem& gp) {
  const TestProblem& t = gp.problem;
  SCOPED_TRACE(t.name);
  std::vector<double> u(t.m), g(t.n), h(t.hessRow.size());
  for (int i = 0; i < t.m; ++i) {
    const bool greater = t.cl[i] > -1e19 && t.cu[i] >= 1e19;
    u[i] = greater ? -gp.conMult[i] : gp.conMult[i];
  }
  t.hessian(t.xStar.data(), 1.0, t.m ? u.data() : nullptr, h.data());
  // The bound multipliers are the objective's gradient plus J'u on the bound variables:
  // a zero one leaves its variable free to move.
  std::vector<double> jac(t.jacCol.size());
  t.objective(t.xStar.data(), nullptr, g.data());
  if (t.m) t.constraints(t.xStar.data(), nullptr, jac.data());
  for (int i = 0; i < t.m; ++i)
    for (int k = t.jacRowStart[i]; k < t.jacRowStart[i + 1]; ++k) g[t.jacCol[k]] += u[i] * jac[k];
  std::vector<int> free;
  for (int j = 0; j < t.n; ++j)
    if (!gp.atBound[j] || std::fabs(g[j]) < 1e-9) free.push_back(j);
  const size_t nf = free.size();
  std::vector<int> pos(t.n, -1);
  for (size_t a = 0; a < nf; ++a) pos[free[a]] = int(a);
  std::vector<double> H(nf * nf, 0.0);
  for (int j = 0; j < t.n; ++j)
    for (int k = t.hessColStart[j]; k < t.hessColStart[j + 1]; ++k) {
      const int i = t.hessRow[k];
      if (pos[i] < 0 || pos[j] < 0) continue;
      H[pos[i] * nf + pos[j]] = H[pos[j] * nf + pos[i]] = h[k];
    }
  for (size_t a = 0; a < nf; ++a) {
    for (size_t b = 0; b < a; ++b) H[a * nf + a] -= H[a * nf + b] * H[a * nf + b];
    ASSERT_GT(H[a * nf + a], 1e-12) << "pivot " << a;
    H[a * nf + a] = std::sqrt(H[a * nf + a]);
    for (size_t r = a + 1; r < nf; ++r) {
      for (size_t b = 0; b < a; ++b) H[r * nf + a] -= H[r * nf + b] * H[a * nf + b];
      H[r * nf + a] /= H[a * nf + a];
    }
  }
}

const GenFamily kFamilies[] = {GenFamily::ConvexQP,        GenFamily::DegenerateQP,
                               GenFamily::NonconvexQP,     GenFamily::ConvexNonlinear,
                               GenFamily::NonconvexNonlinear, GenFamily::BoundQP,
                               GenFamily::BoundNonlinear,  GenFamily::Unconstrained,
                               GenFamily::VertexQP,        GenFamily::ScaledNonlinear};

TEST(GeneratedProblems, ConstructedOptimumSatisfiesTheOptimalityConditions) {
  for (GenFamily f : kFamilies)
    for (int32_t n : {5, 6, 37, 200})
      for (uint64_t seed : {1u, 2u, 9u}) {
        const GenProblem gp = problemGenerated(f, n, seed);
        checkPatterns(gp.problem);
        checkOptimum(gp.problem);
        expectConstructedKkt(gp);
        if (n <= 37) expectSecondOrderSufficient(gp);
      }
}

TEST(GeneratedProblems, DerivativesMatchDifferences) {
  for (GenFamily f : kFamilies) {
    const GenProblem gp = problemGenerated(f, 13, 4);
    checkFirstDerivatives(gp.problem);
    checkHessian(gp.problem);
  }
}

TEST(GeneratedProblems, DegenerateFamilyHasActiveRowsWithZeroMultipliers) {
  int zeroActive = 0;
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    const GenProblem gp = problemGenerated(GenFamily::DegenerateQP, 60, seed);
    const TestProblem& t = gp.problem;
    std::vector<double> c(t.m);
    t.constraints(t.xStar.data(), c.data(), nullptr);
    for (int i = 0; i < t.m; ++i)
      if (gp.conMult[i] == 0.0 && (c[i] == t.cl[i] || c[i] == t.cu[i])) ++zeroActive;
  }
  EXPECT_GT(zeroActive, 0);
}

TEST(GeneratedProblems, NamesBuildAnySeedAndSizeTheSameEveryTime) {
  TestProblem a, b, c;
  ASSERT_TRUE(testProblemFindSized("gen_nnl_s17", 40, a));
  ASSERT_TRUE(testProblemFindSized("gen_nnl_s17", 40, b));
  ASSERT_TRUE(testProblemFindSized("gen_nnl_s18", 40, c));
  EXPECT_EQ(a.n, 40);
  EXPECT_EQ(a.xStar, b.xStar);
  EXPECT_EQ(a.fStar, b.fStar);
  EXPECT_NE(a.xStar, c.xStar);
  TestProblem d;
  ASSERT_TRUE(testProblemFindSized("gen_cqp_s3", 0, d));
  EXPECT_EQ(d.n, 20);
  // The registered instance keeps its size; malformed names are unknown.
  ASSERT_TRUE(testProblemFindSized("gen_cqp", 500, d));
  EXPECT_EQ(d.n, 12);
  for (const char* bad : {"gen_xyz_s1", "gen_cqp_s", "gen_cqp_s1x", "gen_cqp_s-1", "gen_cqp_1"})
    EXPECT_FALSE(testProblemFindSized(bad, 10, d)) << bad;
}

}  // namespace

namespace {

TEST(GeneratedProblems, InfeasibleAndUnboundedVariantsAreWellFormed) {
  TestProblem inf, unb, plain;
  ASSERT_TRUE(testProblemFindSized("gen_cnl_s2", 9, plain));
  ASSERT_TRUE(testProblemFindSized("gen_cnl_s2_inf", 9, inf));
  ASSERT_TRUE(testProblemFindSized("gen_cnl_s2_unb", 9, unb));
  EXPECT_FALSE(testProblemFindSized("gen_bqp_s2_inf", 9, inf = TestProblem())) << "no row to copy";
  ASSERT_TRUE(testProblemFindSized("gen_cnl_s2_inf", 9, inf));
  for (const TestProblem* t : {&inf, &unb}) {
    SCOPED_TRACE(t->name);
    checkPatterns(*t);
    checkFirstDerivatives(*t);
    checkHessian(*t);
  }
  EXPECT_EQ(inf.expect, TestExpect::Infeasible);
  EXPECT_EQ(unb.expect, TestExpect::Unbounded);
  // The copied row has the first row's value everywhere, and its bounds do not meet the
  // first row's.
  ASSERT_EQ(inf.m, plain.m + 1);
  std::vector<double> c(inf.m);
  inf.constraints(inf.x0.data(), c.data(), nullptr);
  EXPECT_EQ(c[plain.m], c[0]);
  EXPECT_TRUE(inf.cl[plain.m] > inf.cu[0] || inf.cu[plain.m] < inf.cl[0]);
  // The added variable is free and the objective falls without end along it.
  ASSERT_EQ(unb.n, plain.n + 1);
  std::vector<double> x = plain.xStar;
  x.push_back(0.0);
  double f0, f1;
  unb.objective(x.data(), &f0, nullptr);
  x.back() = 1e6;
  unb.objective(x.data(), &f1, nullptr);
  EXPECT_DOUBLE_EQ(f0 - f1, 1e6);
  EXPECT_GE(unb.xu.back(), 1e19);
  EXPECT_LE(unb.xl.back(), -1e19);
}

}  // namespace
