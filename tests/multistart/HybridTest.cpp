// The hybrid driver over scripted phase solvers: the iteration limits of the
// phases, the best-point rule, the hand-over, the copy-out and a run that
// leaves no point.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "multistart/NlpHybridState.h"
#include "shell/nlpSolveRoutes.h"
#include "solve/NlpLocalSolver.h"
#include "support/CtxFixture.h"

namespace {

// Outcome of one scripted phase: fakeSolve returns code as the status and writes the other values
// into the result.
struct Phase {
  int32_t code;
  double objective, infeas, optError, x0;
};
// The solver operations are plain functions without a user argument, so script, position and
// record are globals; HybridFixture's constructor resets them.
std::vector<Phase> gScript;
size_t gNext = 0;
struct Seen {
  int32_t algorithm, maxIter;
  double startX0;  // the result's point when the solver was built
  double y0;       // its multiplier after the hand-over (read at solve)
  int32_t warm;    // the start was told of a hand-over
};
std::vector<Seen> gSeen;
double gX[2], gY[1];

// Adds one record for each solver built. The last two fields are placeholders that fakeStart and
// fakeSolve fill through gSeen.back(), which relies on the order create, start, solve within a
// phase.
int32_t fakeCreate(NlpContext* ctx, NlpLocalSolver* ls, int32_t*) {
  gSeen.push_back({ctx->options->algorithm, ctx->options->maxIter, ctx->result->x[0], 0, -1});
  // gY serves both phases. Without this reset a multiplier left from an earlier solver could look
  // like a hand-over; now a nonzero y0 must have been written after the solver was built.
  gY[0] = 0;
  ls->solverX = gX;
  ls->solverY = gY;
  return 0;
}
int32_t fakeStart(NlpContext*, NlpLocalSolver* ls) {
  gSeen.back().warm = ls->warmStart;
  return 0;
}
int32_t fakeSolve(NlpContext* ctx, NlpLocalSolver* ls) {
  gSeen.back().y0 = gY[0];
  // at() throws when more phases run than were scripted, instead of reading past the end.
  const Phase& p = gScript.at(gNext++);
  NlpResult* r = ctx->result;
  r->objective = p.objective;
  r->infeas = p.infeas;
  r->optError = p.optError;
  r->x[0] = p.x0;
  r->conMult[0] = 2.0;
  ls->iterations = 3;
  return p.code;
}
void fakeFree(NlpContext*, NlpLocalSolver*) {}
const NlpLocalSolverOps kFakeOps = {u"fake", fakeCreate, fakeStart, fakeSolve, fakeFree};
// The real routes with just the local solver lookup replaced. The lookup ignores the algorithm it
// is asked for, so fakeCreate takes the algorithm from the options.
const NlpSolveRoutes kFakeRoutes = [] {
  NlpSolveRoutes r = *nlpSolveRoutesReal();
  r.localOps = [](int32_t) { return &kFakeOps; };
  return r;
}();

// One variable and at most one constraint: the arrays hold a single element, so m must be 0 or 1.
// The context points into this object, so it must not be copied.
struct HybridFixture {
  CtxFixture f;
  NlpEvalHandle handle{};
  double xl[1] = {-10}, xu[1] = {10}, x[1] = {0}, start[1] = {0.25}, mult[1] = {0};
  double cl[1] = {0}, cu[1] = {1};
  char varType[1] = {'R'}, conType[1] = {'R'};
  NlpProblem problem{};
  NlpOptions options{};
  NlpResult result{};
  explicit HybridFixture(int32_t m) {
    problem.n = 1;
    problem.m = m;
    problem.xl = xl;
    problem.xu = xu;
    problem.cl = cl;
    problem.cu = cu;
    problem.varType = varType;
    problem.conType = conType;
    options.feasTol = 1e-6;
    options.optTol = 1e-6;
    options.timeLimit = DBL_MAX;
    options.bestPoint = 1;
    result.x = x;
    result.startX = start;
    result.conMult = mult;
    f.ctx.evalHandle = &handle;
    f.ctx.problem = &problem;
    f.ctx.options = &options;
    f.ctx.result = &result;
    f.ctx.routes = &kFakeRoutes;
    gScript.clear();
    gSeen.clear();
    gNext = 0;
  }
  int32_t run() { return nlpHybridSolve(&f.ctx, &problem, &options, &result); }
};

double missing() { return nlpMissingValue(); }

}  // namespace

TEST(Hybrid, PhaseLimitsAndTheOptionsAfterwards) {
  // With a constraint, algorithm 5 goes first with at most 200 iterations and algorithm 6 gets the
  // rest: 1000 leaves 800, while 150 leaves nothing and there is no second phase. Without
  // constraints, 6 goes first with 2000 and 5 then gets the full limit. Status 10 ends the run
  // after the first phase, and the options then hold the caller's limit.
  struct Case {
    int32_t m, limit, firstCode;
    std::vector<std::pair<int32_t, int32_t>> phases;  // (algorithm, maxIter)
    int32_t maxIterAfter;
  };
  const Case cases[] = {
      {1, 150, 17, {{5, 150}}, 150},
      {1, 1000, 17, {{5, 200}, {6, 800}}, 800},
      {1, 1000, 10, {{5, 200}}, 1000},
      {0, 500, 17, {{6, 2000}, {5, 500}}, 500},
      {0, 500, 10, {{6, 2000}}, 500},
  };
  for (const Case& c : cases) {
    HybridFixture t(c.m);
    t.options.maxIter = c.limit;
    gScript = {{c.firstCode, 1.0, 0.0, 1e-3, 1.0}, {17, 2.0, 0.0, 1e-3, 2.0}};
    t.run();
    ASSERT_EQ(gSeen.size(), c.phases.size()) << c.m << " " << c.limit;
    for (size_t k = 0; k < c.phases.size(); ++k) {
      EXPECT_EQ(gSeen[k].algorithm, c.phases[k].first);
      EXPECT_EQ(gSeen[k].maxIter, c.phases[k].second);
    }
    EXPECT_EQ(t.options.maxIter, c.maxIterAfter);
    EXPECT_EQ(t.options.bestPoint, 0);
    // The fake solver reports 3 iterations per phase, so the result must hold the sum over the
    // phases, not the last count.
    EXPECT_EQ(t.result.iterations, 3 * int32_t(c.phases.size()));
  }
}

TEST(Hybrid, BestPointInfeasibilityFirstThenObjective) {
  HybridFixture t(1);
  NlpHybridState hs{};
  double saved[1] = {0}, savedMult[1] = {0};
  hs.options = &t.options;
  hs.problem = &t.problem;
  hs.savedX = saved;
  hs.savedMult = savedMult;
  // Starting from DBL_MAX lets the first candidate win whatever its values.
  hs.bestObj = hs.bestInfeas = hs.bestOptError = DBL_MAX;
  const double a[1] = {1}, b[1] = {2}, c[1] = {3}, d[1] = {4}, y[1] = {0.5};
  EXPECT_EQ(nlpHybridKeepBest(&hs, 5, 1e-3, 0.1, a, y, 1.0), 1);
  EXPECT_EQ(nlpHybridKeepBest(&hs, 7, 1e-7, 0.1, b, y, 1.0), 1) << "less infeasible wins";
  // 5e-7 is more infeasible than the stored 1e-7, but both are within feasTol = 1e-6, so the
  // objective decides: 6 beats 7. The next candidate, 6.5, loses although its infeasibility is
  // zero.
  EXPECT_EQ(nlpHybridKeepBest(&hs, 6, 5e-7, 0.1, c, y, 0.5), 1) << "both feasible: lower f";
  EXPECT_EQ(nlpHybridKeepBest(&hs, 6.5, 0.0, 0.1, d, y, 1.0), 0);
  EXPECT_EQ(saved[0], 3.0);
  EXPECT_EQ(hs.bestObj, 6.0);
  // The factor belongs to the kept point c; the refused d must not replace it with 1.0.
  EXPECT_EQ(hs.objFactor, 0.5);
}

TEST(Hybrid, NearlyOptimalPointIsHandedOverWithItsMultipliers) {
  struct Case {
    double infeas;
    double wantStart, wantY;
    int32_t wantWarm;
  };
  // The fake solvers have no evaluation record, so the objective factor stays 1.
  const Case cases[] = {{0.005, 1.5, 2.0, 1}, {0.02, 0.25, 0.0, 0}};
  for (const Case& c : cases) {
    HybridFixture t(1);
    t.options.maxIter = 1000;
    // Both cases use optError 0.05, so the infeasibility alone decides: 0.005 is handed over and
    // 0.02 is not. The second phase ends with infeasibility 0.5, so the first point stays the best
    // in both cases.
    gScript = {{17, 1.0, c.infeas, 0.05, 1.5}, {17, 2.0, 0.5, 1e-3, 2.0}};
    t.run();
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[1].algorithm, 6);
    // Without a hand-over the second phase begins again at the caller's start point, 0.25, not at
    // the first phase's 1.5.
    EXPECT_EQ(gSeen[1].startX0, c.wantStart) << c.infeas;
    EXPECT_EQ(gSeen[1].y0, c.wantY) << c.infeas;
    EXPECT_EQ(gSeen[0].warm, 0);
    EXPECT_EQ(gSeen[1].warm, c.wantWarm) << c.infeas;
    EXPECT_EQ(t.start[0], 0.25) << "the host's start point is never written";
    // Neither phase's status stands: the best point (the first) is returned.
    EXPECT_EQ(t.result.x[0], 1.5);
    EXPECT_EQ(t.result.objective, 1.0);
    EXPECT_EQ(t.result.valid, 1);
  }
}

TEST(Hybrid, AStandingStatusKeepsThePhasesResult) {
  HybridFixture t(1);
  t.options.maxIter = 1000;
  // First phase BestFeasible (12): the second still runs; its own result stands.
  gScript = {{12, 1.0, 0.0, 1e-3, 1.5}, {17, 3.0, 0.0, 1e-3, 2.5}};
  t.run();
  EXPECT_EQ(gSeen.size(), 2u);
  // Both points are feasible and the first has the lower objective, 1.0 against 3.0, so the
  // best-point rule would have returned 1.5; here the second phase's values stay.
  EXPECT_EQ(t.result.x[0], 2.5);
  EXPECT_EQ(t.result.objective, 3.0);
}

TEST(Hybrid, NoPointFromAnyPhaseReturnsMissingValuesAndNoValidFlag) {
  HybridFixture t(1);
  t.options.maxIter = 1000;
  gScript = {{20, missing(), missing(), missing(), 1.5}, {20, missing(), missing(), missing(), 2.5}};
  t.run();
  EXPECT_TRUE(nlpIsMissing(t.result.objective));
  EXPECT_TRUE(nlpIsMissing(t.result.infeas));
  // The phases did write 1.5 and 2.5 into x, but without an objective they do not count as points
  // and must not reach the caller.
  EXPECT_TRUE(nlpIsMissing(t.result.x[0]));
  EXPECT_EQ(t.result.valid, 0);
  EXPECT_EQ(t.result.soln_status, 20);
}

TEST(Hybrid, MaximisationReportsTheOwnSense) {
  HybridFixture t(0);
  t.problem.maximize = 1;
  t.options.maxIter = 100;
  gScript = {{17, -4.0, 0.0, 1e-3, 1.5}, {17, -3.0, 0.0, 1e-3, 2.5}};  // minimisation sense
  t.run();
  // In the minimisation sense -4 is below -3, so the first phase's point is the best; its
  // objective is returned with the sign turned back, as 4.
  EXPECT_EQ(t.result.x[0], 1.5);
  EXPECT_EQ(t.result.objective, 4.0);
}

TEST(Hybrid, StopInTheFirstPhaseEndsTheRunWithAPoint) {
  struct Case {
    int32_t m;
    double objective, x0;  // what the stopped phase left
    double wantX0;
  };
  // Stopped before a point of its own: the start point; after one: that point.
  const Case cases[] = {{1, missing(), missing(), 0.25},
                        {0, missing(), missing(), 0.25},
                        {1, 3.0, 1.5, 1.5}};
  for (const Case& c : cases) {
    HybridFixture t(c.m);
    t.options.maxIter = 1000;
    // The one value fills objective, infeasibility and optimality error, so in the last case the
    // point is infeasible by 3.0 and is still returned as the result.
    gScript = {{NLP_STATUS_ABORTED, c.objective, c.objective, c.objective, c.x0},
               {17, 2.0, 0.0, 1e-3, 2.0}};
    t.run();
    // The script holds a second phase and the limit of 1000 leaves room for it, so a single record
    // means that the stop itself ended the run.
    EXPECT_EQ(gSeen.size(), 1u) << "no phase runs after the caller's stop";
    EXPECT_EQ(t.result.soln_status, NLP_STATUS_ABORTED);
    EXPECT_EQ(t.result.valid, 1);
    EXPECT_EQ(t.result.x[0], c.wantX0);
  }
}
