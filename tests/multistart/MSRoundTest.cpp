// Clustering multistart, one round at a time: the examine count, the worker's and the
// master's start-point tests, the re-key (new keys, every node repositioned, neighbour
// distances from scratch), the penalty weights, the best-solution rules, the local time
// budget, the stop rules of the phase-3 transition, the log rows, the summary without a
// valid result and the incumbent merge.  Brute force over the samples is the oracle of the
// tree and distance checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/nlpCore.h"
#include "host/HostJournal.h"
#include "multistart/NlpMSJobBoard.h"
#include "multistart/NlpMSMinimum.h"
#include "multistart/NlpMSSampleState.h"
#include "multistart/NlpMSWorkerState.h"
#include "multistart/NlpTree.h"
#include "multistart/nlpMSCluster.h"
#include "multistart/nlpMSLogLine.h"
#include "multistart/nlpMSSelect.h"
#include "support/CtxFixture.h"

#include "MSRunFixture.h"

namespace {

// One worker of a run over the fixture's instance: its sample state, worker state, slice
// and local result.
struct OneWorker {
  MSRun& r;
  NlpMSSampleState st{};
  NlpMSWorkerState ws{};
  double lo[2] = {-4, -4}, up[2] = {4, 4};
  NlpResult* res = nullptr;

  explicit OneWorker(MSRun& run) : r(run) {
    EXPECT_EQ(nlpMSInitSampleState(&r.inst, &st), 0);
    r.ctx[0].problem = &r.problem;
    r.ctx[0].options = &st.head.localOptions;
    EXPECT_EQ(nlpResultCreate(r.inst.solverPool, &r.problem, &res, 0), 0);
    r.ctx[0].result = res;
    EXPECT_EQ(nlpMSInitWorker(&ws, &st.head, 0, &r.ctx[0], lo, up, 1), 0);
  }
  ~OneWorker() {
    nlpMSFreeWorker(&ws);
    nlpMSFreeSampleState(&st);
    nlpResultFree(r.inst.solverPool, &res);
  }
  void draw(int32_t count) {
    NlpMSSample* slot = nullptr;
    for (int32_t i = 0; i < count; ++i) ASSERT_EQ(nlpMSDrawSample(&ws, &slot), 0);
    ASSERT_EQ(slot, nullptr);
  }
  std::vector<NlpMSSample*> samples() const {
    std::vector<NlpMSSample*> v;
    for (NlpTreeNode* nd = nlpTreeFirst(ws.tree); nd; nd = nlpTreeNext(nd))
      v.push_back(static_cast<NlpMSSample*>(nd->item));
    return v;
  }
};

// One constraint x0 + x1 <= 0 on the lattice problem: samples above the line are keyed
// with their weighted violation.
double gCl[1] = {-1e20}, gCu[1] = {0};
char gConType[1] = {'L'};
int32_t sumCon(NlpEvalHandle*, const double* x, double* c, double*) {
  c[0] = x[0] + x[1];
  return 0;
}
void addConstraint(MSRun& r) {
  r.problem.m = 1;
  r.problem.cl = gCl;
  r.problem.cu = gCu;
  r.problem.conType = gConType;
  r.problem.conFn = sumCon;
}

TEST(MSRound, ExamineCountFollowsTheTreeSize) {
  struct Case {
    int32_t samples, examined;
  } cases[] = {{3, 3}, {30, 6}, {1000, 20}};
  for (const Case& c : cases) {
    MSRun r(1);
    OneWorker one(r);
    one.draw(c.samples);
    ASSERT_EQ(one.ws.tree->count, c.samples);
    // r = 0: a sample is rejected only by a coincident better sample or minimum, and no
    // interior sample is near its slice's bounds, so every examined sample is a candidate.
    one.st.critDist = 0.0;
    NlpMSWorker w{};
    w.workerState = &one.ws;
    w.sampleState = &one.st.head;
    NlpMSJob job{0, 2, nullptr, -1, nullptr};
    ASSERT_EQ(nlpMSClusterRunJob(&w, &job), 0);
    EXPECT_EQ(w.candCount, c.examined) << c.samples;
    EXPECT_EQ(w.nearCount, 0);
    // The candidates are the smallest keys, in order.
    const std::vector<NlpMSSample*> all = one.samples();
    for (int32_t i = 0; i < w.candCount; ++i) EXPECT_EQ(w.candList[i], all[i]);
  }
}

TEST(MSRound, StartPointTests) {
  NlpMSSampleState st{};
  NlpMSStateHead& h = st.head;
  double boxLo[2] = {0, 0}, boxUp[2] = {1, 1e-7};
  h.n = 2;
  h.keyLimit = 1e20;
  h.lower = boxLo;
  h.upper = boxUp;
  NlpMSWorkerState ws{};
  double sliceLo[2] = {0, 0}, sliceUp[2] = {0.5, 1};
  ws.sampleState = &h;
  ws.lower = sliceLo;
  ws.upper = sliceUp;
  const double r = 0.1;
  struct Case {
    const char* what;
    double x0, x1, key, nb, nm;
    uint8_t flags;
    int32_t examine, master;  // master's test with eps = 1e-6
  } cases[] = {
      {"clean", 0.25, 0.5, 1, 0.0101, DBL_MAX, 0, 1, 1},
      {"used", 0.25, 0.5, 1, DBL_MAX, DBL_MAX, NLP_MS_SAMPLE_USED, 0, 0},
      {"used near the slice bound", 0.45, 0.5, 1, DBL_MAX, DBL_MAX, NLP_MS_SAMPLE_USED, 0, 0},
      {"key at the limit", 0.25, 0.5, 1e20, DBL_MAX, DBL_MAX, 0, 0, 0},
      {"key after an exception", 0.25, 0.5, DBL_MAX, DBL_MAX, DBL_MAX, 0, 0, 0},
      {"negative key at the limit", 0.25, 0.5, -1e20, DBL_MAX, DBL_MAX, 0, 0, 0},
      {"better sample at r", 0.25, 0.5, 1, r * r, DBL_MAX, 0, 0, 0},
      {"minimum at r", 0.25, 0.5, 1, DBL_MAX, r * r, 0, 0, 0},
      {"near the slice bound", 0.45, 0.5, 1, DBL_MAX, DBL_MAX, 0, -1, 1},
      {"exactly eps from a wide bound", 1e-6, 0.5, 1, DBL_MAX, DBL_MAX, 0, -1, 0},
      {"on the bound of a narrow coordinate", 0.25, 0.0, 1, DBL_MAX, DBL_MAX, 0, -1, 1},
  };
  for (const Case& c : cases) {
    double x[2] = {c.x0, c.x1};
    NlpMSSample s{};
    s.key = c.key;
    s.x = x;
    s.flags = c.flags;
    s.nbDist = c.nb;
    s.nmDist = c.nm;
    EXPECT_EQ(nlpMSExaminePoint(&ws, &s, r, r), c.examine) << c.what;
    EXPECT_EQ(nlpMSIsStartPoint(&st, &s, r, r, 1e-6), c.master) << c.what;
  }
}

// Brute-force neighbour distance: the nearest sample with a strictly smaller key.
double bruteNb(const std::vector<NlpMSSample*>& all, const NlpMSSample* s) {
  double best = DBL_MAX;
  for (const NlpMSSample* t : all)
    if (t->key < s->key) best = std::min(best, nlpMSDist2(2, s->x, t->x));
  return best;
}

TEST(MSRound, RekeyMeasuresNewMinimaThenAppliesTheWeights) {
  MSRun r(1);
  addConstraint(r);
  OneWorker one(r);
  ASSERT_EQ(one.st.weightState, -1);
  one.draw(300);
  std::vector<NlpMSSample*> before = one.samples();
  ASSERT_EQ(before.size(), 300u);
  int32_t violated = 0;
  for (NlpMSSample* s : before) violated += s->viol[0] > 0;
  ASSERT_GT(violated, 50);
  before[0]->flags |= NLP_MS_SAMPLE_USED;

  // A new minimum at (0.5, -0.5) with objective 0.3: without the apply flag only nmDist
  // changes, for every unused sample that is infeasible or worse than the minimum.
  double mx[2] = {0.5, -0.5};
  NlpMSMinimum mn{};
  mn.obj = 0.3;
  mn.x = mx;
  void* list[1] = {&mn};
  one.st.newMinList = list;
  one.st.newMinCount = 1;
  std::vector<double> nmBefore, keysBefore;
  for (NlpMSSample* s : before) {
    nmBefore.push_back(s->nmDist);
    keysBefore.push_back(s->key);
  }
  ASSERT_EQ(nlpMSRekey(&one.ws, 0), 0);
  EXPECT_EQ(one.samples(), before) << "no re-key without the apply flag";
  for (size_t i = 0; i < before.size(); ++i) {
    const NlpMSSample* s = before[i];
    EXPECT_EQ(s->key, keysBefore[i]);
    double want = nmBefore[i];
    if (!(s->flags & NLP_MS_SAMPLE_USED) && (s->infeas > 1e-6 || s->obj > mn.obj))
      want = std::min(want, nlpMSDist2(2, s->x, mx));
    EXPECT_EQ(s->nmDist, want) << i;
  }
  one.st.newMinCount = 0;
  one.st.newMinList = nullptr;

  // Raised weights: every key becomes obj + 40 * violation, the tree follows the new keys
  // with the same samples, and every nbDist is measured again in the new order.
  one.st.weights[0] = 40.0;
  ASSERT_EQ(nlpMSRekey(&one.ws, 1), 0);
  std::vector<NlpMSSample*> after = one.samples();
  EXPECT_EQ(one.ws.tree->count, 300);
  ASSERT_EQ(after.size(), 300u);
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i]->key, after[i]->obj + 40.0 * after[i]->viol[0]);
    if (i > 0) {
      EXPECT_LE(after[i - 1]->key, after[i]->key) << i;
    }
    EXPECT_EQ(after[i]->nbDist, bruteNb(after, after[i])) << i;
  }
  std::vector<NlpMSSample*> a = after, b = before;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b) << "each sample once";
  EXPECT_NE(after, before) << "the weights changed the order";
}

TEST(MSRound, EqualSeedsDrawIdenticalSamples) {
  MSRun r1(1), r2(1);
  OneWorker a(r1), b(r2);
  a.draw(50);
  b.draw(50);
  const std::vector<NlpMSSample*> sa = a.samples(), sb = b.samples();
  ASSERT_EQ(sa.size(), sb.size());
  for (size_t i = 0; i < sa.size(); ++i) {
    EXPECT_EQ(sa[i]->x[0], sb[i]->x[0]);
    EXPECT_EQ(sa[i]->x[1], sb[i]->x[1]);
  }
}

TEST(MSRound, PenaltyWeights) {
  NlpMSSampleState st{};
  st.head.m = 3;
  st.head.keyLimit = 1e20;
  double w[3] = {1, 1, 1};
  st.weights = w;
  struct Step {
    double mult[3];
    bool clearRaised;  // as after a re-key that applied the weights
    double want[3];
  } steps[] = {
      {{0.5, -3, 1e20}, false, {0.5, 3, 1}},  // first: set, even below 1; 1e20 ignored
      {{0.2, 5, -2}, false, {0.5, 5, 2}},     // later: only raised
      {{0.1, 0.1, -0.1}, true, {0.1, 0.1, 0.1}},  // after an apply: set again
  };
  for (const Step& s : steps) {
    if (s.clearRaised) st.weightsRaised &= static_cast<uint8_t>(~1u);
    nlpMSUpdateWeights(&st, s.mult);
    EXPECT_EQ(st.weightsRaised & 1, 1);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(w[i], s.want[i]) << i;
  }
}

TEST(MSRound, BestSolutionRules) {
  struct Case {
    const char* what;
    int32_t sw;
    int32_t bestStatus;
    double bestObj, bestInfeas;
    int32_t status;
    double obj, infeas;
    int32_t wins;
  } cases[] = {
      {"Optimal over a feasible BestFeasible", 0, 12, 1, 0, 10, 10, 0, 1},
      {"with the switch the objective decides", 1, 12, 1, 0, 10, 10, 0, 0},
      {"Optimal needs a strictly smaller objective", 0, 10, 5, 0, 10, 5, 0, 0},
      {"Optimal with a smaller objective", 0, 10, 5, 0, 10, 4, 0, 1},
      {"CondOptimal loses to Optimal", 0, 10, 5, 0, 11, 1, 0, 0},
      {"CondOptimal over a larger CondOptimal", 0, 11, 5, 0, 11, 4, 0, 1},
      {"CondOptimal over any other status", 0, 12, 5, 0, 11, 100, 0, 1},
      {"another status loses to CondOptimal", 0, 11, 5, 0, 12, 1, 0, 0},
      {"an infeasible result never beats a feasible best", 0, 12, 5, 0, 13, 1, 1, 0},
      {"a less infeasible result beats an infeasible best", 0, 13, 5, 2, 13, 9, 1, 1},
      {"equal objective, better status (switch)", 1, 12, 5, 0, 10, 5, 0, 1},
      {"equal objective, same status (switch)", 1, 10, 5, 0, 10, 5, 0, 0},
      // An Unbounded solve on a feasible point proves that no optimum is the answer (an
      // unbounded LP: an Optimal claim at -5e19 was returned beside a point at -2e20).
      {"feasible Unbounded over Optimal", 0, 10, -5e19, 0, 15, -2e20, 0, 1},
      {"Optimal never over a feasible Unbounded", 0, 15, -2e20, 0, 10, -5e19, 0, 0},
      {"a lower Unbounded over an Unbounded", 0, 15, -2e20, 0, 15, -3e20, 0, 1},
      {"a higher Unbounded loses", 0, 15, -3e20, 0, 15, -2e20, 0, 0},
      {"infeasible Unbounded is no proof", 0, 10, 5, 0, 15, -2e20, 1, 0},
      {"feasible Unbounded over Optimal (switch)", 1, 10, -5e19, 0, 15, -2e20, 0, 1},
  };
  for (const Case& c : cases) {
    NlpMSStateHead h{};
    h.bestPointSwitch = c.sw;
    h.bestStatus = c.bestStatus;
    h.bestObj = c.bestObj;
    h.bestInfeas = c.bestInfeas;
    EXPECT_EQ(nlpMSBestWins(&h, c.status, c.obj, c.infeas, 1e-6), c.wins) << c.what;
  }
  NlpMSStateHead empty{};
  empty.bestObj = nlpMissingValue();
  EXPECT_EQ(nlpMSBestWins(&empty, 13, 1e9, 1e9, 1e-6), 1) << "nothing recorded yet";
}

TEST(MSRound, LocalTimeBudgetNeverPassesTheRunsLimit) {
  MSRun r(1);
  r.options.msTimeLimit = 1e9;  // private local options per worker
  OneWorker one(r);
  NlpOptions local = one.st.head.localOptions;
  r.ctx[0].options = &local;
  one.st.head.localOptions.timeLimit = 30;
  double x[2] = {0.2, 0.2};
  uint8_t flags = 0;
  NlpMSMinimum* rec = nullptr;
  struct Case {
    double msLimitAfterNow;  // the run's limit, in seconds from now
    double lo, hi;           // the local limit lies in [lo, hi]
  } cases[] = {{1e6, 30, 30}, {10, 9, 10}, {-20, 0, 0}};
  for (const Case& c : cases) {
    one.st.head.localOptions.msTimeLimit = nlpMSHeadElapsed(&one.st.head) + c.msLimitAfterNow;
    ASSERT_EQ(nlpMSLocalSolveAt(&one.ws, x, &flags, 1, &rec), 0);
    EXPECT_GE(local.timeLimit, c.lo);
    EXPECT_LE(local.timeLimit, c.hi);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->x[0], 0.0);
    EXPECT_EQ(rec->startPoint, x);
    nlpMSFreeMinimum(&one.st.head, &rec);
  }
  EXPECT_EQ(flags & NLP_MS_SAMPLE_USED, NLP_MS_SAMPLE_USED);
}

// The phase-3 transition: its stop rules and where the round goes next.
TEST(MSRound, StopRulesAfterTheLocalSolves) {
  struct Case {
    const char* what;
    uint8_t progress;
    int32_t dupRun, idleRounds, newMin, weightState;
    uint8_t raised;
    int32_t newSinceApply;
    int32_t phase, idleAfter, apply;
  } cases[] = {
      {"ten duplicates end the run despite progress", 1, 10, 2, 0, 0, 0, 0, 5, 0, 0},
      {"progress resets the idle rounds", 1, 9, 4, 0, 0, 0, 0, 1, 0, 0},
      {"a fourth idle round goes on", 0, 3, 3, 0, 0, 0, 0, 1, 4, 0},
      {"the fifth idle round ends the run", 0, 3, 4, 0, 0, 0, 0, 5, 5, 0},
      {"ten duplicates without progress", 0, 10, 0, 0, 0, 0, 0, 5, 1, 0},
      {"new minima: the first weights are applied", 1, 0, 0, 2, -1, 1, 1, 4, 0, 1},
      {"new minima: not before ten more", 1, 0, 0, 2, 1, 1, 9, 4, 0, 0},
      {"new minima: ten more apply them", 1, 0, 0, 2, 1, 1, 10, 4, 0, 1},
      {"new minima without raised weights", 1, 0, 0, 2, -1, 0, 10, 4, 0, 0},
  };
  for (const Case& c : cases) {
    MSRun r(1);
    NlpMSSampleState st{};
    st.head.n = 2;
    st.startTree = nlpTreeCreate(r.inst.solverPool, nlpMSKeyCompare);
    st.mergeTree = nlpTreeCreate(r.inst.solverPool, nlpMSKeyCompare);
    NlpMSSample s{};
    ASSERT_NE(nlpTreeInsert(st.startTree, &s), nullptr);
    st.roundProgress = c.progress;
    st.dupRun = c.dupRun;
    st.idleRounds = c.idleRounds;
    st.newMinCount = c.newMin;
    st.weightState = c.weightState;
    st.weightsRaised = c.raised;
    st.newSinceApply = c.newSinceApply;
    NlpMSJobBoard board{};
    board.phase = 3;
    board.jobTarget = 4;
    NlpMSMasterArg arg{};
    arg.board = &board;
    ASSERT_EQ(nlpMSClusterTransition(&arg, &st), 0);
    EXPECT_EQ(board.phase, c.phase) << c.what;
    EXPECT_EQ(board.jobTarget, -1);
    EXPECT_EQ(st.startTree->count, 0) << c.what;
    if (c.phase != 5) {
      EXPECT_EQ(st.idleRounds, c.idleAfter) << c.what;
    }
    if (c.phase == 4) {
      EXPECT_EQ(st.applyWeights != 0, c.apply != 0) << c.what;
      // The update phase then takes the weights in and starts the next round.
      ASSERT_EQ(nlpMSClusterTransition(&arg, &st), 0);
      EXPECT_EQ(board.phase, 1);
      EXPECT_EQ(st.newMinCount, 0);
      EXPECT_EQ(st.weightState, c.apply ? 1 : c.weightState) << c.what;
      EXPECT_EQ(st.newSinceApply, c.apply ? 0 : c.newSinceApply) << c.what;
    }
    nlpTreeFreeNodes(st.startTree);
    nlpTreeFreeNodes(st.mergeTree);
  }
}

// Whole run: every solve after the first ends at the same point, so ten duplicates in a
// row end the run long before the cap.
TEST(MSRound, TenDuplicatesEndTheRun) {
  MSRun r(2);
  r.options.msMaxLocal = 1000;
  gSamePoint = true;
  const int32_t rc = r.solve();
  gSamePoint = false;
  ASSERT_EQ(rc, 0);
  EXPECT_GE(r.result.msSolves, 11);
  EXPECT_LT(r.result.msSolves, 100);
  EXPECT_EQ(r.result.msMinima, 1);
  EXPECT_EQ(r.x[0], 1.0);
}

// Rows of the log, split into their fields.
std::vector<std::vector<std::string>> logRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::vector<std::string> fields;
    std::string w;
    while (f >> w) fields.push_back(w);
    if (!fields.empty() && (fields.back() == "Optimal" || fields.back() == "Failed"))
      rows.push_back(fields);
  }
  return rows;
}

TEST(MSRound, LogRows) {
  CtxFixture f;
  const double missing = nlpMissingValue();
  NlpProblem prb{};
  prb.maximize = 1;
  NlpOptions opt{};
  opt.feasTol = 1e-6;
  NlpResult res{};
  NlpContext ctx{};
  ctx.problem = &prb;
  ctx.options = &opt;
  ctx.result = &res;
  NlpMSStateHead h{};
  h.sign = -1;
  h.log = f.ctx.log;
  h.localOptions.msPrintLevel = 2;
  h.logObj = h.logInfeas = missing;
  NlpMSWorkerState ws{};
  ws.sampleState = &h;
  ws.context = &ctx;
  struct Row {
    int32_t valid, status, rc, iterations, mark;
    double objective, optError, infeas;
    // expected fields: best so far, objective (printed), status name; "." = missing
    const char *best, *obj, *opt, *inf, *name;
  } rows[] = {
      {0, 20, 6, 0, 0, missing, missing, missing, ".", ".", ".", ".", "Failed"},
      {1, 10, 0, 7, 0, 3.0, 1e-7, 0.0, "3", "3", "1e-07", "0", "Optimal"},
      {1, 10, 0, 9, 2, 2.0, 1e-8, 0.0, "3", "2", "1e-08", "0", "Optimal"},
      {1, 10, 0, 4, 0, 5.0, 1e-9, 0.0, "5", "5", "1e-09", "0", "Optimal"},
  };
  int32_t k = 0;
  for (const Row& row : rows) {
    res.valid = row.valid;
    res.soln_status = row.status;
    res.iterations = row.iterations;
    res.objective = row.objective;
    res.optError = row.optError;
    res.infeas = row.infeas;
    ws.solveRc = row.rc;
    h.solvesDone = ++k;
    h.logMark = row.mark;
    nlpMSClusterLogLine(&ws, nullptr);
  }
  // The log's best point is kept in the minimisation sense: the maximum 5 is -5.
  EXPECT_EQ(h.logObj, -5.0);
  const std::vector<std::vector<std::string>> printed = logRows(f.text());
  ASSERT_EQ(printed.size(), 4u) << f.text();
  for (size_t i = 0; i < printed.size(); ++i) {
    const std::vector<std::string>& p = printed[i];
    const bool marked = rows[i].mark == 2;
    ASSERT_EQ(p.size(), marked ? 8u : 7u) << f.text();
    EXPECT_EQ(p[0], std::to_string(i + 1));
    const size_t o = marked ? 2 : 1;
    if (marked) {
      EXPECT_EQ(p[1], "*");
    }
    EXPECT_EQ(p[o], rows[i].best) << i;
    EXPECT_EQ(p[o + 1], rows[i].obj) << i;
    EXPECT_EQ(p[o + 2], rows[i].opt) << i;
    EXPECT_EQ(p[o + 3], rows[i].inf) << i;
    EXPECT_EQ(p[o + 4], std::to_string(rows[i].iterations)) << i;
    EXPECT_EQ(p[o + 5], rows[i].name) << i;
  }
  // One pair of headings, before the first row only.
  const std::string text = f.text();
  EXPECT_EQ(text.find("Best"), text.rfind("Best")) << text;

  // msPrintLevel 1: nothing printed, the best so far still tracked.
  CtxFixture quiet;
  h.log = quiet.ctx.log;
  h.localOptions.msPrintLevel = 1;
  res.valid = 1;
  res.objective = 8.0;
  h.solvesDone = 1;
  nlpMSClusterLogLine(&ws, nullptr);
  EXPECT_EQ(h.logObj, -8.0);
  EXPECT_TRUE(logRows(quiet.text()).empty()) << quiet.text();
}

TEST(MSRound, SummaryWithoutAValidResultAndIncumbentMerge) {
  MSRun r(1);
  OneWorker one(r);
  NlpMSStateHead& h = one.st.head;
  ASSERT_TRUE(nlpIsMissing(h.bestObj));
  one.st.drawn = 40;
  one.st.kept = 37;
  h.solvesDone = 3;
  NlpResult res{};
  double x[2] = {9, 9};
  res.x = x;
  res.valid = 7;
  EXPECT_EQ(nlpMSSummarize(&one.st, &r.options, &res), 0);
  EXPECT_EQ(res.valid, 0);
  EXPECT_EQ(res.msSolves, 3);
  EXPECT_EQ(res.msSamples, 40);
  EXPECT_EQ(res.msDiscarded, 3);
  EXPECT_EQ(res.msMinima, 0);
  EXPECT_EQ(x[0], 9.0);

  // A feasible incumbent below -objLimit replaces an invalid result as Unbounded.
  double inc[2] = {-3, 2};
  NlpMSSample s{};
  one.ws.incumbent = &s;
  one.ws.incX = inc;
  one.ws.incObj = -2e20;
  one.ws.incInfeas = 0.0;
  nlpMSMergeIncumbent(&one.ws, &r.options, &res);
  EXPECT_EQ(res.soln_status, NLP_STATUS_UNBOUNDED);
  EXPECT_EQ(res.valid, 1);
  EXPECT_EQ(res.objective, -2e20);
  EXPECT_TRUE(nlpIsMissing(res.optError));
  EXPECT_EQ(x[0], -3.0);
  EXPECT_EQ(x[1], 2.0);
  one.ws.incumbent = nullptr;
  one.ws.incX = nullptr;
}

}  // namespace
