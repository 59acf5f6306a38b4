// Degenerate and badly posed problems through the host across the algorithm codes: a chain
// of duplicated equality rows at n = 10^4 (rank n - 1 among 2 (n - 1) rows), and a start
// where the functions cannot be evaluated, which every code must report as the failure it
// is, never as a solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/nlpCodes.h"
#include "host/HostSolver.h"
#include "problems/TestProblem.h"
#include "e2e/E2EProblems.h"

namespace {

HostSolveOptions withAlgorithm(int32_t algorithm) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = algorithm;
  return o;
}

TEST(DegenerateE2E, DuplicatedRowChainAtTenThousandReachesItsOptimum) {
  TestProblem t;
  ASSERT_TRUE(testProblemFindSized("dg_dupchain", 10000, t));
  ASSERT_EQ(t.n, 10000);
  ASSERT_EQ(t.m, 2 * (t.n - 1));
  for (int32_t algorithm : {NLP_ALG_IPM, NLP_ALG_ACTIVE_SET, NLP_ALG_IPDIRECT}) {
    SCOPED_TRACE(testing::Message() << "algorithm " << algorithm);
    const HostSolveResult r = hostSolve(testProblemDescribe(t), withAlgorithm(algorithm));
    ASSERT_TRUE(r.error.empty()) << r.error;
    e2e::expectAtPublishedPoint(t, r);
  }
}

TEST(DegenerateE2E, StartOutsideTheDomainIsAFailureUnderEveryCode) {
  const TestProblem& t = *testProblemFind("dg_domain_start");
  for (int32_t algorithm : {NLP_ALG_LBFGS, NLP_ALG_TR_NEWTON, NLP_ALG_TR_MCG, NLP_ALG_IPM,
                            NLP_ALG_ACTIVE_SET, NLP_ALG_IPDIRECT}) {
    SCOPED_TRACE(testing::Message() << "algorithm " << algorithm);
    const HostSolveResult r = hostSolve(testProblemDescribe(t), withAlgorithm(algorithm));
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 20) << r.log;
    EXPECT_EQ(r.iterations, 0);
    EXPECT_NE(r.log.find("could not be evaluated"), std::string::npos) << r.log;
  }
}

// A variable bound pair or a row's pair with its lower side above the upper one (or a lower
// bound of +inf) admits no point.  Before the record check refused it, codes 2, 3 and 6
// reported the start projected on one side Optimal at f = 6 with x1 = 2 below its lower
// bound 3, code 6 ran 3000 iterations on crossed row bounds, and code 7 reported an
// evaluation failure.
TEST(DegenerateE2E, CrossedBoundsAreRefusedUnderEveryCode) {
  struct Case {
    const char* name;
    const char* problem;
    void (*spoil)(HostProblem&);
  };
  const Case cases[] = {
      {"variable", "dg_start_out", [](HostProblem& p) { p.xl[0] = 3.0; }},  // xu[0] = 2
      {"lower +inf", "dg_start_out", [](HostProblem& p) { p.xl[1] = HUGE_VAL; }},
      {"row", "dg_start_out_rows", [](HostProblem& p) { p.cu[0] = 1.0; }},  // cl[0] = 2
  };
  for (const Case& c : cases) {
    HostProblem p = testProblemDescribe(*testProblemFind(c.problem));
    c.spoil(p);
    for (int32_t algorithm : {NLP_ALG_TR_NEWTON, NLP_ALG_TR_MCG, NLP_ALG_IPM, NLP_ALG_ACTIVE_SET,
                              NLP_ALG_IPDIRECT}) {
      if (p.m > 0 && (algorithm == NLP_ALG_TR_NEWTON || algorithm == NLP_ALG_TR_MCG)) continue;
      SCOPED_TRACE(testing::Message() << c.name << " algorithm " << algorithm);
      const HostSolveResult r = hostSolve(p, withAlgorithm(algorithm));
      ASSERT_TRUE(r.error.empty()) << r.error;
      EXPECT_EQ(r.status, 20) << r.log;
      EXPECT_EQ(r.returnCode, 7);
      EXPECT_EQ(r.valid, 0);
      EXPECT_NE(r.log.find("lower bound above its upper bound"), std::string::npos) << r.log;
    }
  }
}

// A start entry that is not a number inside finite bounds takes a bound and the run goes on:
// code 5 used to evaluate at the NaN and end Failed at 0 iterations (f = 3 at the optimum).
TEST(DegenerateE2E, NaNStartEntryIsMovedIntoItsBounds) {
  HostProblem p = testProblemDescribe(*testProblemFind("dg_start_out"));
  p.x0[1] = std::nan("");
  const HostSolveResult r = hostSolve(p, withAlgorithm(NLP_ALG_IPM));
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.status, 10) << r.log;
  EXPECT_NEAR(r.objective, 3.0, 1e-6);
}

// An objective that fails everywhere but at the start: every trial fails, the step shrinks
// until x no longer moves.  Code 5 used to accept the unmoved point and spin to the
// iteration limit; the run must end promptly as the failure it is.
TEST(DegenerateE2E, ObjectiveFailingAwayFromTheStartEndsPromptly) {
  HostProblem p = testProblemDescribe(*testProblemFind("dg_n1"));
  const double start = p.x0[0];
  auto f = p.objective;
  p.objective = [f, start](const double* x, double* v, double* g) {
    return x[0] != start ? 1 : f(x, v, g);
  };
  const HostSolveResult r = hostSolve(p, withAlgorithm(NLP_ALG_IPM));
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.status, 20) << r.log;
  EXPECT_LT(r.iterations, 50);
}

}  // namespace
