// The C++ solve API: descriptions it refuses, the status names, and a solve
// that reports exactly what the library wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "host/HostSolver.h"
#include "problems/TestProblem.h"

namespace {


TEST(HostSolver, MalformedDescriptionsAreRefusedBeforeTheLibrary) {
  const HostProblem good = testProblemDescribe(*testProblemFind("hs071"));
  struct Case {
    const char* what;
    void (*spoil)(HostProblem&);
  } cases[] = {
      {"short bounds", [](HostProblem& p) { p.xu.pop_back(); }},
      {"short row bounds", [](HostProblem& p) { p.cl.clear(); }},
      {"no objective", [](HostProblem& p) { p.objective = nullptr; }},
      {"no constraints", [](HostProblem& p) { p.constraints = nullptr; }},
      {"Jacobian column out of range", [](HostProblem& p) { p.jacCol[0] = 4; }},
      {"Jacobian count", [](HostProblem& p) { p.jacCol.pop_back(); }},
      {"Hessian row out of range", [](HostProblem& p) { p.hessRow[0] = -1; }},
      {"start point size", [](HostProblem& p) { p.x0.push_back(0); }},
  };
  for (const Case& c : cases) {
    HostProblem p = good;
    c.spoil(p);
    HostSolveOptions so;
    so.options = hostDefaultOptions();
    EXPECT_FALSE(hostSolve(p, so).error.empty()) << c.what;
  }
}

TEST(HostSolver, TypeLettersFromBounds) {
  struct { double l, u; char letter; } cases[] = {
      {2, 2, 'E'}, {0, 1e19 * 0.999, 'R'}, {0, 1e19, 'G'}, {-1e19, 3, 'L'}, {-1e20, 1e20, 'F'},
      {-9.99e18, 1e30, 'G'}, {-1e300, -5, 'L'}, {-1, 1, 'R'}};
  for (auto c : cases) EXPECT_EQ(hostBoundTypeLetter(c.l, c.u), c.letter) << c.l << " " << c.u;
}

TEST(HostSolver, StatusNames) {
  struct { int32_t status, rc; const char* name; } cases[] = {
      {10, 0, "Optimal"}, {11, 0, "CondOptimal"}, {12, 0, "BestFeasible"}, {13, 0, "Infeasible"},
      {14, 0, "LocalInfeas"}, {15, 0, "Unbounded"}, {16, 0, "TimeLimit"}, {17, 0, "IterLimit"},
      {18, 0, "FuncLimit"}, {19, 0, "Aborted"}, {20, 2, "FunEvalError"}, {20, 3, "FunEvalError"},
      {20, 4, "NumericError"}, {20, 5, "OutOfMemory"}, {20, 7, "InternalError"},
      {20, 8, "InternalError"}, {20, 6, "Failed"}, {0, 7, "Failed"}};
  for (auto c : cases) EXPECT_EQ(hostStatusName(c.status, c.rc), c.name) << c.status << "/" << c.rc;
}

// A value that is not finite (an overflow or a domain error in the user's program) is a
// failed evaluation, as the kernel reports one: every solver sees the callback fail at the
// start instead of taking an infinite or undefined value as a point to move from.
TEST(HostSolver, NonFiniteValuesAreFailedEvaluations) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double objective, gradient, constraint;
    const char* text;
  } cases[] = {
      {"objective", inf, 0, 0, "objective could not be evaluated"},
      {"gradient", 0, nan, 0, "could not be evaluated"},
      {"constraint", 0, 0, -inf, "could not be evaluated"},
  };
  for (const Case& c : cases) {
    HostProblem p = testProblemDescribe(*testProblemFind("hs071"));
    auto obj = p.objective;
    auto con = p.constraints;
    p.objective = [obj, c](const double* x, double* f, double* g) {
      int32_t rc = obj(x, f, g);
      if (f) *f += c.objective;
      if (g) g[1] += c.gradient;
      return rc;
    };
    p.constraints = [con, c](const double* x, double* cv, double* jac) {
      int32_t rc = con(x, cv, jac);
      if (cv) cv[0] += c.constraint;
      return rc;
    };
    for (int32_t code : {5, 6, 7}) {
      HostSolveOptions so;
      so.options = hostDefaultOptions();
      so.options.algorithm = code;
      const HostSolveResult r = hostSolve(p, so);
      ASSERT_TRUE(r.error.empty()) << r.error;
      EXPECT_EQ(r.status, 20) << c.what << " " << code << "\n" << r.log;
      EXPECT_NE(r.log.find(c.text), std::string::npos) << c.what << " " << code << "\n" << r.log;
    }
  }
}

// Whatever the outcome, a valid result reports a point the functions can be evaluated at
// and the objective value of that point (Misra1a overflows once its rate parameter turns
// negative, which the quasi-Newton models' first steps and restarts reach).
TEST(HostSolver, ReportedObjectiveIsTheValueAtTheReportedPoint) {
  const TestProblem& t = *testProblemFind("misra1a");
  const HostProblem p = testProblemDescribe(t);
  for (int32_t code : {5, 6, 7})
    for (int32_t hess : {1, 10, 11}) {
      HostSolveOptions so;
      so.options = hostDefaultOptions();
      so.options.algorithm = code;
      so.options.HESSTYPE = hess;
      const HostSolveResult r = hostSolve(p, so);
      ASSERT_TRUE(r.error.empty()) << r.error;
      if (r.valid != 1) continue;
      double f = 0;
      ASSERT_EQ(t.objective(r.x.data(), &f, nullptr), 0);
      ASSERT_TRUE(std::isfinite(f)) << code << " " << hess << "\n" << r.log;
      EXPECT_NEAR(r.objective, f, 1e-9 * std::max(1.0, std::fabs(f))) << code << " " << hess;
    }
}

// A Hessian kind no solver knows (a typo in HESSTYPE) is refused before anything runs,
// under every algorithm code: no solver guesses a meaning for it (codes 5 and 7 used to run
// without any Hessian to the iteration limit).  Kind 12, the symmetric rank-one matrix,
// serves the trust-region codes 2 and 3 only.
TEST(HostSolver, UnknownHessianKindsAreRefused) {
  const HostProblem hs071 = testProblemDescribe(*testProblemFind("hs071"));
  const HostProblem rosenbrock = testProblemDescribe(*testProblemFind("rosenbrock"));
  for (int32_t code : {1, 2, 3, 4, 5, 6, 7, 9}) {
    struct Case {
      int32_t kind;
      const char* text;
    } cases[] = {{0, "HESSTYPE=0 is not a Hessian kind"},   {-1, "HESSTYPE=-1 is not a Hessian kind"},
                 {4, "HESSTYPE=4 is not a Hessian kind"},   {13, "HESSTYPE=13 is not a Hessian kind"},
                 {99, "HESSTYPE=99 is not a Hessian kind"}, {12, "HESSTYPE=12 serves"}};
    for (const Case& c : cases) {
      const bool accepted = c.kind == 12 && (code == 2 || code == 3);
      HostSolveOptions so;
      so.options = hostDefaultOptions();
      so.options.algorithm = code;
      so.options.HESSTYPE = c.kind;
      const HostSolveResult r = hostSolve(accepted ? rosenbrock : hs071, so);
      ASSERT_TRUE(r.error.empty()) << r.error;
      SCOPED_TRACE("code " + std::to_string(code) + " kind " + std::to_string(c.kind));
      if (accepted) {
        EXPECT_EQ(r.statusName, "Optimal") << r.log;
        continue;
      }
      EXPECT_EQ(r.returnCode, 7);
      EXPECT_EQ(r.status, 20);
      EXPECT_EQ(r.functionEvaluations, 0);
      EXPECT_EQ(r.valid, 0);
      EXPECT_NE(r.log.find(c.text), std::string::npos) << r.log;
    }
  }
}

TEST(HostSolver, SolveReportsWhatTheLibraryWrote) {
  HostSolveOptions so;
  so.options = hostDefaultOptions();
  so.options.algorithm = 8;  // not available: the library answers 7
  HostSolveResult r = hostSolve(testProblemDescribe(*testProblemFind("hs035")), so);
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.prepareCode, 0);
  EXPECT_EQ(r.returnCode, 7);
  EXPECT_EQ(r.statusName, hostStatusName(r.status, r.returnCode));
  // The library wrote no solution: nothing reads as one.
  EXPECT_EQ(r.valid, 0);
  ASSERT_EQ(r.x.size(), 3u);
  for (double v : r.x) EXPECT_TRUE(nlpIsMissing(v));
  EXPECT_TRUE(nlpIsMissing(r.objective));
  EXPECT_TRUE(nlpIsMissing(r.infeasibility));
  EXPECT_TRUE(nlpIsMissing(r.optError));
  // Codes 1 to 4 take valid from the solution vector: the trust-region path writes one.
  for (int32_t code : {2, 3}) {
    so.options.algorithm = code;
    r = hostSolve(testProblemDescribe(*testProblemFind("rosenbrock")), so);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.returnCode, 0) << code;
    EXPECT_EQ(r.status, 10) << code;
    EXPECT_EQ(r.valid, 1) << code;
    EXPECT_LT(r.objective, 1e-10) << code;
  }
}

}  // namespace

namespace {
TEST(HostSolver, ResultCarriesTheLibrarysCountsAndSolveTime) {
  // A user of hostSolve could not see what the library counted or timed.
  HostProblem p = testProblemDescribe(*testProblemFind("rosenbrock"));
  static int values, gradients;
  values = gradients = 0;
  auto inner = p.objective;
  p.objective = [inner](const double* x, double* f, double* g) {
    if (f) ++values;
    if (g) ++gradients;
    return inner(x, f, g);
  };
  HostSolveOptions so;
  so.options = hostDefaultOptions();
  so.options.algorithm = 1;
  const HostSolveResult r = hostSolve(p, so);
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.returnCode, 0);
  EXPECT_GT(r.solveTime, 0.0);
  EXPECT_GE(r.functionEvaluations, values);
  EXPECT_GE(r.gradientEvaluations, gradients);
  EXPECT_GT(values, 0);
  EXPECT_EQ(r.hessianEvaluations, 0);
}
}  // namespace
