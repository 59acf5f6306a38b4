// The LP-only path through the host and its zvsolvlib sibling on GLPK: a feasible system
// returns a point that satisfies every row and bound, an infeasible one status 13 with its
// detail words, and each failing call of the sibling its text with the sibling released.
#include <gtest/gtest.h>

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
                        {"solve", "", false},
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

}  // namespace
