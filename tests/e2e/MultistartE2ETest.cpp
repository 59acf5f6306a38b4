// The serial multistart, the concurrent run (algorithm 9) and the hybrid
// driver (algorithm 4 with the hybrid flag) through the loaded library and the
// host, on problems with several local solutions and published global optima.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "host/HostSolver.h"
#include "host/HostTask.h"
#include "problems/TestProblem.h"

namespace {

// Six-hump camel on [-3, 3] x [-2, 2]: six local minima, global
// -1.0316284535 at (0.0898, -0.7126) and (-0.0898, 0.7126).
HostProblem sixHumpCamel() {
  HostProblem p;
  p.n = 2;
  p.xl = {-3, -2};
  p.xu = {3, 2};
  p.x0 = {1.5, 1.0};
  p.hessColStart = {0, 2, 3};
  p.hessRow = {0, 1, 1};
  p.objective = [](const double* v, double* f, double* g) {
    const double x = v[0], y = v[1];
    if (f) *f = (4 - 2.1 * x * x + x * x * x * x / 3) * x * x + x * y + (-4 + 4 * y * y) * y * y;
    if (g) {
      g[0] = 8 * x - 8.4 * x * x * x + 2 * std::pow(x, 5) + y;
      g[1] = x - 8 * y + 16 * y * y * y;
    }
    return 0;
  };
  p.hessian = [](const double* v, double s, const double*, double* h) {
    const double x = v[0], y = v[1];
    h[0] = s * (8 - 25.2 * x * x + 10 * x * x * x * x);
    h[1] = s;
    h[2] = s * (-8 + 48 * y * y);
    return 0;
  };
  return p;
}

// min x1 + x2 on the unit circle, |xi| <= 2: two KKT points, the global
// minimum -sqrt(2) at -(1, 1)/sqrt(2) and a maximum at the opposite point.
HostProblem circle() {
  HostProblem p;
  p.n = 2;
  p.m = 1;
  p.xl = {-2, -2};
  p.xu = {2, 2};
  p.cl = {1};
  p.cu = {1};
  p.x0 = {0.8, 0.6};
  p.jacRowStart = {0, 2};
  p.jacCol = {0, 1};
  p.hessColStart = {0, 1, 2};
  p.hessRow = {0, 1};
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = x[0] + x[1];
    if (g) g[0] = g[1] = 1;
    return 0;
  };
  p.constraints = [](const double* x, double* c, double* j) {
    if (c) c[0] = x[0] * x[0] + x[1] * x[1];
    if (j) {
      j[0] = 2 * x[0];
      j[1] = 2 * x[1];
    }
    return 0;
  };
  p.hessian = [](const double*, double, const double* y, double* h) {
    h[0] = 2 * y[0];
    h[1] = 2 * y[0];
    return 0;
  };
  return p;
}

// HS21 of the problem library: f* = -99.96.
HostProblem hs021() { return testProblemDescribe(*testProblemFind("hs021")); }

HostSolveOptions serial(int32_t maxLocal) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.multistart = 1;
  o.options.msMaxLocal = maxLocal;
  return o;
}

}  // namespace

TEST(SerialMultistartE2E, SixHumpCamelGlobalMinimum) {
  for (int32_t maxLocal : {100, 0}) {  // the loop of uniform draws; the stratified sampler
    const HostSolveResult r = hostSolve(sixHumpCamel(), serial(maxLocal));
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.returnCode, 0) << maxLocal;
    EXPECT_EQ(r.status, 10) << maxLocal;
    EXPECT_EQ(r.valid, 1);
    EXPECT_NEAR(r.objective, -1.0316284535, 1e-7) << maxLocal;
    EXPECT_NEAR(std::fabs(r.x[0]), 0.0898420131, 1e-4);
    EXPECT_NEAR(std::fabs(r.x[1]), 0.7126564030, 1e-4);
    if (maxLocal == 100) {
      EXPECT_EQ(r.iterations, 100) << "one count per local solve";
    }
    ASSERT_EQ(r.startOfBest.size(), 2u);
    EXPECT_FALSE(nlpIsMissing(r.startOfBest[0]));
    EXPECT_NE(r.log.find("Optimal"), std::string::npos);
    EXPECT_NE(r.log.find("local solves"), std::string::npos);
  }
}

TEST(SerialMultistartE2E, ConstrainedSamplerFindsTheGlobalKKTPoint) {
  const HostSolveResult r = hostSolve(circle(), serial(0));
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.returnCode, 0);
  EXPECT_EQ(r.status, 10);
  EXPECT_NEAR(r.objective, -std::sqrt(2.0), 1e-6);  // within the feasibility tolerance
  EXPECT_NEAR(r.x[0], -std::sqrt(0.5), 1e-5);
  EXPECT_LE(r.infeasibility, 1e-6);
}

TEST(SerialMultistartE2E, SameSettingsSameAnswerAndAMaximisation) {
  const HostSolveResult a = hostSolve(sixHumpCamel(), serial(12));
  const HostSolveResult b = hostSolve(sixHumpCamel(), serial(12));
  ASSERT_EQ(a.x.size(), 2u);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.startOfBest, b.startOfBest);
  // Maximising x1 + x2 on the circle: sqrt(2), in the problem's own sense.
  HostProblem p = circle();
  p.maximize = true;
  const HostSolveResult m = hostSolve(p, serial(20));
  EXPECT_EQ(m.status, 10);
  EXPECT_NEAR(m.objective, std::sqrt(2.0), 1e-6);
}

TEST(ConcurrentE2E, InteriorPointAgainstActiveSet) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = 9;
  o.options.numContexts = 2;
  o.options.threads = 4;
  const HostSolveResult r = hostSolve(hs021(), o);
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.returnCode, 0);
  EXPECT_EQ(r.status, 10);
  EXPECT_NEAR(r.objective, -99.96, 1e-6);
  // Whichever thread ends Optimal first stops the other one and wins.
  EXPECT_TRUE(r.algorithmUsed == 5 || r.algorithmUsed == 6) << r.algorithmUsed;
  EXPECT_NE(r.log.find("threads will be used for concurrent nonlinear optimization."),
            std::string::npos);
  EXPECT_NE(r.log.find("Starting output by the Interior Point algorithm."), std::string::npos);
  // The active-set thread's private journal is forwarded after the race.
  EXPECT_NE(r.log.find("Starting output by the Active Set algorithm."), std::string::npos);
}

TEST(HybridE2E, ConstrainedAndUnconstrained) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = 4;
  o.options.hybrid = 1;
  const HostSolveResult r = hostSolve(hs021(), o);
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.returnCode, 0);
  EXPECT_EQ(r.status, 10);
  EXPECT_NEAR(r.objective, -99.96, 1e-6);
  EXPECT_EQ(r.valid, 1);
  // Without rows the active-set phase comes first (2000 iterations); it ends
  // at one of the camel's local minima.
  const HostSolveResult c = hostSolve(sixHumpCamel(), o);
  EXPECT_EQ(c.status, 10);
  EXPECT_EQ(c.valid, 1);
  const double minima[] = {-1.0316284535, -0.2154638244, 2.1042503798};
  double nearest = 1e9;
  for (double v : minima) nearest = std::fmin(nearest, std::fabs(c.objective - v));
  EXPECT_LT(nearest, 1e-6) << c.objective;
}

TEST(ConcurrentE2E, BothSolversFailingGiveTheWinnersOwnVerdict) {
  // With the limited-memory Hessian both solvers end meyer without an optimal
  // verdict; the race must report what its winner reports alone.
  const HostProblem p = testProblemDescribe(*testProblemFind("meyer"));
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.HESSTYPE = 10;
  o.options.numContexts = 2;
  o.options.algorithm = 9;
  const HostSolveResult r = hostSolve(p, o);
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.valid, 1) << r.log;
  ASSERT_TRUE(r.algorithmUsed == 5 || r.algorithmUsed == 6) << r.algorithmUsed;
  o.options.algorithm = r.algorithmUsed;
  o.options.numContexts = 1;
  const HostSolveResult alone = hostSolve(p, o);
  EXPECT_NE(r.returnCode, 7) << r.log;
  EXPECT_EQ(r.returnCode, alone.returnCode);
  EXPECT_EQ(r.status, alone.status);
  EXPECT_EQ(r.statusName, alone.statusName);
  EXPECT_NEAR(r.objective, alone.objective, 1e-8 * std::fmax(1.0, std::fabs(alone.objective)));
}

TEST(ConcurrentE2E, CallbacksFailingForBothSolversAreAnEvaluationFailure) {
  // Neither solver can evaluate anything: the race reports the evaluation
  // failure both report alone (never an internal error) and keeps the start.
  HostProblem p = testProblemDescribe(*testProblemFind("hs071"));
  p.objective = [](const double*, double* f, double* g) {
    if (f) *f = INFINITY;
    if (g)
      for (int j = 0; j < 4; ++j) g[j] = 0;
    return 0;
  };
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.numContexts = 2;
  o.options.algorithm = 9;
  const HostSolveResult r = hostSolve(p, o);
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.status, 20) << r.log;
  EXPECT_EQ(r.statusName, "FunEvalError") << r.log;
  ASSERT_EQ(r.x.size(), 4u);
  for (double v : r.x) EXPECT_TRUE(std::isfinite(v)) << r.log;
}

TEST(InterruptedRaceE2E, AbortedWithAPoint) {
  // Stop at the first interrupt test (before either solver has a point of its
  // own) and at the sixth; code 9 and the hybrid driver report as codes 5 and
  // 6 alone do: Aborted, return code 0, a point (the start when nothing ran).
  struct Case {
    int32_t algorithm, hybrid, stopAfter;
  };
  const Case cases[] = {{9, 0, 0}, {9, 0, 5}, {4, 1, 0}, {4, 1, 5}};
  for (const char* name : {"ext_rosenbrock", "hs071"}) {
    const HostProblem p = testProblemDescribe(*testProblemFind(name));
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << name << " code " << c.algorithm << " stop after "
                                      << c.stopAfter);
      HostSolveOptions o;
      o.options = hostDefaultOptions();
      o.options.algorithm = c.algorithm;
      o.options.hybrid = c.hybrid;
      o.options.numContexts = c.algorithm == 9 ? 2 : 1;
      auto calls = std::make_shared<std::atomic<int>>(0);
      const int stopAfter = c.stopAfter;
      o.interrupt = [calls, stopAfter] { return ++*calls > stopAfter; };
      const HostSolveResult r = hostSolve(p, o);
      ASSERT_TRUE(r.error.empty()) << r.error;
      EXPECT_EQ(r.returnCode, 0) << r.log;
      EXPECT_EQ(r.statusName, "Aborted") << r.log;
      ASSERT_EQ(r.valid, 1);
      ASSERT_EQ(r.x.size(), size_t(p.n));
      for (int32_t j = 0; j < p.n; ++j) {
        EXPECT_FALSE(std::isnan(r.x[j]) || std::fabs(r.x[j]) > 1e18) << j;
        if (stopAfter == 0) {
          EXPECT_EQ(r.x[j], p.x0[j]) << j;
        }
      }
    }
  }
}

TEST(ConcurrentE2E, AThreadThatCannotStartIsLogged) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = 9;
  o.options.numContexts = 2;
  for (int64_t k : {1, 2}) {
    hostThreadFailAfter(k);
    const HostSolveResult r = hostSolve(hs021(), o);
    hostThreadFailAfter(0);
    EXPECT_EQ(r.returnCode, 7) << k;
    EXPECT_NE(r.log.find("Unable to start concurrent nonlinear optimization thread " +
                         std::to_string(k - 1) + "."),
              std::string::npos)
        << r.log;
  }
}
