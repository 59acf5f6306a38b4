// Algorithm code 1 through the loaded library and the host: known optima (Rosenbrock, the
// L1 quadratic, the More-Garbow-Hillstrom set), limits, failing callbacks, maximisation,
// and the threaded run on the host's zvhelix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "host/HostHelix.h"
#include "host/HostSiblings.h"
#include "host/HostSolver.h"
#include "problems/TestProblem.h"
#include "problems/problemsMGH.h"
#include "problems/problemsScaled.h"

namespace {

HostSolveOptions algorithm1(double optTol = 1e-8) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = 1;
  o.options.optTol = optTol;
  o.options.lsMaxTrials = 40;
  return o;
}

TEST(LBFGSE2E, RosenbrockFromClassicStart) {
  const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("rosenbrock")), algorithm1());
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.returnCode, 0);
  EXPECT_EQ(r.statusName, "Optimal");
  EXPECT_EQ(r.valid, 1);
  EXPECT_LT(r.objective, 1e-10);
  EXPECT_NEAR(r.x[0], 1.0, 1e-5);
  EXPECT_NEAR(r.x[1], 1.0, 1e-5);
  EXPECT_NE(r.log.find("The limited-memory BFGS algorithm is used."), std::string::npos) << r.log;
}

// Variables in units of 1e-6 make the gradient small beside the point's size: the test
// relative to |x| passed at the start (Rosenbrock at f = 24.2, Powell's singular function at
// 215) and, once that was mended, a few steps later (Rosenbrock at 4.13, Powell at 1.5e-4).
// Each of these has its minimum 0.  A start that is stationary in such units still ends at
// once.
TEST(LBFGSE2E, InSmallUnitsOnlyAStationaryPointIsOptimal) {
  for (const char* name : {"rosenbrock", "beale", "helical_valley", "powell_singular"}) {
    SCOPED_TRACE(name);
    const TestProblem& base = *testProblemFind(name);
    const TestProblem t = problemScaled(base, "units_1em6", 1.0, 1e-6, 1.0);
    const HostSolveResult r = hostSolve(testProblemDescribe(t), algorithm1(1e-6));
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_GT(r.iterations, 0);
    EXPECT_LT(r.objective, 1e-5) << r.log;

    TestProblem atOptimum = t;
    atOptimum.x0 = t.xStar;
    const HostSolveResult s = hostSolve(testProblemDescribe(atOptimum), algorithm1(1e-6));
    EXPECT_EQ(s.statusName, "Optimal") << s.log;
    EXPECT_EQ(s.iterations, 0);
  }
}

TEST(LBFGSE2E, EveryUnconstrainedProblemReachesItsPublishedOptimum) {
  for (const TestProblem& t : testProblems()) {
    if (!testProblemUnconstrained(t)) continue;
    // A first-order method stays at a stationary start (the saddle): not its published
    // minimum, and the right answer for this method.
    std::vector<double> g0(t.n);
    t.objective(t.x0.data(), nullptr, g0.data());
    if (std::all_of(g0.begin(), g0.end(), [](double v) { return v == 0.0; })) continue;
    SCOPED_TRACE(t.name);
    HostSolveOptions o = algorithm1(1e-6);
    o.options.l1Weight = t.l1Weight;
    o.options.printLevel = 0;
    const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
    EXPECT_EQ(r.returnCode, 0);
    EXPECT_EQ(r.statusName, "Optimal");
    // With several local minima a local method may stop at any of them: never below the
    // published (global) value.
    const double tol = 1e-6 * std::fmax(1.0, std::fabs(t.fStar));
    if (t.multimodal) {
      EXPECT_GE(r.objective, t.fStar - tol);
    } else {
      EXPECT_NEAR(r.objective, t.fStar, tol);
    }
  }
}

TEST(LBFGSE2E, L1QuadraticSoftThresholds) {
  const TestProblem& t = *testProblemFind("l1_quadratic");
  HostSolveOptions o = algorithm1();
  o.options.l1Weight = t.l1Weight;
  const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
  EXPECT_EQ(r.statusName, "Optimal");
  EXPECT_NEAR(r.objective, 7.125, 1e-10);
  const double expected[4] = {2.0, 0.0, 0.5, -3.0};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(r.x[i], expected[i], 1e-7) << i;
}

TEST(LBFGSE2E, IterationLimitZero) {
  HostSolveOptions o = algorithm1();
  o.options.maxIter = 0;
  const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("rosenbrock")), o);
  EXPECT_EQ(r.returnCode, 0);
  EXPECT_EQ(r.statusName, "IterLimit");
  EXPECT_EQ(r.iterations, 0);
  EXPECT_DOUBLE_EQ(r.objective, 24.2);  // Rosenbrock at (-1.2, 1)
}

TEST(LBFGSE2E, CallbackFailingAtStartIsAFailure) {
  HostProblem p = testProblemDescribe(*testProblemFind("rosenbrock"));
  p.objective = [](const double*, double*, double*) { return 1; };
  const HostSolveResult r = hostSolve(p, algorithm1());
  EXPECT_EQ(r.status, 20);
  EXPECT_NE(r.statusName, "Optimal");
  EXPECT_EQ(r.iterations, 0);
}

TEST(LBFGSE2E, IteratesHeadingToInfinityAreNeverOptimal) {
  // Generated convex problems made unbounded below by a free variable entering as -x (its
  // derivative is -1 everywhere): the gradient test, relative to |x|, passed at
  // f = -4.5e11 while f still fell severalfold at every step, and, on runs crawling out
  // with smaller steps, at f = -4.1e6 (s1, 20 variables) and f = -3.6e12 (s2, 5).
  struct Case {
    const char* name;
    int32_t size;
  };
  for (const Case& c : {Case{"gen_unc_s1_unb", 5}, Case{"gen_unc_s1_unb", 20},
                        Case{"gen_unc_s2_unb", 5}, Case{"gen_unc_s2_unb", 20}}) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
    TestProblem t;
    ASSERT_TRUE(testProblemFindSized(c.name, c.size, t));
    HostSolveOptions o = algorithm1(1e-6);
    o.options.printLevel = 0;
    const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
    EXPECT_NE(r.statusName, "Optimal") << r.objective;
    EXPECT_NE(r.statusName, "CondOptimal") << r.objective;
    if (c.size == 5 && std::string(c.name) == "gen_unc_s1_unb") {
      EXPECT_EQ(r.statusName, "Unbounded") << r.objective;
    }
  }
}

TEST(LBFGSE2E, EvaluationTotalsCountEachCallbackOnce) {
  // The totals the host reads back equal the callbacks it served: the solve must not
  // add the handle's counts on top of the solver's own count of the same calls.
  HostProblem p = testProblemDescribe(*testProblemFind("rosenbrock"));
  const auto inner = p.objective;
  int32_t values = 0, gradients = 0;
  p.objective = [&](const double* x, double* f, double* g) {
    if (f) ++values;
    if (g) ++gradients;
    return inner(x, f, g);
  };
  const HostSolveResult r = hostSolve(p, algorithm1());
  ASSERT_EQ(r.statusName, "Optimal");
  ASSERT_GT(values, 0);
  EXPECT_EQ(r.functionEvaluations, values);
  EXPECT_EQ(r.gradientEvaluations, gradients);
}

TEST(LBFGSE2E, MaximisationReportsTheProblemsSense) {
  // max u(x) = 5 - (x - 1)^2 - (y + 2)^2, described in its own sense; the
  // host hands the library -u.
  HostProblem p;
  p.n = 2;
  p.maximize = true;
  p.xl = {-1e20, -1e20};
  p.xu = {1e20, 1e20};
  p.x0 = {0.0, 0.0};
  p.jacRowStart = {0};
  p.hessColStart = {0, 0, 0};
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = 5.0 - (x[0] - 1) * (x[0] - 1) - (x[1] + 2) * (x[1] + 2);
    if (g) {
      g[0] = -2 * (x[0] - 1);
      g[1] = -2 * (x[1] + 2);
    }
    return 0;
  };
  const HostSolveResult r = hostSolve(p, algorithm1());
  EXPECT_EQ(r.statusName, "Optimal");
  EXPECT_NEAR(r.objective, 5.0, 1e-12);
  EXPECT_NEAR(r.x[0], 1.0, 1e-7);
  EXPECT_NEAR(r.x[1], -2.0, 1e-7);
}

TEST(LBFGSE2E, ThreadedRunOnZvhelix) {
  const TestProblem t = problemExtRosenbrock(40000);
  HostSolveOptions o = algorithm1(1e-6);
  o.options.threads = 4;
  o.options.printLevel = 0;
  const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
  EXPECT_EQ(r.statusName, "Optimal");
  EXPECT_LT(r.objective, 1e-6);
  EXPECT_GT(r.iterations, 20);
  EXPECT_EQ(hostHelixLiveCount(), 0);

  hostSiblingSetFail(u"zvhelix", true);
  const HostSolveResult f = hostSolve(testProblemDescribe(t), o);
  hostSiblingSetFail(u"zvhelix", false);
  EXPECT_EQ(f.status, 20);
  EXPECT_EQ(f.iterations, 0);
  EXPECT_EQ(f.returnCode, 0);
}

}  // namespace
