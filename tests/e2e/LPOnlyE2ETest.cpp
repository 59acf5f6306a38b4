// The LP-only path through the host and its zvsolvlib sibling on GLPK: a feasible system
// returns a point that satisfies every row and bound, an infeasible one status 13 with its
// detail words, and each failing call of the sibling its text with the sibling released.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/HostSiblings.h"
#include "host/HostSolvLib.h"
#include "host/HostSolver.h"
#include "problems/TestProblem.h"

namespace {

HostSolveResult lpOnly(const char* name) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.lpOnly = 1;
  return hostSolve(testProblemDescribe(*testProblemFind(name)), o);
}

TEST(LPOnlyE2E, FeasibleRowsGiveAFeasiblePointAsTheSolution) {
  const TestProblem& t = *testProblemFind("lp_small");
  const HostSolveResult r = lpOnly("lp_small");
  ASSERT_EQ(r.returnCode, 0) << r.log;
  EXPECT_EQ(r.statusName, "Optimal");
  ASSERT_EQ(r.valid, 1);
  ASSERT_EQ(r.x.size(), 2u);
  std::vector<double> c(2);
  t.constraints(r.x.data(), c.data(), nullptr);
  for (int i = 0; i < 2; ++i) EXPECT_LE(c[i], t.cu[i] + 1e-9) << i;
  for (int j = 0; j < 2; ++j) EXPECT_GE(r.x[j], -1e-9) << j;
  double f;
  t.objective(r.x.data(), &f, nullptr);
  EXPECT_DOUBLE_EQ(r.objective, f);
  EXPECT_EQ(hostSolvLibLiveInstances(), 0);
}

TEST(LPOnlyE2E, InfeasibleRowsGiveStatus13WithTheDetailWords) {
  const HostSolveResult r = lpOnly("lp_infeasible");
  EXPECT_EQ(r.returnCode, 0) << r.log;
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.statusName, "Infeasible");
  EXPECT_GT(r.lpInfo[0] + r.lpInfo[1], 0);
}

// The LP sees the linear rows only.  A nonlinear row its point violates makes that point
// no solution: it used to be reported Optimal with a violation of 4 beside it.  A
// nonlinear row the point happens to meet changes nothing.
TEST(LPOnlyE2E, APointThatViolatesANonlinearRowIsNotOptimal) {
  struct Case {
    double nonlinearLower;  // x0^2 + x1^2 >= this
    const char* status;
  };
  for (const Case& c : {Case{4.0, "Failed"}, Case{0.0, "Optimal"}}) {
    SCOPED_TRACE(c.nonlinearLower);
    HostProblem p;
    p.n = 2;
    p.m = 2;
    p.xl = {0, 0};
    p.xu = {10, 10};
    p.x0 = {5, 5};
    p.cl = {-1e20, c.nonlinearLower};
    p.cu = {2, 1e20};
    p.linearRows = {true, false};
    p.jacRowStart = {0, 2, 4};
    p.jacCol = {0, 1, 0, 1};
    p.objective = [](const double* x, double* f, double* g) {
      if (f) *f = x[0] + x[1];
      if (g) g[0] = g[1] = 1;
      return 0;
    };
    p.constraints = [](const double* x, double* v, double* jac) {
      if (v) {
        v[0] = x[0] + x[1];
        v[1] = x[0] * x[0] + x[1] * x[1];
      }
      if (jac) {
        jac[0] = jac[1] = 1;
        jac[2] = 2 * x[0];
        jac[3] = 2 * x[1];
      }
      return 0;
    };
    HostSolveOptions o;
    o.options = hostDefaultOptions();
    o.options.lpOnly = 1;
    const HostSolveResult r = hostSolve(p, o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.returnCode, 0) << r.log;
    EXPECT_EQ(r.statusName, c.status) << r.log;
    ASSERT_EQ(r.valid, 1);
    ASSERT_EQ(r.x.size(), 2u);
    EXPECT_LE(r.x[0] + r.x[1], 2 + 1e-9);  // the linear row holds either way
    const double violation = std::max(0.0, c.nonlinearLower - (r.x[0] * r.x[0] + r.x[1] * r.x[1]));
    EXPECT_NEAR(r.infeasibility, violation, 1e-12);
    EXPECT_EQ(r.log.find("violates the nonlinear constraints") != std::string::npos,
              violation > 0)
        << r.log;
    EXPECT_EQ(hostSolvLibLiveInstances(), 0);
  }
}

TEST(LPOnlyE2E, EachFailingCallPrintsItsTextAndReleasesTheSibling) {
  struct Case {
    const char* op;
    const char* text;
    bool solved;  // the verdict stands (only the clean-up failed)
  };
  const Case cases[] = {{"create", "Failed to create LP extension.", false},
                        {"load", "Failed to input data.", false},
                        {"method", "Failed to change algorithm.", false},
                        {"time", "Failed to set time limit.", false},
                        {"solve", "The LP solver reached no verdict on the linear system.", false},
                        {"free", "Failed to free the LP instance.", true}};
  const int64_t siblings = hostSiblingLiveCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    hostSolvLibSetFail(c.op);
    const HostSolveResult r = lpOnly("lp_small");
    hostSolvLibSetFail("");
    EXPECT_NE(r.log.find(c.text), std::string::npos) << r.log;
    if (c.solved) {
      EXPECT_EQ(r.returnCode, 0);
      EXPECT_EQ(r.statusName, "Optimal");
    } else {
      EXPECT_EQ(r.returnCode, 20);
      EXPECT_EQ(r.status, 20);
      EXPECT_EQ(r.valid, 0);
    }
    EXPECT_EQ(hostSolvLibLiveInstances(), 0);
    EXPECT_EQ(hostSiblingLiveCount(), siblings);
  }
  hostSiblingSetFail(u"zvsolvlib", true);
  const HostSolveResult r = lpOnly("lp_small");
  hostSiblingSetFail(u"zvsolvlib", false);
  EXPECT_EQ(r.returnCode, 20);
  EXPECT_NE(r.log.find("Failed to create ZVMODGEN extension."), std::string::npos) << r.log;
}

// A callback that fails where the path evaluates (the start point, or the point the LP
// found) ends the path with the failure status and the message that names the callback.
TEST(LPOnlyE2E, AFailingCallbackIsNamedInTheLog) {
  // min x1 over 0 <= x <= 10 with the linear row x1 + x2 >= 1, started at (5, 5): the LP's
  // point is a vertex, so it differs from the start in at least one entry.
  auto problem = [](bool objFailsAway, bool conFailsAway, bool failsAtStart) {
    HostProblem p;
    p.n = 2;
    p.m = 1;
    p.xl = {0.0, 0.0};
    p.xu = {10.0, 10.0};
    p.x0 = {5.0, 5.0};
    p.cl = {1.0};
    p.cu = {1e20};
    p.linearRows = {true};
    p.jacRowStart = {0, 2};
    p.jacCol = {0, 1};
    auto away = [](const double* x) { return x[0] != 5.0 || x[1] != 5.0; };
    p.objective = [=](const double* x, double* f, double* g) {
      if (failsAtStart || (objFailsAway && away(x))) return 1;
      if (f) *f = x[0];
      if (g) g[0] = 1.0, g[1] = 0.0;
      return 0;
    };
    p.constraints = [=](const double* x, double* c, double* jac) {
      if (conFailsAway && away(x)) return 1;
      if (c) c[0] = x[0] + x[1];
      if (jac) jac[0] = jac[1] = 1.0;
      return 0;
    };
    return p;
  };
  struct Case {
    const char* name;
    HostProblem p;
    const char* text;
  };
  const Case cases[] = {
      {"objective at the start", problem(false, false, true),
       "The objective could not be evaluated at the starting point."},
      {"objective at the LP point", problem(true, false, false),
       "The objective could not be evaluated."},
      {"constraints at the LP point", problem(false, true, false),
       "The constraints could not be evaluated."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSolveOptions o;
    o.options = hostDefaultOptions();
    o.options.lpOnly = 1;
    const HostSolveResult r = hostSolve(c.p, o);
    EXPECT_EQ(r.returnCode, 20);
    EXPECT_EQ(r.status, 20);
    EXPECT_EQ(r.valid, 0);
    EXPECT_NE(r.log.find(c.text), std::string::npos) << r.log;
    EXPECT_EQ(hostSolvLibLiveInstances(), 0);
  }
}

}  // namespace

namespace {

// ---- glpsol, GLPK's own program, as the oracle ---------------------------------------------

struct GlpsolAnswer {
  std::string status;  // OPTIMAL, INFEASIBLE (FINAL), UNBOUNDED, ... ; empty when it did not run
  double objective = 0.0;
};

std::string glpsolPath() {
  for (const char* p : {"/usr/bin/glpsol", "/usr/local/bin/glpsol"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

// Writes the LP of t in CPLEX LP form: the objective's gradient at the start point (or none),
// the linear rows with their Jacobian there (a range as two rows), the variable bounds.
void writeLP(const TestProblem& t, bool withObjective, const std::string& path) {
  std::vector<double> g(size_t(t.n)), jac(t.jacCol.size()), c(size_t(t.m));
  double f;
  t.objective(t.x0.data(), &f, g.data());
  t.constraints(t.x0.data(), c.data(), jac.data());
  std::ofstream out(path);
  out.precision(17);
  auto term = [&](double a, int32_t j) {
    out << (std::signbit(a) ? " - " : " + ") << std::fabs(a) << " x" << j;
  };
  out << "Minimize\n obj:";
  for (int32_t j = 0; j < t.n; ++j) term(withObjective ? g[j] : 0.0, j);
  out << "\nSubject To\n";
  auto row = [&](int32_t i, const char* sense, double rhs, const char* tag) {
    out << " r" << i << tag << ":";
    for (int32_t q = t.jacRowStart[i]; q < t.jacRowStart[i + 1]; ++q) term(jac[q], t.jacCol[q]);
    out << " " << sense << " " << rhs << "\n";
  };
  for (int32_t i = 0; i < t.m; ++i) {
    const bool lo = t.cl[i] > -1e19, up = t.cu[i] < 1e19;
    if (lo && up && t.cl[i] == t.cu[i]) {
      row(i, "=", t.cl[i], "");
    } else {
      if (lo) row(i, ">=", t.cl[i], "l");
      if (up) row(i, "<=", t.cu[i], "u");
    }
  }
  out << "Bounds\n";
  for (int32_t j = 0; j < t.n; ++j) {
    const bool lo = t.xl[j] > -1e19, up = t.xu[j] < 1e19;
    if (lo && up) out << " " << t.xl[j] << " <= x" << j << " <= " << t.xu[j] << "\n";
    else if (lo) out << " x" << j << " >= " << t.xl[j] << "\n";
    else if (up) out << " -inf <= x" << j << " <= " << t.xu[j] << "\n";
    else out << " x" << j << " free\n";
  }
  out << "End\n";
}

GlpsolAnswer glpsol(const TestProblem& t, bool withObjective) {
  GlpsolAnswer a;
  const std::string program = glpsolPath();
  if (program.empty()) return a;
  const std::string base = testing::TempDir() + "zv_" + t.name + (withObjective ? "_obj" : "_feas");
  writeLP(t, withObjective, base + ".lp");
  const std::string cmd =
      program + " --lp " + base + ".lp --nopresol -o " + base + ".out > /dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return a;
  std::ifstream in(base + ".out");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Status:", 0) == 0) a.status = line.substr(line.find_first_not_of(' ', 7));
    if (line.rfind("Objective:", 0) == 0) a.objective = std::stod(line.substr(line.find('=') + 1));
  }
  return a;
}

// The library's LPs, the vertex cover of a path at n = 10^4 the large one.
std::vector<TestProblem> libraryLPs() {
  std::vector<TestProblem> lps;
  for (const char* name : {"lp_small", "lp_infeasible", "lp_unbounded"})
    lps.push_back(*testProblemFind(name));
  TestProblem large;
  if (testProblemFindSized("lp_path_cover", 10000, large)) lps.push_back(large);
  return lps;
}

HostSolveResult lpOnly(const TestProblem& t) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.lpOnly = 1;
  return hostSolve(testProblemDescribe(t), o);
}

// The LP-only path and glpsol on the same feasibility LP agree on its verdict; a feasible
// system's point satisfies every row and bound, n = 10^4 included.
TEST(LPOnlyE2E, VerdictAgreesWithGlpsol) {
  if (glpsolPath().empty()) GTEST_SKIP() << "glpsol (glpk-utils) is not installed";
  const std::vector<TestProblem> lps = libraryLPs();
  ASSERT_EQ(lps.size(), 4u);
  EXPECT_EQ(lps.back().n, 10000);
  for (const TestProblem& t : lps) {
    SCOPED_TRACE(t.name);
    const GlpsolAnswer oracle = glpsol(t, false);
    ASSERT_FALSE(oracle.status.empty());
    const HostSolveResult r = lpOnly(t);
    if (oracle.status == "OPTIMAL") {
      ASSERT_EQ(r.returnCode, 0) << r.log;
      EXPECT_EQ(r.statusName, "Optimal");
      ASSERT_EQ(r.valid, 1);
      EXPECT_LE(r.infeasibility, 1e-9);
      std::vector<double> c(size_t(t.m));
      t.constraints(r.x.data(), c.data(), nullptr);
      for (int32_t i = 0; i < t.m; ++i) {
        EXPECT_GE(c[i], t.cl[i] - 1e-9) << i;
        EXPECT_LE(c[i], t.cu[i] + 1e-9) << i;
      }
      for (int32_t j = 0; j < t.n; ++j) {
        EXPECT_GE(r.x[j], t.xl[j] - 1e-9) << j;
        EXPECT_LE(r.x[j], t.xu[j] + 1e-9) << j;
      }
    } else {
      EXPECT_EQ(oracle.status, "INFEASIBLE (FINAL)");
      EXPECT_EQ(r.status, 13) << r.log;
      EXPECT_EQ(r.returnCode, 0);
    }
  }
}

// The LPs themselves, with their objectives: glpsol's optimum is the published one (none for
// the unbounded LP, which glpsol finds unbounded), and the interior-point solver reaches it.
TEST(LPOnlyE2E, GlpsolOptimaMatchThePublishedValuesAndTheInteriorPoint) {
  if (glpsolPath().empty()) GTEST_SKIP() << "glpsol (glpk-utils) is not installed";
  EXPECT_EQ(glpsol(*testProblemFind("lp_unbounded"), true).status, "UNBOUNDED");
  EXPECT_EQ(glpsol(*testProblemFind("lp_infeasible"), true).status, "INFEASIBLE (FINAL)");
  for (const TestProblem& t : libraryLPs()) {
    if (t.expect != TestExpect::Optimal) continue;
    SCOPED_TRACE(t.name);
    const GlpsolAnswer oracle = glpsol(t, true);
    ASSERT_EQ(oracle.status, "OPTIMAL");
    const double tol = 1e-6 * std::max(1.0, std::fabs(oracle.objective));
    EXPECT_NEAR(oracle.objective, t.fStar, tol);
    HostSolveOptions o;
    o.options = hostDefaultOptions();
    const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
    ASSERT_EQ(r.returnCode, 0) << r.log.substr(0, 4000);
    EXPECT_NEAR(r.objective, oracle.objective, tol);
  }
}

// LP status 33 (its time limit) is a verdict only when the elapsed time passed the limit:
// then status 16 with the elapsed time; within the limit there is no verdict and no
// solution (status 20), never the start point as an optimum.
TEST(LPOnlyE2E, TimeLimitStatusCountsOnlyPastTheLimit) {
  struct Case {
    double limit;
    int32_t status, code;
  };
  for (const Case& c : {Case{10.0, 20, 20}, Case{4.0, 16, 0}}) {
    SCOPED_TRACE(c.limit);
    HostSolveOptions o;
    o.options = hostDefaultOptions();
    o.options.lpOnly = 1;
    o.options.timeLimit = c.limit;
    hostSolvLibForceStatus(33, 5.0);
    const HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("lp_small")), o);
    hostSolvLibForceStatus(0, 0.0);
    EXPECT_EQ(r.status, c.status) << r.log;
    EXPECT_EQ(r.returnCode, c.code);
    EXPECT_EQ(r.valid, 0);
    if (c.status == 16) {
      EXPECT_EQ(r.solveTime, 5.0);
    }
    EXPECT_EQ(hostSolvLibLiveInstances(), 0);
  }
}

}  // namespace
