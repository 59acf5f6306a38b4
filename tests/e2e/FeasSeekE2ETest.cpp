// The feasibility seek through the host with the constrained solvers: a feasible problem
// reaches its published optimum under every formulation, an infeasible one ends with the
// failure status at a point no more violated than the start, a problem with bounds and a
// ranged row reaches its hand-worked optimum on the ranged row's upper side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/HostSolver.h"
#include "problems/TestProblem.h"

namespace {

HostSolveResult seek(const HostProblem& p, int32_t algorithm, int32_t formulation) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = algorithm;
  o.options.Formulation = formulation;
  o.options.ObjScale = 1.0;
  o.options.Penltparm = 100.0;
  return hostSolve(p, o);
}

// Largest violation of the problem's rows and bounds at x.
double violation(const TestProblem& t, const std::vector<double>& x) {
  std::vector<double> c(size_t(t.m));
  t.constraints(x.data(), c.data(), nullptr);
  double v = 0.0;
  for (int32_t i = 0; i < t.m; ++i) {
    if (t.cl[i] > -1e19) v = std::max(v, t.cl[i] - c[i]);
    if (t.cu[i] < 1e19) v = std::max(v, c[i] - t.cu[i]);
  }
  for (int32_t j = 0; j < t.n; ++j) {
    if (t.xl[j] > -1e19) v = std::max(v, t.xl[j] - x[j]);
    if (t.xu[j] < 1e19) v = std::max(v, x[j] - t.xu[j]);
  }
  return v;
}

const int32_t kAlgorithms[] = {5, 7};

// Runs the seek on t into r and checks that it returns a solution that satisfies the rows
// and bounds; false when it returns none.
bool returnsFeasible(const TestProblem& t, int32_t algorithm, int32_t formulation,
                     HostSolveResult& r) {
  r = seek(testProblemDescribe(t), algorithm, formulation);
  EXPECT_EQ(r.returnCode, 0) << r.log;
  EXPECT_TRUE(r.statusName == "Optimal" || r.statusName == "BestFeasible") << r.statusName;
  EXPECT_EQ(r.valid, 1);
  if (r.valid != 1 || r.x.size() != size_t(t.n)) return false;
  EXPECT_LE(violation(t, r.x), 1e-6);
  return true;
}

TEST(FeasSeekE2E, FeasibleProblemReachesItsOptimumUnderEveryFormulation) {
  for (const char* name : {"hs071", "hs035"}) {
    const TestProblem& t = *testProblemFind(name);
    for (int32_t algorithm : kAlgorithms) {
      for (int32_t formulation = 1; formulation <= 2; ++formulation) {
        SCOPED_TRACE(testing::Message() << name << " algorithm " << algorithm << " formulation "
                                        << formulation);
        const HostSolveResult r = seek(testProblemDescribe(t), algorithm, formulation);
        ASSERT_EQ(r.returnCode, 0) << r.log;
        EXPECT_TRUE(r.statusName == "Optimal" || r.statusName == "BestFeasible") << r.statusName;
        ASSERT_EQ(r.valid, 1);
        EXPECT_NEAR(r.objective, t.fStar, 1e-5 * std::max(1.0, std::fabs(t.fStar)));
        EXPECT_LE(violation(t, r.x), 1e-6);
        EXPECT_LE(r.infeasibility, 1e-6);
        EXPECT_NE(r.log.find("mapped back"), std::string::npos);
      }
    }
  }
}

// Formulations 3 and 4 look for the feasible point nearest the start: any point they return
// as a solution satisfies the rows, and its objective is the host's at that point.
TEST(FeasSeekE2E, DistanceFormulationsReturnAFeasiblePoint) {
  const TestProblem& t = *testProblemFind("hs071");
  for (int32_t algorithm : kAlgorithms) {
    for (int32_t formulation = 3; formulation <= 4; ++formulation) {
      SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << " formulation "
                                      << formulation);
      HostSolveResult r;
      if (!returnsFeasible(t, algorithm, formulation, r)) continue;
      double f = 0;
      t.objective(r.x.data(), &f, nullptr);
      EXPECT_DOUBLE_EQ(r.objective, f);
    }
  }
}

TEST(FeasSeekE2E, InfeasibleProblemEndsFailedNoWorseThanItsStart) {
  const TestProblem& t = *testProblemFind("infeasible");
  const double atStart = violation(t, t.x0);
  for (int32_t algorithm : kAlgorithms) {
    for (int32_t formulation = 1; formulation <= 4; ++formulation) {
      SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << " formulation "
                                      << formulation);
      const HostSolveResult r = seek(testProblemDescribe(t), algorithm, formulation);
      ASSERT_TRUE(r.error.empty()) << r.error;
      EXPECT_EQ(r.status, 20) << r.log;
      ASSERT_EQ(r.x.size(), 2u);
      if (!std::isnan(r.x[0])) {
        EXPECT_LE(violation(t, r.x), atStart + 1e-9);
        EXPECT_LE(r.infeasibility, atStart + 1e-9);
      }
    }
  }
}

// min (x1 - 2)^2 + (x2 - 1)^2, 0 <= x1 + x2 <= 1, 0 <= x <= 0.8: the optimum (0.8, 0.2) with
// f = 2.08 has the ranged row at its upper side (multiplier 1.6) and x1 at its upper bound.
TEST(FeasSeekE2E, BoundsAndARangedRowReachTheHandWorkedOptimum) {
  HostProblem p;
  p.n = 2;
  p.m = 1;
  p.xl = {0.0, 0.0};
  p.xu = {0.8, 0.8};
  p.cl = {0.0};
  p.cu = {1.0};
  p.x0 = {0.7, 0.7};
  p.jacRowStart = {0, 2};
  p.jacCol = {0, 1};
  p.hessColStart = {0, 1, 2};
  p.hessRow = {0, 1};
  p.linearRows = {true};
  p.objective = [](const double* x, double* f, double* g) {
    if (f) *f = (x[0] - 2) * (x[0] - 2) + (x[1] - 1) * (x[1] - 1);
    if (g) g[0] = 2 * (x[0] - 2), g[1] = 2 * (x[1] - 1);
    return 0;
  };
  p.constraints = [](const double* x, double* c, double* j) {
    if (c) c[0] = x[0] + x[1];
    if (j) j[0] = j[1] = 1.0;
    return 0;
  };
  p.hessian = [](const double*, double w, const double*, double* h) {
    h[0] = h[1] = 2 * w;
    return 0;
  };
  for (int32_t algorithm : kAlgorithms) {
    for (int32_t formulation = 1; formulation <= 2; ++formulation) {
      SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << " formulation "
                                      << formulation);
      const HostSolveResult r = seek(p, algorithm, formulation);
      ASSERT_EQ(r.returnCode, 0) << r.log;
      ASSERT_EQ(r.valid, 1);
      EXPECT_NEAR(r.objective, 2.08, 1e-5);
      EXPECT_NEAR(r.x[0], 0.8, 1e-5);
      EXPECT_NEAR(r.x[1], 0.2, 1e-5);
      if (r.statusName == "Optimal") {
        EXPECT_NEAR(std::fabs(r.conMult[0]), 1.6, 1e-3);
      }
    }
  }
}

}  // namespace

// Rows with huge finite bounds (1e17, -1e16, a range [4, 1e18]) and infinite ones: the
// elastic start stays of the rows' own size.  Started on the rows' targets (the middle of
// [4, 1e18], the bounds 1e17 and -1e16) it carried elastic values of 1e16 to 5e17, and the
// penalty on them ruled every step: Formulation 1 ended at the iteration limit with the row
// x1 - x2 >= 4 violated by 1, Formulation 3 failed with it violated by 4.
TEST(FeasSeekE2E, HugeFiniteRowBoundsKeepTheElasticStartSmall) {
  const TestProblem& t = *testProblemFind("dg_bigbounds_rows");
  for (int32_t algorithm : kAlgorithms) {
    for (int32_t formulation : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << " formulation "
                                      << formulation);
      HostSolveResult r;
      if (!returnsFeasible(t, algorithm, formulation, r)) continue;
      if (formulation == 1) {
        EXPECT_NEAR(r.objective, t.fStar, 1e-5);
      }
    }
  }
}
