// Algorithm code 1 driven directly on a context: known optima (Rosenbrock, an L1
// least-squares problem with a closed-form solution), the status table, counts and
// messages, and the faults the driver and engine guard against (failing or non-finite
// callbacks, stop requests, a missing zvhelix, a bad history size).
#include <gtest/gtest.h>

#include <cmath>

#include "host/HostSiblings.h"
#include "core/nlpCore.h"
#include "quasinewton/NlpLBFGSEngine.h"
#include "quasinewton/LBFGSFixture.h"
#include "solve/nlpSolvePaths.h"

// Naming a symbol only the driver's object defines makes the linker take that object
// from the core archive.
auto* volatile lbfgsDriverObject = &nlpLBFGSEvalThunk;

namespace {

TEST(LBFGSDriver, RosenbrockFromClassicStartIsOptimal) {
  LBFGSFixture fx(2, {-1.2, 1.0}, rosenbrock);
  ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
  EXPECT_EQ(fx.result.soln_status, NLP_STATUS_OPTIMAL);
  EXPECT_NEAR(fx.x()[0], 1.0, 1e-6);
  EXPECT_NEAR(fx.x()[1], 1.0, 1e-6);
  EXPECT_LT(fx.result.objective, 1e-10);
  EXPECT_GT(fx.result.iterations, 10);
  EXPECT_EQ(fx.result.evalCounts[0], LBFGSFixture::calls);
  EXPECT_EQ(fx.result.evalCounts[1], LBFGSFixture::calls);
  EXPECT_LE(fx.result.optError, 1e-8);
  // Header, rows, then the optimal message and the objective.
  auto ids = fx.messages();
  ASSERT_GE(ids.size(), 5u);
  EXPECT_EQ(ids[0], 0x937fc932);
  EXPECT_EQ(ids[1], 0x937fc933);
  EXPECT_EQ(ids[2], 0x937fc934);
  EXPECT_EQ(ids[ids.size() - 2], 0x937fc801);
  EXPECT_EQ(ids.back(), 0x937fc802);
  // Everything the run allocated went back to the pool, except the result's x.
  EXPECT_EQ(fx.blocks(), 1);
}

// min 1/2 |x - a|^2 + |x|_1: x* is a soft-thresholded by 1, f* = 7.125.
int32_t l1Quadratic(const double* x, double* f, double* g) {
  static const double a[4] = {3.0, -0.5, 1.5, -4.0};
  *f = 0.0;
  for (int i = 0; i < 4; ++i) {
    *f += 0.5 * (x[i] - a[i]) * (x[i] - a[i]);
    g[i] = x[i] - a[i];
  }
  return 0;
}

TEST(LBFGSDriver, L1TermGivesSoftThresholdedSolution) {
  LBFGSFixture fx(4, {0.0, 0.0, 0.0, 0.0}, l1Quadratic);
  fx.options.l1Weight = 1.0;
  ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
  EXPECT_EQ(fx.result.soln_status, NLP_STATUS_OPTIMAL);
  const double expected[4] = {2.0, 0.0, 0.5, -3.0};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(fx.x()[i], expected[i], 1e-7) << i;
  EXPECT_EQ(fx.x()[1], 0.0);  // held exactly at zero by the orthant projection
  EXPECT_NEAR(fx.result.objective, 7.125, 1e-10);
}

TEST(LBFGSDriver, RelativeL1WeightScalesByLargestFreeGradient) {
  // At x0 = 0 the largest |g_i| is 4, so -0.25 means the absolute weight 1.
  LBFGSFixture fx(4, {0.0, 0.0, 0.0, 0.0}, l1Quadratic);
  fx.options.l1Weight = -0.25;
  ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
  EXPECT_EQ(fx.result.soln_status, NLP_STATUS_OPTIMAL);
  EXPECT_NEAR(fx.result.objective, 7.125, 1e-10);
}

TEST(LBFGSDriver, MaximisationReportsObjectiveInProblemSense) {
  // max -(x-2)^2 - 3 is minimised as the callback returns it: -f.
  LBFGSFixture fx(1, {0.0}, [](const double* x, double* f, double* g) {
    *f = (x[0] - 2.0) * (x[0] - 2.0) + 3.0;  // the minimised form
    g[0] = 2.0 * (x[0] - 2.0);
    return 0;
  });
  fx.problem.maximize = 1;
  ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
  EXPECT_NEAR(fx.x()[0], 2.0, 1e-8);
  EXPECT_NEAR(fx.result.objective, -3.0, 1e-12);
  // The iteration reports carry the same sense.
  static double lastReported;
  lastReported = 0.0;
  fx.ctx.iterReport = [](NlpEvalHandle*, int32_t, double objective, double, double,
                         const double*, void*, void*) -> int32_t {
    lastReported = objective;
    return 0;
  };
  ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
  EXPECT_NEAR(lastReported, -3.0, 1e-12);
}

struct StatusCase {
  const char* name;
  int32_t maxIter;
  int32_t failFrom;  // callback fails (positive code) from this call on; 0 = never
  int32_t expectStatus;
  int32_t expectRc;
  int64_t expectMessage;
};

TEST(LBFGSDriver, StatusTable) {
  const StatusCase cases[] = {
      {"iteration limit 0", 0, 0, NLP_STATUS_ITER_LIMIT, 0, 0x937fc808},
      {"iteration limit 3", 3, 0, NLP_STATUS_ITER_LIMIT, 0, 0x937fc808},
      {"fails at start", 100, 1, NLP_STATUS_FAILURE, 0, 0x937fc805},
      {"fails from the second call", 100, 2, NLP_STATUS_FAILURE, 0, 0x937fc80d},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t failFrom = c.failFrom;
    LBFGSFixture fx(2, {-1.2, 1.0}, [failFrom](const double* x, double* f, double* g) {
      if (failFrom && LBFGSFixture::calls >= failFrom) return 1;
      return rosenbrock(x, f, g);
    });
    fx.options.maxIter = c.maxIter;
    EXPECT_EQ(nlpLBFGSOptimize(&fx.ctx), c.expectRc);
    EXPECT_EQ(fx.result.soln_status, c.expectStatus);
    auto ids = fx.messages();
    EXPECT_NE(std::find(ids.begin(), ids.end(), c.expectMessage), ids.end());
    if (!failFrom) {
      EXPECT_EQ(fx.result.iterations, c.maxIter);
    }
    if (failFrom == 2) {
      // The run ended at the start point, which stays the returned point.
      EXPECT_EQ(fx.x()[0], -1.2);
      EXPECT_EQ(fx.x()[1], 1.0);
      EXPECT_LT(LBFGSFixture::calls, 200);
    }
  }
}

TEST(LBFGSDriver, EngineEndings) {
  // A gradient that promises descent where f rises: the first line search fails and, with
  // no pair stored yet, the run ends at once at the start point.
  {
    LBFGSFixture fx(1, {0.0}, [](const double* x, double* f, double* g) {
      *f = x[0];
      g[0] = -1.0;
      return 0;
    });
    ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
    EXPECT_EQ(fx.result.soln_status, NLP_STATUS_FAILURE);
    EXPECT_EQ(fx.x()[0], 0.0);
    EXPECT_EQ(fx.result.iterations, 0);
  }
  // The window test: with past = 3 and a generous delta the run ends CondOptimal.
  {
    LBFGSFixture fx(2, {-1.2, 1.0}, rosenbrock);
    fx.options.lbfgsPast = 3;
    fx.options.lbfgsDelta = 0.9;
    ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
    EXPECT_EQ(fx.result.soln_status, NLP_STATUS_COND_OPTIMAL);
    // Iteration 3 compares with the start (24.2 -> 4.12, no stop); iteration 4 with
    // iteration 1 (4.23 -> 4.12).
    EXPECT_EQ(fx.result.iterations, 4);
    auto ids = fx.messages();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0x937fc809), ids.end());
  }
  // A host exception raised inside the callback is trapped by the run's frame.
  {
    LBFGSFixture fx(2, {-1.2, 1.0}, [](const double* x, double* f, double* g) {
      if (LBFGSFixture::calls == 4) {
        NlpHostTask* task = nlpHostServices->currentTask(nlpHostServices);
        task->raise(task, NLP_EXC_FLT_OVERFLOW);
      }
      return rosenbrock(x, f, g);
    });
    ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
    EXPECT_EQ(fx.result.soln_status, NLP_STATUS_FAILURE);
    EXPECT_EQ(LBFGSFixture::calls, 4);
    auto ids = fx.messages();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0x937fc80d), ids.end());
    EXPECT_EQ(fx.blocks(), 1);  // the run's arrays were released after the trap
  }
}

TEST(LBFGSDriver, OrthantWiseVectorOperations) {
  LBFGSFixture fx(4, {}, rosenbrock);
  NlpLBFGSProblem link{};
  link.n = 4;
  NlpLBFGSEngine e{};
  e.link = &link;
  nlpLBFGSVecOpsInit(&e);
  double xs[4] = {0.0, 0.0, 0.0, -2.0}, gs[4] = {3.0, -3.0, 0.5, 1.0}, out[4], w[4];
  NlpLBFGSVector x{xs, 0, 0}, g{gs, 1, 0}, pg{out, 2, 0}, wv{w, 3, 0};
  const double c = 1.0;
  e.ops.pseudoGradient(&e, &pg, &x, &g, &c);
  const double want[4] = {2.0, -2.0, 0.0, 0.0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], want[i]) << i;
  EXPECT_EQ(e.ops.maxAbsFreeZero(&e, &x, &g), 3.0);
  EXPECT_EQ(e.ops.norm1(&e, &x), 2.0);
  e.ops.orthantChoice(&e, &wv, &x, &pg);  // -pg where x is 0, else x
  const double wWant[4] = {-2.0, 2.0, 0.0, -2.0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(w[i], wWant[i]) << i;
  double ds[4] = {-1.0, 1.0, 5.0, -1.0};
  NlpLBFGSVector d{ds, 4, 0};
  e.ops.zeroAscent(&e, &d, &pg);  // zero where d pg >= 0, also where pg = 0
  const double dWant[4] = {-1.0, 1.0, 0.0, 0.0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ds[i], dWant[i]) << i;
  double ts[4] = {1.0, -1.0, 0.0, 3.0};
  NlpLBFGSVector t{ts, 5, 0};
  e.ops.projectOrthant(&e, &t, &wv);  // zero where t w <= 0
  const double tWant[4] = {0.0, 0.0, 0.0, 0.0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ts[i], tWant[i]) << i;
  // Two slots: nothing but the slot array; a bad status creates nothing.
  e.pool = fx.pool;
  EXPECT_EQ(e.ops.poolCreate(&e, 2, 0), 0);
  EXPECT_EQ(fx.blocks(), 1);
  e.ops.poolFree(&e);
  EXPECT_EQ(e.ops.poolCreate(&e, 9, 77), 77);
  EXPECT_EQ(fx.blocks(), 0);
}

TEST(LBFGSDriver, NonFiniteValuesAreFailedEvaluations) {
  // NaN beyond x0 > 0.5: the searches must back off instead of accepting NaN.
  LBFGSFixture fx(1, {0.0}, [](const double* x, double* f, double* g) {
    if (x[0] > 0.5) {
      *f = std::nan("");
      g[0] = 0.0;
      return 0;
    }
    *f = (x[0] - 0.4) * (x[0] - 0.4);
    g[0] = 2.0 * (x[0] - 0.4);
    return 0;
  });
  ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
  EXPECT_EQ(fx.result.soln_status, NLP_STATUS_OPTIMAL);
  EXPECT_NEAR(fx.x()[0], 0.4, 1e-8);
  EXPECT_TRUE(std::isfinite(fx.result.objective));

  LBFGSFixture start(1, {1.0}, [](const double*, double* f, double* g) {
    *f = INFINITY;
    g[0] = 1.0;
    return 0;
  });
  ASSERT_EQ(nlpLBFGSOptimize(&start.ctx), 0);
  EXPECT_EQ(start.result.soln_status, NLP_STATUS_FAILURE);
  auto ids = start.messages();
  EXPECT_NE(std::find(ids.begin(), ids.end(), 0x937fc805), ids.end());
}

TEST(LBFGSDriver, StopRequestEndsAtOnceAtLastAcceptedPoint) {
  // The callback asks to stop at its 5th call; values it leaves are garbage.
  LBFGSFixture fx(2, {-1.2, 1.0}, [](const double* x, double* f, double* g) {
    if (LBFGSFixture::calls == 5) {
      *f = -1e300;
      g[0] = g[1] = 0.0;
      return -1;
    }
    return rosenbrock(x, f, g);
  });
  ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
  EXPECT_EQ(fx.result.soln_status, NLP_STATUS_FAILURE);
  EXPECT_EQ(LBFGSFixture::calls, 5);
  double f, g[2];
  auto x = fx.x();
  rosenbrock(x.data(), &f, g);
  EXPECT_DOUBLE_EQ(fx.result.objective, f);  // the returned point's own value
  EXPECT_GT(f, 0.0);
}

TEST(LBFGSDriver, ReportPeriodZeroStillGivesTheRealMeasure) {
  LBFGSFixture fx(2, {-1.2, 1.0}, rosenbrock);
  fx.options.ipLog = 0;
  fx.options.maxIter = 5;
  ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
  EXPECT_EQ(fx.result.soln_status, NLP_STATUS_ITER_LIMIT);
  auto x = fx.x();
  double f, g[2];
  rosenbrock(x.data(), &f, g);
  const double measure = std::hypot(g[0], g[1]) / std::fmax(1.0, std::hypot(x[0], x[1]));
  EXPECT_NEAR(fx.result.optError, measure, 1e-12 * (1.0 + measure));
  for (auto id : fx.messages()) EXPECT_NE(id, 0x937fc934);  // no iteration rows
}

TEST(LBFGSDriver, IterReportCallbackStopsTheRun) {
  LBFGSFixture fx(2, {-1.2, 1.0}, rosenbrock);
  static int reports;
  reports = 0;
  fx.ctx.iterReport = [](NlpEvalHandle*, int32_t, double, double, double, const double*, void*,
                         void*) -> int32_t { return ++reports == 3 ? 1 : 0; };
  ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
  EXPECT_EQ(fx.result.soln_status, NLP_STATUS_FAILURE);
  EXPECT_EQ(fx.result.iterations, 2);
}

TEST(LBFGSDriver, BadHistoryAndAlgorithm) {
  for (int32_t h : {0, -3}) {
    LBFGSFixture fx(2, {-1.2, 1.0}, rosenbrock);
    fx.options.lmHistory = h;
    EXPECT_EQ(nlpLBFGSOptimize(&fx.ctx), NLP_RC_NO_MEMORY);
    EXPECT_EQ(fx.result.soln_status, NLP_STATUS_FAILURE);
    EXPECT_EQ(LBFGSFixture::calls, 0);
  }
  LBFGSFixture fx(2, {-1.2, 1.0}, rosenbrock);
  fx.options.algorithm = 2;
  EXPECT_EQ(nlpLBFGSOptimize(&fx.ctx), NLP_RC_INTERNAL);
  EXPECT_EQ(fx.result.x, nullptr);
  EXPECT_EQ(fx.result.soln_status, 0);
}

TEST(LBFGSDriver, UnworkableSettingsFailBeforeAnyEvaluation) {
  // Each of these used to run: a NaN weight gave a NaN objective, a negative maximum step
  // in L1 mode was reported as unboundedness.
  struct Case {
    const char* name;
    double l1Weight, maxStep;
    int32_t trials;
  };
  const Case cases[] = {
      {"NaN L1 weight", NAN, 1e20, 40},
      {"infinite L1 weight", INFINITY, 1e20, 40},
      {"negative maximum step, L1 mode", 1.0, -1.0, 40},
      {"maximum step below the minimum", 0.0, 1e-30, 40},
      {"NaN maximum step", 0.0, NAN, 40},
      {"no line-search trial", 0.0, 1e20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LBFGSFixture fx(2, {-1.2, 1.0}, rosenbrock);
    fx.options.l1Weight = c.l1Weight;
    fx.options.lsMaxStep = c.maxStep;
    fx.options.lsMaxTrials = c.trials;
    EXPECT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
    EXPECT_EQ(fx.result.soln_status, NLP_STATUS_FAILURE);
    EXPECT_EQ(LBFGSFixture::calls, 0);
    EXPECT_EQ(fx.x()[0], -1.2);
    auto ids = fx.messages();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0x937fc80d), ids.end());
  }
}

TEST(LBFGSDriver, ZeroGradientIsOptimalEvenWithNegativeTolerance) {
  // A start at the minimiser with a negative tolerance used to take an infinite first
  // step and report unboundedness.
  LBFGSFixture fx(2, {0.0, 0.0}, [](const double* x, double* f, double* g) {
    *f = 0.5 * (x[0] * x[0] + x[1] * x[1]);
    g[0] = x[0];
    g[1] = x[1];
    return 0;
  });
  fx.options.optTol = -1.0;
  ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
  EXPECT_EQ(fx.result.soln_status, NLP_STATUS_OPTIMAL);
  EXPECT_EQ(LBFGSFixture::calls, 1);
  EXPECT_EQ(fx.result.objective, 0.0);
}

TEST(LBFGSDriver, NoSolutionArrayNoStartBeginsAtZero) {
  LBFGSFixture fx(2, {}, rosenbrock);
  fx.options.maxIter = 0;
  ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
  ASSERT_NE(fx.result.x, nullptr);
  EXPECT_EQ(fx.x()[0], 0.0);
  EXPECT_DOUBLE_EQ(fx.result.objective, 1.0);  // Rosenbrock at the origin
}

TEST(LBFGSDriver, OutOfMemoryForGradient) {
  LBFGSFixture fx(2, {-1.2, 1.0}, rosenbrock);
  hostPoolFailAfter(2);  // x is allocated, g is not
  EXPECT_EQ(nlpLBFGSOptimize(&fx.ctx), NLP_RC_NO_MEMORY);
  hostPoolFailAfter(0);
  EXPECT_EQ(fx.result.x, nullptr);
  EXPECT_EQ(fx.blocks(), 0);
}

TEST(LBFGSDriver, ThreadedRunAndMissingZvhelix) {
  {
    LBFGSFixture fx(2, {-1.2, 1.0}, rosenbrock);
    fx.options.threads = 2;
    ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
    EXPECT_EQ(fx.result.soln_status, NLP_STATUS_OPTIMAL);
    EXPECT_NEAR(fx.x()[0], 1.0, 1e-6);
  }
  LBFGSFixture fx(2, {-1.2, 1.0}, rosenbrock);
  fx.options.threads = 2;
  hostSiblingSetFail(u"zvhelix", true);
  const int32_t rc = nlpLBFGSOptimize(&fx.ctx);
  hostSiblingSetFail(u"zvhelix", false);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(fx.result.soln_status, NLP_STATUS_FAILURE);
  EXPECT_EQ(fx.result.iterations, 0);
  EXPECT_EQ(LBFGSFixture::calls, 0);
  auto ids = fx.messages();
  EXPECT_NE(std::find(ids.begin(), ids.end(), 0x937fc80d), ids.end());
}

}  // namespace

TEST(LBFGSDriver, BoundsOrConstraintsAreRefusedBeforeAnyEvaluation) {
  // The engine reads neither bounds nor constraints: it once reported Optimal at points
  // outside the host's bounds.  A bound of magnitude 1e19 or more is no bound.
  struct Case {
    const char* name;
    double lo, up;
    int32_t m;
    bool refused;
  };
  const Case cases[] = {
      {"finite lower bound", 2.0, 1e20, 0, true},
      {"finite upper bound", -1e20, 0.5, 0, true},
      {"one constraint", -1e20, 1e20, 1, true},
      {"bounds at +-1e19", -1e19, 1e19, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LBFGSFixture fx(2, {-1.2, 1.0}, rosenbrock);
    double xl[2] = {-1e20, c.lo}, xu[2] = {1e20, c.up};
    fx.problem.xl = xl;
    fx.problem.xu = xu;
    fx.problem.m = c.m;
    const int32_t rc = nlpLBFGSOptimize(&fx.ctx);
    if (c.refused) {
      EXPECT_EQ(rc, NLP_RC_INTERNAL);
      EXPECT_EQ(fx.result.soln_status, NLP_STATUS_FAILURE);
      EXPECT_EQ(LBFGSFixture::calls, 0);
      EXPECT_NE(fx.text().find("solves unconstrained problems only"), std::string::npos);
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(fx.result.soln_status, NLP_STATUS_OPTIMAL);
    }
  }
}

TEST(LBFGSDriver, StopAtTheStartPointWritesNoObjective) {
  // The callback's output value while it asks to stop (-1e300) once became the result's
  // objective with no accepted point behind it.
  LBFGSFixture fx(2, {-1.2, 1.0}, [](const double*, double* f, double* g) {
    *f = -1e300;
    g[0] = g[1] = 0.0;
    return -1;
  });
  fx.result.objective = fx.result.objValue = nlpMissingValue();
  ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
  EXPECT_EQ(fx.result.soln_status, NLP_STATUS_FAILURE);
  EXPECT_EQ(LBFGSFixture::calls, 1);
  EXPECT_TRUE(nlpIsMissing(fx.result.objective));
  EXPECT_TRUE(nlpIsMissing(fx.result.objValue));
  EXPECT_EQ(fx.x()[0], -1.2);
}

TEST(LBFGSDriver, NonFiniteStartPointIsAFailedEvaluation) {
  // x0 = NaN with a zero gradient once ended Optimal with x = NaN.
  for (double bad : {std::nan(""), HUGE_VAL}) {
    LBFGSFixture fx(1, {bad}, [](const double*, double* f, double* g) {
      *f = 1.0;
      g[0] = 0.0;
      return 0;
    });
    ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
    EXPECT_EQ(fx.result.soln_status, NLP_STATUS_FAILURE) << bad;
    EXPECT_EQ(LBFGSFixture::calls, 0) << bad;
    auto ids = fx.messages();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0x937fc805), ids.end()) << bad;
  }
}

TEST(LBFGSDriver, LostSlotAllocationIsOutOfMemory) {
  // The run once returned the number of slots left without storage as its engine code:
  // with lmHistory 2, 4 or 5 a failed slot gave CondOptimal, Unbounded or IterLimit with
  // return 0.  Every failed allocation must end as out of memory, nothing left behind.
  for (int32_t history : {2, 4, 5, 0}) {
    SCOPED_TRACE(testing::Message() << "lmHistory " << history);
    int32_t failures = 0;
    bool completed = false;
    for (int64_t k = 1; k < 200 && !completed; ++k) {
      LBFGSFixture fx(2, {-1.2, 1.0}, rosenbrock);
      if (history) fx.options.lmHistory = history;
      hostPoolFailAfter(k);
      const int32_t rc = nlpLBFGSOptimize(&fx.ctx);
      hostPoolFailAfter(0);
      if (rc == 0 && fx.result.soln_status == NLP_STATUS_OPTIMAL) {
        completed = true;
      } else {
        ++failures;
        EXPECT_EQ(rc, NLP_RC_NO_MEMORY) << "k " << k;
        EXPECT_EQ(fx.result.soln_status, NLP_STATUS_FAILURE) << "k " << k;
      }
      fx.result.x = nullptr;  // the driver's own x stays in the pool until it goes
      EXPECT_LE(fx.blocks(), 1) << "k " << k;
    }
    EXPECT_TRUE(completed);
    EXPECT_GE(failures, 2 * (history ? history : 5) + 5);  // every owned slot at least
  }
}

namespace {
int32_t interruptAfterCalls(void* arg) {
  return LBFGSFixture::calls >= *static_cast<int32_t*>(arg) ? 1 : 0;
}
}  // namespace

TEST(LBFGSDriver, HostInterruptStopsAtTheLastAcceptedPoint) {
  // Algorithm 1 never polled the host's interrupt and ran on to Optimal.
  for (int32_t after : {0, 1, 12}) {
    SCOPED_TRACE(testing::Message() << "interrupt after " << after << " calls");
    LBFGSFixture fx(2, {-1.2, 1.0}, rosenbrock);
    int32_t limit = after;
    fx.ctx.interruptFn = interruptAfterCalls;
    fx.ctx.interruptArg = &limit;
    ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
    EXPECT_EQ(fx.result.soln_status, NLP_STATUS_ABORTED);
    auto ids = fx.messages();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0x937fc810), ids.end());
    // Within one iteration of the request, at an accepted point with its own value.
    const int32_t callsAtRequest = std::max(after, 1);
    int32_t maxIter = 0;
    for (; maxIter < 100; ++maxIter) {  // iterations done when the calls reach the request
      LBFGSFixture run(2, {-1.2, 1.0}, rosenbrock);
      run.options.maxIter = maxIter;
      nlpLBFGSOptimize(&run.ctx);
      if (LBFGSFixture::calls >= callsAtRequest) break;
    }
    EXPECT_LE(fx.result.iterations, maxIter);
    double f, g[2];
    auto x = fx.x();
    rosenbrock(x.data(), &f, g);
    EXPECT_DOUBLE_EQ(fx.result.objective, f);
  }
}

TEST(LBFGSDriver, SolveTimeIsReported) {
  LBFGSFixture fx(2, {-1.2, 1.0}, rosenbrock);
  fx.result.solveTime = -1.0;
  const double before = nlpClock(nullptr);
  ASSERT_EQ(nlpLBFGSOptimize(&fx.ctx), 0);
  const double wall = nlpClock(nullptr) - before;
  EXPECT_GT(fx.result.solveTime, 0.0);
  EXPECT_LE(fx.result.solveTime, wall + 1e-3);
}
