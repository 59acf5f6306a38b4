// The More-Sorensen and MCG subproblem methods on small sparse Hessians: the hard case
// against a brute-force minimum over the trust region, and MCG's LDL^T preconditioner on
// an indefinite Hessian without a curvature estimate.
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
  Rig r({-1.0, 2.0, 3.0}, {1.0, 1.0, 1.0}, NLP_ALG_TR_MCG);
  NlpTRMCGWork W{};
  nlpTRMCGDefaults(&r.fx.ctx, &r.opts, &r.it, &W);
  ASSERT_EQ(nlpTRHessianSetup(&r.fx.ctx, &r.opts, &r.it, &r.err), 0);
  ASSERT_EQ(nlpTRMCGCreate(&r.fx.ctx, &r.opts, &r.it, &W, &r.err), 0);
  ASSERT_EQ(nlpTRRefreshHessian(&r.fx.ctx, &r.opts, &r.it), 0);
  ASSERT_EQ(W.subspace.lambdaMin, 1e20);
  W.precMode = 2;
  W.ldlRequested = 1;
  EXPECT_EQ(nlpTRMCGBuildLDL(&r.fx.ctx, &r.opts, &r.it, &W), 1);
  EXPECT_GT(W.shifted.shift, 0.5);  // diag(2, 2, 3) scaling: -1 + 2 shift > 0
  EXPECT_LT(W.shifted.shift, 10.0);
  // A solve on H + shift M from there gives a descent step of moderate length.
  W.ldlRequested = 1;
  ASSERT_EQ(nlpTRMCGSolve(&r.fx.ctx, &r.opts, &r.it, &W), 0);
  EXPECT_LT(r.it.gs, -0.1);
  nlpTRMCGFree(&r.fx.ctx, &r.opts, &r.it, &W);
  nlpTRHessianRelease(&r.fx.ctx, &r.opts, &r.it);
  EXPECT_EQ(r.fx.blocks(), 0);
}

}  // namespace
