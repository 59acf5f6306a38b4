// The serial multistart over a scripted local solver whose local minima are the
// integers (a solve from x ends at round(x) with objective 0.5 (k - 3)^2 + c):
// draws, minima bookkeeping, selection, the pick rule, the final statuses,
// maximisation, the host's input records, and the samplers' region test.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "core/nlpHostHelpers.h"
#include "multistart/NlpMSSerialState.h"
#include "multistart/nlpMSSerialLoop.h"
#include "multistart/nlpMSSerialSampling.h"
#include "shell/nlpSolveRoutes.h"
#include "solve/NlpLocalSolver.h"
#include "support/CtxFixture.h"

namespace {

// Script of the fake solver.
int32_t gCode = 10;          // code every solve returns
double gOptError = 0.0;
double gOffset = 0.0;        // c of the objective
int32_t gUnboundedAt = -1;   // solve number (1-based) that ends Unbounded
int32_t gSolves = 0;
std::vector<double> gStarts;  // start point of every solve

int32_t fakeCreate(NlpContext*, NlpLocalSolver*, int32_t*) { return 0; }
int32_t fakeStart(NlpContext*, NlpLocalSolver*) { return 0; }
int32_t fakeSolve(NlpContext* ctx, NlpLocalSolver* ls) {
  NlpResult* r = ctx->result;
  ++gSolves;
  gStarts.push_back(r->x[0]);
  const double k = std::round(r->x[0]);
  r->x[0] = k;
  r->objective = 0.5 * (k - 3) * (k - 3) + gOffset;  // minimisation sense
  r->infeas = 0.0;
  r->optError = gOptError;
  ls->iterations = 4;
  if (gSolves == gUnboundedAt) {
    r->objective = -1e6;
    return 15;
  }
  return gCode;
}
void fakeFree(NlpContext*, NlpLocalSolver*) {}
const NlpLocalSolverOps kFakeOps = {u"fake", fakeCreate, fakeStart, fakeSolve, fakeFree};
const NlpSolveRoutes kFakeRoutes = [] {
  NlpSolveRoutes r = *nlpSolveRoutesReal();
  r.localOps = [](int32_t) { return &kFakeOps; };
  return r;
}();

int32_t objBowl(NlpEvalHandle*, const double* x, double* f, double* g) {
  if (f) *f = x[0] * x[0];
  if (g) g[0] = 2 * x[0];
  return 0;
}

struct SerialFixture {
  CtxFixture f;
  NlpEvalHandle handle{};
  double xl[1] = {-10}, xu[1] = {10}, x[1] = {0}, start[1] = {0}, bm[1] = {0};
  char varType[1] = {'R'};
  NlpProblem problem{};
  NlpOptions options{};
  NlpResult result{};
  SerialFixture() {
    problem.n = 1;
    problem.xl = xl;
    problem.xu = xu;
    problem.varType = varType;
    problem.objFn = objBowl;
    options.algorithm = 6;  // the start point goes into the result's point
    options.optTol = 1e-6;
    options.feasTol = 1e-6;
    options.maxIter = 100;
    options.timeLimit = DBL_MAX;
    options.boxHalfWidth = 10;
    options.msTimeLimit = DBL_MAX;
    options.msMaxLocal = 20;
    options.msPrintLevel = 2;
    options.ipLog = 1;
    result.x = x;
    result.startX = start;
    result.boundMult = bm;
    f.ctx.evalHandle = &handle;
    f.ctx.problem = &problem;
    f.ctx.options = &options;
    f.ctx.result = &result;
    f.ctx.routes = &kFakeRoutes;
    gCode = 10;
    gOptError = 0.0;
    gOffset = 0.0;
    gUnboundedAt = -1;
    gSolves = 0;
    gStarts.clear();
  }
};

// Uniform draw of the box [-5, 5] with the run's seed 1, k draws on.
double drawAt(int32_t k) {
  int64_t s = 1;
  int64_t r = 0;
  for (int32_t i = 0; i < k; ++i) r = nlpParkMillerNext(&s);
  return -5.0 + (double(r) / 2147483647.0) * 10.0;
}

}  // namespace

TEST(SerialMultistart, FirstDrawIsTheRunsFirstParkMillerValue) {
  SerialFixture t;
  NlpMSSerialState st{};
  st.n = 1;
  double lo[1] = {2.0}, hi[1] = {7.0}, x[1];
  int64_t seed = 1;
  nlpMSSerialDraw(&t.f.ctx, &st, 1, lo, hi, x, &seed);
  EXPECT_DOUBLE_EQ(x[0], 2.0 + 0.18496256982207418 * 5.0);
  EXPECT_EQ(seed, 397204094);
  EXPECT_EQ(st.outside, 0) << "zero-filled state: no minimum, the flag untouched";
}

TEST(SerialMultistart, MinimalStandardStepMatchesThePublishedCheckValue) {
  // Park and Miller's check: from 1, the 10000th value of x <- 16807 x mod (2^31 - 1)
  // is 1043618065.
  int64_t gen = 1;
  double u = 0;
  for (int32_t i = 0; i < 10000; ++i) u = nlpMSMinStdNext(&gen);
  EXPECT_EQ(gen, 1043618065);
  EXPECT_DOUBLE_EQ(u, 1043618065 * 4.656612875e-10);
  // Integer draws stay in range and reach both ends.
  bool lo = false, hi = false;
  for (int32_t i = 0; i < 2000; ++i) {
    const int32_t r = nlpMSIntDraw(&gen, 2, 5);
    ASSERT_GE(r, 2);
    ASSERT_LE(r, 5);
    lo |= r == 2;
    hi |= r == 5;
  }
  EXPECT_TRUE(lo && hi);
}

TEST(SerialMultistart, StratifiedSelectionCases) {
  struct Case {
    std::vector<double> values;
    double M;
    int32_t want;
    double threshold;
  };
  const Case cases[] = {
      {{1, 2, 3, 8}, 8, 3, 6},
      {{-1, -2, -3, -8}, -1, 3, -1.25},
      {{5, 5, 5, 5}, 5, 0, 5},
      {{-2e10, -3e10, -4e10, -5e10}, -1e10, 3, -2.44140625e10},
      {{1, 7, 7.5, 8}, 8, 1, 6},
      {{7, 7.5, 7.9, 8}, 8, 3, 8},
      {{}, -1e10, 0, -DBL_MAX},  // no kept point: no start point, and the selection ends
  };
  for (const Case& c : cases) {
    double threshold = 0;
    EXPECT_EQ(nlpMSSerialSelect(c.values.data(), int32_t(c.values.size()), c.M, &threshold), c.want)
        << c.values.size();
    EXPECT_DOUBLE_EQ(threshold, c.threshold);
  }
}

TEST(SerialMultistart, MinimaDuplicatesOrderAndSeparation) {
  SerialFixture t;
  NlpMSSerialState st{};
  NlpMSSerialSettings set{};
  int32_t err = 0;
  ASSERT_EQ(nlpMSSerialInit(&t.f.ctx, &t.problem, &t.options, &t.result, &st, &set, &err), 0);
  NlpLocalSolver ls{};
  auto enter = [&](double xs, double x0, double f) {
    st.recX[0] = xs;
    st.startPoint[0] = x0;
    t.result.objective = f;
    return nlpMSSerialMinima(&t.f.ctx, &st, &set, &t.result, &ls);
  };
  t.bm[0] = -99;
  enter(0.5, 3.5, 0.5);  // radius 3
  EXPECT_EQ(t.bm[0], 3.5) << "the first minimum records its start point";
  EXPECT_EQ(st.numMinima, 1);
  // 0.1 away with an objective 0.1 higher (within rounding): a duplicate.
  enter(0.6, 1.0, 0.6);
  EXPECT_EQ(st.duplicate, 1);
  EXPECT_EQ(st.numMinima, 1);
  EXPECT_EQ(st.minima->hits, 2);
  EXPECT_EQ(st.minima->radius, 3.0);
  EXPECT_EQ(t.bm[0], 3.5) << "later minima leave boundMult to the incumbent update";
  // 0.05 away, objective 0.2 lower: a new minimum at the head; the radii 0 and 3
  // sum beyond the distance with t <= 0.1: both halved, never below 0.5.
  enter(0.55, 0.55, 0.3);
  ASSERT_EQ(st.numMinima, 2);
  EXPECT_EQ(st.minima->objective, 0.3);
  EXPECT_EQ(st.minima->next->objective, 0.5);
  EXPECT_EQ(st.minima->radius, 0.5);
  EXPECT_DOUBLE_EQ(st.minima->next->radius, 1.5);
  // Equal objective: after the older ones.
  enter(9.0, 9.0, 0.5);
  ASSERT_EQ(st.numMinima, 3);
  EXPECT_EQ(st.minima->next->next->points[0], 9.0);
  // A null boundMult is tolerated (the host may pass none).
  NlpMSSerialState st2{};
  t.result.boundMult = nullptr;
  ASSERT_EQ(nlpMSSerialInit(&t.f.ctx, &t.problem, &t.options, &t.result, &st2, &set, &err), 0);
  st2.recX[0] = 1;
  EXPECT_EQ(nlpMSSerialMinima(&t.f.ctx, &st2, &set, &t.result, &ls), 0);
  nlpMSSerialFreeMinima(&t.f.ctx, &st);
  nlpMSSerialFreeMinima(&t.f.ctx, &st2);
}

TEST(SerialMultistart, FindsTheBestIntegerMinimumAndLeavesTheHostStartAlone) {
  SerialFixture t;
  t.start[0] = 0.2;
  EXPECT_EQ(nlpMSSerialSolve(&t.f.ctx), 0);
  EXPECT_EQ(t.result.soln_status, 10);
  EXPECT_EQ(t.result.x[0], 3.0);
  EXPECT_EQ(t.result.objective, 0.0);
  EXPECT_EQ(t.result.iterations, 20);
  EXPECT_EQ(t.result.valid, 1);
  EXPECT_LE(std::fabs(t.bm[0] - 3.0), 0.5) << "boundMult holds a start point that leads to 3";
  EXPECT_EQ(t.start[0], 0.2) << "the host's start point is input only";
  EXPECT_EQ(t.options.ipLog, 0) << "print level 2 silences the local logs";
  ASSERT_EQ(gStarts.size(), 20u);
  EXPECT_EQ(gStarts[0], 0.2);
  EXPECT_DOUBLE_EQ(gStarts[1], 0.2 + (0.18496256982207418 - 0.5) * 10.0);
  for (double s : gStarts) {
    EXPECT_GE(s, -4.8);
    EXPECT_LE(s, 5.2);
  }
  const std::string log = t.f.text();
  EXPECT_NE(log.find("Solve"), std::string::npos);
}

TEST(SerialMultistart, PickRuleReportsTheKthSolve) {
  SerialFixture t;
  t.options.msMaxLocal = 5;
  t.options.msPickSolve = 3;
  EXPECT_EQ(nlpMSSerialSolve(&t.f.ctx), 0);
  ASSERT_EQ(gSolves, 3);
  const double k = std::round(drawAt(2));
  EXPECT_EQ(t.result.x[0], k);
  EXPECT_EQ(t.result.objective, 0.5 * (k - 3) * (k - 3));
  EXPECT_EQ(t.result.iterations, 3);
  EXPECT_DOUBLE_EQ(t.bm[0], drawAt(2));
  // The same without a boundMult vector.
  SerialFixture u;
  u.result.boundMult = nullptr;
  u.options.msMaxLocal = 5;
  u.options.msPickSolve = 2;
  EXPECT_EQ(nlpMSSerialSolve(&u.f.ctx), 0);
  EXPECT_EQ(u.result.iterations, 2);
}

TEST(SerialMultistart, FinalStatusCases) {
  struct Case {
    const char* what;
    int32_t maxLocal, code, unboundedAt, stopAtOptimal;
    double optError;
    int32_t wantStatus, wantSolves;
  };
  const Case cases[] = {
      {"no cap below zero: nothing runs", -1, 10, -1, 0, 0, 20, 0},
      {"one solve from the user's point", 1, 10, -1, 0, 0, 10, 1},
      {"optimal with a large error", 3, 10, -1, 0, 1e-3, 12, 3},
      {"every solve fails to evaluate", 4, 2, -1, 0, 0, 20, 4},
      {"an unbounded solve", 6, 10, 3, 0, 0, 15, 6},
      {"stop at the first optimal", 9, 10, -1, 1, 0, 10, 1},
  };
  for (const Case& c : cases) {
    SerialFixture t;
    t.options.msMaxLocal = c.maxLocal;
    t.options.msStopAtOptimal = c.stopAtOptimal;
    gCode = c.code;
    gOptError = c.optError;
    gUnboundedAt = c.unboundedAt;
    EXPECT_EQ(nlpMSSerialSolve(&t.f.ctx), 0) << c.what;
    EXPECT_EQ(t.result.soln_status, c.wantStatus) << c.what;
    EXPECT_EQ(gSolves, c.wantSolves) << c.what;
    if (c.wantStatus == 15) {
      EXPECT_EQ(t.result.objective, -1e6) << c.what;
    }
    if (c.code == 2) {
      EXPECT_EQ(t.result.valid, 0) << c.what;
    }
  }
}

TEST(SerialMultistart, MaximisationReportsTheLargestInItsOwnSense) {
  SerialFixture t;
  t.problem.maximize = 1;
  gOffset = 1.0;  // the problem's objective is -(0.5 (k-3)^2 + 1): largest -1 at 3
  EXPECT_EQ(nlpMSSerialSolve(&t.f.ctx), 0);
  EXPECT_EQ(t.result.soln_status, 10);
  EXPECT_EQ(t.result.x[0], 3.0);
  EXPECT_EQ(t.result.objective, -1.0);
}

TEST(SerialMultistart, StratifiedRunSpendsTheWholeBudget) {
  SerialFixture t;
  t.options.msMaxLocal = 0;  // the stratified sampler (m = 0), budget 200
  EXPECT_EQ(nlpMSSerialSolve(&t.f.ctx), 0);
  EXPECT_EQ(t.result.soln_status, 10);
  EXPECT_EQ(t.result.x[0], 3.0);
  EXPECT_LE(gSolves, 200);
  EXPECT_GT(gSolves, 1);
  EXPECT_EQ(t.result.iterations, gSolves);
}

TEST(SerialMultistart, SamplerStepJudgesEveryStartPointAfresh) {
  SerialFixture t;
  NlpMSSerialState st{};
  NlpMSSerialSettings set{};
  int32_t err = 0;
  NlpLocalSolver ls{};
  ASSERT_EQ(nlpLocalSolverInit(&t.f.ctx, &ls, &err), 0);
  ASSERT_EQ(nlpMSSerialInit(&t.f.ctx, &t.problem, &t.options, &t.result, &st, &set, &err), 0);
  set.maxSolves = 10;
  set.pickSolve = -1;
  st.recX[0] = 3;
  st.startPoint[0] = 1;  // a minimum at 3 with radius 2
  t.result.objective = 0;
  t.result.infeas = 0;
  nlpMSSerialMinima(&t.f.ctx, &st, &set, &t.result, &ls);
  // A top-up draw near the minimum clears the flag ...
  double lo[1] = {3.0}, hi[1] = {3.0}, x[1];
  int64_t gen = 1;
  nlpMSSerialDraw(&t.f.ctx, &st, 1, lo, hi, x, &gen);
  ASSERT_EQ(st.outside, 0);
  // ... but a start point far from every region is solved, not skipped.
  const double far[1] = {-4.0};
  EXPECT_EQ(nlpMSSerialSamplerStep(&t.f.ctx, &t.options, &t.result, &st, &set, &ls, far, 1),
            NLP_MS_STEP_NEXT);
  EXPECT_EQ(gSolves, 1);
  EXPECT_EQ(st.skipped, 0);
  // The constrained rule: 0.7 r is inside, 0.8 r outside, whatever the hits.
  const double in[1] = {3.0 - 0.7 * 2}, out[1] = {3.0 + 0.8 * 2};
  nlpMSSerialSamplerStep(&t.f.ctx, &t.options, &t.result, &st, &set, &ls, in, 1);
  EXPECT_EQ(st.skipped, 1);
  EXPECT_EQ(gSolves, 1);
  nlpMSSerialSamplerStep(&t.f.ctx, &t.options, &t.result, &st, &set, &ls, out, 1);
  EXPECT_EQ(gSolves, 2);
  // The stratified rule with one hit: the bound is 0.51 r.
  NlpMSSerialMinimum* m = st.minima;
  while (m && m->points[0] != 3.0) m = m->next;
  ASSERT_NE(m, nullptr);
  m->hits = 1;
  m->radius = 2.0;
  const double half[1] = {3.0 + 0.5 * 2}, more[1] = {3.0 - 0.6 * 2};
  const int32_t skippedBefore = st.skipped;
  nlpMSSerialSamplerStep(&t.f.ctx, &t.options, &t.result, &st, &set, &ls, half, 0);
  EXPECT_EQ(st.skipped, skippedBefore + 1);
  const int32_t solvesBefore = gSolves;
  nlpMSSerialSamplerStep(&t.f.ctx, &t.options, &t.result, &st, &set, &ls, more, 0);
  EXPECT_EQ(gSolves, solvesBefore + 1);
  nlpMSSerialFreeMinima(&t.f.ctx, &st);
  nlpLocalSolverRelease(&t.f.ctx, &ls);
}
