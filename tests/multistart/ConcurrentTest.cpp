// Concurrent runs (algorithm code 9) over scripted local solves on real host
// threads: the inner-thread share, the pick of the best result, the stop of
// the partner, and every exit path seeing its threads end (a thread that
// cannot be started, exceptions inside the threads).
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <vector>

#include "core/NlpInstance.h"
#include "core/nlpNumeric.h"
#include "core/nlpResultOps.h"
#include "multistart/NlpConcThreadArg.h"
#include "shell/nlpSolveRoutes.h"
#include "support/CtxFixture.h"

namespace {

// Replaces the local solver with scripted functions, so a race between algorithms can be played
// out without numerical work. A fixture wires contexts, options and one shared result into an
// instance whose contexts use the fake routes. The scripts fill each context's result and bump
// file-wide counters, which the tests read after the solve returns. Those globals are reset by the
// fixture's constructor, so a test must choose its behaviours after building the fixture. The pick
// is also tested directly, on hand-filled results with no threads running.
bool present(double v) { return !nlpIsMissing(v); }

// What the scripted local solve of each algorithm does.
enum Behaviour { Optimal, WaitForStop, Raise };
// Chosen by algorithm code in fakeRun: code 5 follows gIpm, any other code gAs.
Behaviour gIpm = Optimal, gAs = WaitForStop;
std::atomic<int> gEnded{0}, gStopped{0};

void behave(NlpContext* c, Behaviour b, double f) {
  NlpResult* r = c->result;
  // Nothing returns here explicitly: the exception has to leave the function, or the optimal
  // result below would be filled in.
  if (b == Raise) nlpExp(1000.0);  // a structured exception through the thread's task
  if (b == WaitForStop) {
    while (c->stopTest(c) == 0) std::this_thread::yield();
    ++gStopped;
    r->soln_status = 19;
    r->x[0] = 9;
    r->objective = 100;
    r->infeas = 0;
    r->optError = 1;
    return;
  }
  r->soln_status = 10;
  r->x[0] = 1;
  r->objective = f;
  r->infeas = 0;
  r->optError = 1e-9;
}

int32_t fakeCreate(NlpContext*) { return 0; }
int32_t fakeRun(NlpContext* c, const double*) {
  const bool ipm = c->options->algorithm == 5;
  behave(c, ipm ? gIpm : gAs, ipm ? 2.0 : 3.0);
  // Counts only runs that return normally; an exception raised in behave skips it.
  ++gEnded;
  return 0;
}
void fakeFree(NlpContext*) {}
// Starts from a copy of the real routes, so everything except the three local solver entries stays
// real.
const NlpSolveRoutes kFakeRoutes = [] {
  NlpSolveRoutes r = *nlpSolveRoutesReal();
  r.localSolverCreate = fakeCreate;
  r.localSolverRun = fakeRun;
  r.localSolverFree = fakeFree;
  return r;
}();

// A services table whose start-thread service fails from the given call on.
NlpHostServices gFailing;
int gStartCalls = 0, gFailFrom = 0;
NlpHostThread* failingStart(NlpHostServices*, NlpHostThreadStart* start, int64_t zero,
                            const char* name) {
  // The count rises before the comparison: with gFailFrom 2, call 1 starts a real thread and call
  // 2 returns null.
  if (++gStartCalls >= gFailFrom) return nullptr;
  // Goes to hostServices() directly, because nlpHostServices points at the failing table during
  // the test and would lead back here.
  return hostServices()->startThread(hostServices(), start, zero, name);
}

struct ConcFixture {
  CtxFixture f;
  std::vector<NlpContext> ctxs;
  std::vector<NlpContext*> ptrs;
  std::vector<NlpEvalHandle> handles;
  double xl[1] = {-1}, xu[1] = {1}, x[1] = {0}, start[1] = {0.5};
  char varType[1] = {'R'};
  NlpProblem problem{};
  NlpOptions options{};
  NlpResult result{};
  NlpInstance inst{};
  // ctxs gets its full size up front and must not grow later, since ptrs and the instance keep
  // addresses into it. The instance also points at the fixture's own members, so a copied fixture
  // would still refer to the original.
  explicit ConcFixture(int32_t n) : ctxs(size_t(n)), handles(size_t(n)) {
    problem.n = 1;
    problem.xl = xl;
    problem.xu = xu;
    problem.varType = varType;
    options.numContexts = n;
    options.threads = 8;
    options.feasTol = 1e-6;
    options.algorithm = 9;
    result.x = x;
    result.startX = start;
    for (int32_t i = 0; i < n; ++i) {
      NlpContext& c = ctxs[size_t(i)];
      c = NlpContext{};
      c.pool = f.pool;
      c.evalHandle = &handles[size_t(i)];
      c.routes = &kFakeRoutes;
      c.stopTest = nlpCtxStopTest;
      ptrs.push_back(&c);
    }
    inst.problem = &problem;
    inst.options = &options;
    inst.result = &result;
    inst.contexts = ptrs.data();
    inst.numContexts = n;
    inst.solverPool = f.pool;
    inst.log = f.ctx.log;
    gIpm = Optimal;
    gAs = WaitForStop;
    gEnded = 0;
    gStopped = 0;
  }
};

}  // namespace

TEST(Concurrent, InnerThreadShare) {
  EXPECT_EQ(nlpConcInnerThreads(8, 2, 1), 4);
  // An uneven share rounds up: 5 threads over 2 contexts give 3.
  EXPECT_EQ(nlpConcInnerThreads(5, 2, 1), 3);
  // With 0 as the first argument the third one is divided instead: 8 over 2 gives 4.
  EXPECT_EQ(nlpConcInnerThreads(0, 2, 8), 4);
  EXPECT_EQ(nlpConcInnerThreads(0, 3, 1), 1);
}

TEST(Concurrent, PickCases) {
  struct T {
    int32_t status;
    double x0, objective, infeas, optError;
  };
  struct Case {
    const char* what;
    std::vector<T> threads;
    int32_t maximize;
    int32_t winner;  // -1: none
  };
  const double M = nlpMissingValue();
  // Thread fields run status, x0, objective, infeas, optError. In the first row status 12 with
  // objective 4 beats optimal status 10 with objective 5, so among feasible points the objective
  // decides, not the status.
  const std::vector<Case> cases = {
      {"optimal vs best feasible lower", {{10, 1, 5, 0, 0}, {12, 2, 4, 0, 1e-3}}, 0, 1},
      {"feasible iteration limit vs optimal", {{17, 1, 1, 0, 1}, {10, 2, 10, 0, 0}}, 0, 1},
      {"three threads", {{12, 1, 5, 0, 1}, {10, 2, 3, 0, 0}, {10, 3, 4, 0, 0}}, 0, 1},
      {"tie keeps the earlier", {{10, 1, 3, 0, 0}, {10, 2, 3, 0, 0}}, 0, 0},
      {"less infeasible", {{17, 1, 1, 1.0, 1}, {17, 2, 9, 0.5, 1}}, 0, 1},
      {"missing first element never wins", {{12, 1, 5, 0, 1}, {10, M, -100, 0, 0}}, 0, 0},
      {"nothing usable", {{20, M, 1, 0, 0}, {20, 1, M, 0, 0}}, 0, -1},
      {"maximisation: larger is better", {{10, 1, 3, 0, 0}, {10, 2, 4, 0, 0}}, 1, 1},
  };
  for (const Case& c : cases) {
    const int32_t n = int32_t(c.threads.size());
    ConcFixture t(n);
    t.problem.maximize = uint8_t(c.maximize);
    std::vector<NlpConcThreadArg> args(static_cast<size_t>(n));
    // One options copy per thread, so that each can carry its own algorithm code.
    std::vector<NlpOptions> opts(size_t(n), t.options);
    for (int32_t i = 0; i < n; ++i) {
      NlpContext* ctx = t.ptrs[size_t(i)];
      NlpResult* r = nullptr;
      ASSERT_EQ(nlpResultCreate(t.f.pool, &t.problem, &r, 0), 0);
      const T& th = c.threads[size_t(i)];
      r->soln_status = th.status;
      r->x[0] = th.x0;
      r->objective = th.objective;
      r->infeas = th.infeas;
      r->optError = th.optError;
      opts[size_t(i)].algorithm = i == 0 ? 5 : 6;
      ctx->options = &opts[size_t(i)];
      ctx->result = r;
      // The distinct codes 40 + i show whose code the pick returns: winner 1 must give 41.
      args[size_t(i)] = NlpConcThreadArg{i, nullptr, 40 + i, ctx, nullptr};
    }
    const int32_t rc = nlpConcPickBest(&t.inst, args.data());
    if (c.winner < 0) {
      EXPECT_EQ(rc, 0) << c.what;
      EXPECT_EQ(t.result.soln_status, 20) << c.what;
    } else {
      EXPECT_EQ(rc, 40 + c.winner) << c.what;
      EXPECT_EQ(t.result.x[0], c.threads[size_t(c.winner)].x0) << c.what;
      EXPECT_EQ(t.result.algorithmUsed, c.winner == 0 ? 5 : 6) << c.what;
    }
    for (int32_t i = 0; i < n; ++i) {
      NlpResult* r = t.ptrs[size_t(i)]->result;
      // Losers are checked too: the valid flag depends on the result's own values, not on winning.
      const bool usable = present(r->x[0]) && present(r->objective);
      EXPECT_EQ(r->valid, usable ? 1 : 0) << c.what;
      nlpResultFree(t.f.pool, &r);
    }
  }
}

TEST(Concurrent, OptimalThreadStopsItsPartnerAndWins) {
  ConcFixture t(2);
  EXPECT_EQ(nlpConcSolve(&t.inst), 0);
  EXPECT_EQ(gEnded.load(), 2);
  EXPECT_EQ(gStopped.load(), 1) << "the active-set thread ended at its stop test";
  EXPECT_EQ(t.result.soln_status, 10);
  EXPECT_EQ(t.result.objective, 2.0);
  EXPECT_EQ(t.result.algorithmUsed, 5);
  EXPECT_GT(t.result.solveTime, 0.0) << "the race's time reaches the result";
  // 8 threads shared by 2 contexts.
  EXPECT_EQ(t.options.innerThreads, 4);
  EXPECT_EQ(t.ctxs[1].options->algorithm, 6);
  EXPECT_EQ(t.ctxs[1].options->interruptMsg, 1);
  // Compares pointers: the thread's result refers to the instance's start array itself, not to a
  // copy.
  EXPECT_EQ(t.ctxs[0].result->startX, t.start);
  EXPECT_NE(t.f.text().find("threads will be used"), std::string::npos);
}

TEST(Concurrent, OneContextRunsInteriorPointAlone) {
  ConcFixture t(1);
  EXPECT_EQ(nlpConcSolve(&t.inst), 0);
  EXPECT_EQ(gEnded.load(), 1);
  EXPECT_EQ(t.result.algorithmUsed, 5);
  // With no partner in the race, nothing has set the stop flag.
  EXPECT_EQ(t.ctxs[0].stopFlag, 0);
}

TEST(Concurrent, AThreadThatCannotStartStopsAndJoinsTheOthers) {
  ConcFixture t(3);
  // Set after the fixture is built, because its constructor resets gIpm to Optimal.
  gIpm = WaitForStop;  // thread 0 runs until someone asks it to stop
  gFailing = *hostServices();
  gFailing.startThread = failingStart;
  gStartCalls = 0;
  gFailFrom = 2;
  nlpHostServices = &gFailing;
  const int32_t rc = nlpConcSolve(&t.inst);
  // Restored before the checks, so later tests start threads normally whatever the outcome here.
  nlpHostServices = hostServices();
  EXPECT_EQ(rc, 6);
  EXPECT_EQ(gEnded.load(), 1) << "the started thread ended before the run returned";
  EXPECT_EQ(gStopped.load(), 1);
}

TEST(Concurrent, ExceptionsInsideTheThreadsEndThemWithCodeSeven) {
  ConcFixture t(2);
  gIpm = Raise;
  gAs = Raise;
  EXPECT_EQ(nlpConcSolve(&t.inst), 7);
  EXPECT_EQ(t.result.soln_status, 20);
  // Both scripts raise before fakeRun reaches its counter, hence zero although both threads ran.
  EXPECT_EQ(gEnded.load(), 0);
}
