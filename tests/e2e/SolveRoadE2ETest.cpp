// The solve road through the loaded library: announcements, unsupported
// algorithm codes and the honest answer of solvers not yet built.
#include <gtest/gtest.h>

#include <string>

#include "host/HostSolver.h"

namespace {
HostProblem quadratic() {
  HostProblem p;
  p.n = 2;
  p.xl = {-1e20, 0};
  p.xu = {1e20, 1e20};
  p.x0 = {1, 1};
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = x[0] * x[0] + x[1];
    if (g) {
      g[0] = 2 * x[0];
      g[1] = 1;
    }
    return 0;
  };
  return p;
}
}  // namespace

TEST(SolveRoadE2E, AlgorithmCodesThroughTheHost) {
  struct Case {
    int32_t algorithm;
    int32_t rc;
    const char* text;  // in the log
  };
  const Case cases[] = {
      {8, 7, "The Filter Linesearch Interior Point algorithm is used."},
      {12, 7, "Algorithm code 12 is not supported."},
      {0, 7, "Algorithm code 0 is not supported."},
  };
  for (const Case& c : cases) {
    HostSolveOptions o;
    o.options = hostDefaultOptions();
    o.options.algorithm = c.algorithm;
    const HostSolveResult r = hostSolve(quadratic(), o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.returnCode, c.rc) << c.algorithm;
    EXPECT_NE(r.log.find(c.text), std::string::npos) << r.log;
  }
}

TEST(SolveRoadE2E, QuietCallerWithAnUnknownAlgorithm) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = 8;
  o.callerName = "PROC_QUIRVANE";
  HostSolveResult r = hostSolve(quadratic(), o);
  EXPECT_EQ(r.returnCode, 7);
  EXPECT_EQ(r.log.find("Filter Linesearch"), std::string::npos);
}

// A stop asked for at the first poll ends every code that polls the interrupt with
// status Aborted and the start point as a valid solution whose objective is its own
// value, never a valid point without an objective.
TEST(SolveRoadE2E, AnInterruptAtTheFirstPollReturnsTheStartWithItsObjective) {
  for (const int32_t algorithm : {1, 4, 5, 6, 7}) {
    SCOPED_TRACE(algorithm);
    HostProblem p = quadratic();
    p.xl = {-1e20, -1e20};  // code 1 takes no bounds
    p.hessColStart = {0, 1, 1};
    p.hessRow = {0};
    p.hessian = [](const double*, double objFactor, const double*, double* v) {
      v[0] = 2 * objFactor;
      return 0;
    };
    HostSolveOptions o;
    o.options = hostDefaultOptions();
    o.options.algorithm = algorithm;
    o.interrupt = [] { return true; };
    const HostSolveResult r = hostSolve(p, o);
    EXPECT_EQ(r.statusName, "Aborted") << r.log;
    EXPECT_EQ(r.returnCode, 0);
    ASSERT_EQ(r.valid, 1);
    ASSERT_EQ(r.x.size(), 2u);
    EXPECT_EQ(r.objective, r.x[0] * r.x[0] + r.x[1]);
  }
}
