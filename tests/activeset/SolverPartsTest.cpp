// The active-set solver's smaller parts against hand-worked tables: the release flags of
// the start-up step and the finish's mapping of internal codes to statuses, return codes
// and messages (failures keep their own status also at the iteration limit).
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "activeset/NlpASWork.h"
#include "activeset/nlpASSolve.h"
#include "activeset/nlpASStep.h"
#include "activeset/nlpASStepUpdates.h"
#include "activeset/nlpASTest.h"
#include "activeset/ASFixture.h"
#include "solve/NlpEval.h"
#include "solve/NlpProjected.h"
#include "trustregion/NlpTRSubproblem.h"
#include "support/CtxFixture.h"

TEST(ActiveSetParts, ReleaseFlagsTable) {
  CtxFixture f;
  // Components: at its lower bound with g < 0 (released), at its lower bound with g > 0,
  // interior of a box, fixed (u - l below the tolerance), at an upper-only bound with
  // g > 0 (released), free.
  const double l[6] = {0, 0, -1, 2, -1e20, -1e20};
  const double u[6] = {1, 1, 1, 2 + 1e-12, 5, 1e20};
  const double x[6] = {0, 0, 0.5, 2, 5, 3};
  const double g[6] = {-1, 1, 0.3, 1, 2, -1};
  NlpProjected b{};
  int32_t err = 0;
  ASSERT_EQ(nlpProjectionFromArrays(&f.ctx, 6, 0, l, u, nullptr, nullptr, &b, &err), 0);
  int32_t flags[6];
  nlpASReleaseFlags(&b, x, g, flags, 1e-9);
  const int32_t want[6] = {0, 1, 1, 2, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(flags[i], want[i]) << i;
  nlpProjectionFree(&f.ctx, &b);
}

namespace {
struct FinishCase {
  int32_t code;
  int32_t iter;
  int32_t sticky;  // the evaluation record's sticky status
  int32_t status;
  int32_t ret;
  const char* text;  // a message the finish must issue, or ""
};
}  // namespace

TEST(ActiveSetParts, FinishMapsEveryCode) {
  const FinishCase cases[] = {
      {10, 7, 0, 10, 0, "Optimal solution found."},
      {12, 7, 0, 12, 0, "best feasible"},
      {14, 7, 0, 14, 0, "locally infeasible"},
      {17, 50, 0, 17, 17, "The maximum number of iterations was reached."},
      {300, 7, 0, 15, 15, "unbounded"},
      {13, 7, 0, 13, 13, ""},
      {-100, 7, 0, 20, 5, ""},
      {2, 0, 0, 20, 2, "could not be evaluated"},
      // Failures keep their own status, also on the last iteration the limit allows.
      {20, 50, 0, 20, 0, "The solver failed"},
      {-1100, 50, 3, 20, 0, "The solver failed"},
      {-2, 7, -2, 19, 0, "interrupted"},
      // A stop request makes any outcome 19.
      {10, 7, -2, 19, 0, "interrupted"},
  };
  for (const FinishCase& c : cases) {
    CtxFixture f;
    NlpProblem problem{};
    NlpOptions options{};
    options.maxIter = 50;
    options.timeLimit = 1e9;
    options.feasTol = 1e-6;
    NlpResult result{};
    NlpEval ev{};
    ev.status = c.sticky;
    if (c.code == 2) ev.objRc = 1;
    if (c.code == -1100) ev.conRc = 3;
    NlpASWork w{};
    w.ctx = &f.ctx;
    w.problem = &problem;
    w.options = &options;
    w.result = &result;
    w.eval = &ev;
    w.iter = c.iter;
    const int32_t ret = nlpASFinish(&f.ctx, &w, c.code);
    EXPECT_EQ(result.soln_status, c.status) << c.code;
    EXPECT_EQ(ret, c.ret) << c.code;
    if (*c.text) {
      EXPECT_NE(f.text().find(c.text), std::string::npos) << c.code << "\n" << f.text();
    }
  }
}

TEST(ActiveSetParts, OptimalityScaleCapsVariablesAndMultipliersAlike) {
  // 1 + max(1, ||u_xs||, ||u_y||), each part capped at 1e3: runaway variables or runaway
  // multipliers (a row holding back an unbounded direction) must not make a gradient of
  // order one pass as optimal.  With rows (the fixture has two) ||u_xs|| counts at most
  // as the objective gradient's norm g: a point far out must not make a residual large
  // against its gradient look small.  Multipliers count up to g where g exceeds the cap:
  // they balance a gradient of that size (HS99, g = 1e8).
  ASFixture a;
  ASSERT_EQ(a.initRc, 0);
  const int32_t N = a.w.nAll;  // 3 + 2 + 2
  ASSERT_EQ(N, 7);
  ASSERT_GT(a.w.m, 0);
  struct Case {
    double x, s, y, g, want;
  } cases[] = {{0.5, 0.2, 0.1, 1e9, 2.0},     {5.0, -3.0, 0.0, 1e9, 6.0},
               {0.0, -40.0, 7.0, 1e9, 41.0},  {0.0, 0.0, -50.0, 1e9, 51.0},
               {1e8, 0.0, 3.0, 1e9, 1001.0},  {1.0, 1.0, 1.8e6, 20.0, 1001.0},
               {1.0, 1.0, 1.8e6, 1e9, 1.8e6 + 1.0}, {-1e9, 2.0, -1e9, 1e6, 1e6 + 1.0},
               {-1e9, 2.0, -5e3, -2e3, 2001.0}, {5e4, 0.0, 0.1, 0.3, 2.0},
               {5e4, 0.0, 0.1, -20.0, 21.0},  {0.0, -40.0, 7.0, 30.0, 31.0},
               {3.0, 0.0, 0.0, 1e-3, 2.0},    {5e4, 0.0, 50.0, 0.3, 51.0}};
  for (const Case& c : cases) {
    std::vector<double> u(N, 0.0);
    u[1] = c.x;
    u[4] = c.s;
    u[6] = c.y;
    for (int32_t j = 0; j < a.w.n; ++j) a.w.eval->gRaw[j] = 0.0;
    a.w.eval->gRaw[2] = c.g;
    EXPECT_DOUBLE_EQ(nlpASOptScale(&a.w, u.data()), c.want)
        << c.x << " " << c.s << " " << c.y << " " << c.g;
  }
}

TEST(ActiveSetParts, WorkingSetReleasesABoundHeldWithTheWrongSign) {
  // x2 sits at its upper bound 1.5 with the rows satisfied (s = c) and multipliers that
  // make the merit gradient of x0 equal 1.25 - y1 and that of x2 1.5 + y1 > 0: pointing
  // into the box, a bound multiplier of the wrong sign.  With the working-set tolerance at
  // 1e-6 the band around the bound used to hold x2 whatever its gradient's sign, so the
  // steps never moved it (a run then wandered on that face, away from its optimum).  It is
  // released once the free components' gradient is below a hundredth of its own, and held
  // while they still move.
  struct Case {
    double y1;
    int32_t flag;  // x2's working-set flag: 0 released, 1 held at its upper bound
  };
  for (const Case& c : {Case{1.25, 0}, Case{1.0, 1}}) {
    ASFixture fx({0.0, 1.25, 1.5}, {}, NLP_HESS_EXACT, false);
    fx.xu[2] = 1.5;
    int32_t err = 0;
    ASSERT_EQ(nlpASInit(&fx.f.ctx, &fx.problem, &fx.options, &fx.result, &fx.w, &err), 0);
    ASSERT_EQ(nlpASStart(&fx.f.ctx, &fx.w), 0);
    NlpASWork& w = fx.w;
    const double x[3] = {0.0, 1.25, 1.5};
    for (int32_t j = 0; j < 3; ++j) w.x[j] = x[j];
    w.s[0] = 0.0 + 1.25 * 1.25 + 1.5 * 1.5;  // c0, inside [1, 4]
    w.s[1] = 1.0;                            // c1 = x0 + 2 x1 - x2 = 1
    w.y[0] = w.ye[0] = 0.0;
    w.y[1] = w.ye[1] = c.y1;
    w.mu = 1.0;
    w.feasMode = 0;
    w.trTol = 1e-6;
    ASSERT_EQ(nlpASRefreshGradient(&fx.f.ctx, &w), 0);
    EXPECT_EQ(w.sub->flags[2], c.flag) << c.y1;
    // A released x2 keeps its gradient in the step's measure.
    if (c.flag == 0) {
      EXPECT_NEAR(w.pgNorm, 1.5 + c.y1, 1e-9);
    }
  }
}

TEST(ActiveSetParts, OppositeRowsOfOneFunctionKeepTheirMultiplierOnOneRow) {
  // Rows 2 and 3 are both x0 + x1 + x2, one <= 1 and one >= 1: together the equality
  // x0 + x1 + x2 = 1, whose multiplier only their sum y2 + y3 determines.  Split both ways
  // (y2 = -0.75 at the upper bound, y3 = 0.5 at the lower one) the part that the working
  // set does not hold kept the measure up for hundreds of iterations (a chain of 10^4 such
  // pairs with limited memory).  The test leaves the sum whole on the row whose bound
  // admits its sign, when one of the two is not held; with a slack off its bound, or both
  // held, the split stays.
  struct Case {
    double y2, y3, s3;
    int32_t flag3;  // the working set's flag of row 3's slack (row 2's holds its upper bound)
    double want2, want3;
  };
  const Case cases[] = {{-0.75, 0.5, 1.0, 0, -0.25, 0.0},
                        {-0.25, 0.75, 1.0, 0, 0.0, 0.5},
                        {-0.75, 0.5, 1.5, 0, -0.75, 0.5},
                        {-0.75, 0.5, 1.0, -1, -0.75, 0.5}};
  for (const Case& c : cases) {
    ASFixture fx({-0.5, 1.0, 0.5}, {{-1e20, 1.0}, {1.0, 1e20}});
    ASSERT_EQ(fx.initRc, 0);
    ASSERT_EQ(fx.startRc, 0);
    NlpASWork& w = fx.w;
    ASSERT_EQ(w.eval->conScale[2], w.eval->conScale[3]);
    const double x[3] = {-0.5, 1.0, 0.5};
    for (int32_t j = 0; j < 3; ++j) w.x[j] = x[j];
    const double s[4] = {1.5, 1.0, 1.0, c.s3};
    const double y[4] = {0.0, 0.2, c.y2, c.y3};
    for (int32_t i = 0; i < 4; ++i) {
      w.s[i] = s[i] * w.eval->conScale[i];
      w.y[i] = w.ye[i] = y[i];
    }
    w.sub->flags[w.n + 2] = 1;
    w.sub->flags[w.n + 3] = c.flag3;
    w.fullStep = 1;  // no slack reset: the slacks stay where they were put
    w.iter = 1;
    nlpASTestAndUpdate(&fx.f.ctx, &w);
    EXPECT_DOUBLE_EQ(w.y[2], c.want2) << c.y2 << " " << c.y3 << " " << c.s3 << " " << c.flag3;
    EXPECT_DOUBLE_EQ(w.y[3], c.want3) << c.y2 << " " << c.y3 << " " << c.s3 << " " << c.flag3;
  }
}
