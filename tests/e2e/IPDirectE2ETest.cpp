// Algorithm 7 (Interior Point Direct) through the host: published optima of classic test
// problems with the exact Hessian and both quasi-Newton kinds, the limits, an interrupt,
// failing callbacks, the refusals and HS071's multipliers against Ipopt's.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/nlpCodes.h"
#include "host/HostSolver.h"
#include "problems/TestProblem.h"
#include "e2e/E2EProblems.h"

using namespace e2e;

namespace {

HostSolveOptions ipdOptions(int32_t hessType = NLP_HESS_EXACT) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = NLP_ALG_IPDIRECT;
  o.options.HESSTYPE = hessType;
  return o;
}
}  // namespace

TEST(IPDirectE2E, PublishedOptimaForEachHessianKind) {
  // The local solvers' table, and the unbounded problems under the default objective
  // limit: it lies beyond what regularized steps reach in any iteration limit, and the
  // unbounded ray finds a feasible point past it.
  std::vector<Case> cases = publishedCases();
  cases.push_back({"unbounded, default objLimit", unboundedLine, 15, 0.0, {}, 1e20});
  cases.push_back({"unbounded box, default objLimit", unboundedBox, 15, 0.0, {}, 1e20});
  // Along (1, 1) the slacks of x1 - x2 <= 1 and x2 - x1 <= 4 stay put but for rounding,
  // which must not keep the ray from its feasible far point.
  cases.push_back({"unbounded LP with inequality rows, default objLimit",
                   [] { return library("lp_unbounded"); }, 15, 0.0, {}, 1e20});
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
        EXPECT_LT(r.objective, -c.objLimit) << tag;
        EXPECT_LE(r.infeasibility, 1e-6) << tag;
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

TEST(IPDirectE2E, WoodInItsBoxTakesNoMoreIterationsThanIpoptAllows) {
  // HS38 (Wood's function in [-10, 10]^4) passes a nonconvex region where the merit searches
  // must not crawl: Ipopt takes 40 iterations at tol 1e-8; at most 1.1 times that.
  HostSolveOptions o = ipdOptions();
  o.options.optTol = o.options.feasTol = 1e-8;
  const HostSolveResult r = hostSolve(library("hs038"), o);
  ASSERT_EQ(r.status, 10) << r.log;
  EXPECT_NEAR(r.objective, 0.0, 1e-8);
  EXPECT_LE(r.iterations, 44) << r.log;
}

TEST(IPDirectE2E, ObjectiveScaleNeverHidesANonStationaryPoint) {
  // HS56 (equality rows only) passes objective values near -1e8 on the way, which drive the
  // dynamic objective scale down to about 1e-5; a feasible point with objective gradient
  // 0.06 then looks stationary in scaled units.  No Hessian kind may report such a point
  // Optimal, and every kind reaches the optimum (the limited-memory kind once let the
  // angles x4..x7 run off to 1e12 in full outer steps and ended locally infeasible next to
  // it).
  struct Case {
    int32_t hessType;
    bool solves;
  } cases[] = {{NLP_HESS_EXACT, true}, {NLP_HESS_DENSE_QN, true}, {NLP_HESS_LIMITED, true}};
  for (const Case& c : cases) {
    const HostSolveResult r = hostSolve(library("hs056"), ipdOptions(c.hessType));
    const std::string tag = "HESSTYPE " + std::to_string(c.hessType);
    if (c.solves) {
      ASSERT_EQ(r.status, 10) << tag << "\n" << r.log;
    }
    if (r.status != 10) continue;
    EXPECT_NEAR(r.objective, -3.456, 1e-5) << tag;
    EXPECT_LE(r.infeasibility, 1e-6) << tag;
    ASSERT_EQ(r.x.size(), 7u);
    const double xStar[] = {2.4, 1.2, 1.2};  // x4..x7 are fixed only modulo pi
    for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(r.x[j], xStar[j], 1e-3) << tag;
  }
}

TEST(IPDirectE2E, SmallObjectiveScaleNeverLoosensTheUnconstrainedTest) {
  // Meyer's least squares starts with a gradient of 9e10, so the objective scale is at
  // its floor 1e-6; measured against the host's own objective (1e5 on the way) instead of
  // the scaled one, the test let the dense quasi-Newton run stop Optimal at f = 111437 with
  // a gradient of 3.5e4.  An Optimal end must be the published optimum 87.9458551706 and
  // a run that does not get there may not say Optimal.
  struct Case {
    int32_t hessType;
    bool solves;
  } cases[] = {{NLP_HESS_EXACT, true}, {NLP_HESS_DENSE_QN, false}, {NLP_HESS_LIMITED, false}};
  for (const Case& c : cases) {
    const HostSolveResult r = hostSolve(library("meyer"), ipdOptions(c.hessType));
    const std::string tag = "HESSTYPE " + std::to_string(c.hessType);
    if (c.solves) {
      ASSERT_EQ(r.status, 10) << tag << "\n" << r.log;
    }
    if (r.status == 10) {
      EXPECT_NEAR(r.objective, 87.9458551706, 1e-6 * 87.95) << tag;
    }
  }
}

TEST(IPDirectE2E, FarStartOverFreeVariablesEndsAtTheOptimum) {
  // (x1 - 1)^4 + (x2 - 2)^2 + (x3 + 1)^2 on x1 + x2 + x3 = 3 from (1e10, -1e10, 1e10): the
  // start's gradient of 4e30 puts the objective scale at its floor, and the exact Hessian
  // once ended "Optimal" at f = 1.4e30, x = (3.4e7, -1.7e7, -1.7e7), where the gradient
  // (1.6e23, -3.4e7, -3.4e7) has no multiplier of the row that makes it stationary.
  const auto farStart = [] {
    return dense(
        3, 1, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf}, {3}, {3}, {1e10, -1e10, 1e10},
        [](const double* x, double* g) {
          const double a = x[0] - 1, b = x[1] - 2, c = x[2] + 1;
          if (g) g[0] = 4 * a * a * a, g[1] = 2 * b, g[2] = 2 * c;
          return a * a * a * a + b * b + c * c;
        },
        [](const double* x, double* c, double* j) {
          if (c) c[0] = x[0] + x[1] + x[2];
          if (j) j[0] = j[1] = j[2] = 1;
        },
        [](const double* x, double sigma, const double*, double* h) {
          for (int32_t k = 0; k < 6; ++k) h[k] = 0;
          const double a = x[0] - 1;
          h[0] = sigma * 12 * a * a, h[2] = sigma * 2, h[5] = sigma * 2;
        });
  };
  for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN, NLP_HESS_LIMITED}) {
    for (double tol : {1e-6, 1e-8}) {
      HostSolveOptions o = ipdOptions(hessType);
      o.options.optTol = o.options.feasTol = tol;
      const HostSolveResult r = hostSolve(farStart(), o);
      char tag[64];
      std::snprintf(tag, sizeof tag, "HESSTYPE %d tol %g", hessType, tol);
      ASSERT_TRUE(r.error.empty()) << r.error;
      // A run may fail to get there, but an Optimal end is the optimum.
      if (hessType == NLP_HESS_EXACT) {
        ASSERT_EQ(r.status, 10) << tag << "\n" << r.log;
      }
      if (r.status != 10) continue;
      EXPECT_NEAR(r.objective, 0.1875, 1e-4) << tag << "\n" << r.log;
      ASSERT_EQ(r.x.size(), 3u);
      EXPECT_NEAR(r.x[0], 1.5, 1e-2) << tag;
      EXPECT_NEAR(r.x[1], 2.25, 1e-3) << tag;
      EXPECT_NEAR(r.x[2], -0.75, 1e-3) << tag;
    }
  }
}

TEST(IPDirectE2E, TinyObjectiveAndRowsAreScaledUpBeforeTheirTestsPass) {
  // HS43 and HS106 with their objectives times 1e-8: gradients of 1e-7 and below pass the
  // optimality test far from the optimum unless the objective is scaled up at the start
  // (HS43 ended Optimal at 3.9e-8 for -4.4e-7, HS106 at 1.5e-4 for 7.05e-5 and ran to the
  // iteration limit with the exact Hessian).  HS71 and HS118 with rows times 1e-6..1e6: a
  // row of size 1e-6 weighed too little to be brought inside its bounds, and the runs
  // ended LocalInfeas (HS71 at f = 13.2 with x1 x2 x3 x4 = 18 for >= 25) or at the
  // iteration limit.
  for (const char* name : {"hs043_f1em8", "hs106_f1em8", "hs071_r_mixed", "hs118_r_mixed"}) {
    const TestProblem* t = testProblemFind(name);
    ASSERT_NE(t, nullptr) << name;
    for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN, NLP_HESS_LIMITED}) {
      HostSolveOptions o = ipdOptions(hessType);
      o.options.optTol = o.options.feasTol = 1e-8;
      const HostSolveResult r = hostSolve(testProblemDescribe(*t), o);
      const std::string tag = std::string(name) + " HESSTYPE " + std::to_string(hessType);
      ASSERT_EQ(r.status, 10) << tag << "\n" << r.log;
      // The scale-up stops at 1e3: in the problem's own units the tolerance is 1e-5 of f.
      EXPECT_NEAR(r.objective, t->fStar, 1e-4 * std::fabs(t->fStar)) << tag;
      EXPECT_LE(r.infeasibility, 1e-8) << tag;
    }
  }
}

TEST(IPDirectE2E, OvershootingQuasiNewtonStepStillDescends) {
  // Meyer's least squares with the limited-memory Hessian: at f = 26842 a step of length
  // 1.1e6 overflows the exponentials at its full length (f = 3e27 in scaled units), the
  // More-Thuente interpolation from there proposes steps below the rounding of x, and the
  // search gave up along a descent direction (Failed at f = 26842).  The halving search
  // from the full step finds the decrease (at about 1e-6) and the run reaches the
  // published optimum 87.9458551706.  There the objective's rounding (residuals of 2
  // computed from terms of 3e4) hides the remaining decrease from every line search: the
  // run may end conditionally optimal, never Optimal elsewhere.
  const HostSolveResult r = hostSolve(library("meyer"), ipdOptions(NLP_HESS_LIMITED));
  EXPECT_TRUE(r.status == 10 || r.status == 11) << r.status << "\n" << r.log;
  EXPECT_NEAR(r.objective, 87.9458551706, 1e-7 * 87.95) << r.log;
  ASSERT_EQ(r.x.size(), 3u);
  const double xStar[] = {0.005609636471, 6181.346346, 345.2236346};
  for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(r.x[j], xStar[j], 1e-6 * std::fabs(xStar[j]));
}

TEST(IPDirectE2E, LimitedMemoryStartOfABoxProblemTakesTheCurvatureOfItsPairs) {
  // Wood's function in its box, in units of 1e-4 (curvatures near 1e-4): a unit start
  // matrix was 1e4 times too stiff in every direction no stored pair had reached yet, the
  // merit search of a box problem only shortens steps, and the run crawled to the
  // iteration limit at f = 9.52.  Scaled from its pairs it reaches the minimizer.
  HostSolveOptions o = ipdOptions(NLP_HESS_LIMITED);
  o.options.optTol = o.options.feasTol = 1e-8;
  const HostSolveResult r = hostSolve(library("hs038_u1em4"), o);
  ASSERT_EQ(r.status, 10) << r.log;
  EXPECT_LT(r.objective, 1e-8);
  ASSERT_EQ(r.x.size(), 4u);
  for (int32_t j = 0; j < 4; ++j) EXPECT_NEAR(r.x[j], 1e4, 1.0) << j;
}

TEST(IPDirectE2E, DecreaseBelowTheObjectivesRoundingEndsConditionallyOptimal) {
  // Meyer's least squares with the quasi-Newton kinds reaches the published optimum, where
  // the decrease the step promises (1e-17 in scaled units) lies below the objective's own
  // rounding (1e-15: residuals of 2 computed from terms of 3.5e4), and every line search
  // fails.  A run at the optimum ended Failed; it ends conditionally optimal there.
  for (int32_t hessType : {NLP_HESS_DENSE_QN, NLP_HESS_LIMITED}) {
    const HostSolveResult r = hostSolve(library("meyer"), ipdOptions(hessType));
    const std::string tag = "HESSTYPE " + std::to_string(hessType);
    EXPECT_TRUE(r.status == 10 || r.status == 11) << tag << " " << r.status << "\n" << r.log;
    EXPECT_NEAR(r.objective, 87.9458551706, 1e-8 * 87.95) << tag;
    ASSERT_EQ(r.x.size(), 3u);
    const double xStar[] = {0.005609636471, 6181.346346, 345.2236346};
    for (int32_t j = 0; j < 3; ++j)
      EXPECT_NEAR(r.x[j], xStar[j], 1e-6 * std::fabs(xStar[j])) << tag;
  }
  // Rosenbrock computed as (1e8 + f) - 1e8, whose values are multiples of 1.5e-8: its
  // searches fail once the decrease left falls below that, and the run may end optimal or
  // conditionally optimal only at the minimizer (1, 1), or else say that it failed.
  HostProblem q = rosenbrock(kInf);
  const auto plain = q.objective;
  q.objective = [plain](const double* x, double* f, double* g) {
    const int rc = plain(x, f, g);
    if (f) *f = (1e8 + *f) - 1e8;
    return rc;
  };
  for (int32_t hessType : {NLP_HESS_DENSE_QN, NLP_HESS_LIMITED}) {
    const HostSolveResult r = hostSolve(q, ipdOptions(hessType));
    const std::string tag = "noisy Rosenbrock HESSTYPE " + std::to_string(hessType);
    ASSERT_TRUE(r.error.empty()) << r.error;
    if (r.status == 10 || r.status == 11) {
      ASSERT_EQ(r.x.size(), 2u);
      EXPECT_NEAR(r.x[0], 1.0, 1e-2) << tag << " status " << r.status;
      EXPECT_NEAR(r.x[1], 1.0, 2e-2) << tag << " status " << r.status;
    } else {
      EXPECT_EQ(r.status, 20) << tag;
    }
  }
}

TEST(IPDirectE2E, VariablesOfHugeRangeKeepTheirCurvature) {
  // HS54: x3 in [0, 1e7] and x6 in [0, 2e8] enter the objective through (x3 - 2e6)^2/4.9e13
  // and (x6 - 1e8)^2/2.5e17, so their KKT columns hold nothing above 1e-14.  The sparse
  // engine replaced such pivots by its absolute threshold 1e-8, the steps in x6 shrank a
  // thousandfold, and the run stopped Optimal at -0.903586 with x6 = 5.02e7, where the
  // gradient in x6 (2e-10) already met the tolerance.  The Newton steps reach the
  // published optimum -0.9080748 at x6 = 1e8.
  const HostSolveResult r = hostSolve(library("hs054"), ipdOptions());
  ASSERT_EQ(r.status, 10) << r.log;
  EXPECT_NEAR(r.objective, -0.90807476, 1e-7) << r.log;
  ASSERT_EQ(r.x.size(), 6u);
  EXPECT_NEAR(r.x[2], 2e6, 1e-3 * 2e6);
  EXPECT_NEAR(r.x[5], 1e8, 1e-3 * 1e8);
  // HS57's valley runs flat to x2 -> infinity, where its KKT matrix is singular in any
  // scale: there the replaced pivot stays as the direction's regularization.  Exact steps
  // along it ran out to x2 = 2e13 and ended Failed at f = 0.0513; the run ends at the
  // valley's point 0.0306476 where Ipopt also stops (or at the published 0.0284597).
  const HostSolveResult v = hostSolve(library("hs057"), ipdOptions());
  ASSERT_EQ(v.status, 10) << v.log;
  EXPECT_LE(v.objective, 0.0306477) << v.log;
}

TEST(IPDirectE2E, RowsBeyondTheirOwnRoundingStillConverge) {
  // The control problem's rows times 1e4: coefficients of 2.5e9 (as at n = 10^5), whose
  // values carry a rounding of about 1e-7, so no point meets feasTol 1e-8 in them.  The
  // scaled problem converged at once, and the run sat at violations of 1.7e-8 to 3e-8 for
  // fifteen more iterations and ended conditionally optimal.  A row's violation within the
  // rounding of its own evaluation counts as met: Optimal at the stored optimum, while the
  // reported infeasibility stays the plain one.
  HostProblem p = library("optcontrol");
  const auto rows = p.constraints;
  const size_t nnz = p.jacCol.size();
  p.constraints = [rows, nnz, m = p.m](const double* x, double* c, double* jac) {
    const int32_t rc = rows(x, c, jac);
    if (c)
      for (int32_t i = 0; i < m; ++i) c[i] *= 1e4;
    if (jac)
      for (size_t k = 0; k < nnz; ++k) jac[k] *= 1e4;
    return rc;
  };
  const auto hess = p.hessian;
  p.hessian = [hess, m = p.m](const double* x, double of, const double* mult, double* v) {
    std::vector<double> scaled(mult, mult + m);
    for (double& y : scaled) y *= 1e4;
    return hess(x, of, scaled.data(), v);
  };
  HostSolveOptions o = ipdOptions();
  o.options.optTol = o.options.feasTol = 1e-8;
  const HostSolveResult r = hostSolve(p, o);
  ASSERT_EQ(r.status, 10) << r.log;
  EXPECT_LE(r.iterations, 20) << r.log;
  EXPECT_NEAR(r.objective, 0.3549872323, 1e-5 * 0.355) << r.log;
  EXPECT_LT(r.infeasibility, 1e-6) << r.log;
}

namespace {
// The largest violation of a bound or a row at x in the problem's own units.
double ownViolation(const TestProblem& t, const std::vector<double>& x) {
  double v = 0.0;
  const auto side = [&v](double val, double l, double u) {
    if (l > -1e19) v = std::max(v, l - val);
    if (u < 1e19) v = std::max(v, val - u);
  };
  for (int32_t j = 0; j < t.n; ++j) side(x[j], t.xl[j], t.xu[j]);
  std::vector<double> c(size_t(std::max(t.m, 1)));
  if (t.m > 0) {
    EXPECT_EQ(t.constraints(x.data(), c.data(), nullptr), 0) << t.name;
  }
  for (int32_t i = 0; i < t.m; ++i) side(c[i], t.cl[i], t.cu[i]);
  return v;
}
}  // namespace

TEST(IPDirectE2E, OptimalMeetsTheFeasibilityToleranceInTheProblemsOwnUnits) {
  // Rows scaled down by the solver (HS106's rows of size 1e6, HS71 with variables in units
  // 1e-6..1e6) were relaxed by 1e-8 in their scaled units, up to 5e-4 in their own: runs
  // ended Optimal with rows violated by 2.4e-7 (HS106), 9.8e-6 (HS106 in mixed units) and
  // 4.5e-4 (HS71 in mixed units, f below the optimum) while reporting an infeasibility of
  // 0, the violation of the relaxed bounds.  At feasTol 1e-10 HS71 ended with x1 7.7e-9
  // below its bound 1 (variables were relaxed by 1e-8 whatever the tolerance).
  struct Row {
    const char* name;
    double feasTol;
  };
  const Row rows[] = {{"hs106", 1e-8}, {"hs100", 1e-8},         {"hs106_u_mixed", 1e-8},
                      {"hs071_u_mixed", 1e-8}, {"hs071", 1e-10}, {"hs106", 1e-10}};
  for (const Row& row : rows) {
    const TestProblem* t = testProblemFind(row.name);
    ASSERT_NE(t, nullptr) << row.name;
    for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN, NLP_HESS_LIMITED}) {
      HostSolveOptions o = ipdOptions(hessType);
      o.options.optTol = 1e-8;
      o.options.feasTol = row.feasTol;
      const HostSolveResult r = hostSolve(testProblemDescribe(*t), o);
      char tag[96];
      std::snprintf(tag, sizeof tag, "%s feasTol %g HESSTYPE %d", row.name, row.feasTol,
                    int(hessType));
      ASSERT_EQ(r.status, 10) << tag << "\n" << r.log;
      ASSERT_EQ(r.x.size(), size_t(t->n)) << tag;
      const double v = ownViolation(*t, r.x);
      EXPECT_LT(v, row.feasTol) << tag;
      // The reported infeasibility is that violation, not the solver's scaled measure.
      EXPECT_NEAR(r.infeasibility, v, 1e-3 * v + 1e-15) << tag;
      EXPECT_GE(r.objective, t->fStar - 1e-6 * std::fabs(t->fStar)) << tag;
    }
  }
}

TEST(IPDirectE2E, ComplementarityMeetsTheToleranceItself) {
  // HS35 in units of 1e4 (x = 1e4 u): the objective scale 2.5e-3 leaves a scaled gradient of
  // 11 at the optimum, and the optimality test's scale max(1, 11) let a row slack of 3.3e-3
  // with its multiplier 2/9 pass as optimal with both quasi-Newton kinds: 0.1118443, 0.66 %
  // above 1/9.  A product of a bound distance and its multiplier is held to optTol itself.
  const double k = 1e4;
  HostProblem p = library("hs035");
  for (double& v : p.x0) v /= k;
  for (double& v : p.xl) v /= k;
  const auto f = p.objective;
  const auto c = p.constraints;
  const auto h = p.hessian;
  const int32_t n = p.n;
  const auto x = [k, n](const double* u) {
    std::vector<double> v(u, u + n);
    for (double& w : v) w *= k;
    return v;
  };
  // Each derivative gains a factor k per variable it is taken by.
  const auto times = [](double s, double* v, size_t count) {
    if (v)
      for (size_t e = 0; e < count; ++e) v[e] *= s;
  };
  p.objective = [f, x, times, k, n](const double* u, double* fv, double* g) {
    const int32_t rc = f(x(u).data(), fv, g);
    times(k, g, size_t(n));
    return rc;
  };
  p.constraints = [c, x, times, k, nnz = p.jacCol.size()](const double* u, double* cv,
                                                          double* jac) {
    const int32_t rc = c(x(u).data(), cv, jac);
    times(k, jac, nnz);
    return rc;
  };
  p.hessian = [h, x, times, k, hnz = p.hessRow.size()](const double* u, double of,
                                                       const double* mult, double* v) {
    const int32_t rc = h(x(u).data(), of, mult, v);
    times(k * k, v, hnz);
    return rc;
  };
  for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN, NLP_HESS_LIMITED}) {
    const HostSolveResult r = hostSolve(p, ipdOptions(hessType));
    const std::string tag = "HESSTYPE " + std::to_string(hessType);
    ASSERT_EQ(r.status, 10) << tag << "\n" << r.log;
    // What the test admits: products of 1e-8 in the scaled units, a gap of 1e-8 / fscale =
    // 4e-6 in f (the last iterates land anywhere within it; 1.2e-6 with the exact Hessian).
    EXPECT_NEAR(r.objective, 1.0 / 9, 4e-6) << tag;
  }
  // min (x - 1)^2 with x^3 >= 8 from x = 0: Optimal at x = 2.0000009 with the slack 1.1e-5
  // and the multiplier 1/6, a product of 1.8e-6 against the tolerance 1e-6 (the gradient's
  // size 2 allowed twice the tolerance).
  const HostSolveResult r = hostSolve(library("dg_n1_row"), ipdOptions());
  ASSERT_EQ(r.status, 10) << r.log;
  ASSERT_EQ(r.x.size(), 1u);
  EXPECT_LT((r.x[0] * r.x[0] * r.x[0] - 8.0) / 6.0, 1e-6) << r.x[0];
}

TEST(IPDirectE2E, ScalesComeFromTheStartPointAsGiven) {
  // HS16 from (-2, 1), outside x1 <= 0.5: the objective scale taken at the given point
  // (gradient 2406) leads where Ipopt goes, to the published optimum 0.25 at (0.5, 0.25);
  // taken at the point moved inside (gradient 150) it gives the barrier terms 16 times less
  // weight and ends at the local optimum 23.14 at (-0.5, 0.7071).
  HostSolveOptions o = ipdOptions();
  o.options.optTol = o.options.feasTol = 1e-8;
  const HostSolveResult r = hostSolve(library("hs016"), o);
  ASSERT_EQ(r.status, 10) << r.log;
  EXPECT_NEAR(r.objective, 0.25, 1e-6) << r.log;
  ASSERT_EQ(r.x.size(), 2u);
  EXPECT_NEAR(r.x[0], 0.5, 1e-6);
  EXPECT_NEAR(r.x[1], 0.25, 1e-6);
  // A model defined only inside its box ((x - 3)^2 with x >= 1, its callback failing below
  // 1), given x = 0: the scales come from the point moved inside, and the solve goes on.
  HostProblem q;
  q.n = 1;
  q.xl = {1.0};
  q.xu = {kInf};
  q.x0 = {0.0};
  q.hessColStart = {0, 1};
  q.hessRow = {0};
  q.objective = [](const double* x, double* f, double* g) {
    if (x[0] < 1.0 - 1e-6) return 1;
    if (f) *f = (x[0] - 3.0) * (x[0] - 3.0);
    if (g) g[0] = 2.0 * (x[0] - 3.0);
    return 0;
  };
  q.hessian = [](const double*, double of, const double*, double* v) {
    v[0] = 2.0 * of;
    return 0;
  };
  const HostSolveResult rq = hostSolve(q, o);
  EXPECT_EQ(rq.status, 10) << rq.log;
  EXPECT_NEAR(rq.objective, 0.0, 1e-8) << rq.log;
}

TEST(IPDirectE2E, IterateThatNoLongerMovesEndsTheSolve) {
  // min -x1 - x2 with x1 - x2 <= 1, -x1 + x2 <= 4, x >= 0 is unbounded along (1, 1).  The
  // dense quasi-Newton run goes out to |x| near 1e18, where the rows x1 - x2 keep no
  // digits and every step falls below the rounding of x: the iterate stops moving.  That
  // must end the solve (not the iteration limit 3000 later), and never as Optimal.  An
  // objective limit at the largest double keeps the unbounded ray (which would otherwise
  // end the run as unbounded first) out of the way.
  HostSolveOptions o = ipdOptions(NLP_HESS_DENSE_QN);
  o.options.objLimit = DBL_MAX;
  const HostSolveResult r = hostSolve(library("lp_unbounded"), o);
  EXPECT_TRUE(r.status == 15 || r.status == 20) << r.status << "\n" << r.log;
  EXPECT_LT(r.iterations, 200) << r.log;
  EXPECT_LT(r.objective, -1e6);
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
  // HS20 from (-2, 1) ends on x1 = -0.5 at f = 40.199, HS55 on the other vertex x1 = 1 at
  // f = 20/3.
  const std::set<std::string> localOptima = {"hs108", "hs002", "saddle", "hs016",
                                             "hs044", "hs020", "hs055"};
  // HS95 to HS98 end 1e-8 below the lower bounds of variables whose objective
  // coefficients are 4.3..68.5, 1e-6 below their optima (open).
  const std::set<std::string> outsideBounds = {"hs095", "hs096", "hs097", "hs098"};
  // HS13 (no constraint qualification at its cusp) ends at the iteration limit at f = 0.992;
  // HS54 keeps x3 at its start, where the gradient of its badly scaled Gaussian is 4e-8
  // (f = -0.9036); HS57 follows the valley x2 -> inf to f = 0.030648, as Ipopt does.
  // dg_cq_cubic (min x1, x2 <= x1^3, x2 >= 0) has no multipliers at its optimum 0, and a
  // violation e of its row lets x1 reach -e^(1/3): its value at the tolerance is -1e-2.
  // Variables in units 1e-6..1e6 (hs071_mixed, hs071_u_mixed): the absolute test holds the
  // small-unit variables' gradients of 1e-9..1e-6 to the tolerance; the runs end Optimal
  // above the optimum (no variable scaling).
  const std::set<std::string> unsolved = {
      "hs013",       "hs054",         "hs057",         "dg_cq_cubic",
      "hs071_mixed", "hs071_u_mixed"};
  for (const TestProblem& t : testProblems()) {
    if (t.l1Weight != 0.0 || t.sized || outsideBounds.count(t.name) || unsolved.count(t.name))
      continue;
    // Fixed variables are refused (tested on their own).
    bool fixed = false;
    for (int32_t j = 0; j < t.n; ++j) fixed = fixed || t.xl[j] == t.xu[j];
    if (fixed) continue;
    HostSolveOptions o = ipdOptions();
    o.options.optTol = o.options.feasTol = 1e-8;
    // An unbounded problem is recognised by the objective limit: its linear objective drives
    // the iterates out at a rate the regularization of its zero Hessian bounds.
    if (t.expect == TestExpect::Unbounded) o.options.objLimit = 1e6;
    // HS35 in units of 1e4 has the objective scale 2.5e-3: the scaled complementarity test
    // admits a gap of 4e-6 in f (1.2e-6 reached).
    const double relTol = t.name == std::string("hs035_u1e4") ? 4e-5 : 1e-6;
    expectLibraryOutcome(t, hostSolve(testProblemDescribe(t), o), relTol, localOptima);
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

TEST(IPDirectE2E, ProblemWithoutVariablesIsRefusedWithItsReason) {
  // It ended status 20 without a word.
  HostProblem p;
  p.objective = [](const double*, double* f, double*) {
    if (f) *f = 1.0;
    return 0;
  };
  const HostSolveResult r = hostSolve(p, ipdOptions());
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.status, 20) << r.log;
  EXPECT_NE(r.log.find("The Interior Point Direct algorithm needs at least one variable."),
            std::string::npos)
      << r.log;
}

TEST(IPDirectE2E, FeasibleProblemIsNeverCalledLocallyInfeasible) {
  // HS56 with the limited-memory Hessian at tolerance 1e-8: a quasi-Newton step sends the
  // free angles x4..x7 to 9e10, where their sines keep no digits below 1e-5, and the
  // restoration stalls there with its searches finding no decrease.  The problem is
  // feasible (its optimum -3.456 has no violation): whatever else the run reaches, it must
  // not certify local infeasibility.  Eight complementarity pairs x_i y_i <= 0 (no interior
  // to the feasible set): the limited-memory run's restoration stalled at a violation of
  // 3.3e-6 where the violation still descended along x_i towards 0 (its gradient half the
  // violation), and ended LocalInfeas.  HS100 in variable units 1e-3..1e3 with the
  // limited-memory Hessian ended LocalInfeas at f = 1.05e12.  The infeasible problems keep
  // their verdict.
  struct Row {
    const char* name;
    int32_t hessType;
    bool feasible;
    double fStar;
  };
  const Row rows[] = {{"hs056", NLP_HESS_LIMITED, true, -3.456},
                      {"ed_mpcc_pairs", NLP_HESS_LIMITED, true, 13.475},
                      {"ed_mpcc_pairs", NLP_HESS_DENSE_QN, true, 13.475},
                      {"hs100_u_mixed", NLP_HESS_LIMITED, true, 680.6300573},
                      {"infeasible", NLP_HESS_DENSE_QN, false, 0.0},
                      {"infeasible", NLP_HESS_LIMITED, false, 0.0},
                      {"lp_infeasible", NLP_HESS_LIMITED, false, 0.0},
                      {"ed_row_on_bound", NLP_HESS_LIMITED, false, 0.0}};
  for (const Row& row : rows) {
    HostSolveOptions o = ipdOptions(row.hessType);
    o.options.optTol = o.options.feasTol = 1e-8;
    const HostSolveResult r = hostSolve(library(row.name), o);
    const std::string tag = std::string(row.name) + " HESSTYPE " + std::to_string(row.hessType);
    ASSERT_TRUE(r.error.empty()) << r.error;
    if (!row.feasible) {
      EXPECT_EQ(r.status, 14) << tag << "\n" << r.log;
      continue;
    }
    EXPECT_NE(r.status, 14) << tag << "\n" << r.log;
    if (r.status == 10) {
      EXPECT_NEAR(r.objective, row.fStar, 1e-6 * std::fabs(row.fStar)) << tag;
    }
  }
}
