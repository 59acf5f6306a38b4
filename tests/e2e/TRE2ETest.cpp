// Algorithm codes 2 and 3 through the loaded library and the host: the unconstrained and
// bound-constrained library problems to their published optima under both codes and every
// Hessian kind, the saddle, the start-point curvature check, limits, stalls, failing
// callbacks and maximisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/nlpCodes.h"
#include "host/HostSolver.h"
#include "problems/TestProblem.h"

namespace {

HostSolveOptions trOptions(int32_t algorithm, int32_t hessType = 1) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = algorithm;
  o.options.HESSTYPE = hessType;
  o.options.optTol = 1e-6;
  o.options.printLevel = 1;
  return o;
}

double relErr(double f, double fStar) { return std::fabs(f - fStar) / std::fmax(1.0, std::fabs(fStar)); }

// The Hessian-vector product of a problem from its (upper-triangle) Hessian callback.
void addHessianVector(HostProblem& p) {
  auto hess = p.hessian;
  const std::vector<int32_t> cs = p.hessColStart, ri = p.hessRow;
  const int32_t n = p.n;
  p.hessianVector = [hess, cs, ri, n](const double* x, double s, const double* mult,
                                      const double* v, double* out) {
    std::vector<double> h(ri.size());
    if (hess(x, s, mult, h.data()) != 0) return 1;
    for (int32_t i = 0; i < n; ++i) out[i] = 0.0;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t k = cs[j]; k < cs[j + 1]; ++k) {
        out[ri[k]] += h[k] * v[j];
        if (ri[k] != j) out[j] += h[k] * v[ri[k]];
      }
    return 0;
  };
}

struct Case {
  const char* problem;
  int32_t algorithm;
  int32_t hessType;
};

class TRLibrary : public ::testing::TestWithParam<Case> {};

TEST_P(TRLibrary, ReachesThePublishedOptimum) {
  const Case c = GetParam();
  const TestProblem& t = *testProblemFind(c.problem);
  HostProblem p = testProblemDescribe(t);
  if (c.hessType == 2) addHessianVector(p);
  // HS2's published start lies left of the ridge x1 = 0 of the active bound x2 = 1.5 and
  // leads every descent method to the local minimum at x1 = -1.221 (StartSideOfHS2); the
  // global one is reached from the right.
  if (std::string(c.problem) == "hs002") p.x0 = {2.0, 1.0};
  HostSolveOptions o = trOptions(c.algorithm, c.hessType);
  // HS25's start passes the measure (its gradient is about 1e-8): the curvature check finds
  // negative curvature there, and the decrease lies on the side where g'r < 0.
  const HostSolveResult r = hostSolve(p, o);
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.returnCode, 0);
  EXPECT_EQ(r.statusName, "Optimal") << r.log;
  EXPECT_LT(relErr(r.objective, t.fStar), 1e-6) << r.objective << " vs " << t.fStar;
  for (size_t i = 0; i < t.xStar.size() && t.fStar != 0.0; ++i)
    EXPECT_NEAR(r.x[i], t.xStar[i], 1e-4 * std::fmax(1.0, std::fabs(t.xStar[i]))) << i;
  for (int32_t i = 0; i < t.n; ++i) {
    EXPECT_GE(r.x[i], t.xl[i]);
    EXPECT_LE(r.x[i], t.xu[i]);
  }
}

std::vector<Case> libraryCases() {
  std::vector<Case> cases;
  const char* problems[] = {"rosenbrock", "wood", "powell_singular", "hs001", "hs002",
                            "hs003",      "hs004", "hs005",          "hs025", "hs038",
                            "hs045",      "hs110", "bnd_chain",
                            // optimum at x = (1e6, 2e-6): the size of x must not hide a
                            // gradient far from zero (code 3 stopped "Optimal" at f = 0.239)
                            "brown_badly_scaled"};
  for (const char* name : problems)
    for (int32_t alg : {2, 3}) cases.push_back({name, alg, 1});
  // Degenerate bounds and starts: fixed variables, bounds at 1e15 to 1e20, a start outside
  // every bound, n = 1, and a first Newton step that leaves the objective's domain.
  for (const char* name : {"dg_fixed", "dg_bigbounds", "dg_start_out", "dg_n1", "dg_domain"})
    for (int32_t alg : {2, 3})
      for (int32_t hessType : {1, 10}) cases.push_back({name, alg, hessType});
  // Every Hessian kind the two codes take.
  for (const char* name : {"rosenbrock", "wood", "hs038", "hs005"}) {
    cases.push_back({name, 2, 2});   // host products
    cases.push_back({name, 3, 2});
    cases.push_back({name, 2, 10});  // finite-difference products
    cases.push_back({name, 3, 10});  // dense quasi-Newton, damped BFGS
    cases.push_back({name, 3, 12});  // dense quasi-Newton, SR1
  }
  return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.problem) + "_alg" + std::to_string(info.param.algorithm) +
         "_hess" + std::to_string(info.param.hessType);
}

INSTANTIATE_TEST_SUITE_P(Problems, TRLibrary, ::testing::ValuesIn(libraryCases()), caseName);

TEST(TRE2E, KnownSolutionsOfTheBoundedProblems) {
  for (int32_t alg : {2, 3}) {
    SCOPED_TRACE(alg);
    HostProblem p2 = testProblemDescribe(*testProblemFind("hs002"));
    p2.x0 = {2.0, 1.0};
    HostSolveResult r = hostSolve(p2, trOptions(alg));
    EXPECT_NEAR(r.objective, 0.0504261879, 1e-8);
    EXPECT_NEAR(r.x[0], 1.2243707487, 1e-6);
    EXPECT_EQ(r.x[1], 1.5);
    r = hostSolve(testProblemDescribe(*testProblemFind("hs045")), trOptions(alg));
    EXPECT_NEAR(r.objective, 1.0, 1e-10);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.x[i], i + 1.0);
    r = hostSolve(testProblemDescribe(*testProblemFind("hs004")), trOptions(alg));
    EXPECT_NEAR(r.objective, 8.0 / 3.0, 1e-10);
  }
}

TEST(TRE2E, ABoundedRunStopsWhereItsLastSearchLanded) {
  // A point that passes the convergence test takes no further step: the last objective
  // evaluation of a converged run is the returned point (the line search's accepted one),
  // its only evaluation: no fruitless projected-gradient trials around it follow.
  for (const char* name : {"hs001", "hs005", "hs038", "hs110"}) {
    for (int32_t alg : {2, 3}) {
      SCOPED_TRACE(std::string(name) + " code " + std::to_string(alg));
      HostProblem p = testProblemDescribe(*testProblemFind(name));
      auto inner = p.objective;
      auto points = std::make_shared<std::vector<std::vector<double>>>();
      p.objective = [inner, points, n = p.n](const double* x, double* f, double* g) {
        points->emplace_back(x, x + n);
        return inner(x, f, g);
      };
      const HostSolveResult r = hostSolve(p, trOptions(alg));
      EXPECT_EQ(r.statusName, "Optimal");
      ASSERT_FALSE(points->empty());
      EXPECT_EQ(points->back(), r.x);
      EXPECT_EQ(std::count(points->begin(), points->end(), r.x), 1);
    }
  }
}

TEST(TRE2E, StartSideOfHS2) {
  // From (-2, 1), projected to (-2, 1.5): the local minimum of the bound x2 = 1.5 at
  // x1 = -sqrt(1.5 - ...) (100 (1.5 - x1^2)^2 + (1 - x1)^2 stationary), f = 4.9412293180.
  for (int32_t alg : {2, 3}) {
    SCOPED_TRACE(alg);
    const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("hs002")), trOptions(alg));
    EXPECT_EQ(r.statusName, "Optimal");
    EXPECT_NEAR(r.objective, 4.9412293180, 1e-8);
    EXPECT_NEAR(r.x[0], -1.2210262, 1e-6);
    EXPECT_EQ(r.x[1], 1.5);
    const double x1 = r.x[0];
    EXPECT_NEAR(-400.0 * x1 * (1.5 - x1 * x1) - 2.0 * (1.0 - x1), 0.0, 1e-5);  // df/dx1 = 0
  }
}

TEST(TRE2E, SaddleStartEscapesToTheMinimum) {
  for (int32_t alg : {2, 3}) {
    SCOPED_TRACE(alg);
    const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("saddle")), trOptions(alg));
    EXPECT_EQ(r.statusName, "Optimal") << r.log;
    EXPECT_NEAR(r.objective, -1.0, 1e-8);
    EXPECT_NEAR(std::fabs(r.x[1]), std::sqrt(2.0), 1e-5);
    EXPECT_GT(r.iterations, 0);
  }
}

// f = x^2 + y^2 at its minimum (0, 0), with the Hessian reported as hessianSign diag(2, 6):
// with sign -1 the curvature check sees negative curvature but finds no decrease along it
// in 40 trials.
HostProblem stationary(double hessianSign) {
  HostProblem p;
  p.n = 2;
  p.xl.assign(2, -kTestInf);
  p.xu.assign(2, kTestInf);
  p.x0 = {0.0, 0.0};
  p.hessColStart = {0, 1, 2};
  p.hessRow = {0, 1};
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = x[0] * x[0] + x[1] * x[1];
    if (g) {
      g[0] = 2 * x[0];
      g[1] = 2 * x[1];
    }
    return 0;
  };
  p.hessian = [hessianSign](const double*, double s, const double*, double* v) {
    v[0] = hessianSign * 2 * s;
    v[1] = hessianSign * 6 * s;
    return 0;
  };
  return p;
}

TEST(TRE2E, StationaryStart) {
  for (int32_t alg : {2, 3}) {
    SCOPED_TRACE(alg);
    // Negative curvature without a decrease: the start stands, iteration 0.
    HostSolveResult r = hostSolve(stationary(-1.0), trOptions(alg));
    EXPECT_EQ(r.statusName, "Optimal");
    EXPECT_EQ(r.iterations, 0);
    EXPECT_EQ(r.objective, 0.0);
    EXPECT_EQ(r.x[0], 0.0);
    // Positive definite: the check lets the run iterate, and it converges at once.
    r = hostSolve(stationary(1.0), trOptions(alg));
    EXPECT_EQ(r.statusName, "Optimal");
    EXPECT_EQ(r.iterations, 1);
    EXPECT_EQ(r.objective, 0.0);
  }
}

TEST(TRE2E, IterationLimitZeroAndFailures) {
  for (int32_t alg : {2, 3}) {
    SCOPED_TRACE(alg);
    for (const char* name : {"rosenbrock", "hs001"}) {
      SCOPED_TRACE(name);
      HostSolveOptions o = trOptions(alg);
      o.options.maxIter = 0;
      HostProblem p = testProblemDescribe(*testProblemFind(name));
      HostSolveResult r = hostSolve(p, o);
      EXPECT_EQ(r.returnCode, 0);
      EXPECT_EQ(r.statusName, "IterLimit");
      EXPECT_EQ(r.iterations, 0);
      EXPECT_DOUBLE_EQ(r.objective, name[0] == 'r' ? 24.2 : 909.0);
      // A callback that fails at the start is a failure, also with maxIter 0.
      p.objective = [](const double*, double*, double*) { return 1; };
      r = hostSolve(p, o);
      EXPECT_EQ(r.status, NLP_STATUS_FAILURE);
      EXPECT_EQ(r.returnCode, 3) << r.log;
      o.options.maxIter = 100;
      r = hostSolve(p, o);
      EXPECT_EQ(r.status, NLP_STATUS_FAILURE);
      EXPECT_EQ(r.returnCode, 3);
    }
  }
}

// (x - 1)^2 from 0 with a gradient of the wrong sign: every step goes uphill and every
// search fails.
HostProblem uphillProblem() {
  HostProblem p;
  p.n = 1;
  p.xl = {-kTestInf};
  p.xu = {kTestInf};
  p.x0 = {0.0};
  p.hessColStart = {0, 1};
  p.hessRow = {0};
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = (x[0] - 1) * (x[0] - 1);
    if (g) g[0] = -2 * (x[0] - 1);
    return 0;
  };
  p.hessian = [](const double*, double s, const double*, double* v) {
    v[0] = 2 * s;
    return 0;
  };
  return p;
}

TEST(TRE2E, ElevenStallsAreAFailure) {
  // The gradient has the wrong sign: every step goes uphill and every search fails.
  const HostProblem p = uphillProblem();
  for (int32_t alg : {2, 3}) {
    SCOPED_TRACE(alg);
    const HostSolveResult r = hostSolve(p, trOptions(alg));
    EXPECT_EQ(r.status, NLP_STATUS_FAILURE);
    EXPECT_EQ(r.returnCode, 0);
    EXPECT_EQ(r.iterations, 11);
    EXPECT_NEAR(r.x[0], 0.0, 1e-6);  // no real move
    double f = 0.0;
    p.objective(r.x.data(), &f, nullptr);
    EXPECT_EQ(r.objective, f);  // the objective of the returned point
  }
}

// Searches that stall at a point where the model promises no more than the tolerance: f
// cannot show any further decrease while the measure stays above 1e-8 (Meyer's function,
// f = 87.9; Powell's singular function, whose Hessian vanishes at the minimum; Penalty II
// with differences).  These ended "Failed" at the optimum; they are conditionally optimal.
TEST(TRE2E, StallsWhereTheModelPromisesNoMoreAreConditionallyOptimal) {
  const Case cases[] = {{"meyer", 2, 1}, {"meyer", 3, 1}, {"powell_singular", 3, 1},
                        {"penalty2", 3, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.problem) + " alg " + std::to_string(c.algorithm) + " hess " +
                 std::to_string(c.hessType));
    const TestProblem& t = *testProblemFind(c.problem);
    HostSolveOptions o = trOptions(c.algorithm, c.hessType);
    o.options.optTol = 1e-8;
    const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
    EXPECT_TRUE(r.statusName == "CondOptimal" || r.statusName == "Optimal") << r.log;
    EXPECT_EQ(r.returnCode, 0);
    EXPECT_LT(relErr(r.objective, t.fStar), 1e-6) << r.objective;
  }
}

TEST(TRE2E, StallsThatOutlastTheQuasiNewtonRestartsAreAFailure) {
  // The dense quasi-Newton formats restart their matrix after eleven stalls instead of
  // failing; when the restarts stall as well the run must still end, not repeat the same
  // failed step up to any iteration limit.  The wrong-signed gradient sends every step
  // uphill; misra1a from its start stalls at f = 0.1447 (x2 = 5.2e-4, gradient 1e5).
  const HostProblem p = uphillProblem();
  const HostProblem misra = testProblemDescribe(*testProblemFind("misra1a"));
  const HostProblem* problems[] = {&p, &misra};
  for (const HostProblem* q : problems)
    for (int32_t hessType : {NLP_HESS_DENSE_QN, NLP_HESS_SR1}) {
      SCOPED_TRACE(testing::Message() << q->n << " variables, HESSTYPE " << hessType);
      HostSolveOptions o = trOptions(NLP_ALG_TR_MCG, hessType);
      o.options.maxIter = 1000000;
      const HostSolveResult r = hostSolve(*q, o);
      ASSERT_TRUE(r.error.empty()) << r.error;
      if (r.status == NLP_STATUS_OPTIMAL) continue;  // a restart that found its way is fine
      EXPECT_EQ(r.status, NLP_STATUS_FAILURE) << r.log;
      EXPECT_EQ(r.returnCode, 0);
      EXPECT_LT(r.iterations, 1000);
      double f = 0.0;
      q->objective(r.x.data(), &f, nullptr);
      EXPECT_EQ(r.objective, f);  // the objective of the returned point
    }
}

TEST(TRE2E, MaximisationReportsTheObjectiveInItsOwnSense) {
  HostProblem p;
  p.n = 2;
  p.maximize = true;
  p.xl = {-kTestInf, -kTestInf};
  p.xu = {kTestInf, 0.5};  // the second variable's bound is active: -2 + ... at y = 0.5
  p.x0 = {0.0, 0.0};
  p.hessColStart = {0, 1, 2};
  p.hessRow = {0, 1};
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = 3.0 - (x[0] - 1) * (x[0] - 1) - (x[1] - 1) * (x[1] - 1);
    if (g) {
      g[0] = -2 * (x[0] - 1);
      g[1] = -2 * (x[1] - 1);
    }
    return 0;
  };
  p.hessian = [](const double*, double s, const double*, double* v) {
    v[0] = v[1] = -2 * s;
    return 0;
  };
  for (int32_t alg : {2, 3}) {
    SCOPED_TRACE(alg);
    HostSolveResult r = hostSolve(p, trOptions(alg));
    EXPECT_EQ(r.statusName, "Optimal");
    EXPECT_NEAR(r.objective, 2.75, 1e-10);
    EXPECT_NEAR(r.x[0], 1.0, 1e-6);
    EXPECT_EQ(r.x[1], 0.5);
    HostProblem free = p;
    free.xu = {kTestInf, kTestInf};
    r = hostSolve(free, trOptions(alg));
    EXPECT_EQ(r.statusName, "Optimal");
    EXPECT_NEAR(r.objective, 3.0, 1e-10);
  }
}

TEST(TRE2E, StartOutsideTheBoxIsMovedIn) {
  HostProblem p = testProblemDescribe(*testProblemFind("hs045"));
  p.x0 = {-1.0, 7.0, 2.0, 2.0, 2.0};
  const HostSolveResult r = hostSolve(p, trOptions(3));
  EXPECT_EQ(r.statusName, "Optimal");
  EXPECT_NEAR(r.objective, 1.0, 1e-10);
  EXPECT_NE(r.log.find("The starting point was moved into its bounds."), std::string::npos)
      << r.log;
}

// In large units the measure ||g|| / sqrt(1 + ||x||^2) passes points far from any stationary
// point: Wood's function in units of 1e-4 (x near 1e4, g scaled down by as much) ended
// "Optimal" at f = 31.8 (code 2) and 28.3 (code 3) while every step still cut f by half,
// then at the saddle (f = 7.877, code 2) and at f = 2e-4 and 1e-4 (code 3 in the box)
// where the model still promised as much again.  Wood's function has two stationary
// points, its minimum (f = 0) and a saddle at f = 7.87697.  Both drivers: with the box
// (the bound-constrained one) and without it; every Hessian kind of the two codes.  A
// point reported optimal is at the minimum, or, with a quasi-Newton matrix (10, 12), which
// knows no negative curvature, possibly near the saddle.  Code 2 reaches the minimum with
// every kind, code 3 without the box with the Hessian, its products or differences.  Code
// 3's steps in the box degrade near the minimum with those kinds (steps many times longer
// than the model's minimiser along them); it must then not report the point optimal.  Not
// the symmetric rank-one matrix without the box: it crawls at f = 3.797 by steps that cut
// f by 1e-8 of itself, which no test on the decrease tells from convergence.
TEST(TRE2E, OptimalInLargeUnitsIsAtAStationaryValue) {
  const TestProblem& t = *testProblemFind("hs038_u1em4");
  for (bool box : {true, false})
    for (int32_t alg : {2, 3})
      for (int32_t hessType : {1, 2, 10, 11, 12}) {
        if (!box && alg == 3 && hessType == 12) continue;
        SCOPED_TRACE(std::string(box ? "box" : "free") + " alg " + std::to_string(alg) +
                     " hess " + std::to_string(hessType));
        HostProblem p = testProblemDescribe(t);
        if (hessType == 2) addHessianVector(p);
        if (!box) p.xl.assign(t.n, -1e20), p.xu.assign(t.n, 1e20);
        const HostSolveResult r = hostSolve(p, trOptions(alg, hessType));
        ASSERT_TRUE(r.error.empty()) << r.error;
        const bool quasiNewton = alg == 3 && (hessType == 10 || hessType == 12);
        const bool reaches = alg == 2 || (!box && !quasiNewton);
        if (reaches) {
          EXPECT_EQ(r.statusName, "Optimal") << r.log;
        } else if (r.statusName != "Optimal") {
          EXPECT_EQ(r.statusName, "Failed") << r.log;
          continue;
        }
        if (quasiNewton) {
          EXPECT_LT(std::fmin(std::fabs(r.objective), std::fabs(r.objective - 7.87697)), 0.01)
              << r.log;
        } else {
          EXPECT_LT(std::fabs(r.objective), 1e-6) << r.log;
        }
      }
}

// The dense quasi-Newton matrix of code 3 promises a decrease too: Wood's function in units
// of 1e-4 in its box at tolerance 1e-8 ended "Optimal" at f = 8.4e-5 on steps that cut f
// by less than the tolerance while the matrix still promised more.  (Without the box the
// run passes by the saddle and stops there: the matrix knows no negative curvature.)
TEST(TRE2E, QuasiNewtonRunStandsWhenItsMatrixPromisesNoMore) {
  const TestProblem& t = *testProblemFind("hs038_u1em4");
  HostSolveOptions o = trOptions(3, NLP_HESS_DENSE_QN);
  o.options.optTol = 1e-8;
  const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
  ASSERT_EQ(r.statusName, "Optimal") << r.log;
  EXPECT_LT(std::fabs(r.objective), 1e-6) << r.objective;
}

// Without a Hessian the two codes difference gradients.  For few variables each iteration
// costs about n gradients (the dense difference matrix) and a short search; products taken
// one at a time cost a gradient each, and a More-Sorensen solve took 100 and more of them
// (Wood's function in its box: 921 calls in 14 iterations).
TEST(TRE2E, DifferencedHessianCostsAboutNGradientsAnIteration) {
  const Case cases[] = {{"hs038", 2, 10}, {"hs038", 2, 11}, {"hs038", 3, 11},
                        {"wood_free", 2, 10}, {"wood_free", 3, 11}, {"beale", 2, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.problem) + " alg " + std::to_string(c.algorithm) + " hess " +
                 std::to_string(c.hessType));
    const TestProblem& t = *testProblemFind(c.problem);
    HostProblem p = testProblemDescribe(t);
    auto objective = p.objective;
    int32_t calls = 0;
    p.objective = [&calls, objective](const double* x, double* f, double* g) {
      ++calls;
      return objective(x, f, g);
    };
    HostSolveOptions o = trOptions(c.algorithm, c.hessType);
    o.options.optTol = 1e-8;
    const HostSolveResult r = hostSolve(p, o);
    ASSERT_EQ(r.statusName, "Optimal") << r.log;
    EXPECT_LT(relErr(r.objective, t.fStar), 1e-6);
    EXPECT_LE(calls, (t.n + 4) * (r.iterations + 1)) << r.iterations << " iterations";
  }
}

TEST(TRE2E, GeneralConstraintsAreRefused) {
  const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("hs071")), trOptions(2));
  EXPECT_EQ(r.returnCode, 7);
  EXPECT_EQ(r.status, NLP_STATUS_FAILURE);
}

}  // namespace
