// The More-Sorensen and MCG subproblem methods on small sparse Hessians: the hard case
// against a brute-force minimum over the trust region; MCG's LDL^T preconditioner on an
// indefinite Hessian without a curvature estimate, its preconditioner modes and the policy
// that moves between them over a run of solves; and the MCG variant for dense quasi-Newton
// Hessians on dense operators: which step it returns, and the shift by the previous
// solve's negative curvature.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/nlpCodes.h"
#include "support/CtxFixture.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTRMCGWork.h"
#include "trustregion/NlpTRMSWork.h"
#include "trustregion/NlpTROptions.h"
#include "trustregion/nlpTRHessian.h"
#include "tr_lapack.h"
#include "tr_ops.h"

namespace {

// A diagonal Hessian diag(d) with its pattern (one entry per column).
std::vector<double> gDiag;
int32_t diagValues(NlpEvalHandle*, const double*, double factor, const double*, double* v) {
  for (size_t i = 0; i < gDiag.size(); ++i) v[i] = factor * gDiag[i];
  return 0;
}

struct Rig {
  CtxFixture fx;
  std::vector<int32_t> starts, rows;
  NlpProblem prob{};
  NlpOptions hostOpts{};
  NlpTRIterate it{};
  NlpTROptions opts{};
  std::vector<double> x, g, work;
  int32_t err = 0;

  Rig(const std::vector<double>& d, std::vector<double> g0, int32_t algorithm) : g(std::move(g0)) {
    gDiag = d;
    const int32_t n = static_cast<int32_t>(d.size());
    for (int32_t j = 0; j <= n; ++j) starts.push_back(j);
    for (int32_t j = 0; j < n; ++j) rows.push_back(j);
    x.assign(n, 0.0);
    work.assign(8 * size_t(n), 0.0);
    prob.n = n;
    prob.hessNnz = n;
    prob.hessPattern.colStart = starts.data();
    prob.hessPattern.rowInd = rows.data();
    prob.hessFn = diagValues;
    hostOpts.HESSTYPE = 1;
    hostOpts.algorithm = algorithm;
    it.problem = &prob;
    it.hostOptions = &hostOpts;
    it.n = n;
    it.x = x.data();
    it.g = g.data();
    it.work = work.data();
    it.f = 0.0;
    opts.precLevel = 2;
    opts.msNewton = 1;
    opts.precFloor = 1.0;
    opts.expandRatio = 0.1;
    opts.maxInner = 40;
  }
};

// A Rig with an MCG work record made on it and the Hessian at x; released, and checked for
// leaks, at the end.
struct McgRig : Rig {
  NlpTRMCGWork W{};
  McgRig(const std::vector<double>& d, std::vector<double> g0, bool constrained = false)
      : Rig(d, std::move(g0), NLP_ALG_TR_MCG) {
    nlpTRMCGDefaults(&fx.ctx, &opts, &it, &W);
    opts.constrained = constrained ? 1 : 0;
    EXPECT_EQ(nlpTRHessianSetup(&fx.ctx, &opts, &it, &err), 0);
    EXPECT_EQ(nlpTRMCGCreate(&fx.ctx, &opts, &it, &W, &err), 0);
    EXPECT_EQ(nlpTRRefreshHessian(&fx.ctx, &opts, &it), 0);
  }
  ~McgRig() {
    nlpTRMCGFree(&fx.ctx, &opts, &it, &W);
    nlpTRHessianRelease(&fx.ctx, &opts, &it);
    EXPECT_EQ(fx.blocks(), 0);
  }
  int32_t solve() { return nlpTRMCGSolve(&fx.ctx, &opts, &it, &W); }
  int32_t buildLDL() { return nlpTRMCGBuildLDL(&fx.ctx, &opts, &it, &W); }
};

TEST(TRMoreSorensen, HardCaseReachesTheGlobalMinimumOfTheSubproblem) {
  // H = diag(-2, 1), g = (0, 1): g has no component along the eigenvector of the negative
  // eigenvalue, so Krylov spaces never see it (the hard case).  The metric M becomes
  // diag(max(1, |h_ii|)) = diag(2, 1); the trust region is s'Ms <= 4.
  Rig r({-2.0, 1.0}, {0.0, 1.0}, NLP_ALG_TR_NEWTON);
  NlpTRMSWork W{};
  nlpTRMSDefaults(&r.fx.ctx, &r.opts, &r.it, &W);
  ASSERT_EQ(r.opts.hessFormat, NLP_TR_HESS_SPARSE);
  ASSERT_EQ(nlpTRHessianSetup(&r.fx.ctx, &r.opts, &r.it, &r.err), 0);
  ASSERT_EQ(nlpTRMSCreate(&r.fx.ctx, &r.opts, &r.it, &W, &r.err), 0);
  ASSERT_EQ(nlpTRRefreshHessian(&r.fx.ctx, &r.opts, &r.it), 0);
  r.it.radius = 2.0;
  // The progress test sends this solve to the Newton iteration (a stalled objective).
  W.fOld = r.it.f;
  W.stallCount = 1;
  ASSERT_EQ(nlpTRMSSolve(&r.fx.ctx, &r.opts, &r.it, &W), 0);
  EXPECT_GT(r.it.newtonIters, 0);
  const double* s = r.it.step;
  const double q = s[1] + 0.5 * (-2.0 * s[0] * s[0] + s[1] * s[1]);
  // Brute force over the boundary (the minimum is there: H is indefinite).
  double best = 0.0;
  for (int k = 0; k < 200000; ++k) {
    const double t = 2.0 * M_PI * k / 200000;
    const double a = 2.0 * std::cos(t) / std::sqrt(2.0), b = 2.0 * std::sin(t);
    best = std::fmin(best, b + 0.5 * (-2.0 * a * a + b * b));
  }
  EXPECT_NEAR(best, -2.25, 1e-8);
  EXPECT_NEAR(q, best, 1e-6);
  EXPECT_NEAR(2.0 * s[0] * s[0] + s[1] * s[1], 4.0, 1e-5);  // on the boundary
  EXPECT_NEAR(r.it.gs + 0.5 * r.it.sBs, q, 1e-12);
  nlpTRMSFree(&r.fx.ctx, &r.opts, &r.it, &W);
  nlpTRHessianRelease(&r.fx.ctx, &r.opts, &r.it);
  EXPECT_EQ(r.fx.blocks(), 0);
}

TEST(TRMCG, IndefiniteHessianGetsAUsefulShiftWithoutACurvatureEstimate) {
  // H = diag(-1, 2, 3) with no curvature estimate (the subspace holds its 1e20 sentinel):
  // the LDL^T factor of H is indefinite, and the shifted factor must be positive definite
  // with a shift of the size of H, not 2e20.
  McgRig r({-1.0, 2.0, 3.0}, {1.0, 1.0, 1.0});
  NlpTRMCGWork& W = r.W;
  ASSERT_EQ(W.subspace.lambdaMin, 1e20);
  W.precMode = 2;
  W.ldlRequested = 1;
  EXPECT_EQ(r.buildLDL(), 1);
  EXPECT_GT(W.shifted.shift, 0.5);  // diag(2, 2, 3) scaling: -1 + 2 shift > 0
  EXPECT_LT(W.shifted.shift, 10.0);
  // A solve on H + shift M from there gives a descent step of moderate length.
  W.ldlRequested = 1;
  ASSERT_EQ(r.solve(), 0);
  EXPECT_LT(r.it.gs, -0.1);
}

// The Newton step -H^-1 g of a diagonal H, checked componentwise.
void expectNewtonStep(const std::vector<double>& d, const std::vector<double>& g, const double* s) {
  for (size_t i = 0; i < d.size(); ++i) {
    const double newton = -g[i] / d[i];
    EXPECT_NEAR(s[i], newton, 1e-10 * std::fabs(newton)) << i;
  }
}

TEST(TRMCG, PreconditionerModesAndLDLPolicy) {
  // H = diag(1, 4, 9) and a small gradient (every curvature is above tau ||g|| ||p||^2: no
  // modification).  CG takes as many steps as its preconditioned operator has distinct
  // eigenvalues: 2 with the diagonal diag(max(2, |h_ii|)) = diag(2, 4, 9), 1 with the exact
  // LDL^T factor, 3 with the scaled identity.  The gradient changes sign from solve to
  // solve, so no warm start shortens a run.  The end-of-solve policy then reads:
  // two or more CG steps, or a trouble count of 1 mod 7, request the factor; a solve in
  // mode 2 without a request runs on the scaled identity.
  const std::vector<double> d = {1.0, 4.0, 9.0};
  McgRig r(d, {0.01, 0.01, 0.01});
  NlpTRMCGWork& W = r.W;
  EXPECT_EQ(W.precMode, 0);
  EXPECT_EQ(W.ldlRequested, 1);
  struct Row {
    const char* solve;
    int32_t precMode, ldlRequested, troubleCount;
  };
  const Row rows[] = {
      {"1: diagonal, 2 steps", 2, 1, 1},
      {"2: factor, 1 step", 2, 0, 2},
      {"3: scaled identity, 3 steps", 2, 1, 3},
      {"4: factor", 2, 0, 4},
      {"5: scaled identity", 2, 1, 5},
      {"6: factor", 2, 0, 6},
      {"7: scaled identity", 2, 1, 7},
      {"8: factor, 1 step, but 8 = 1 mod 7", 2, 1, 8},
      {"9: factor again", 2, 0, 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.solve);
    for (double& gi : r.g) gi = -gi;
    ASSERT_EQ(r.solve(), 0);
    expectNewtonStep(d, r.g, r.it.step);
    EXPECT_EQ(W.precMode, row.precMode);
    EXPECT_EQ(W.ldlRequested, row.ldlRequested);
    EXPECT_EQ(W.troubleCount, row.troubleCount);
    EXPECT_EQ(W.shifted.shift, 0.0);  // positive definite: the factor needs no shift
  }
  EXPECT_NE(W.ldl, nullptr);
  // A gradient below 1e-3 requests the factor after any solve.
  for (double& gi : r.g) gi = gi > 0 ? -1e-4 : 1e-4;
  ASSERT_EQ(r.solve(), 0);
  EXPECT_EQ(W.ldlRequested, 1);
  EXPECT_EQ(W.troubleCount, 10);
}

TEST(TRMCG, AGradientBelowTheAbsoluteFloorStillGetsACGStep) {
  // H = diag(1, 4, 9), g along the second eigenvector.  Below the residual floor 1e-10 a
  // nonzero gradient must still get a descent step along -g (a zero step stalls the run at
  // a point that is not optimal; its curvature is below the CG step's own floor, so the
  // step is a modified one); above it, one CG step is the Newton step; a zero gradient gets
  // no step.
  const std::vector<double> d = {1.0, 4.0, 9.0};
  for (const double gi : {1e-12, 1e-3, 0.0}) {
    SCOPED_TRACE(gi);
    McgRig r(d, {0.0, gi, 0.0});
    ASSERT_EQ(r.solve(), 0);
    EXPECT_EQ(r.it.step[0], 0.0);
    EXPECT_EQ(r.it.step[2], 0.0);
    if (gi == 0.0) {
      EXPECT_EQ(r.it.step[1], 0.0);
      EXPECT_EQ(r.it.gs, 0.0);
    } else {
      EXPECT_LT(r.it.step[1], 0.0);
      EXPECT_LT(r.it.gs, 0.0);
    }
    if (gi == 1e-3) expectNewtonStep(d, r.g, r.it.step);
  }
}

TEST(TRMCG, ModifiedSolvesAndTheIndefiniteFactor) {
  // A modified solve that stops within its first CG step returns to the diagonal mode and
  // requests nothing; a factor still indefinite after its shift (a curvature estimate far
  // too small) falls back to the diagonal mode.
  {
    McgRig r({-1.0}, {1.0});
    NlpTRMCGWork& W = r.W;
    W.precMode = 2;
    W.ldlRequested = 0;  // mode 2 without a request: the scaled identity
    W.troubleCount = 4;
    ASSERT_EQ(r.solve(), 0);
    EXPECT_EQ(W.modOp->modified, 1);
    EXPECT_LT(r.it.gs, 0.0);  // still a descent step
    EXPECT_EQ(W.precMode, 0);
    EXPECT_EQ(W.ldlRequested, 0);
    EXPECT_EQ(W.troubleCount, 4);
  }
  {
    McgRig r({-1.0, 2.0, 3.0}, {1.0, 1.0, 1.0});
    NlpTRMCGWork& W = r.W;
    W.precMode = 2;
    W.ldlRequested = 1;
    W.subspace.lambdaMin = -0.1;  // shift 0.2 on diag(2, 2, 3): -1 + 0.4 < 0
    EXPECT_EQ(r.buildLDL(), -1);
    EXPECT_EQ(W.shifted.shift, 0.2);
    W.shifted.shift = 0.0;
    ASSERT_EQ(r.solve(), 0);
    EXPECT_LT(r.it.gs, 0.0);
    EXPECT_EQ(W.modOp->modified, 1);
    EXPECT_EQ(W.precMode, 0);  // the diagonal mode took over, and a modified solve keeps it
    EXPECT_EQ(W.ldlRequested, 0);
  }
}

TEST(TRMCG, ConstrainedModeAlwaysUsesTheOwnersPreconditioner) {
  // With `constrained` set every solve reads mode 3 and runs on the owner's preconditioner
  // solve, whatever the policy left.
  const std::vector<double> d = {1.0, 4.0, 9.0};
  McgRig r(d, {0.01, -0.02, 0.03}, true);
  NlpTRMCGWork& W = r.W;
  TestOp owner = TestOp::identity(3);
  W.precInvApply = TestOp::apply;
  W.precInv = &owner;
  for (int k = 0; k < 2; ++k) {
    W.precMode = 2;
    W.ldlRequested = 1;
    const int32_t before = owner.calls;
    for (double& gi : r.g) gi = -gi;
    ASSERT_EQ(r.solve(), 0);
    EXPECT_GT(owner.calls, before);
    expectNewtonStep(d, r.g, r.it.step);
    EXPECT_EQ(W.ldl, nullptr);  // never factored
  }
}

// The dense quasi-Newton variant on explicit dense operators: H (column-major), M = I.
struct QNRig {
  CtxFixture fx;
  TestOp H, M;
  NlpTRIterate it{};
  NlpTROptions opts{};
  NlpTRMCGWork W{};
  std::vector<double> x, g;
  int32_t err = 0;

  QNRig(int32_t n, const std::vector<double>& A, std::vector<double> g0)
      : H(TestOp::dense(n, A)), M(TestOp::identity(n)), x(n, 0.0), g(std::move(g0)) {
    it.n = n;
    it.x = x.data();
    it.g = g.data();
    it.hess = &H;
    it.hessVec = TestOp::apply;
    it.prec = &M;
    it.precApply = TestOp::apply;
    opts.expandRatio = 0.1;
    opts.precLevel = 0;
    nlpTRMCGQNDefaults(&fx.ctx, &opts, &it, &W);
    EXPECT_EQ(nlpTRMCGQNCreate(&fx.ctx, &opts, &it, &W, &err), 0);
    EXPECT_EQ(W.precMode, 3);
  }
  ~QNRig() {
    nlpTRMCGQNFree(&fx.ctx, &opts, &it, &W);
    EXPECT_EQ(fx.blocks(), 0);
  }
  int32_t solve() { return nlpTRMCGQNSolve(&fx.ctx, &opts, &it, &W); }
  std::vector<double> step() const { return std::vector<double>(it.step, it.step + it.n); }
  std::vector<double> vec(const double* v) const { return std::vector<double>(v, v + it.n); }
};

TEST(TRMCGQN, PositiveDefiniteReturnsTheNewtonStepWithoutShift) {
  // An SPD H with three distinct eigenvalues and a small gradient: no modification, CG
  // reaches the Newton step (the global minimiser within its own length), and the
  // subspace step cannot beat it by the factor 10 the choice asks for.
  const std::vector<double> A = {4.0, 1.0, 0.0, 1.0, 3.0, 1.0, 0.0, 1.0, 2.0};
  QNRig r(3, A, {0.01, -0.02, 0.015});
  ASSERT_EQ(r.solve(), 0);
  EXPECT_EQ(r.W.shifted.shift, 0.0);  // the first solve has no Ritz vector
  EXPECT_EQ(r.W.modOp->modified, 0);
  std::vector<double> Z;
  const std::vector<double> w = lapackSymEig(3, A, &Z);
  ASSERT_EQ(w.size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    double newton = 0.0;  // -(Z diag(1/w) Z' g)_i
    for (int32_t k = 0; k < 3; ++k) {
      double zg = 0.0;
      for (int32_t j = 0; j < 3; ++j) zg += Z[j + 3 * k] * r.g[j];
      newton -= Z[i + 3 * k] * zg / w[k];
    }
    EXPECT_NEAR(r.it.step[i], newton, 1e-10) << i;
  }
  EXPECT_EQ(r.step(), r.vec(r.W.s));  // the CG step itself
}

TEST(TRMCGQN, ModifiedSolveReturnsTheSubspaceStepAndShiftsTheNextOne) {
  // H = diag(-1, 2, 3): the CG directions are modified, the CG runs two or more steps, so
  // the subspace step is returned whatever the model values.  Its Ritz vector u has
  // negative curvature, and the next solve runs on H + (-(u'Hu)/(u'u)) M.
  const std::vector<double> A = {-1.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 3.0};
  QNRig r(3, A, {1.0, 1.0, 1.0});
  ASSERT_EQ(r.solve(), 0);
  EXPECT_EQ(r.W.modOp->modified, 1);
  EXPECT_EQ(r.step(), r.vec(r.W.subStep));
  EXPECT_NE(r.step(), r.vec(r.W.s));
  EXPECT_LT(r.it.gs + 0.5 * r.it.sBs, 0.0);  // a decrease of the true model
  const std::vector<double> u = r.vec(r.W.ritzVec);
  double uHu = 0.0, uu = 0.0;
  for (int32_t i = 0; i < 3; ++i) {
    uHu += A[i + 3 * i] * u[i] * u[i];
    uu += u[i] * u[i];
  }
  ASSERT_GT(uu, 0.0);
  ASSERT_LT(uHu, 0.0);
  ASSERT_EQ(r.solve(), 0);
  EXPECT_NEAR(r.W.shifted.shift, -uHu / uu, 1e-14 * (-uHu / uu));
}

TEST(TRMCGQN, ModifiedSolveOnAPositiveDefiniteHessianReturnsTheSubspaceStep) {
  // H = diag(1, 2, 3) with a large gradient: tau ||g|| ||p||^2 exceeds every curvature, so
  // the directions are modified although nothing is negative; the subspace step is still
  // returned (the operator was modified), not only when its model value is ten times the
  // CG step's.
  const std::vector<double> A = {1.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 3.0};
  QNRig r(3, A, {10.0, -10.0, 10.0});
  ASSERT_EQ(r.solve(), 0);
  EXPECT_EQ(r.W.modOp->modified, 1);
  EXPECT_GT(r.W.subspace.lambdaMin, 0.0);
  EXPECT_EQ(r.step(), r.vec(r.W.subStep));
  EXPECT_LT(r.it.gs + 0.5 * r.it.sBs, 0.0);
}

TEST(TRMCGQN, ASolveThatStopsInItsFirstStepReturnsTheCGStep) {
  // g along the eigenvector of the negative eigenvalue: the first direction is modified to
  // curvature tau ||g|| ||p||^2 = 1 and CG is done after that one step (its Krylov space
  // has one dimension); the CG step -g is returned although the operator was modified.
  const std::vector<double> A = {-1.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 3.0};
  QNRig r(3, A, {1.0, 0.0, 0.0});
  ASSERT_EQ(r.solve(), 0);
  EXPECT_EQ(r.W.modOp->modified, 1);
  EXPECT_EQ(r.step(), (std::vector<double>{-1.0, 0.0, 0.0}));
  EXPECT_EQ(r.step(), r.vec(r.W.s));
}

}  // namespace
