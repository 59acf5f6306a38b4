// The feasibility seek on a hand-made instance: the enlarged problem and its start point,
// the three callbacks of each formulation against values worked out by hand, the mapping
// back with its status rules, and the instance restored on every path (allocation
// failures included).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "shell/NlpFeasSeek.h"
#include "solve/nlpSolvePaths.h"
#include "support/CtxFixture.h"

namespace {

// The constructor also copies this into O.infinity, so a bound of this size counts as absent. The
// set-up shows that by turning -kInf into -DBL_MAX in the enlarged problem.
constexpr double kInf = 1e20;

// Host problem: n = 2, m = 1, f = x1^2 + x2, c = x1 + x2; its Hessian pattern is the one
// entry (0,0) (no diagonal for x2).  Records what its Hessian callback was handed.
struct Host {
  // Both records start at -1, a value no test expects, so a Hessian callback that never ran cannot
  // pass for one that was handed 0.
  double lastWeight = -1;
  double lastMult = -1;
  bool conFails = false;
};
// Global because the callbacks are plain function pointers and ignore their handle. The Seek
// constructor resets it, so a test must set conFails after it has built its Seek.
Host H;

// Either output may be null, which lets the tests ask for the value or the gradient alone. At the
// start point (2, 3) it gives f = 7 and g = (4, 1).
int32_t objFn(NlpEvalHandle*, const double* x, double* f, double* g) {
  if (f) *f = x[0] * x[0] + x[1];
  if (g) g[0] = 2 * x[0], g[1] = 1.0;
  return 0;
}
// The failure value 9 differs from the set-up's own code 3, so a test can tell a translated code
// from one merely passed through.
int32_t conFn(NlpEvalHandle*, const double* x, double* c, double* j) {
  if (H.conFails) return 9;
  if (c) c[0] = x[0] + x[1];
  if (j) j[0] = j[1] = 1.0;
  return 0;
}
// The constraint is linear, so its multiplier adds nothing to v and is only recorded. The single
// value 2 * w belongs to entry (0,0).
int32_t hessFn(NlpEvalHandle*, const double*, double w, const double* mult, double* v) {
  H.lastWeight = w;
  H.lastMult = mult ? mult[0] : 0.0;
  v[0] = 2.0 * w;
  return 0;
}

// A plain struct and not a gtest fixture class, so each test picks its formulation and a loop can
// build a fresh instance per pass. The vectors own the storage that P and R point into: their
// elements may be changed before the set-up, but they must not be resized.
struct Seek : CtxFixture {
  NlpProblem P{};
  NlpOptions O{};
  NlpResult R{};
  NlpInstance inst{};
  // The host's own context array. Its address is what expectRestored compares with, so the finish
  // has to put back this very array and not an equal copy.
  NlpContext* ctxs[1];
  std::vector<double> xl{-kInf, -kInf}, xu{kInf, kInf}, cl{1.0}, cu{3.0};
  // Row 0 of the Jacobian owns entries 0 and 1. In the Hessian, column 0 has one entry and column
  // 1 none, which is the gap Formulation 3 has to fill.
  std::vector<int32_t> jrs{0, 2}, jcol{0, 1}, hcs{0, 1, 1}, hrow{0}, kinds{0};
  std::vector<char> vt{'F', 'F'}, ct{'R'};
  // The start gives c = 2 + 3 = 5, which is 2 above the upper side 3, so the seek begins
  // infeasible.
  std::vector<double> x0{2.0, 3.0}, x{0, 0}, mult{0}, conv{0};

  explicit Seek(int32_t formulation) {
    H = Host{};
    P.n = 2;
    P.m = 1;
    P.objKind = 1;
    P.xl = xl.data(), P.xu = xu.data(), P.cl = cl.data(), P.cu = cu.data();
    P.conKind = kinds.data();
    P.jacNnz = 2, P.jacRowStart = jrs.data(), P.jacCol = jcol.data();
    P.hessNnz = 1, P.hessPattern.colStart = hcs.data(), P.hessPattern.rowInd = hrow.data();
    P.objFn = objFn, P.conFn = conFn, P.hessFn = hessFn;
    P.varType = vt.data(), P.conType = ct.data();
    O.Formulation = formulation;
    O.ObjScale = 1.0;
    // Weight of each elastic variable in the enlarged objective: a start with elastic values 0 and
    // 3 pays 10 * 3 = 30.
    O.Penltparm = 10.0;
    O.infinity = kInf;
    O.feasTol = 1e-6;
    O.optTol = 1e-6;
    O.objLimit = 1e20;
    O.HESSTYPE = 1;
    R.startX = x0.data(), R.x = x.data(), R.conMult = mult.data(), R.conValues = conv.data();
    ctxs[0] = &ctx;
    ctx.problem = &P, ctx.options = &O, ctx.result = &R;
    inst.problem = &P, inst.options = &O, inst.result = &R;
    inst.log = ctx.log;
    inst.solverPool = pool;
    inst.contexts = ctxs;
    inst.numContexts = 1;
  }
  // This is the enlarged problem's context only between a set-up that swapped the contexts and the
  // finish. Before and after, it is the host's ctx, and Q() and h() follow it.
  NlpContext* feas() { return inst.contexts[0]; }
  // The enlarged context's evaluation handle is really the seek's own state, hence the cast. It
  // holds only while the enlarged context is in place.
  NlpFeasSeek* fs() { return reinterpret_cast<NlpFeasSeek*>(feas()->evalHandle); }
  NlpProblem* Q() { return feas()->problem; }
  NlpEvalHandle* h() { return feas()->evalHandle; }
  // Besides the live members, the saved ones must be null again, or a later release would still
  // find something set aside.
  void expectRestored() {
    EXPECT_EQ(inst.contexts, ctxs);
    EXPECT_EQ(inst.solverPool, pool);
    EXPECT_EQ(inst.numContexts, 1);
    EXPECT_EQ(inst.savedPool, nullptr);
    EXPECT_EQ(inst.savedContexts, nullptr);
  }
  // A finished local solve on the enlarged problem: its status, point and measure.
  void solved(int32_t status, const std::vector<double>& point, double measure) {
    // Writes into the enlarged result, so the set-up must have succeeded first. The point may have
    // at most Q()->n values.
    NlpResult* er = feas()->result;
    er->soln_status = status;
    er->valid = 1;
    er->iterations = 7;
    for (size_t j = 0; j < point.size(); ++j) er->x[j] = point[j];
    for (int32_t i = 0; i < Q()->m; ++i) er->conMult[i] = 2.0;
    er->optError = measure;
  }
};

// The one row gains two elastic columns, giving n = 2 + 2. With c = 5 and target 2, the start
// takes v1 = 0 and v2 = 3, since 5 + 0 - 3 = 2.
TEST(FeasSeek, Formulation1StartsOnTheRowsTarget) {
  Seek s(1);
  ASSERT_EQ(nlpFeasSeekSetup(&s.inst), 0) << s.text();
  ASSERT_NE(s.feas(), &s.ctx);
  EXPECT_EQ(s.inst.savedContexts, s.ctxs);
  const NlpProblem* Q = s.Q();
  ASSERT_EQ(Q->n, 4);
  ASSERT_EQ(Q->m, 1);
  // Points into the enlarged problem's storage, as Q does, so neither may be read once the finish
  // has run.
  const double* x0 = s.feas()->result->startX;
  EXPECT_EQ(std::vector<double>(x0, x0 + 4), (std::vector<double>{2, 3, 0, 3}));
  EXPECT_EQ(std::vector<int32_t>(Q->jacCol, Q->jacCol + 4), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(Q->cl[0], 1.0);
  EXPECT_EQ(Q->cu[0], 3.0);
  EXPECT_EQ(Q->xl[2], 0.0);
  EXPECT_EQ(Q->xu[3], DBL_MAX);
  EXPECT_EQ(Q->xl[0], -DBL_MAX);  // clamped against the threshold
  EXPECT_EQ(std::string(Q->varType, 4), "FFGG");
  EXPECT_EQ(Q->conType[0], 'R');
  EXPECT_EQ(Q->conClass, 4);
  // The constraint at the start lies on its target 2; the objective is f + 10 * 3.
  double c = 0, f = 0, g[4], J[4];
  ASSERT_EQ(nlpFeasSeekConstraints(s.h(), x0, &c, J), 0);
  EXPECT_EQ(c, 2.0);
  EXPECT_EQ(std::vector<double>(J, J + 4), (std::vector<double>{1, 1, 1, -1}));
  ASSERT_EQ(nlpFeasSeekObjective(s.h(), x0, &f, g), 0);
  EXPECT_EQ(f, 4.0 + 3.0 + 30.0);
  EXPECT_EQ(std::vector<double>(g, g + 4), (std::vector<double>{4, 1, 10, 10}));
  ASSERT_EQ(nlpFeasSeekFinish(&s.inst, 0), 0);
  s.expectRestored();
}

// Each side gets its own row and one elastic variable that starts at that side's violation, cut
// off at 0: max(0, 1 - 5) = 0 below and max(0, 5 - 3) = 2 above.
TEST(FeasSeek, Formulation2HasOneRowPerFiniteSide) {
  Seek s(2);
  ASSERT_EQ(nlpFeasSeekSetup(&s.inst), 0) << s.text();
  const NlpProblem* Q = s.Q();
  ASSERT_EQ(Q->n, 4);
  ASSERT_EQ(Q->m, 2);
  const double* x0 = s.feas()->result->startX;
  EXPECT_EQ(x0[2], 0.0);  // lower side: 1 - 5 < 0
  EXPECT_EQ(x0[3], 2.0);  // upper side: 5 - 3
  EXPECT_EQ(Q->cl[0], 1.0);
  EXPECT_EQ(Q->cu[0], DBL_MAX);
  EXPECT_EQ(Q->cl[1], -DBL_MAX);
  EXPECT_EQ(Q->cu[1], 3.0);
  EXPECT_EQ(std::string(Q->conType, 2), "GL");
  double c[2], J[6];
  ASSERT_EQ(nlpFeasSeekConstraints(s.h(), x0, c, J), 0);
  // The lower row is c + v1 = 5 + 0. The upper row is c - v2 = 5 - 2 = 3, just on its bound.
  EXPECT_EQ(c[0], 5.0);
  EXPECT_EQ(c[1], 3.0);
  EXPECT_EQ(std::vector<double>(J, J + 6), (std::vector<double>{1, 1, 1, 1, 1, -1}));
  // The Hessian hands the host the sum of the two side rows' multipliers.
  const double lambda[2] = {0.25, -1.5};
  double Hv[1] = {0};
  ASSERT_EQ(nlpFeasSeekHessian(s.h(), x0, 2.0, lambda, Hv), 0);
  // 0.25 + (-1.5) = -1.25. Both rows repeat the same host constraint, so its curvature counts once
  // with the summed multiplier.
  EXPECT_EQ(H.lastMult, -1.25);
  EXPECT_EQ(H.lastWeight, 2.0);
  EXPECT_EQ(Hv[0], 4.0);
  nlpFeasSeekFinish(&s.inst, 0);
  s.expectRestored();
}

TEST(FeasSeek, UpperSideOnlyGivesOneElasticVariableEndingItsRowInMinusOne) {
  for (int32_t formulation : {2, 4}) {
    SCOPED_TRACE(formulation);
    Seek s(formulation);
    // Must come before the set-up, which counts the finite sides. With the lower one gone, one row
    // and one elastic variable remain: n = 3, m = 1.
    s.cl[0] = -kInf;
    ASSERT_EQ(nlpFeasSeekSetup(&s.inst), 0) << s.text();
    ASSERT_EQ(s.Q()->n, 3);
    ASSERT_EQ(s.Q()->m, 1);
    double J[3], g[3];
    // A null value pointer with a Jacobian buffer checks that derivatives can be asked for alone.
    ASSERT_EQ(nlpFeasSeekConstraints(s.h(), s.feas()->result->startX, nullptr, J), 0);
    EXPECT_EQ(J[2], -1.0);
    ASSERT_EQ(nlpFeasSeekObjective(s.h(), s.feas()->result->startX, nullptr, g), 0);
    EXPECT_EQ(g[2], 10.0);
    nlpFeasSeekFinish(&s.inst, 0);
    s.expectRestored();
  }
}

// The distance from the start replaces the host's objective. At the start it is 0, so only the
// penalty 10 * (0 + 3) = 30 is left and the gradient in x vanishes.
TEST(FeasSeek, DistanceObjectiveIsTheElasticPenaltyAtTheStart) {
  Seek s(3);
  ASSERT_EQ(nlpFeasSeekSetup(&s.inst), 0) << s.text();
  const double* x0 = s.feas()->result->startX;
  double f = 0, g[4];
  ASSERT_EQ(nlpFeasSeekObjective(s.h(), x0, &f, g), 0);
  EXPECT_EQ(f, 30.0);
  EXPECT_EQ(g[0], 0.0);
  EXPECT_EQ(g[1], 0.0);
  // Away from the start: s_j = 1/x0_j^2 (|x0_j| > 1); gradient alone fills the same values.
  const double x[4] = {3.0, 1.0, 0.5, 0.0};
  ASSERT_EQ(nlpFeasSeekObjective(s.h(), x, nullptr, g), 0);
  // g_j = s_j * (x_j - x0_j), here (3 - 2) / 4 and (1 - 3) / 9.
  EXPECT_DOUBLE_EQ(g[0], 1.0 / 4.0);
  EXPECT_DOUBLE_EQ(g[1], -2.0 / 9.0);
  EXPECT_EQ(g[2], 10.0);
  ASSERT_EQ(nlpFeasSeekObjective(s.h(), x, &f, nullptr), 0);
  // Half the scaled squares, 1/4 and 4/9, plus the penalty 10 * 0.5 = 5.
  EXPECT_DOUBLE_EQ(f, 0.5 * (1.0 / 4.0 + 4.0 / 9.0) + 5.0);
  nlpFeasSeekFinish(&s.inst, 0);
}

// The distance term needs a diagonal for each host variable. Column 0 already has one, so only
// (1,1) is added, and the two elastic columns stay empty.
TEST(FeasSeek, DistanceFormulationAppendsTheMissingDiagonalAtTheEndOfItsColumn) {
  Seek s(3);
  ASSERT_EQ(nlpFeasSeekSetup(&s.inst), 0) << s.text();
  const NlpProblem* Q = s.Q();
  ASSERT_EQ(Q->hessNnz, 2);
  EXPECT_EQ(std::vector<int32_t>(Q->hessPattern.colStart, Q->hessPattern.colStart + 5),
            (std::vector<int32_t>{0, 1, 2, 2, 2}));
  EXPECT_EQ(Q->hessPattern.rowInd[1], 1);
  EXPECT_EQ(s.fs()->nAddedDiag, 1);
  EXPECT_NE(s.text().find("Diagonal entries were added"), std::string::npos) << s.text();
  // The host gets weight 0 (its objective is not part of Formulation 3); the diagonal gets
  // sigma * ObjScale * s_j: s = (1/4, 1/9).
  double Hv[2] = {99, 99};
  const double lambda[1] = {0.5};
  ASSERT_EQ(nlpFeasSeekHessian(s.h(), s.feas()->result->startX, 2.0, lambda, Hv), 0);
  EXPECT_EQ(H.lastWeight, 0.0);
  EXPECT_EQ(H.lastMult, 0.5);
  // The host writes 2 * 0 = 0 here, then the distance term adds 2 * 1 * 1/4 = 0.5 to the same
  // entry.
  EXPECT_DOUBLE_EQ(Hv[0], 0.5);
  EXPECT_DOUBLE_EQ(Hv[1], 2.0 / 9.0);
  nlpFeasSeekFinish(&s.inst, 0);
}

TEST(FeasSeek, FinishDecidesTheStatusFromTheHostsConstraints) {
  struct Case {
    const char* what;
    int32_t enlargedStatus;
    std::vector<double> point;  // enlarged solution (x1, x2, v1, v2)
    double measure;
    int32_t code, status;
  };
  // Traced on the row 1 <= x1 + x2 <= 3: the first point gives 10 but the time limit stands; the
  // second gives 3.001, over by more than feasTol, hence 20. The other points give 1, on the lower
  // side. There 10 survives only with elastic values at 0; with 1e-3 left in them it drops to 12.
  const Case cases[] = {
      {"time limit kept whatever the violation", 16, {5, 5, 0, 7}, 0.0, 0, 16},
      {"violation 1e-3 beyond feasTol", 10, {1.5, 1.5 + 1e-3, 0, 1e-3}, 0.0, 0, 20},
      {"feasible optimum", 10, {0.5, 0.5, 0, 0}, 1e-8, 0, 10},
      {"elastic above tolerance", 10, {0.5, 0.5, 1e-3, 1e-3}, 1e-8, 0, 12},
      {"local code replaced when feasible", 17, {0.5, 0.5, 0, 0}, 1e-8, 5, 17},
      {"best feasible", 12, {0.5, 0.5, 0, 0}, 1e-8, 7, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Seek s(1);
    ASSERT_EQ(nlpFeasSeekSetup(&s.inst), 0);
    s.solved(c.enlargedStatus, c.point, c.measure);
    const int32_t code = nlpFeasSeekFinish(&s.inst, 7);
    EXPECT_EQ(s.R.soln_status, c.status);
    // The incoming code 7 comes back with statuses 16, 17 and 20, while 10 and 12 turn it into 0.
    if (c.status == 16 || c.status == 17 || c.status == 20) EXPECT_EQ(code, 7);
    else EXPECT_EQ(code, 0);
    EXPECT_EQ(s.R.x[0], c.point[0]);
    EXPECT_EQ(s.R.iterations, 7);
    // The host's own objective at the returned point, without the elastic penalty: the point (5,
    // 5, 0, 7) reports 30, not 100.
    EXPECT_DOUBLE_EQ(s.R.objective, c.point[0] * c.point[0] + c.point[1]);
    s.expectRestored();
    // The measure and multipliers belong to the enlarged problem and are passed on only with
    // status 10. Otherwise the measure is marked missing and the log says so.
    if (c.status == 10) {
      EXPECT_EQ(s.R.optError, 1e-8);
      EXPECT_EQ(s.R.conMult[0], 2.0);
    } else {
      EXPECT_TRUE(nlpIsMissing(s.R.optError));
      EXPECT_NE(s.text().find("optimality of the returned point was not"), std::string::npos);
    }
  }
}

TEST(FeasSeek, SidedMultipliersAddUpPerConstraint) {
  Seek s(2);
  ASSERT_EQ(nlpFeasSeekSetup(&s.inst), 0);
  s.solved(10, {0.5, 0.5, 0, 0}, 0.0);
  s.feas()->result->conMult[0] = 0.75;
  s.feas()->result->conMult[1] = -0.25;
  EXPECT_EQ(nlpFeasSeekFinish(&s.inst, 0), 0);
  EXPECT_EQ(s.R.soln_status, 10);
  EXPECT_EQ(s.R.conMult[0], 0.5);
}

// With m = 0 the set-up succeeds without swapping anything. The finish must notice that and hand
// its code back unchanged, so callers can call it either way.
TEST(FeasSeek, NoConstraintsLeavesTheProblemAndKeepsTheCode) {
  Seek s(1);
  s.P.m = 0;
  EXPECT_EQ(nlpFeasSeekSetup(&s.inst), 0);
  EXPECT_EQ(s.inst.contexts, s.ctxs);
  EXPECT_NE(s.text().find("no constraints"), std::string::npos);
  EXPECT_EQ(nlpFeasSeekFinish(&s.inst, 5), 5);
  s.expectRestored();
}

TEST(FeasSeek, FailingConstraintsAtTheStartGive3AndNoSolution) {
  Seek s(4);
  // Set after the constructor, which resets H.
  H.conFails = true;
  EXPECT_EQ(nlpFeasSeekSetup(&s.inst), 3);
  // The finish also runs after a failed set-up: it keeps the code 3, sets status 20 and clears
  // valid.
  EXPECT_EQ(nlpFeasSeekFinish(&s.inst, 3), 3);
  EXPECT_EQ(s.R.soln_status, 20);
  EXPECT_EQ(s.R.valid, 0);
  s.expectRestored();
}

// Every allocation of the set-up failing in turn: code 5, the instance back as it was after
// the finish, nothing left in any pool.
TEST(FeasSeek, EachFailedAllocationGives5AndRestoresTheInstance) {
  for (int32_t formulation = 1; formulation <= 4; ++formulation) {
    int64_t k = 1;
    // No upper limit: the loop ends at the first k beyond the number of allocations the set-up
    // makes, when nothing fails and rc is 0.
    for (;; ++k) {
      SCOPED_TRACE(testing::Message() << "formulation " << formulation << " allocation " << k);
      Seek s(formulation);
      // Taken after Seek has made its own pools and blocks, so the comparison below counts only
      // what the set-up leaves behind.
      const int64_t pools = hostPoolLiveCount(), blocks = s.blocks();
      hostPoolFailAfter(k);
      const int32_t rc = nlpFeasSeekSetup(&s.inst);
      // Disarmed before the finish, so that a count not yet used up cannot strike there or in the
      // next pass.
      hostPoolFailAfter(0);
      const int32_t code = nlpFeasSeekFinish(&s.inst, rc);
      s.expectRestored();
      EXPECT_EQ(hostPoolLiveCount(), pools);
      EXPECT_EQ(s.blocks(), blocks);
      // Placed after the restore and leak checks so that the successful pass goes through them
      // too.
      if (rc == 0) break;
      EXPECT_EQ(rc, 5);
      EXPECT_EQ(code, 5);
      EXPECT_EQ(s.R.soln_status, 20);
      EXPECT_EQ(s.R.valid, 0);
    }
    // At least five failing passes must have happened. If the failure counter never fired, k would
    // stop at 1 and the loop would prove nothing.
    EXPECT_GT(k, 5);
  }
}

}  // namespace
