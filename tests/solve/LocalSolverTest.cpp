// The local-solver dispatcher with scripted solver operations: the status
// rules, the best point over repeated solves, the final check, and a trapped
// structured exception from a callback.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "host/HostTask.h"
#include "solve/NlpEval.h"
#include "solve/NlpLocalSolver.h"
#include "shell/nlpSolveRoutes.h"
#include "support/CtxFixture.h"

namespace {

// One scripted solve: what the solver leaves in the result and returns.
struct Step {
  int32_t code;
  double objective, infeas, optError;  // objective in the minimisation sense
  double x0;
};
std::vector<Step> steps;
size_t next = 0;
int creates = 0, frees = 0;
bool raiseInSolve = false, raiseInCreate = false;
int32_t fakeCreate(NlpContext* ctx, NlpLocalSolver*, int32_t*) {
  ++creates;
  if (raiseInCreate) {
    double f = 0;
    ctx->problem->objFn(ctx->evalHandle, ctx->result->x, &f, nullptr);  // overflows
  }
  return 0;
}

int32_t fakeStart(NlpContext*, NlpLocalSolver*) { return 0; }
int32_t fakeSolve(NlpContext* ctx, NlpLocalSolver* ls) {
  if (raiseInSolve) {
    double f = 0;
    ctx->problem->objFn(ctx->evalHandle, ctx->result->x, &f, nullptr);  // overflows
  }
  const Step& s = steps[next++];
  NlpResult* r = ctx->result;
  r->objective = s.objective;
  r->infeas = s.infeas;
  r->optError = s.optError;
  r->x[0] = s.x0;
  ls->iterations = 7;
  ls->lastMeasure = s.optError;
  return s.code;
}
void fakeFree(NlpContext*, NlpLocalSolver*) { ++frees; }
const NlpLocalSolverOps kFakeOps = {u"fake", fakeCreate, fakeStart, fakeSolve, fakeFree};
// This build's dispatch table with every algorithm code on the fake solver.
const NlpSolveRoutes kFakeRoutes = [] {
  NlpSolveRoutes r = *nlpSolveRoutesReal();
  r.localOps = [](int32_t) { return &kFakeOps; };
  return r;
}();

int32_t objSquare(NlpEvalHandle*, const double* x, double* f, double* g) {
  if (f) *f = x[0] * x[0];
  if (g) g[0] = 2 * x[0];
  return 0;
}
int32_t objOverflow(NlpEvalHandle*, const double* x, double* f, double*) {
  *f = nlpExp(1000.0 + x[0]);
  return 0;
}
int32_t objFails(NlpEvalHandle*, const double*, double*, double*) { return 9; }

struct LsFixture {
  CtxFixture f;
  NlpEvalHandle handle{};
  double xl[1] = {-10}, xu[1] = {10}, x[1] = {0}, start[1] = {1};
  char varType[1] = {'R'};
  NlpProblem problem{};
  NlpOptions options{};
  NlpResult result{};
  LsFixture() {
    problem.n = 1;
    problem.xl = xl;
    problem.xu = xu;
    problem.varType = varType;
    problem.objFn = objSquare;
    options.algorithm = 6;
    options.HESSTYPE = 1;  // the host's default kind
    options.optTol = 1e-6;
    options.feasTol = 1e-6;
    result.x = x;
    result.startX = start;
    f.ctx.evalHandle = &handle;
    f.ctx.problem = &problem;
    f.ctx.options = &options;
    f.ctx.result = &result;
    f.ctx.routes = &kFakeRoutes;
    steps.clear();
    next = 0;
    creates = frees = 0;
    raiseInSolve = raiseInCreate = false;
  }
};

// An instance with the fixture's context as its only one, algorithm 6.
struct OneContextInstance {
  NlpContext* ctxs[1];
  NlpInstance inst{};
  explicit OneContextInstance(LsFixture& t) : ctxs{&t.f.ctx} {
    inst.callerName = "NLP";
    inst.problem = &t.problem;
    inst.options = &t.options;
    inst.result = &t.result;
    inst.contexts = ctxs;
    inst.numContexts = 1;
    t.options.numContexts = 1;
    t.options.algorithm = 6;
  }
};
}  // namespace

TEST(LocalSolver, OptimalWithLargeErrorBecomesBestFeasible) {
  struct Case {
    int32_t code;
    double optError;
    int32_t wantStatus, wantRc;
  };
  const Case cases[] = {
      {10, 1e-5, 12, 0}, {10, 1e-7, 10, 0}, {11, 1e-5, 11, 0},
      {6, 1e-7, 0, 6},  // thread failure: passes through, status untouched
      {3, 1e-7, 20, 3}, {17, 1.0, 17, 0},
  };
  for (const Case& c : cases) {
    LsFixture t;
    steps = {{c.code, 1.0, 0.0, c.optError, 0.5}};
    ASSERT_EQ(nlpLocalSolverCreate(&t.f.ctx), 0);
    EXPECT_EQ(nlpLocalSolverRun(&t.f.ctx, t.start), c.wantRc) << c.code;
    EXPECT_EQ(t.result.soln_status, c.wantStatus) << c.code;
    EXPECT_EQ(t.result.iterations, 7);
    nlpLocalSolverFree(&t.f.ctx);
    EXPECT_EQ(t.f.ctx.localSolver, nullptr);
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(t.f.blocks(), 0);
  }
}

TEST(LocalSolver, BestPointSequence) {
  LsFixture t;
  // First solve is best until a later one is feasible within max(tol, best
  // violation) with a lower objective.
  steps = {{12, 5.0, 0.0, 1e-3, 1.0},   // first: best
           {12, 4.0, 0.5, 1e-3, 2.0},   // lower objective but infeasible: kept out
           {10, 6.0, 0.0, 1e-9, 3.0},   // feasible, higher: kept out
           {12, 3.0, 1e-7, 1e-3, 4.0},  // feasible within tol, lower: replaces
           {3, 1.0, 0.0, nlpMissingValue(), 5.0}};  // eval failure without measure: ignored
  NlpLocalSolver ls{};
  int32_t err = 0;
  ASSERT_EQ(nlpLocalSolverInit(&t.f.ctx, &ls, &err), 0);
  const double want[] = {1.0, 1.0, 1.0, 4.0, 4.0};
  for (double w : want) {
    ASSERT_EQ(nlpLocalSolverStart(&t.f.ctx, &ls, t.start), 0);
    nlpLocalSolverSolve(&t.f.ctx, &ls);
    EXPECT_EQ(ls.bestX[0], w);
  }
  EXPECT_EQ(ls.numSolves, 5);
  EXPECT_EQ(ls.bestObjective, 3.0);
  EXPECT_EQ(ls.bestCode, 12);
  EXPECT_EQ(ls.hasBest, 1);
  nlpLocalSolverRelease(&t.f.ctx, &ls);
}

TEST(LocalSolver, MaximisationComparesInMinimisationSenseAndReportsOwnSense) {
  LsFixture t;
  t.problem.maximize = 1;
  // Solver objectives are the callback's minimisation-sense values: -u for
  // u = 2, then u = 3 (better for a maximisation).
  steps = {{12, -2.0, 0.0, 1e-3, 1.0}, {12, -3.0, 0.0, 1e-3, 2.0}};
  ASSERT_EQ(nlpLocalSolverCreate(&t.f.ctx), 0);
  EXPECT_EQ(nlpLocalSolverRun(&t.f.ctx, t.start), 0);
  EXPECT_EQ(t.result.objective, 2.0);  // own sense after the check
  EXPECT_EQ(nlpLocalSolverRun(&t.f.ctx, t.start), 0);
  EXPECT_EQ(t.result.objective, 3.0);
  EXPECT_EQ(t.f.ctx.localSolver->bestX[0], 2.0);
  nlpLocalSolverFree(&t.f.ctx);
}

TEST(LocalSolver, CheckCompletesMissingValuesAndGuardsMultipliers) {
  LsFixture t;
  // Missing objective and infeasibility: evaluated at the solution (x = 3, a
  // bound violation of 0); m = 0 has no multipliers to read.
  steps = {{10, nlpMissingValue(), nlpMissingValue(), 1e-9, 3.0}};
  ASSERT_EQ(nlpLocalSolverCreate(&t.f.ctx), 0);
  EXPECT_EQ(nlpLocalSolverRun(&t.f.ctx, t.start), 0);
  EXPECT_EQ(t.result.objective, 9.0);
  EXPECT_EQ(t.result.infeas, 0.0);
  EXPECT_EQ(t.result.valid, 1);
  EXPECT_EQ(t.result.soln_status, 10);
  nlpLocalSolverFree(&t.f.ctx);
  // Maximised: the callback's 9 is in the minimisation sense, so the problem's
  // own objective is -9.
  LsFixture u;
  u.problem.maximize = 1;
  steps = {{10, nlpMissingValue(), nlpMissingValue(), 1e-9, 3.0}};
  ASSERT_EQ(nlpLocalSolverCreate(&u.f.ctx), 0);
  EXPECT_EQ(nlpLocalSolverRun(&u.f.ctx, u.start), 0);
  EXPECT_EQ(u.result.objective, -9.0);
  nlpLocalSolverFree(&u.f.ctx);
}

TEST(LocalSolver, FailedCallbackInTheCheckClearsValid) {
  LsFixture t;
  t.problem.objFn = objFails;
  steps = {{17, nlpMissingValue(), 0.0, 1e-9, 3.0}};
  ASSERT_EQ(nlpLocalSolverCreate(&t.f.ctx), 0);
  EXPECT_EQ(nlpLocalSolverRun(&t.f.ctx, t.start), 0);  // the solver's 17 is larger than 3
  EXPECT_EQ(t.result.soln_status, 17);
  EXPECT_EQ(t.result.valid, 0);
  nlpLocalSolverFree(&t.f.ctx);
  LsFixture u;
  u.problem.objFn = objFails;
  steps = {{2, nlpMissingValue(), 0.0, 1e-9, 3.0}};
  ASSERT_EQ(nlpLocalSolverCreate(&u.f.ctx), 0);
  EXPECT_EQ(nlpLocalSolverRun(&u.f.ctx, u.start), 3);
  EXPECT_EQ(u.result.soln_status, 20);
  EXPECT_EQ(u.result.valid, 0);
  nlpLocalSolverFree(&u.f.ctx);
}

TEST(LocalSolver, OptimalWithoutMultipliersIsNotValid) {
  LsFixture t;
  double cl[2] = {0, 0}, cu[2] = {1, 1}, mult[2] = {nlpMissingValue(), 1.0};
  char conType[2] = {'R', 'R'};
  t.problem.m = 2;
  t.problem.cl = cl;
  t.problem.cu = cu;
  t.problem.conType = conType;
  t.result.conMult = mult;
  steps = {{10, 1.0, 0.0, 1e-9, 0.5}};
  ASSERT_EQ(nlpLocalSolverCreate(&t.f.ctx), 0);
  EXPECT_EQ(nlpLocalSolverRun(&t.f.ctx, t.start), 0);
  EXPECT_EQ(t.result.valid, 0);
  nlpLocalSolverFree(&t.f.ctx);
}

TEST(LocalSolver, OverflowInACallbackEndsWithCode4AndStatus20) {
  LsFixture t;
  t.problem.objFn = objOverflow;
  raiseInSolve = true;
  steps = {{10, 1.0, 0.0, 1e-9, 0.5}};
  ASSERT_EQ(nlpLocalSolverCreate(&t.f.ctx), 0);
  EXPECT_EQ(nlpLocalSolverRun(&t.f.ctx, t.start), 4);
  EXPECT_EQ(t.result.soln_status, 20);
  EXPECT_EQ(t.result.valid, 0);
  bool trappedNote = false;
  for (const auto& e : hostJournalEntries(t.f.journal))
    trappedNote |= e.isMessage && e.id == 0x937fca66 && e.level == 3;
  EXPECT_TRUE(trappedNote);
  EXPECT_EQ(hostTaskHandlerCount(hostCurrentTask()), 0);
  nlpLocalSolverFree(&t.f.ctx);
}

TEST(LocalSolver, OverflowThroughSolveReturns4) {
  LsFixture t;
  t.problem.objFn = objOverflow;
  raiseInSolve = true;
  steps = {{10, 1.0, 0.0, 1e-9, 0.5}};
  OneContextInstance one(t);
  EXPECT_EQ(nlpInstSolve(&one.inst, nullptr, nullptr, nullptr), 4);
  EXPECT_EQ(t.result.soln_status, 20);
  EXPECT_EQ(t.f.ctx.localSolver, nullptr);
}

TEST(LocalSolver, Algo4Driver) {
  LsFixture t;
  static int32_t rc;
  static bool overflow;
  const NlpSolveRoutes fakes = [] {
    NlpSolveRoutes r = *nlpSolveRoutesReal();
    r.hybridSolve = [](NlpContext*, NlpProblem*, NlpOptions*, NlpResult*) { return rc + 100; };
    r.ipmDriver = [](NlpContext*, NlpProblem*, NlpOptions*, NlpResult*) {
      if (overflow) nlpExp(800.0);
      return rc;
    };
    return r;
  }();
  t.f.ctx.routes = &fakes;
  rc = 17;
  overflow = false;
  EXPECT_EQ(nlpAlgo4Solve(&t.f.ctx), 17);
  EXPECT_EQ(t.result.soln_status, 20);
  EXPECT_TRUE(nlpIsMissing(t.result.objective));
  t.options.hybrid = 1;
  EXPECT_EQ(nlpAlgo4Solve(&t.f.ctx), 117);
  t.options.hybrid = 0;
  overflow = true;
  EXPECT_EQ(nlpAlgo4Solve(&t.f.ctx), 4);
}

// A solver table whose start and solve refuse with 7 and a note (as a solver
// that is not there would): creating succeeds.
int32_t refusingCreate(NlpContext*, NlpLocalSolver*, int32_t*) { return 0; }
int32_t refusingStart(NlpContext* ctx, NlpLocalSolver* ls) {
  if (ctx->log)
    ctx->log->print(ctx->log, JNL_ERROR, u"%s is not available in this build.", 0, ls->ops->name);
  return NLP_RC_INTERNAL;
}
void refusingFree(NlpContext*, NlpLocalSolver*) {}
const NlpLocalSolverOps kRefusingOps = {u"The Active Set algorithm", refusingCreate,
                                        refusingStart, refusingStart, refusingFree};

TEST(LocalSolver, RefusingSolverEndsWithoutASolution) {
  static NlpSolveRoutes routes = *nlpSolveRoutesReal();
  routes.localOps = [](int32_t) { return &kRefusingOps; };
  LsFixture t;
  t.f.ctx.routes = &routes;
  t.options.algorithm = 6;
  ASSERT_EQ(nlpLocalSolverCreate(&t.f.ctx), 0);
  EXPECT_EQ(nlpLocalSolverRun(&t.f.ctx, t.start), 7);
  EXPECT_EQ(t.result.soln_status, 20);
  EXPECT_EQ(t.result.valid, 0);
  EXPECT_NE(t.f.text().find("is not available in this build."), std::string::npos);
  nlpLocalSolverFree(&t.f.ctx);
  EXPECT_EQ(t.f.blocks(), 0);
}

TEST(LocalSolver, EvaluationBestPointIsASecondCandidate) {
  LsFixture t;
  t.options.bestPoint = 1;
  NlpEval ev{};
  double bx[1] = {7.0};
  ev.best.x = bx;
  ev.best.objective = 2.0;  // minimisation sense, lower than the solver's 5
  ev.best.violation = 0.0;
  ev.best.measure = 1e-4;
  steps = {{12, 5.0, 0.0, 1e-3, 1.0}, {12, 5.0, 0.0, 1e-3, 1.0}};
  NlpLocalSolver ls{};
  int32_t err = 0;
  ASSERT_EQ(nlpLocalSolverInit(&t.f.ctx, &ls, &err), 0);
  ls.eval = &ev;
  ASSERT_EQ(nlpLocalSolverStart(&t.f.ctx, &ls, t.start), 0);
  EXPECT_EQ(nlpLocalSolverSolve(&t.f.ctx, &ls), 12);
  EXPECT_EQ(ls.bestX[0], 7.0);
  EXPECT_EQ(ls.bestObjective, 2.0);
  EXPECT_EQ(ls.bestMeasure, 1e-4);
  EXPECT_EQ(ls.bestCode, 12);
  // Without the option the record is not consulted.
  t.options.bestPoint = 0;
  ev.best.objective = -100.0;
  bx[0] = 9.0;
  ASSERT_EQ(nlpLocalSolverStart(&t.f.ctx, &ls, t.start), 0);
  nlpLocalSolverSolve(&t.f.ctx, &ls);
  EXPECT_EQ(ls.bestX[0], 7.0);
  EXPECT_EQ(ls.bestObjective, 2.0);
  nlpLocalSolverRelease(&t.f.ctx, &ls);
  EXPECT_EQ(t.f.blocks(), 0);
}

namespace {
int32_t conFails = 0;
int32_t conTwice(NlpEvalHandle*, const double* x, double* c, double* jac) {
  if (conFails) return conFails;
  if (c) c[0] = 2 * x[0];
  if (jac) jac[0] = 2;
  return 0;
}
}  // namespace

TEST(LocalSolver, CheckMeasuresTheConstraintsAtTheSolution) {
  struct Case {
    bool withValues;
    int32_t fails;
    int32_t wantRc, wantValid;
  };
  // A failing constraint callback: 3 from the check, but the solver's 10 is
  // larger, so the status stays Optimal without a valid solution (the solve
  // then maps it to 7).
  const Case cases[] = {{false, 0, 0, 1}, {true, 0, 0, 1}, {false, 6, 0, 0}};
  for (const Case& c : cases) {
    LsFixture t;
    double cl[1] = {0}, cu[1] = {1}, mult[1] = {0.5}, values[1] = {-1};
    char conType[1] = {'R'};
    t.problem.m = 1;
    t.problem.cl = cl;
    t.problem.cu = cu;
    t.problem.conType = conType;
    t.problem.conFn = conTwice;
    t.result.conMult = mult;
    if (c.withValues) t.result.conValues = values;
    conFails = c.fails;
    // x = 3: c = 6 against [0, 1], a violation of 5 that the solver left missing.
    steps = {{10, 1.0, nlpMissingValue(), 1e-9, 3.0}};
    ASSERT_EQ(nlpLocalSolverCreate(&t.f.ctx), 0);
    EXPECT_EQ(nlpLocalSolverRun(&t.f.ctx, t.start), c.wantRc);
    EXPECT_EQ(t.result.valid, c.wantValid);
    EXPECT_EQ(t.result.soln_status, 10);
    if (c.fails == 0) {
      EXPECT_EQ(t.result.infeas, 5.0);
    } else {
      EXPECT_TRUE(nlpIsMissing(t.result.infeas));
    }
    if (c.withValues) {
      EXPECT_EQ(values[0], 6.0);
    }
    nlpLocalSolverFree(&t.f.ctx);
    EXPECT_EQ(t.f.blocks(), 0);  // the temporary block of values is gone
  }
  conFails = 0;
}

TEST(LocalSolver, ExceptionInTheCreatingStepIsTrappedThereAndReleased) {
  // An exception raised while the solver was created went to the solve's own frame and
  // left ctx->localSolver allocated.
  LsFixture t;
  t.problem.objFn = objOverflow;
  raiseInCreate = true;
  EXPECT_EQ(nlpLocalSolverCreate(&t.f.ctx), NLP_RC_EXCEPTION);
  EXPECT_EQ(t.f.ctx.localSolver, nullptr);
  EXPECT_EQ(creates, 1);
  EXPECT_EQ(frees, 1);
  EXPECT_EQ(hostTaskHandlerCount(hostCurrentTask()), 0);
  EXPECT_EQ(t.f.blocks(), 0);

  // Through the solve: return 4, status 20, nothing left, no out-of-memory message.
  LsFixture u;
  u.problem.objFn = objOverflow;
  raiseInCreate = true;
  OneContextInstance one(u);
  EXPECT_EQ(nlpInstSolve(&one.inst, nullptr, nullptr, nullptr), NLP_RC_EXCEPTION);
  EXPECT_EQ(u.result.soln_status, NLP_STATUS_FAILURE);
  EXPECT_EQ(u.f.ctx.localSolver, nullptr);
  EXPECT_EQ(u.f.text().find("Out of memory"), std::string::npos);
}
