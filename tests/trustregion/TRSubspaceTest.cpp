// The code-5 subspace step: solves against the exact subproblem optimum and the Cauchy
// point, the generated gradient, the normalisation, the quadratic form, the early exits
// and the codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "support/CtxFixture.h"
#include "trustregion/NlpKrylovWork.h"
#include "trustregion/NlpLanczos.h"
#include "trustregion/NlpSubspace.h"
#include "trustregion/NlpTRSubspace.h"
#include "trustregion/tr_lapack.h"
#include "trustregion/tr_ops.h"

namespace {

// Test problem with a dense A, a diagonal M and P = M^-1 as preconditioner, created and normalised
// on construction. Each opA, opM and opP holds the address of the member behind it, so a test can
// change A or P afterwards and the next solve sees it, but the object must stay where it was
// built. The destructor frees T while fx is still alive, then requires that no context block is
// left.
struct Step {
  CtxFixture fx;
  int32_t n;
  TestOp A, M, P;
  NlpLinearOp opA{}, opM{}, opP{};
  NlpTRSubspace T{};
  int32_t err = 0;
  Step(int32_t n_, const std::vector<double>& a, const std::vector<double>& mdiag)
      : n(n_), A(TestOp::dense(n_, a)), M(TestOp::diag(mdiag)) {
    // Every mdiag entry must be nonzero, since P is built from the reciprocals.
    std::vector<double> inv(n);
    for (int32_t i = 0; i < n; ++i) inv[i] = 1.0 / mdiag[i];
    P = TestOp::diag(inv);
    nlpLinearOpInit(&opA, TestOp::apply, &A, n, 0);
    nlpLinearOpInit(&opM, TestOp::apply, &M, n, 0);
    nlpLinearOpInit(&opP, TestOp::apply, &P, n, 0);
    EXPECT_EQ(nlpTRSubspaceCreate(&fx.ctx, &T, &opA, &opM, &opP, n, 3, 10, &err), 0);
    nlpTRSubspaceNormalize(&fx.ctx, &T);
  }
  ~Step() {
    nlpTRSubspaceFree(&fx.ctx, &T);
    EXPECT_EQ(fx.blocks(), 0);
  }
  // g's + 0.5 s'As, with As formed by the test operator itself, so the value does not depend on
  // products or sums kept by the solver.
  double model(const std::vector<double>& g, const double* s) {
    std::vector<double> As(n);
    TestOp::apply(nullptr, &A, s, As.data());
    double q = 0.0;
    for (int32_t i = 0; i < n; ++i) q += g[i] * s[i] + 0.5 * s[i] * As[i];
    return q;
  }
};

TEST(TRSubspace, RandomProblemsAgainstOptimum) {
  const int32_t n = 20;
  std::mt19937_64 rng(77);
  // Keeping the diagonal of M at 0.5 or more makes M positive definite, which both the inverse in
  // Step and the generalised eigenproblem in trsOptimum need.
  std::uniform_real_distribution<double> u(-1.0, 1.0), md(0.5, 2.0), rad(0.1, 5.0);
  std::vector<double> gaps;
  const int32_t trials = 40;
  for (int32_t trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<double> a = randomSym(n, rng), mdiag(n), g(n);
    for (double& v : mdiag) v = md(rng);
    for (double& v : g) v = u(rng);
    const double radius = rad(rng);
    Step st(n, a, mdiag);
    ASSERT_EQ(nlpTRSubspaceSolve(&st.T, &st.opA, &st.opM, &st.opP, g.data(), radius, 1e-7, 0.001,
                                 100),
              0);
    const double q = st.model(g, st.T.step);
    // The slack is absolute for small q and relative for large q.
    EXPECT_NEAR(q, st.T.qSub, 1e-10 * (1.0 + std::fabs(q)));
    // sMs is the squared M-norm of the step, hence the root before comparing it with the radius.
    EXPECT_LE(std::sqrt(st.T.sMs), radius * (1.0 + 1e-6));
    EXPECT_GT(st.T.applyCount, 0);
    std::vector<double> B(n * n, 0.0);
    // The oracle gets M as a full matrix so that it bounds the step in the same norm as the
    // solver.
    for (int32_t i = 0; i < n; ++i) B[i + i * n] = mdiag[i];
    const double qs = trsOptimum(n, a, B, g, radius);
    EXPECT_LT(q, 0.0);
    // Positive when the step falls short of the optimum: q = -0.99 against q* = -1 gives 0.01.
    gaps.push_back((q - qs) / std::fabs(qs));
  }
  // The stagnation test may stop the run early (it compares model decreases with
  // factor * |g's| * |qSub|); the typical step is close to the optimum.
  std::sort(gaps.begin(), gaps.end());
  std::printf("[ figures  ] code-5 step, n=20, %d problems: (q - q*)/|q*| median %.3g, max %.3g\n",
              trials, gaps[trials / 2], gaps.back());
  // After sorting, entry 20 of 40 is the upper of the two middle values. The largest gap is only
  // printed, because an early stop may leave a single problem further off.
  EXPECT_LT(gaps[trials / 2], 1e-3);
  // The smallest gap may be negative only by rounding and the slack allowed on the radius;
  // anything lower would mean a step better than the exact optimum.
  EXPECT_GE(gaps.front(), -1e-6);
}

TEST(TRSubspace, GeneratedGradientIsDeterministic) {
  const int32_t n = 5;
  std::vector<double> a(n * n, 0.0);
  for (int32_t i = 0; i < n; ++i) a[i + i * n] = 1.0 + i;
  std::vector<std::vector<double>> steps, grads;
  // A fresh Step per call, so equal results cannot come from state left by an earlier solve.
  for (int32_t call = 0; call < 3; ++call) {
    Step st(n, a, std::vector<double>(n, 1.0));
    std::vector<double> zero(n, 0.0);
    // g null, then g = 0 given: the same generated start.
    ASSERT_EQ(nlpTRSubspaceSolve(&st.T, &st.opA, &st.opM, &st.opP, call == 2 ? zero.data() : nullptr,
                                 1.0, 1e-10, 0.001, 100),
              0);
    // Copied out here because T's arrays are freed when st leaves the scope.
    grads.emplace_back(st.T.g, st.T.g + n);
    steps.emplace_back(st.T.step, st.T.step + n);
  }
  EXPECT_EQ(grads[0], grads[1]);
  EXPECT_EQ(grads[0], grads[2]);
  EXPECT_EQ(steps[0], steps[1]);
  EXPECT_EQ(steps[0], steps[2]);
  // Signs alternate and sizes grow as 1 + i/d with d = n - 1 = 4; for i = 3 that is -(1 + 3/4) =
  // -1.75.
  const std::vector<double> want = {1.0, -1.25, 1.5, -1.75, 2.0};
  for (int32_t i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(grads[0][i], want[i]);
  // n = 1: d = max(1, 0) = 1 and g_0 = 1.
  Step one(1, {2.0}, {1.0});
  ASSERT_EQ(nlpTRSubspaceSolve(&one.T, &one.opA, &one.opM, &one.opP, nullptr, 1.0, 1e-10, 0.001,
                               100),
            0);
  EXPECT_EQ(one.T.g[0], 1.0);
  // The model is s + s^2, lowest at s = -0.5, which lies inside the radius 1.
  EXPECT_NEAR(one.T.step[0], -0.5, 1e-12);
}

TEST(TRSubspace, NormalizeScalesAndZeroesAtTheThreshold) {
  Step st(2, {1.0, 0.0, 0.0, 1.0}, {1.0, 1.0});
  st.T.warmStep[0] = 1e-20;
  st.T.warmStep[1] = -1e-20;
  // Largest entry 2e-20, just above the cut-off, so the vector is divided by it and becomes (1,
  // 0.5). warmStep peaks at 1e-20 and is zeroed instead.
  st.T.sub[0] = 2e-20;
  st.T.sub[1] = 1e-20;
  st.T.ritz[0] = -4.0;
  st.T.ritz[1] = 2.0;
  st.T.lanczos->vectors[1] = 3.0;
  st.T.lambda = 5.0;
  st.T.shift = 6.0;
  st.T.applyCount = 7;
  nlpTRSubspaceNormalize(&st.fx.ctx, &st.T);
  EXPECT_EQ(st.T.warmStep[0], 0.0);
  EXPECT_EQ(st.T.warmStep[1], 0.0);
  EXPECT_EQ(st.T.sub[0], 1.0);
  EXPECT_EQ(st.T.sub[1], 0.5);
  // The divisor is the largest absolute value, 4, so the sign survives.
  EXPECT_EQ(st.T.ritz[0], -1.0);
  EXPECT_EQ(st.T.ritz[1], 0.5);
  EXPECT_EQ(st.T.lanczos->vectors[1], 1.0);
  EXPECT_EQ(st.T.lambda, 0.0);
  EXPECT_EQ(st.T.shift, 0.0);
  EXPECT_EQ(st.T.applyCount, 0);
}

TEST(TRSubspace, ZeroDirectionSlotsAreNeverRead) {
  // The subspace step's lists hold zero directions (the cleared Lanczos vectors of a
  // fresh CG run, the first step's previous vector): their slots in the subspace
  // object are skipped, not cleared.  A twin whose slots hold NaN from the start
  // must give the same step, bit for bit, and a finite one.
  const int32_t n = 30;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0), md(0.5, 2.0);
  std::vector<double> a = randomSym(n, rng), mdiag(n), g(n);
  for (double& v : mdiag) v = md(rng);
  for (double& v : g) v = u(rng);
  Step clean(n, a, mdiag), stale(n, a, mdiag);
  NlpSubspace* S = stale.T.subspace;
  // Fills every slot up to the capacity, so reading any one before it is written would carry NaN
  // into the result.
  for (int32_t i = 0; i < S->capacity; ++i)
    for (int32_t e = 0; e < n; ++e) S->basis[i][e] = S->images[i][e] = std::nan("");
  for (Step* st : {&clean, &stale})
    ASSERT_EQ(nlpTRSubspaceSolve(&st->T, &st->opA, &st->opM, &st->opP, g.data(), 0.5, 1e-7, 0.001,
                                 100),
              0);
  // step is a pointer that may or may not be s itself; both runs must end on the same choice.
  EXPECT_EQ(clean.T.step == clean.T.s, stale.T.step == stale.T.s);
  for (int32_t e = 0; e < n; ++e) {
    ASSERT_TRUE(std::isfinite(stale.T.step[e])) << e;
    // Comparing bytes also tells 0.0 from -0.0, which == would not.
    EXPECT_EQ(std::memcmp(&clean.T.step[e], &stale.T.step[e], sizeof(double)), 0) << e;
    EXPECT_EQ(std::memcmp(&clean.T.ritz[e], &stale.T.ritz[e], sizeof(double)), 0) << e;
  }
  EXPECT_EQ(clean.T.qSub, stale.T.qSub);
  EXPECT_LT(stale.T.qSub, 0.0);
}

TEST(TRSubspace, QuadForm) {
  TestOp A = TestOp::dense(2, {2.0, 1.0, 1.0, 3.0});
  NlpLinearOp op{};
  const double q[2] = {1.0, -2.0};
  double y[2];
  // Only the value 1 flips the sign; 2 must behave like 0.
  for (int32_t negate : {0, 1, 2}) {
    nlpLinearOpInit(&op, TestOp::apply, &A, 2, negate);
    // q'Aq = 2 - 4 + 12 = 10
    EXPECT_EQ(nlpLinearOpQuadForm(nullptr, &op, q, q, y), negate == 1 ? -10.0 : 10.0);
  }
}

TEST(TRSubspace, SmallResidualSkipsTheLoop) {
  // A = I: the first subspace step along g is already the Newton step -g.
  Step st(2, {1.0, 0.0, 0.0, 1.0}, {1.0, 1.0});
  const std::vector<double> g = {1.0, 0.5};
  ASSERT_EQ(nlpTRSubspaceSolve(&st.T, &st.opA, &st.opM, &st.opP, g.data(), 10.0, 1e-10, 0.001,
                               100),
            0);
  // Compares addresses, not values: the result is the subspace step's own array.
  EXPECT_EQ(st.T.step, st.T.s);
  EXPECT_EQ(st.T.krylov->first, 1);  // no CG step was taken
  EXPECT_NEAR(st.T.step[0], -1.0, 1e-12);
  EXPECT_NEAR(st.T.step[1], -0.5, 1e-12);
  EXPECT_EQ(st.T.interior, 1);
  // Tolerance above ||g||: returns at once, nothing written.
  st.T.sBs = 42.0;
  ASSERT_EQ(nlpTRSubspaceSolve(&st.T, &st.opA, &st.opM, &st.opP, g.data(), 10.0, 2.0, 0.001, 100),
            0);
  EXPECT_EQ(st.T.sBs, 42.0);
  EXPECT_EQ(st.T.applyCount, 0);
}

TEST(TRSubspace, IndefinitePreconditionerAndOperatorFailure) {
  const int32_t n = 4;
  std::vector<double> a(n * n, 0.0);
  for (int32_t i = 0; i < n; ++i) a[i + i * n] = 1.0 + i * i;
  const std::vector<double> g = {1.0, -1.0, 0.5, 2.0};
  {
    Step st(n, a, std::vector<double>(n, 1.0));
    // opP still points at st.P, so the solve now meets a negative definite preconditioner: g'Pg =
    // -6.25.
    st.P = TestOp::diag({-1.0, -1.0, -1.0, -1.0});
    const int32_t rc =
        nlpTRSubspaceSolve(&st.T, &st.opA, &st.opM, &st.opP, g.data(), 10.0, 1e-10, 0.001, 100);
    EXPECT_EQ(rc, -1000);
    // With this code, step holds the same values as the CG residual r.
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(st.T.step[i], st.T.krylov->r[i]);
  }
  {
    Step st(n, a, std::vector<double>(n, 1.0));
    // Set after construction; the solve must hand the operator's own code back unchanged.
    st.A.failCode = -1100;
    EXPECT_EQ(
        nlpTRSubspaceSolve(&st.T, &st.opA, &st.opM, &st.opP, g.data(), 10.0, 1e-10, 0.001, 100),
        -1100);
  }
}

TEST(TRSubspace, FailedCreateIsFreed) {
  CtxFixture fx;
  TestOp A = TestOp::identity(3);
  NlpLinearOp op{};
  nlpLinearOpInit(&op, TestOp::apply, &A, 3, 0);
  NlpTRSubspace T{};
  int32_t err = 0;
  // The huge dimension makes creation fail, with -100 returned and a positive err.
  EXPECT_EQ(nlpTRSubspaceCreate(&fx.ctx, &T, &op, &op, &op, INT32_MAX, 3, 10, &err), -100);
  EXPECT_GT(err, 0);
  // Normalising and freeing must both cope with an object whose creation failed, and no block may
  // remain afterwards.
  nlpTRSubspaceNormalize(&fx.ctx, &T);
  nlpTRSubspaceFree(&fx.ctx, &T);
  EXPECT_EQ(fx.blocks(), 0);
}

}  // namespace
