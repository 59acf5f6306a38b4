// The Lanczos/subspace-CG trust-region method on random problems against the exact
// optimum of the trust-region subproblem and the Cauchy point, and its edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "linalg/NlpSpMat.h"
#include "support/CtxFixture.h"
#include "trustregion/NlpKrylovWork.h"
#include "trustregion/NlpSubspace.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTRLanczosWork.h"
#include "trustregion/NlpTROptions.h"
#include "trustregion/tr_lapack.h"
#include "trustregion/tr_ops.h"

namespace {

// y := D x for the diagonal NlpSpMat D (the trust-region metric of format 3).
int32_t diagApply(NlpContext*, void* data, const double* x, double* y) {
  const auto* D = static_cast<const NlpSpMat*>(data);
  for (int32_t j = 0; j < D->nCols; ++j) y[j] = D->values[j] * x[j];
  return 0;
}

// One trust-region problem min g's + 0.5 s'Hs, s'Ms <= radius^2 set up on an iterate with
// the method created over it.
struct Problem {
  CtxFixture fx;
  int32_t n;
  TestOp H;
  NlpSpMat M{};
  std::vector<double> g;
  NlpTRIterate it{};
  NlpTROptions opts{};
  NlpTRLanczosWork W{};
  int32_t err = 0;
  int32_t created = 0;
  Problem(int32_t n_, const std::vector<double>& A, const std::vector<double>& mdiag,
          const std::vector<double>& g_, double radius)
      : n(n_), H(TestOp::dense(n_, A)), g(g_) {
    EXPECT_EQ(nlpSpMatCreate(&fx.ctx, n, n, n, &M, &err), 0);
    EXPECT_EQ(nlpSpMatSetIdentity(&fx.ctx, &M), 0);
    for (int32_t i = 0; i < n; ++i) M.values[i] = mdiag[i];
    it.n = n;
    it.hess = &H;
    it.hessVec = TestOp::apply;
    it.prec = &M;
    it.precApply = diagApply;
    it.g = g.data();
    it.radius = radius;
    opts.precLevel = 2;
    EXPECT_EQ(nlpTRLanczosDefaults(&fx.ctx, &opts, &it, &W), 0);
    created = nlpTRLanczosCreate(&fx.ctx, &opts, &it, &W, &err);
    EXPECT_EQ(created, 0);
  }
  ~Problem() {
    nlpTRLanczosFree(&fx.ctx, &opts, &it, &W);
    nlpSpMatFree(&fx.ctx, &M);
    EXPECT_EQ(fx.blocks(), 0);
  }
  double model(const double* s) const {
    std::vector<double> Hs(n);
    TestOp::apply(nullptr, const_cast<TestOp*>(&H), s, Hs.data());
    double q = 0.0;
    for (int32_t i = 0; i < n; ++i) q += g[i] * s[i] + 0.5 * s[i] * Hs[i];
    return q;
  }
  double mnorm(const double* s) const {
    double v = 0.0;
    for (int32_t i = 0; i < n; ++i) v += M.values[i] * s[i] * s[i];
    return std::sqrt(v);
  }
  // The Cauchy point along d = -M^-1 g inside the region.
  double cauchy() const {
    std::vector<double> d(n);
    for (int32_t i = 0; i < n; ++i) d[i] = -g[i] / M.values[i];
    const double tmax = it.radius / mnorm(d.data());
    std::vector<double> Hd(n);
    TestOp::apply(nullptr, const_cast<TestOp*>(&H), d.data(), Hd.data());
    double gd = 0.0, dHd = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      gd += g[i] * d[i];
      dHd += d[i] * Hd[i];
    }
    const double t = dHd > 0.0 ? std::min(tmax, -gd / dHd) : tmax;
    return t * gd + 0.5 * t * t * dHd;
  }
  double optimum() const {
    std::vector<double> B(n * n, 0.0);
    for (int32_t i = 0; i < n; ++i) B[i + i * n] = M.values[i];
    return trsOptimum(n, H.A, B, g, it.radius);
  }
};

TEST(TRLanczos, RandomProblemsAgainstOptimumAndCauchyPoint) {
  const int32_t n = 20, trials = 200;
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> u(-1.0, 1.0), md(0.5, 2.0), rad(0.1, 5.0);
  std::vector<double> gaps;
  int32_t outside = 0;
  for (int32_t trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<double> A = randomSym(n, rng), mdiag(n), g(n);
    const double lift = (trial % 3 == 0) ? 3.0 : 0.0;  // a third positive definite
    for (int32_t i = 0; i < n; ++i) A[i + i * n] += lift;
    for (double& v : mdiag) v = md(rng);
    for (double& v : g) v = u(rng);
    Problem p(n, A, mdiag, g, rad(rng));
    ASSERT_EQ(nlpTRLanczosSolve(&p.fx.ctx, &p.opts, &p.it, &p.W), 0);
    const double q = p.model(p.it.step);
    EXPECT_NEAR(q, p.it.gs + 0.5 * p.it.sBs, 1e-10 * (1.0 + std::fabs(q)));
    EXPECT_NEAR(p.mnorm(p.it.step) * p.mnorm(p.it.step), p.it.sMs, 1e-9 * (1.0 + p.it.sMs));
    EXPECT_EQ(p.it.alpha, 1.0);
    if (p.mnorm(p.it.step) > p.it.radius * (1.0 + 1e-6)) ++outside;
    const double qc = p.cauchy(), qs = p.optimum();
    EXPECT_LE(q, qc + 1e-10 * std::fabs(qc));
    gaps.push_back((q - qs) / std::fabs(qs));
  }
  std::sort(gaps.begin(), gaps.end());
  std::printf("[ figures  ] n=20, %d problems: (q - q*)/|q*| median %.3g, 90%% %.3g, max %.3g, "
              "min %.3g; steps outside the radius %d\n",
              trials, gaps[trials / 2], gaps[trials * 9 / 10], gaps.back(), gaps.front(),
              outside);
  EXPECT_LT(gaps[trials / 2], 1e-3);
  EXPECT_LT(gaps.back(), 0.02);
  EXPECT_EQ(outside, 0);
}

TEST(TRLanczos, DefaultsAndCgLimit) {
  for (auto [n, want] : {std::pair{1, 2}, {40, 22}, {42, 23}, {100, 23}}) {
    NlpTROptions opts{};
    NlpTRIterate it{};
    NlpTRLanczosWork W{};
    it.n = n;
    it.innerIters = 9;
    ASSERT_EQ(nlpTRLanczosDefaults(nullptr, &opts, &it, &W), 0);
    EXPECT_EQ(W.maxCG, want) << n;
    EXPECT_EQ(opts.hessFormat, NLP_TR_HESS_FD);
    EXPECT_EQ(opts.precFormat, NLP_TR_PREC_DIAGONAL);
    EXPECT_EQ(opts.maxInner, 500);
    EXPECT_EQ(it.innerIters, 0);
  }
  NlpTROptions opts{};
  opts.precLevel = 2;
  NlpTRIterate it{};
  NlpTRLanczosWork W{};
  nlpTRLanczosDefaults(nullptr, &opts, &it, &W);
  EXPECT_EQ(opts.hessFormat, NLP_TR_HESS_SPARSE);
}

TEST(TRLanczos, ZeroGradientTouchesNothing) {
  const int32_t n = 4;
  std::vector<double> A(n * n, 0.0);
  for (int32_t i = 0; i < n; ++i) A[i + i * n] = 1.0 + i;
  Problem p(n, A, std::vector<double>(n, 1.0), std::vector<double>(n, 0.0), 1.0);
  p.it.sBs = 7.0;
  p.it.gs = 8.0;
  p.it.alpha = -1.0;
  double* before = p.it.step;
  EXPECT_EQ(nlpTRLanczosSolve(&p.fx.ctx, &p.opts, &p.it, &p.W), 0);
  EXPECT_EQ(p.it.step, before);
  EXPECT_EQ(p.it.sBs, 7.0);
  EXPECT_EQ(p.it.gs, 8.0);
  EXPECT_EQ(p.it.alpha, -1.0);
  EXPECT_EQ(p.H.calls, 0);
}

TEST(TRLanczos, InteriorNewtonStepOnAConvexProblem) {
  // Positive definite H with the Newton step well inside: the exact minimiser, interior.
  const int32_t n = 6;
  std::mt19937_64 rng(5);
  std::vector<double> A = randomSym(n, rng), g(n);
  for (int32_t i = 0; i < n; ++i) A[i + i * n] += 4.0;
  for (int32_t i = 0; i < n; ++i) g[i] = 0.1 * std::sin(i + 1.0);
  Problem p(n, A, std::vector<double>(n, 1.0), g, 100.0);
  ASSERT_EQ(nlpTRLanczosSolve(&p.fx.ctx, &p.opts, &p.it, &p.W), 0);
  std::vector<double> ng(n);
  for (int32_t i = 0; i < n; ++i) ng[i] = -g[i];
  std::vector<double> x = lapackSymSolve(n, A, ng);
  for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(p.it.step[i], x[i], 1e-6);
  EXPECT_EQ(p.W.interior, 1);
  // The next solve starts warm from this step.
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(p.W.warmStep[i], p.it.step[i]);
}

TEST(TRLanczos, IterationLimitAddsTheLastCgStepOnce) {
  // H = diag(1..10), M = I, a wide region: the first subspace step is the minimiser along
  // g, s0 = -(g'g / g'Hg) g; one CG step from it (maxCG 1) gives s1 = s0 + a r0 with
  // r0 = -(g + H s0), a = r0'r0 / r0'H r0, and the loop ends by its limit.
  const int32_t n = 10;
  std::vector<double> A(n * n, 0.0), g(n);
  for (int32_t i = 0; i < n; ++i) {
    A[i + i * n] = 1.0 + i;
    g[i] = std::cos(1.0 + i);
  }
  Problem p(n, A, std::vector<double>(n, 1.0), g, 100.0);
  p.W.maxCG = 1;
  ASSERT_EQ(nlpTRLanczosSolve(&p.fx.ctx, &p.opts, &p.it, &p.W), 0);
  double gg = 0.0, gHg = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    gg += g[i] * g[i];
    gHg += g[i] * A[i + i * n] * g[i];
  }
  std::vector<double> s0(n), r0(n);
  double rr = 0.0, rHr = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    s0[i] = -(gg / gHg) * g[i];
    r0[i] = -(g[i] + A[i + i * n] * s0[i]);
    rr += r0[i] * r0[i];
    rHr += r0[i] * A[i + i * n] * r0[i];
  }
  for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(p.W.s[i], s0[i] + (rr / rHr) * r0[i], 1e-12);
  // The step taken is at least as good as the CG iterate.
  EXPECT_LE(p.it.gs + 0.5 * p.it.sBs, p.model(p.W.s) + 1e-14);
}

TEST(TRLanczos, NegativeCurvatureSwitchesToASubspacePhase) {
  // H = diag(1, -1), g nearly e_0: the first subspace step (along g) is interior with no
  // shift, the first CG direction is about e_1 with negative curvature, which switches to a
  // subspace phase; the result is the exact boundary solution.
  const int32_t n = 2;
  std::vector<double> A = {1.0, 0.0, 0.0, -1.0}, g = {1.0, 1e-3};
  Problem p(n, A, {1.0, 1.0}, g, 2.0);
  ASSERT_EQ(nlpTRLanczosSolve(&p.fx.ctx, &p.opts, &p.it, &p.W), 0);
  EXPECT_NEAR(p.model(p.it.step), p.optimum(), 1e-8);
  EXPECT_NEAR(p.mnorm(p.it.step), 2.0, 1e-6);
  EXPECT_EQ(p.W.interior, 0);
  EXPECT_GT(p.W.lambda, 1.0);  // the multiplier exceeds -lambdaMin
}

TEST(TRLanczos, CurvatureBookkeeping) {
  // ritz = e_1, sub = 3 e_0 outside the region (radius 1, M = diag(4, 2, 1)).
  const int32_t n = 3;
  std::vector<double> A = {2.0, 0.0, 0.0, 0.0, -6.0, 0.0, 0.0, 0.0, 1.0};
  Problem p(n, A, {4.0, 2.0, 1.0}, {1.0, 1.0, 1.0}, 1.0);
  p.W.ritz[1] = 1.0;
  p.W.sub[0] = 3.0;
  ASSERT_EQ(nlpTRLanczosCurvature(&p.fx.ctx, &p.it, &p.W), 0);
  EXPECT_DOUBLE_EQ(p.W.sub[0], 0.5);  // scaled back: sqrt(4 * 0.25) = 1
  EXPECT_DOUBLE_EQ(p.W.curvature, -3.0);  // -6 / 2
  EXPECT_DOUBLE_EQ(p.W.qSub, 0.5 + 0.5 * 2.0 * 0.25);
  EXPECT_EQ(p.it.innerIters, 2);  // images of the two nonzero directions
  EXPECT_EQ(p.W.subspace->lambdaMin, -3.0);
  EXPECT_DOUBLE_EQ(p.W.subspace->basis[1][1], 1.0);
}

TEST(TRLanczos, HessianFailureIsReturned) {
  const int32_t n = 3;
  std::vector<double> A = {1.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0, 2.0};
  Problem p(n, A, std::vector<double>(n, 1.0), {1.0, 1.0, 1.0}, 1.0);
  p.H.failCode = -1100;
  EXPECT_EQ(nlpTRLanczosSolve(&p.fx.ctx, &p.opts, &p.it, &p.W), -1100);
}

TEST(TRLanczos, NotFiniteGradientGivesCode) {
  const int32_t n = 3;
  std::vector<double> A = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  Problem p(n, A, std::vector<double>(n, 1.0), {1.0, NAN, 1.0}, 1.0);
  EXPECT_EQ(nlpTRLanczosSolve(&p.fx.ctx, &p.opts, &p.it, &p.W), 20);
}

}  // namespace
