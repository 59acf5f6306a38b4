// Parallel multistart through the host: both techniques find the global optimum of the
// multimodal library problems on several worker threads, a maximisation keeps its sign,
// and the log carries the rows and the summary.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/HostSolver.h"
#include "host/HostTask.h"
#include "problems/TestProblem.h"

namespace {

// The host's defaults with the parallel multistart of the given technique on `workers`
// threads, seed 11.
HostSolveOptions parallelMS(int32_t technique, int32_t workers) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.multistart = 1;
  o.options.msParallel = 1;
  o.options.msTechnique = technique;
  o.options.numContexts = workers;
  o.options.seed = 11;
  return o;
}

HostSolveResult solveMS(const TestProblem& t, int32_t technique, int32_t workers) {
  HostSolveOptions o = parallelMS(technique, workers);
  o.options.msPrintLevel = 2;
  return hostSolve(testProblemDescribe(t), o);
}

TEST(ParallelMultistartE2E, GlobalOptimaOfMultimodalProblems) {
  for (const char* name : {"sixhump", "branin", "gomez_levy", "levy"}) {
    const TestProblem& t = *testProblemFind(name);
    for (int32_t W : {1, 3}) {
      SCOPED_TRACE(testing::Message() << name << " W " << W);
      const HostSolveResult r = solveMS(t, 1, W);
      EXPECT_EQ(r.returnCode, 0);
      EXPECT_EQ(r.statusName, "Optimal");
      EXPECT_NEAR(r.objective, t.fStar, 1e-6 * std::fmax(1.0, std::fabs(t.fStar)));
      EXPECT_NE(r.log.find("Number of distinct local optima found"), std::string::npos);
    }
  }
}

TEST(ParallelMultistartE2E, SinglePassAndMaximisation) {
  const TestProblem& camel = *testProblemFind("sixhump");
  const HostSolveResult r = solveMS(camel, 2, 2);
  EXPECT_EQ(r.returnCode, 0);
  EXPECT_NEAR(r.objective, camel.fStar, 1e-6);
  // max x1 x2 on x1 + x2 = 2: +1 in the problem's own sense, also in the log.
  const TestProblem& mx = *testProblemFind("max_product");
  const HostSolveResult m = solveMS(mx, 1, 2);
  EXPECT_EQ(m.returnCode, 0);
  EXPECT_NEAR(m.objective, 1.0, 1e-6);
  const size_t at = m.log.find("Objective value of the solution returned: ");
  ASSERT_NE(at, std::string::npos) << m.log;
  EXPECT_NEAR(std::stod(m.log.substr(at + 42)), 1.0, 1e-6) << m.log;
}

TEST(ParallelMultistartE2E, AWorkerThatCannotStartIsLogged) {
  const TestProblem& t = *testProblemFind("hs071");
  for (int32_t technique : {1, 2})
    for (int64_t k : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "technique " << technique << " start " << k);
      hostThreadFailAfter(k);
      const HostSolveResult r = solveMS(t, technique, 3);
      hostThreadFailAfter(0);
      EXPECT_EQ(r.returnCode, 7);
      EXPECT_NE(r.log.find("Unable to start parallel multistart worker thread " +
                           std::to_string(k - 1) + "."),
                std::string::npos)
          << r.log;
    }
}

}  // namespace

// A run stopped by an interrupt or by its time limit before any local solve gave a verdict
// returns its best point (the start) under the status that names the stop; both used to end
// as failures (status 20).
TEST(ParallelMultistartE2E, AnInterruptOrTheTimeLimitIsNamedInTheStatus) {
  const TestProblem& t = *testProblemFind("sixhump");
  for (const int32_t technique : {1, 2})
    for (const bool interrupt : {true, false}) {
      SCOPED_TRACE(testing::Message() << "technique " << technique << (interrupt ? " interrupt" : " time limit"));
      HostSolveOptions o = parallelMS(technique, 2);
      if (interrupt)
        o.interrupt = [] { return true; };
      else
        o.options.msTimeLimit = 1e-9;
      const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
      ASSERT_TRUE(r.error.empty()) << r.error;
      EXPECT_EQ(r.returnCode, 0);
      EXPECT_EQ(r.statusName, interrupt ? "Aborted" : "TimeLimit") << r.log;
      ASSERT_EQ(r.valid, 1);
      double f = 0.0;
      ASSERT_EQ(t.objective(r.x.data(), &f, nullptr), 0);
      EXPECT_EQ(r.objective, f);
    }
}

// Every local solve of an infeasible problem ends locally infeasible: the run's best point
// is the least infeasible of them and the run says so, as the serial multistart and every
// local solver do; it used to end as a failure.
TEST(ParallelMultistartE2E, AnInfeasibleProblemEndsLocallyInfeasible) {
  const TestProblem& t = *testProblemFind("infeasible");
  for (const int32_t technique : {1, 2}) {
    SCOPED_TRACE(technique);
    HostSolveOptions o = parallelMS(technique, 1);
    o.options.msMaxLocal = 5;
    o.options.seed = 3;
    const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.returnCode, 0);
    EXPECT_EQ(r.statusName, "LocalInfeas") << r.log;
    EXPECT_EQ(r.valid, 1);
    EXPECT_GT(r.infeasibility, 1e-3);
  }
}
