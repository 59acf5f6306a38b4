// Solve dispatch with scripted fakes of the solve paths: every route, the
// announcements, the evaluation totals and the whole status-to-return-code
// table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/HostTask.h"
#include "shell/nlpSolveRoutes.h"
#include "support/CtxFixture.h"

namespace {

// What the fakes saw and what they answer.
struct Script {
  // Names in the order the fakes ran, so a test can check the sequence as well as the choice of
  // route.
  std::vector<std::string> calls;
  int32_t code = 0;         // the path's code
  int32_t status = 10;      // soln_status the path leaves
  int32_t valid = 1;
  int32_t lpInfo0 = 0;
  int32_t createRc = 0;
  NlpContext* ctx0 = nullptr;  // context a context-0 path ran on
};
// The lambdas in the route table capture nothing and reach the script through this global. Tests
// have to fill it after building an InstFixture, because the constructor resets it.
Script S;

// A path that runs overwrites status, valid and lpInfo[0] with the script's values. What a test
// presets in the result therefore survives only if no path reaches this function.
int32_t finish(const char* name, NlpResult* res) {
  S.calls.push_back(name);
  res->soln_status = S.status;
  res->valid = S.valid;
  res->lpInfo[0] = S.lpInfo0;
  return S.code;
}
// Writes through the context's own result pointer, so the context must be bound to a result before
// such a route runs. ctx0 lets a test check which context was handed over.
int32_t onCtx(const char* name, NlpContext* c) {
  S.ctx0 = c;
  return finish(name, c->result);
}
// The routes that take an instance ignore their argument and write here. The constructor of
// InstFixture sets it, so with two fixtures alive it belongs to the one built last.
NlpResult* instResult = nullptr;

// Filled by position, so the entries must stay in the order of the members of NlpSolveRoutes.
// Tests that need another behaviour copy the table and replace single members by name.
const NlpSolveRoutes kFakes = {
    [](NlpContext* c) { return onCtx("lp", c); },
    [](NlpContext* c) { return onCtx("msSerial", c); },
    [](NlpInstance*) { return finish("msCluster", instResult); },
    [](NlpInstance*) { return finish("msSingle", instResult); },
    [](NlpInstance*) { return finish("conc", instResult); },
    [](NlpContext* c) { return onCtx("lbfgs", c); },
    [](NlpContext* c) { return onCtx("tr", c); },
    [](NlpContext* c) { return onCtx("algo4", c); },
    [](NlpContext* c) {
      // Creation leaves the result untouched, so after a failed creation the status is still what
      // the test or the dispatch put there.
      S.calls.push_back("lsCreate");
      S.ctx0 = c;
      return S.createRc;
    },
    [](NlpContext* c, const double* x0) {
      // Compares addresses: the dispatch has to pass the result's own start vector, not a copy of
      // it.
      EXPECT_EQ(x0, c->result->startX);
      return onCtx("lsRun", c);
    },
    [](NlpContext*) { S.calls.push_back("lsFree"); },
    [](NlpInstance*) {
      // This pair only records its calls and leaves the contexts alone, which is enough to check
      // the order. The seek test below replaces both with functions that really swap the contexts.
      S.calls.push_back("feasSetup");
      return 0;
    },
    [](NlpInstance*, int32_t code) {
      S.calls.push_back("feasFinish");
      return code;
    },
    [](NlpContext*, NlpProblem*, NlpOptions*, NlpResult* r) { return finish("hybrid", r); },
    [](NlpContext*, NlpProblem*, NlpOptions*, NlpResult* r) { return finish("ipmDriver", r); },
    nullptr,  // no local solver: lsCreate/lsRun above stand for it
};

int32_t objZero(NlpEvalHandle*, const double*, double* f, double* g) {
  // Either output may be null and is then skipped. The gradient has one component because the
  // fixture's n is 1.
  if (f) *f = 0;
  if (g) g[0] = 0;
  return 0;
}

// An instance with two prepared contexts over one test fixture.
struct InstFixture {
  CtxFixture f;
  NlpContext ctx1{};
  // This array, like several other pointers set in the constructor, points into the fixture
  // itself, so a fixture must not be copied or moved.
  NlpContext* ctxs[2];
  NlpEvalHandle handle{};
  double xl[1] = {-1e20}, xu[1] = {1e20}, start[1] = {0.5}, x[1] = {0.0};
  NlpProblem problem{};
  NlpOptions options{};
  NlpResult result{};
  NlpInstance inst{};

  InstFixture() {
    problem.n = 1;
    problem.xl = xl;
    problem.xu = xu;
    problem.objFn = objZero;
    options.numContexts = 1;
    options.algorithm = 5;
    options.HESSTYPE = 1;  // the host's default kind
    options.lmHistory = 6;  // the host's defaults for the history and the seek
    options.infinity = 1e20;
    options.Penltparm = 100.0;
    result.startX = start;
    result.x = x;
    // Has to come before the copy into ctx1, so that both contexts share the one evaluation
    // handle.
    f.ctx.evalHandle = &handle;
    ctx1 = f.ctx;
    ctxs[0] = &f.ctx;
    ctxs[1] = &ctx1;
    inst.callerName = "NLP";
    inst.problem = &problem;
    inst.options = &options;
    inst.result = &result;
    inst.log = f.ctx.log;
    inst.contexts = ctxs;
    // One context is in use by default although two are prepared. A test that wants both raises
    // this count and options.numContexts together.
    inst.numContexts = 1;
    instResult = &result;
    // Gives each test a fresh script with status 10, valid 1 and code 0, which the dispatch turns
    // into 0. Script settings made before this point are lost.
    S = Script();
    inst.routes = &kFakes;
  }
  int32_t solve() { return nlpInstSolve(&inst, nullptr, nullptr, nullptr); }
  // Keeps the journal order and drops entries that are plain text. Announcements without a message
  // id have to be looked up in f.text() instead.
  std::vector<int64_t> messageIds() const {
    std::vector<int64_t> ids;
    for (const auto& e : hostJournalEntries(f.journal))
      if (e.isMessage) ids.push_back(e.id);
    return ids;
  }
};

}  // namespace

TEST(SolveDispatch, EveryRoute) {
  struct Case {
    const char* name;
    // The columns up to formulation are inputs, copied into the options; calls and want are the
    // expected trace and return code.
    int32_t algorithm;
    uint8_t lpOnly, multistart, msParallel;
    int32_t msTechnique, formulation;
    std::vector<std::string> calls;
    int32_t want;
  };
  // LP-only outranks multistart, and multistart outranks the algorithm code. Within multistart,
  // msParallel 0 gives the serial route, and otherwise the technique chooses. A nonzero
  // formulation wraps the local solver in the seek, as the row for code 7 shows. Codes 0, 8 and 10
  // run nothing.
  const Case cases[] = {
      {"code 1", 1, 0, 0, 0, 0, 0, {"lbfgs"}, 0},
      {"code 2", 2, 0, 0, 0, 0, 0, {"tr"}, 0},
      {"code 3", 3, 0, 0, 0, 0, 0, {"tr"}, 0},
      {"code 4", 4, 0, 0, 0, 0, 0, {"algo4"}, 0},
      {"code 5", 5, 0, 0, 0, 0, 0, {"lsCreate", "lsRun", "lsFree"}, 0},
      {"code 6", 6, 0, 0, 0, 0, 0, {"lsCreate", "lsRun", "lsFree"}, 0},
      {"code 7 seek", 7, 0, 0, 0, 0, 2,
       {"feasSetup", "lsCreate", "lsRun", "lsFree", "feasFinish"}, 0},
      {"code 8", 8, 0, 0, 0, 0, 0, {}, 7},
      {"code 9", 9, 0, 0, 0, 0, 0, {"conc"}, 0},
      {"code 0", 0, 0, 0, 0, 0, 0, {}, 7},
      {"code 10", 10, 0, 0, 0, 0, 0, {}, 7},
      {"lp only", 5, 1, 0, 0, 0, 0, {"lp"}, 0},
      {"lp only beats multistart", 5, 1, 1, 1, 1, 0, {"lp"}, 0},
      {"serial multistart", 6, 0, 1, 0, 0, 0, {"msSerial"}, 0},
      {"parallel technique 1", 6, 0, 1, 1, 1, 0, {"msCluster"}, 0},
      {"parallel technique 2", 6, 0, 1, 1, 2, 0, {"msSingle"}, 0},
  };
  for (const Case& c : cases) {
    InstFixture t;
    t.options.algorithm = c.algorithm;
    t.options.lpOnly = c.lpOnly;
    t.options.multistart = c.multistart;
    t.options.msParallel = c.msParallel;
    t.options.msTechnique = c.msTechnique;
    t.options.Formulation = c.formulation;
    // If no path runs, this 0 stays and maps to 7. If one does, the fake overwrites it with 10 and
    // sets valid, which maps to 0. The return code thus also shows whether a path ran.
    t.result.soln_status = 0;
    t.result.valid = 0;
    EXPECT_EQ(t.solve(), c.want) << c.name;
    EXPECT_EQ(S.calls, c.calls) << c.name;
  }
}

TEST(SolveDispatch, StatusToReturnCodeTable) {
  struct Case {
    // Here path is the code that the fake route returns and want is what the solve makes of it.
    int32_t status, valid, lpInfo0, path, want;
  };
  // Statuses 10 to 12, 14 and 15 need valid for a 0, and 13 also accepts a nonzero lpInfo[0].
  // Statuses 16 to 19 give 0 even with valid at 0. Status 20 lets the path codes 0, 2, 3, 4, 5 and
  // 8 through and turns 6, 7 and 20 into 7. The statuses outside 10 to 20 give 7 even with valid
  // set.
  const Case cases[] = {
      {10, 1, 0, 0, 0}, {10, 0, 0, 0, 7}, {11, 1, 0, 0, 0}, {11, 0, 0, 0, 7},
      {12, 1, 0, 0, 0}, {12, 0, 0, 0, 7}, {14, 1, 0, 0, 0}, {14, 0, 0, 0, 7},
      {15, 1, 0, 0, 0}, {15, 0, 0, 0, 7},
      {13, 0, 0, 0, 7}, {13, 0, 1, 0, 0}, {13, 1, 0, 0, 0},  // lpInfo or valid
      {16, 0, 0, 0, 0}, {17, 0, 0, 0, 0}, {18, 0, 0, 0, 0}, {19, 0, 0, 0, 0},
      {20, 0, 0, 0, 0}, {20, 0, 0, 2, 2}, {20, 0, 0, 3, 3}, {20, 0, 0, 4, 4},
      {20, 0, 0, 5, 5}, {20, 0, 0, 6, 7}, {20, 0, 0, 7, 7}, {20, 0, 0, 8, 8},
      {20, 1, 0, 20, 7}, {0, 1, 0, 0, 7}, {9, 1, 0, 0, 7}, {21, 1, 0, 0, 7},
  };
  for (const Case& c : cases) {
    InstFixture t;
    t.options.algorithm = 9;  // the concurrent route leaves valid as the path set it
    S.status = c.status;
    S.valid = c.valid;
    S.lpInfo0 = c.lpInfo0;
    S.code = c.path;
    EXPECT_EQ(t.solve(), c.want) << "status " << c.status << " valid " << c.valid << " lpInfo "
                                 << c.lpInfo0 << " path " << c.path;
  }
}

TEST(SolveDispatch, LpOnlyReturnsThePathCodeWithoutTotals) {
  InstFixture t;
  t.options.lpOnly = 1;
  // A nonzero count that must not reach evalCounts, since the LP-only branch leaves before the
  // totals.
  t.handle.objCountA = 5;
  S.status = 0;  // no status: becomes Optimal
  S.code = 0;
  EXPECT_EQ(t.solve(), 0);
  EXPECT_EQ(t.result.soln_status, 10);
  EXPECT_EQ(t.result.evalCounts[0], 0);
  // With the usual mapping, status 17 would give 0 whatever the path returned, so getting 6 back
  // shows that the table is not applied here.
  S.status = 17;
  S.code = 6;  // returned unchanged, no mapping
  EXPECT_EQ(t.solve(), 6);
}

TEST(SolveDispatch, EvaluationTotalsOfContext0) {
  InstFixture t;
  t.options.algorithm = 1;
  // Filled by position with values that differ from one another, so a total taken from the wrong
  // field shows up.
  t.handle = {3, 8, 0.5, 4, 2, 0.25, 6, 1.0, 9, 2.0, nullptr, 0, nullptr};
  // A count from earlier work: the totals are added to what is there, giving 1 + 4 = 5, not
  // written over it.
  t.result.evalCounts[0] = 1;
  EXPECT_EQ(t.solve(), 0);
  EXPECT_EQ(t.result.evalCounts[0], 1 + 4);
  EXPECT_EQ(t.result.evalCounts[1], 8);
  EXPECT_EQ(t.result.evalCounts[2], 9);
  EXPECT_DOUBLE_EQ(t.result.evalTimes[0], 0.5);
  EXPECT_DOUBLE_EQ(t.result.evalTimes[1], 0.25);
  // The sum of two times in the handle, 1.0 and 2.0.
  EXPECT_DOUBLE_EQ(t.result.evalTimes[2], 3.0);
}

TEST(SolveDispatch, Context0IsBoundWhenAPathRunsOnItWithMoreContexts) {
  InstFixture t;
  // With more than one context the binding of context 0 is a step of its own. The fake writes
  // through the context's result, so a route run on an unbound context would not reach the
  // instance's result.
  t.options.numContexts = 2;
  t.inst.numContexts = 2;
  t.options.algorithm = 5;
  t.handle.objCountA = 2;
  EXPECT_EQ(t.solve(), 0);
  ASSERT_EQ(S.ctx0, &t.f.ctx);
  EXPECT_EQ(S.ctx0->problem, &t.problem);
  EXPECT_EQ(S.ctx0->result, &t.result);
  EXPECT_EQ(t.result.evalCounts[0], 2);
  // A concurrent run over all contexts binds nothing and adds no totals.
  InstFixture u;
  u.options.numContexts = 2;
  u.inst.numContexts = 2;
  u.options.algorithm = 9;
  u.handle.objCountA = 2;
  EXPECT_EQ(u.solve(), 0);
  // Still null, so the dispatch did not touch context 0 before the concurrent route. The count of
  // 2 in the handle stays out of the result for the same reason.
  EXPECT_EQ(u.f.ctx.problem, nullptr);
  EXPECT_EQ(u.result.evalCounts[0], 0);
}

namespace {
// A feasibility seek as the set-up does it: the instance's contexts are set
// aside for one context over the enlarged problem and result; finish maps the
// result back and restores them.
struct Seek {
  NlpContext ctx{};
  // Points at the struct's own context, so a Seek has to stay where it was built.
  NlpContext* ctxs[1] = {&ctx};
  NlpProblem problem{};
  NlpResult result{};
  NlpEvalHandle handle{};
  // The instance's own array and count, kept from set-up to finish. Set-up has to store them
  // before it swaps in ctxs, or finish could not restore them.
  NlpContext** saved = nullptr;
  int32_t savedCount = 0;
  NlpResult* hostResult = nullptr;
};
// The route lambdas capture nothing and find the current Seek here. It must be set before the
// solve and must not outlive the local object it points to.
Seek* seek = nullptr;
}  // namespace

TEST(SolveDispatch, FeasibilitySeekContextKeepsItsOwnRecords) {
  InstFixture t;
  Seek sk;
  seek = &sk;
  // The copy comes first and the three pointers are redirected after it; the other way round it
  // would put the host's handle back.
  sk.ctx = t.f.ctx;
  sk.ctx.problem = &sk.problem;
  sk.ctx.result = &sk.result;
  sk.ctx.evalHandle = &sk.handle;
  sk.result.startX = t.start;
  // Differs from the 3 in the host's handle, so totals read from the seek's context would show 50
  // instead.
  sk.handle.objCountA = 50;
  sk.hostResult = &t.result;
  NlpSolveRoutes routes = kFakes;
  routes.feasSeekSetup = [](NlpInstance* inst) {
    S.calls.push_back("feasSetup");
    seek->saved = inst->contexts;
    seek->savedCount = inst->numContexts;
    inst->contexts = seek->ctxs;
    inst->numContexts = 1;
    return 0;
  };
  routes.feasSeekFinish = [](NlpInstance* inst, int32_t code) {
    S.calls.push_back("feasFinish");
    // The restoring happens before the dispatch adds its totals, so context 0 is the host's again
    // by then.
    inst->contexts = seek->saved;
    inst->numContexts = seek->savedCount;
    // Without this hand-over the host result would keep its status of 0 and the solve would return
    // 7. The 0 expected below therefore also proves that finish ran before the mapping.
    seek->hostResult->soln_status = seek->result.soln_status;
    seek->hostResult->valid = seek->result.valid;
    return code;
  };
  t.inst.routes = &routes;
  // Two contexts matter because the dispatch then binds context 0 to the instance's records. That
  // binding must not overwrite the problem and result of the seek's context.
  for (int32_t contexts : {1, 2}) {
    // The fixture is built once for both rounds, so its constructor does not reset the script
    // between them. The count and the status are put back below for the same reason, as the totals
    // would otherwise add up to 6.
    S = Script();
    t.options.numContexts = contexts;
    t.inst.numContexts = contexts;
    t.options.algorithm = 6;
    t.options.Formulation = 1;
    t.handle.objCountA = 3;
    t.result.evalCounts[0] = 0;
    t.result.soln_status = 0;
    EXPECT_EQ(t.solve(), 0) << contexts;
    EXPECT_EQ(S.calls, (std::vector<std::string>{"feasSetup", "lsCreate", "lsRun", "lsFree",
                                                 "feasFinish"}));
    // The local solver ran on the seek's context, over the enlarged records.
    EXPECT_EQ(S.ctx0, &sk.ctx);
    EXPECT_EQ(sk.ctx.problem, &sk.problem);
    EXPECT_EQ(sk.ctx.result, &sk.result);
    // The totals come from the restored context 0 (the host's handle).
    EXPECT_EQ(t.inst.contexts[0], &t.f.ctx);
    EXPECT_EQ(t.result.evalCounts[0], 3) << contexts;
  }
  seek = nullptr;
}

TEST(SolveDispatch, ValidFlagOfCodes1To4FollowsTheSolution) {
  InstFixture t;
  t.options.algorithm = 2;
  // The script says the opposite of what the rule must give, so the result shows that the dispatch
  // decides from x[0] and not from the path. The next step reverses it: a missing x[0] makes valid
  // 0 despite a script value of 1, and status 10 without valid maps to 7.
  S.valid = 0;
  EXPECT_EQ(t.solve(), 0);  // a solution is there: valid
  EXPECT_EQ(t.result.valid, 1);
  t.x[0] = nlpMissingValue();
  S.valid = 1;
  EXPECT_EQ(t.solve(), 7);
  EXPECT_EQ(t.result.valid, 0);
  // No solution vector at all is no solution either.
  t.x[0] = 1.0;
  // The rule has to test the pointer before it reads the first component. The script's valid is
  // still 1, so the 0 comes from the rule.
  t.result.x = nullptr;
  EXPECT_EQ(t.solve(), 7);
  EXPECT_EQ(t.result.valid, 0);
}

TEST(SolveDispatch, ValidFlagRuleAlsoFollowsTheMultistartBranches) {
  // Each multistart branch leaves valid as the path set it (S.valid); for
  // codes 1 to 4 the rule on the solution's first component then decides.
  struct Case {
    uint8_t parallel;
    int32_t technique;
    int32_t algorithm;
    bool missingX;
    int32_t wantValid;
  };
  // The last row is the contrast: x is missing and the path sets valid to 1. For codes 1 to 4 that
  // would end as 0, but with code 5 it stays 1.
  const Case cases[] = {
      {0, 0, 2, false, 1}, {0, 0, 2, true, 0}, {1, 1, 1, false, 1},
      {1, 2, 4, true, 0},  {1, 1, 5, true, 1},  // code 5: the path's own flag stays
  };
  for (const Case& c : cases) {
    InstFixture t;
    t.options.multistart = 1;
    t.options.msParallel = c.parallel;
    t.options.msTechnique = c.technique;
    t.options.algorithm = c.algorithm;
    t.x[0] = c.missingX ? nlpMissingValue() : 1.0;
    S.valid = c.missingX ? 1 : 0;  // the opposite of what the rule gives
    // The return code is left out on purpose of the check, since the flag alone is in question
    // here.
    t.solve();
    EXPECT_EQ(t.result.valid, c.wantValid)
        << "parallel " << int(c.parallel) << " algorithm " << c.algorithm;
  }
}

TEST(SolveDispatch, Announcements) {
  struct Case {
    int32_t algorithm;
    const char* caller;
    std::vector<int64_t> ids;
  };
  // The first id is common to all announced solves and the second depends on the algorithm; codes
  // 4 and 11 have no second one. The caller PROC_QUIRVANE silences both, and the row with one more
  // character shows that the whole name is compared, not a prefix.
  const Case cases[] = {
      {1, "NLP", {0x937fca58, 0x937fc92c}},   {2, "NLP", {0x937fca58, 0x937fc92f}},
      {3, "NLP", {0x937fca58, 0x937fc930}},   {4, "NLP", {0x937fca58}},
      {5, "NLP", {0x937fca58, 0x937fca59}},   {6, "NLP", {0x937fca58, 0x937fca5a}},
      {7, "NLP", {0x937fca58, 0x937fca5b}},   {9, "NLP", {0x937fca58, 0x937fca5c}},
      {11, "NLP", {0x937fca58}},              {5, "PROC_QUIRVANE", {}},
      {5, "PROC_QUIRVANE2", {0x937fca58, 0x937fca59}},
  };
  for (const Case& c : cases) {
    InstFixture t;
    t.options.algorithm = c.algorithm;
    t.inst.callerName = c.caller;
    t.solve();
    EXPECT_EQ(t.messageIds(), c.ids) << c.algorithm << " " << c.caller;
  }
  InstFixture t;
  t.options.algorithm = 8;
  EXPECT_EQ(t.solve(), 7);
  // The announcement for code 8 is plain text without an id, so messageIds() cannot show it. It
  // appears even though no route runs and the solve returns 7.
  EXPECT_NE(t.f.text().find("The Filter Linesearch Interior Point algorithm is used."),
            std::string::npos);
  InstFixture q;
  q.options.algorithm = 8;
  q.inst.callerName = "PROC_QUIRVANE";
  q.solve();
  EXPECT_EQ(q.f.text().find("Filter Linesearch"), std::string::npos);
}

TEST(SolveDispatch, MultistartMessagesAndUnknownTechnique) {
  InstFixture t;
  t.options.multistart = 1;
  t.options.msParallel = 1;
  // Matches neither parallel route. The announcements are still made, but no path writes a status.
  t.options.msTechnique = 3;
  t.options.msMsgChoice = 1;
  t.options.numContexts = 4;
  t.result.soln_status = 0;
  EXPECT_EQ(t.solve(), 7);  // ran nothing; status 0 maps to 7
  EXPECT_TRUE(S.calls.empty());
  const std::vector<int64_t> want = {0x937fca58, 0x937fca59, 0x937fcbe8, 0x937fc815,
                                     0x937fcbea, 0x937fcbec};
  EXPECT_EQ(t.messageIds(), want);
  // With a communicator: its operation record (word 3) gives the node count
  // (position 7), and technique 2 runs the single-pass route.
  static int64_t askedNodes = 0;
  NlpHostCommOps ops{};
  // The unary plus turns the lambda into a function pointer. The rest of the operation record
  // stays zero, so the dispatch can use no other operation of this communicator.
  ops.nodeCount = +[](NlpHostCommOps*) -> int64_t {
    ++askedNodes;
    return 3;
  };
  NlpHostComm comm{};
  comm.ops = &ops;
  InstFixture d;
  d.inst.comm = &comm;
  d.options.multistart = 1;
  d.options.msParallel = 1;
  d.options.msTechnique = 2;
  d.options.msPrintLevel = 3;
  EXPECT_EQ(d.solve(), 0);
  // The node count is asked for exactly once per solve, although several messages are issued.
  EXPECT_EQ(askedNodes, 1);
  EXPECT_EQ(S.calls, (std::vector<std::string>{"msSingle"}));
  // Compared with the run above, the fourth and fifth ids change and one more follows at the end.
  const std::vector<int64_t> wantComm = {0x937fca58, 0x937fca59, 0x937fcbe8, 0x937fc816,
                                         0x937fcbeb, 0x937fcbec, 0x937fcbee};
  EXPECT_EQ(d.messageIds(), wantComm);
  InstFixture s;
  s.options.multistart = 1;
  s.options.algorithm = 6;
  EXPECT_EQ(s.solve(), 0);
  EXPECT_EQ(s.f.ctx.log, s.inst.log);
  EXPECT_NE(s.f.text().find("No clustering technique will be used."), std::string::npos);
}

TEST(SolveDispatch, LocalSolverCreationFailure) {
  InstFixture t;
  t.options.algorithm = 6;
  S.createRc = 5;
  // Creation fails before anything writes a status, so this 20 is what the mapping sees, and
  // status 20 lets the code 5 through unchanged.
  t.result.soln_status = 20;
  EXPECT_EQ(t.solve(), 5);
  // The free call follows a failed creation too, so it has to cope with a solver that was only
  // partly built. The run is skipped.
  EXPECT_EQ(S.calls, (std::vector<std::string>{"lsCreate", "lsFree"}));
  EXPECT_NE(t.f.text().find("Out of memory in local solver initialization."), std::string::npos);
}

namespace {
// goodRowStart gives each of two rows one entry, while badRowStart falls from 2 to 1. Column 1 in
// badCols is already out of range for n = 1, so cases that test something else have to replace the
// columns.
int32_t badRowStart[3] = {0, 2, 1}, goodRowStart[3] = {0, 1, 2}, badCols[2] = {0, 1};
double conLo[2] = {0, 0}, conUp[2] = {1, 1};
void twoRows(NlpProblem& p, int32_t* rowStart) {
  p.m = 2;
  p.cl = conLo;
  p.cu = conUp;
  p.conFn = [](NlpEvalHandle*, const double*, double*, double*) { return 0; };
  p.jacNnz = 2;
  p.jacRowStart = rowStart;
  p.jacCol = badCols;
}
}  // namespace

TEST(SolveDispatch, BadProblemRecordsFailCleanly) {
  struct Case {
    const char* name;
    // Changes one aspect of the fixture's good problem. The problem keeps only pointers to the
    // arrays, and the solve runs after this function has returned, so arrays declared inside the
    // cases are static.
    void (*spoil)(NlpProblem&);
  };
  const Case cases[] = {
      {"negative n", [](NlpProblem& p) { p.n = -1; }},
      {"negative m", [](NlpProblem& p) { p.m = -3; }},
      {"NaN bound", [](NlpProblem& p) { p.xl[0] = std::numeric_limits<double>::quiet_NaN(); }},
      {"crossed bounds", [](NlpProblem& p) { p.xl[0] = 2.0, p.xu[0] = 1.0; }},
      {"lower bound +inf", [](NlpProblem& p) { p.xl[0] = HUGE_VAL; }},
      {"crossed row bounds",
       [](NlpProblem& p) {
         static int32_t cols[2] = {0, 0};  // both entries in column 0 (n = 1)
         // The second row has lower bound 2 above upper bound 1, while the first is in order.
         static double lo[2] = {0, 2}, up[2] = {1, 1};
         twoRows(p, goodRowStart);
         p.jacCol = cols;
         p.cl = lo;
         p.cu = up;
       }},
      {"row starts not monotone", [](NlpProblem& p) { twoRows(p, badRowStart); }},
      {"column out of range", [](NlpProblem& p) { twoRows(p, goodRowStart); }},  // n = 1
      {"column repeated in a row",
       [](NlpProblem& p) {
         static int32_t starts[2] = {0, 2}, cols[2] = {0, 0};  // x1 twice in the one row
         twoRows(p, starts);
         // Must follow twoRows, which sets m to 2. The starts array here has two entries and so
         // describes a single row.
         p.m = 1;
         p.jacCol = cols;
       }},
      {"no objective", [](NlpProblem& p) { p.objFn = nullptr; }},
      {"Hessian row out of range",
       [](NlpProblem& p) {
         // One entry in the single column, at row 4, while n = 1 leaves row 0 as the only valid
         // one.
         static int32_t starts[2] = {0, 1}, rows[1] = {4};
         p.hessNnz = 1;
         p.hessPattern = {starts, rows};
         // A callback is supplied so that the pattern is what gets the record refused, not a
         // missing function.
         p.hessFn = [](NlpEvalHandle*, const double*, double, const double*, double*) {
           return 0;
         };
       }},
      {"Hessian row repeated in a column",
       [](NlpProblem& p) {
         static int32_t starts[2] = {0, 2}, rows[2] = {0, 0};
         p.hessNnz = 2;
         p.hessPattern = {starts, rows};
         p.hessFn = [](NlpEvalHandle*, const double*, double, const double*, double*) {
           return 0;
         };
       }},
  };
  for (const Case& c : cases) {
    // A new fixture per case is needed because some cases write through xl and xu into the
    // fixture's own arrays.
    InstFixture t;
    t.options.HESSTYPE = 1;
    c.spoil(t.problem);
    EXPECT_EQ(t.solve(), 7) << c.name;
    EXPECT_EQ(t.result.soln_status, 20) << c.name;
    EXPECT_TRUE(S.calls.empty()) << c.name;
    EXPECT_NE(t.f.text().find("The problem record is invalid"), std::string::npos) << c.name;
  }
}

TEST(SolveDispatch, NoContextAndNoFrame) {
  InstFixture t;
  t.inst.contexts = nullptr;
  t.inst.numContexts = 0;
  EXPECT_EQ(t.solve(), 7);
  EXPECT_EQ(t.result.soln_status, 20);
  InstFixture u;
  // Makes pushing the solve's exception frame fail. This gives 5, unlike the missing context
  // above, which gives 7, but both leave status 20.
  hostTaskFailPushAfter(1);
  EXPECT_EQ(u.solve(), 5);
  // Switched off before the remaining checks, because the setting is global and would otherwise
  // reach later tests.
  hostTaskFailPushAfter(0);
  EXPECT_EQ(u.result.soln_status, 20);
  EXPECT_TRUE(S.calls.empty());
}

TEST(SolveDispatch, TrappedExceptionEndsTheSolveWith7) {
  InstFixture t;
  NlpSolveRoutes routes = kFakes;
  routes.lbfgsOptimize = [](NlpContext* c) {
    S.calls.push_back("lbfgs");
    // Set before the exception, so the 20 expected below shows that a result the path had already
    // reported is replaced.
    c->result->soln_status = 10;
    NlpHostTask* task = nlpHostServices->currentTask(nlpHostServices);
    // Control leaves the route here and goes to the solve's frame, so the next push must not show
    // up in the calls.
    task->raise(task, 12);  // a host exception: the solve's frame takes both classes
    S.calls.push_back("after raise");
    return 0;
  };
  t.inst.routes = &routes;
  t.options.algorithm = 1;
  t.handle.objCountA = 4;
  t.options.runFlag = 5;  // cleared by the solve
  EXPECT_EQ(t.solve(), 7);
  EXPECT_EQ(S.calls, (std::vector<std::string>{"lbfgs"}));
  EXPECT_EQ(t.result.soln_status, 20);
  EXPECT_EQ(t.result.evalCounts[0], 0);  // no totals after an exception
  // The flag is cleared on the exception path as well, not just after a normal return.
  EXPECT_EQ(t.options.runFlag, 0);
  // The solve has to remove its handler frame after the exception too, or a later one would jump
  // into a frame that has ended.
  EXPECT_EQ(hostTaskHandlerCount(hostCurrentTask()), 0);
}
