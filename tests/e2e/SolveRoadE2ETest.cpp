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

TEST(SolveRoadE2E, QuietCallerAndUnavailableSolver) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = 8;
  o.callerName = "PROC_QUIRVANE";
  HostSolveResult r = hostSolve(quadratic(), o);
  EXPECT_EQ(r.returnCode, 7);
  EXPECT_EQ(r.log.find("Filter Linesearch"), std::string::npos);
  o.callerName = "HOSTAPI";
  o.options.algorithm = 5;
  o.options.multistart = 1;  // parallel multistart: still a stand-in
  o.options.msParallel = 1;
  o.options.msTechnique = 1;
  r = hostSolve(quadratic(), o);
  EXPECT_EQ(r.returnCode, 7);
  EXPECT_EQ(r.status, 20);
  EXPECT_EQ(r.valid, 0);
  EXPECT_NE(r.log.find("not available"), std::string::npos);
}
