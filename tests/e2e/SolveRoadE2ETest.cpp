// The solve road through the loaded library: announcements, unsupported
// algorithm codes and the honest answer of solvers not yet built.
#include <gtest/gtest.h>

#include <cmath>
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

// A problem without variables is its objective's value at the empty point:
// the general solvers and the race of both report it as a solution (return
// code 0, a valid result), with the verdict its constant rows give.
TEST(SolveRoadE2E, ProblemWithoutVariablesIsAnswered) {
  struct Case {
    int32_t algorithm;
    double rowLower;  // the row c = 2 >= rowLower; none when -1e20
    int32_t status;
  };
  const Case cases[] = {
      {5, -1e20, 10}, {6, -1e20, 10}, {9, -1e20, 10}, {4, -1e20, 10},
      {1, -1e20, 10}, {2, -1e20, 10}, {3, -1e20, 10},
      {5, 1.0, 10},   {6, 1.0, 10},   {9, 1.0, 10},
      {5, 5.0, 14},   {6, 5.0, 14},   {9, 5.0, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "algorithm " << c.algorithm << ", row >= " << c.rowLower);
    HostProblem p;
    p.objective = [](const double*, double* f, double*) {
      if (f) *f = 3.5;
      return 0;
    };
    if (c.rowLower > -1e20) {
      p.m = 1;
      p.cl = {c.rowLower};
      p.cu = {1e20};
      p.jacRowStart = {0, 0};
      p.constraints = [](const double*, double* v, double*) {
        if (v) v[0] = 2.0;
        return 0;
      };
    }
    p.hessColStart = {0};
    p.hessian = [](const double*, double, const double*, double*) { return 0; };
    HostSolveOptions o;
    o.options = hostDefaultOptions();
    o.options.algorithm = c.algorithm;
    const HostSolveResult r = hostSolve(p, o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.returnCode, 0) << r.log;
    EXPECT_EQ(r.status, c.status) << r.log;
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.objective, 3.5);
    // Codes 1 to 3 report no violation for a problem without rows (the host shows '.').
    if (c.algorithm >= 4) {
      EXPECT_EQ(r.infeasibility, c.rowLower > 2.0 ? c.rowLower - 2.0 : 0.0);
    }
  }
}

// An option value outside its range is refused with a message that names it, before
// any solver runs; such values used to run on a guessed meaning (a NaN or negative
// tolerance to the iteration limit, a history of 0 reported as a memory shortage,
// Formulation 7 as a failed seek, a negative multistart cap as a failure without a
// solve).  The same values where the chosen path does not read them change nothing.
TEST(SolveRoadE2E, OptionOutsideItsRangeIsRefused) {
  using Set = void (*)(NlpOptions&);
  struct Case {
    const char* name;
    Set set;
    Set path;  // the path that reads the option; null: every path reads it
  };
  const Set seek = [](NlpOptions& o) { o.Formulation = 1; };
  const Set ms = [](NlpOptions& o) {
    o.multistart = 1;
    o.msMaxLocal = 2;
  };
  const Case cases[] = {
      {"optTol", [](NlpOptions& o) { o.optTol = -1e-6; }, nullptr},
      {"optTol", [](NlpOptions& o) { o.optTol = std::nan(""); }, nullptr},
      {"feasTol", [](NlpOptions& o) { o.feasTol = std::nan(""); }, nullptr},
      {"maxIter", [](NlpOptions& o) { o.maxIter = -1; }, nullptr},
      {"timeLimit", [](NlpOptions& o) { o.timeLimit = -1; }, nullptr},
      {"objLimit", [](NlpOptions& o) { o.objLimit = std::nan(""); }, nullptr},
      {"Formulation", [](NlpOptions& o) { o.Formulation = 7; }, nullptr},
      {"Penltparm", [](NlpOptions& o) { o.Penltparm = -100; }, seek},
      {"ObjScale", [](NlpOptions& o) { o.ObjScale = std::nan(""); }, seek},
      {"infinity", [](NlpOptions& o) { o.infinity = 0; }, seek},
      {"lmHistory", [](NlpOptions& o) { o.lmHistory = 0; },
       [](NlpOptions& o) { o.algorithm = 1; }},
      {"msMaxLocal", [](NlpOptions& o) { o.msMaxLocal = -3; }, ms},
      {"msTimeLimit", [](NlpOptions& o) { o.msTimeLimit = -1; },
       [](NlpOptions& o) {
         o.multistart = 1;
         o.msParallel = 1;
         o.msMaxLocal = 2;
       }},
      {"boxHalfWidth", [](NlpOptions& o) { o.boxHalfWidth = std::nan(""); }, ms},
      {"msDupTol", [](NlpOptions& o) { o.msDupTol = -1; }, ms},
  };
  const HostProblem p = quadratic();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSolveOptions o;
    o.options = hostDefaultOptions();
    if (c.path) c.path(o.options);
    c.set(o.options);
    const HostSolveResult r = hostSolve(p, o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.returnCode, 7);
    EXPECT_EQ(r.status, 20);
    EXPECT_EQ(r.valid, 0);
    EXPECT_NE(r.log.find(std::string("The option ") + c.name + "="), std::string::npos) << r.log;
    if (!c.path) continue;
    // On code 5 alone (no seek, no multistart) the value is not read.
    HostSolveOptions plain;
    plain.options = hostDefaultOptions();
    plain.options.HESSTYPE = 10;  // the problem has no Hessian
    c.set(plain.options);
    const HostSolveResult q = hostSolve(p, plain);
    EXPECT_EQ(q.returnCode, 0) << q.log;
    EXPECT_EQ(q.statusName, "Optimal") << q.log;
    EXPECT_NEAR(q.objective, 0.0, 1e-6);
  }
}
