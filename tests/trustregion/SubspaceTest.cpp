// The subspace object: Rayleigh-Ritz minimisation (duplicates dropped, exact Ritz values on
// invariant spans, the metric's conditioning trim, the capacity limit, stored images) and
// the small trust-region solve against a brute-force solve (eigen-decomposition of the
// pencil and bisection on the secular equation), its exits and the hard case.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "support/CtxFixture.h"
#include "trustregion/NlpSubspace.h"
#include "trustregion/tr_lapack.h"
#include "trustregion/tr_ops.h"

namespace {

// Owns a context and one subspace object, and checks on destruction that every block was given
// back. The operators are passed by address and applied in later calls, so they must outlive this
// object; tests declare them first.
struct Sub {
  CtxFixture fx;
  NlpSubspace S{};
  int32_t err = 0;
  Sub(int32_t n, int32_t k, TestOp* B, TestOp* M, int32_t keepImages, int32_t copyIn) {
    EXPECT_EQ(nlpSubspaceCreate(&fx.ctx, &S, n, k, TestOp::apply, B, TestOp::apply, M, keepImages,
                                copyIn, &err),
              0);
  }
  ~Sub() {
    nlpSubspaceFree(&fx.ctx, &S);
    EXPECT_EQ(fx.blocks(), 0);
  }
};

// Smallest generalised eigenvalue of (W'BW, W'MW) for the n x k block W (dsygv).
double ritzOracle(int32_t n, int32_t k, const std::vector<double>& W, const TestOp& B,
                  const TestOp& M) {
  // Reference built without the subspace object: it projects B and M onto the columns of W and
  // solves the k x k pencil. W needs independent columns, or W'MW is singular and dsygv fails.
  std::vector<double> BW = matMul(n, n, k, B.A, W), MW = matMul(n, n, k, M.A, W);
  std::vector<double> G = matTMul(n, k, k, W, BW), H = matTMul(n, k, k, W, MW), w(k),
                      work(64 * k + 64);
  int32_t itype = 1, lwork = static_cast<int32_t>(work.size()), info = 0;
  dsygv_(&itype, "N", "L", &k, G.data(), &k, H.data(), &k, w.data(), work.data(), &lwork, &info,
         1, 1);
  // The function returns a value, so the non-fatal check is used; the fatal form needs a void
  // function.
  EXPECT_EQ(info, 0);
  return w[0];
}

TEST(Subspace, FreshObject) {
  TestOp B = TestOp::identity(3), M = TestOp::identity(3);
  // The capacity 7 may exceed the dimension 3, and the order of the small problem starts at the
  // capacity.
  Sub s(3, 7, &B, &M, 1, 0);
  EXPECT_EQ(s.S.lambdaMin, 1e20);
  EXPECT_EQ(s.S.shift, 1e20);
  EXPECT_EQ(s.S.small.qRef, -DBL_MAX);
  EXPECT_EQ(s.S.small.par, 0.0);
  EXPECT_EQ(s.S.small.r, 7);
  EXPECT_EQ(s.S.maxIter, 20);
  // problem points at a member of the same object, so a member-wise copy of an NlpSubspace would
  // still refer to the original's small problem.
  EXPECT_EQ(s.S.problem, &s.S.small);
}

TEST(Subspace, SizesBeyondThePoolFailWithTheMemoryCode) {
  CtxFixture fx;
  TestOp B = TestOp::identity(1);
  NlpSubspace S{};
  int32_t err = 0;
  // n * k = 2147483647 * 7 = 15032385529 no longer fits in 32 bits, and as doubles it is about
  // 1.2e11 bytes. Creation has to report this with -100 and a positive err.
  EXPECT_EQ(nlpSubspaceCreate(&fx.ctx, &S, INT32_MAX, 7, TestOp::apply, &B, TestOp::apply, &B, 1,
                              0, &err),
            -100);
  EXPECT_GT(err, 0);
  // Freeing after a failed creation must work on the partly built object and leave no block
  // behind.
  nlpSubspaceFree(&fx.ctx, &S);
  EXPECT_EQ(fx.blocks(), 0);
}

TEST(Subspace, DuplicateVectorIsDroppedAndRitzPairMatches) {
  const int32_t n = 8;
  std::mt19937_64 rng(4);
  TestOp B = TestOp::dense(n, randomSym(n, rng));
  TestOp M = TestOp::diag({1.0, 2.0, 0.5, 1.5, 3.0, 1.0, 0.7, 2.2});
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> W(3 * n), g(n);
  for (double& v : W) v = u(rng);
  for (double& v : g) v = u(rng);
  for (int32_t keep = 0; keep < 2; ++keep) {
    SCOPED_TRACE(keep);
    Sub s(n, 7, &B, &M, keep, 1);
    std::vector<double> v0(W.begin(), W.begin() + n), v1(W.begin() + n, W.begin() + 2 * n),
        v2(W.begin() + 2 * n, W.end());
    std::vector<std::vector<double>> imgs(4, std::vector<double>(n));
    // v1 is listed twice, so the four inputs span only three dimensions. W holds the three
    // distinct vectors and can serve the reference directly.
    double* vecs[4] = {v0.data(), v1.data(), v1.data(), v2.data()};
    double* ims[4];
    for (int32_t i = 0; i < 4; ++i) {
      TestOp::apply(nullptr, &B, vecs[i], imgs[i].data());
      ims[i] = imgs[i].data();
    }
    std::vector<double> out(n), outImage(n);
    double lambda = 0.0;
    // Forming the images above already applied B four times, so the counter is cleared to count
    // only what the minimisation does.
    B.calls = 0;
    ASSERT_EQ(nlpSubspaceMinimize(&s.fx.ctx, &s.S, 4, g.data(), vecs, out.data(), &lambda, ims,
                                  outImage.data()),
              0);
    EXPECT_EQ(s.S.r, 3);
    // Without stored images B is applied once for each of the three vectors kept, and not for the
    // dropped duplicate.
    EXPECT_EQ(B.calls, keep ? 0 : 3);  // with stored images B is never applied
    EXPECT_NEAR(lambda, ritzOracle(n, 3, W, B, M), 1e-10);
    EXPECT_EQ(s.S.lambdaMin, lambda);
    // out is the Ritz vector: its Rayleigh quotient in the metric M is lambda.
    std::vector<double> Bo(n), Mo(n);
    // These products raise B.calls, so they must stay below the check of the counter.
    TestOp::apply(nullptr, &B, out.data(), Bo.data());
    TestOp::apply(nullptr, &M, out.data(), Mo.data());
    double oBo = 0.0, oMo = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      oBo += out[i] * Bo[i];
      oMo += out[i] * Mo[i];
      if (keep) {
        // With B never applied in this mode, outImage can only be a combination of the stored
        // images; it must still equal B times out.
        EXPECT_NEAR(outImage[i], Bo[i], 1e-12);
      }
    }
    // The quotient does not depend on the length of out, so no normalisation is assumed.
    EXPECT_NEAR(oBo / oMo, lambda, 1e-10);
  }
}

TEST(Subspace, RitzValueIsExactOnAnInvariantSpan) {
  const int32_t n = 7;
  std::mt19937_64 rng(8);
  TestOp B = TestOp::dense(n, randomSym(n, rng)), M = TestOp::identity(n);
  std::vector<double> Z;
  std::vector<double> lam = lapackSymEig(n, B.A, &Z);
  // Two combinations of eigenvectors 2 and 4.
  std::vector<double> a(n), b(n), g(n, 1.0), out(n), oi(n);
  for (int32_t i = 0; i < n; ++i) {
    // The coefficient rows (1, 0.5) and (1, -2) are independent, so a and b span the same plane as
    // the two eigenvectors. The vectors are orthogonal, since 1 - 0.5 * 2 = 0, but have squared
    // lengths 1.25 and 5.
    a[i] = Z[i + 2 * n] + 0.5 * Z[i + 4 * n];
    b[i] = Z[i + 2 * n] - 2.0 * Z[i + 4 * n];
  }
  Sub s(n, 4, &B, &M, 0, 1);
  double* vecs[2] = {a.data(), b.data()};
  double lambda = 0.0;
  ASSERT_EQ(nlpSubspaceMinimize(&s.fx.ctx, &s.S, 2, g.data(), vecs, out.data(), &lambda, nullptr,
                                oi.data()),
            0);
  // B maps this plane into itself, so the Ritz values are the eigenvalues 2 and 4 themselves and
  // not just bounds between the extremes.
  EXPECT_NEAR(lambda, std::min(lam[2], lam[4]), 1e-12);
  EXPECT_NEAR(s.S.small.lambdaMax, std::max(lam[2], lam[4]), 1e-12);
}

TEST(Subspace, CapacityLimitAndIllConditionedMetric) {
  const int32_t n = 5;
  TestOp B = TestOp::diag({1.0, 2.0, 3.0, 4.0, 5.0});
  TestOp M = TestOp::diag({1.0, 1.0, 1e-8, 1.0, 1.0});
  Sub s(n, 3, &B, &M, 0, 1);
  std::vector<double> e[4];
  double* vecs[4];
  for (int32_t i = 0; i < 4; ++i) {
    e[i].assign(n, 0.0);
    e[i][i] = 1.0;
    vecs[i] = e[i].data();
  }
  std::vector<double> g(n, 1.0), out(n, -7.0), oi(n);
  double lambda = -7.0;
  // k = capacity + 1: refused before anything is touched.
  EXPECT_EQ(nlpSubspaceMinimize(&s.fx.ctx, &s.S, 4, g.data(), vecs, out.data(), &lambda, nullptr,
                                oi.data()),
            20);
  // The start value -7 and the zero call counts show that the refusal comes before any output or
  // operator call.
  EXPECT_EQ(lambda, -7.0);
  EXPECT_EQ(B.calls + M.calls, 0);
  // k = capacity: e0, e1, e2 with V'MV = diag(1, 1, 1e-8): e2 is dropped, the Gram matrix
  // formed again for two vectors (3 + 2 metric products).
  ASSERT_EQ(nlpSubspaceMinimize(&s.fx.ctx, &s.S, 3, g.data(), vecs, out.data(), &lambda, nullptr,
                                oi.data()),
            0);
  // r and the count of metric products prove that e2 was dropped. lambda alone would not: e2 has
  // the quotient 3 / 1e-8 = 3e8, so the smallest value is 1 either way.
  EXPECT_EQ(s.S.r, 2);
  EXPECT_EQ(M.calls, 5);
  EXPECT_NEAR(lambda, 1.0, 1e-14);
}

TEST(Subspace, OperatorFailureIsReturned) {
  TestOp B = TestOp::identity(3), M = TestOp::identity(3);
  // Only the metric fails; its code must come back unchanged and not be replaced by one of the
  // solver's own.
  M.failCode = -1100;
  Sub s(3, 2, &B, &M, 0, 1);
  std::vector<double> a = {1.0, 0.0, 0.0}, g(3, 1.0), out(3), oi(3);
  double* vecs[1] = {a.data()};
  double lambda = 0.0;
  EXPECT_EQ(nlpSubspaceMinimize(&s.fx.ctx, &s.S, 1, g.data(), vecs, out.data(), &lambda, nullptr,
                                oi.data()),
            -1100);
}

// ---- the small trust-region solve ---------------------------------------------------------

struct Small {
  // Drives the small solve without any vectors: the operators of order 1 serve only to create the
  // object, and load writes the projected matrices directly. The member order matters, since s
  // takes the address of I7 and P points into s; for the same reason a Small must not be copied.
  TestOp I7 = TestOp::identity(1);
  Sub s{1, 7, &I7, &I7, 0, 0};
  NlpSubspaceProblem* P = &s.S.small;
  // Loads the pencil (full symmetric, order r) and runs the eigen step the callers run.
  void load(int32_t r, const std::vector<double>& A, const std::vector<double>& B,
            const std::vector<double>& c, double radius) {
    // The order is kept in two places, the small problem and the subspace, and both must agree. It
    // may not exceed the capacity 7 given above.
    P->r = r;
    s.S.r = r;
    // The matrices are packed with leading dimension r, not with the capacity. They are symmetric,
    // so row or column order makes no difference.
    for (int32_t i = 0; i < r * r; ++i) {
      s.S.VtBV[i] = A[i];
      s.S.VtMV[i] = B[i];
    }
    for (int32_t i = 0; i < r; ++i) s.S.Vtg[i] = c[i];
    // The eigen step reads the matrices, so it runs after they are loaded and before any call of
    // nlpSubspaceStepPair.
    nlpSubspaceSmallestPair(&s.fx.ctx, P, s.S.eigval, 1000, 1e-14, s.S.eigWork);
    P->radius = radius;
    P->tol = 1e-11;
    P->maxIter = 50;
    // Puts back the value a fresh object has, so that no earlier solve influences the next one.
    P->qRef = -DBL_MAX;
  }
};

TEST(SubspaceStep, MatchesBruteForceOnRandomProblems) {
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> u(-1.0, 1.0), rad(0.05, 3.0);
  int32_t worst = 0;
  for (int32_t trial = 0; trial < 300; ++trial) {
    // The order cycles through 1 to 7, so every size up to the capacity is tried at least 42 times
    // in 300 trials.
    const int32_t r = 1 + trial % 7;
    SCOPED_TRACE(trial);
    std::vector<double> A = randomSym(r, rng), R = randomSym(r, rng), c(r);
    // R'R has no negative eigenvalue, and adding 0.5 to the diagonal keeps all eigenvalues of B at
    // 0.5 or above, so the norm x'Bx is definite even if R is singular. A may be indefinite.
    std::vector<double> B = matTMul(r, r, r, R, R);
    for (int32_t i = 0; i < r; ++i) B[i + i * r] += 0.5;
    for (double& v : c) v = u(rng);
    const double Delta = rad(rng);
    Small sm;
    sm.load(r, A, B, c, Delta);
    ASSERT_EQ(nlpSubspaceStepPair(&sm.s.fx.ctx, sm.P), 0);
    const double want = trsOptimum(r, A, B, c, Delta);
    // The model value c'x + x'Ax / 2 is compared instead of x, because the minimiser need not be
    // unique.
    const double got = sm.P->cx + 0.5 * sm.P->xAx;
    EXPECT_NEAR(got, want, 1e-7 * (1.0 + std::fabs(want)));
    EXPECT_LE(std::sqrt(sm.P->xBx), Delta * (1.0 + 1e-7));
    // Reason 0 is what a run to the iteration limit leaves, so this demands a regular exit in
    // every trial.
    EXPECT_GE(sm.P->exitReason, 1);
    worst = std::max(worst, sm.P->nFactor);
  }
  EXPECT_LE(worst, 50);
}

TEST(SubspaceStep, Exits) {
  // Positive definite with the minimiser inside: exit 1 at par <= 1e-10, x = -A^-1 c.
  {
    // The minimiser (-1/2, -1/4) has length about 0.56, well inside the radius 10.
    Small sm;
    sm.load(2, {2.0, 0.0, 0.0, 4.0}, {1.0, 0.0, 0.0, 1.0}, {1.0, 1.0}, 10.0);
    ASSERT_EQ(nlpSubspaceStepPair(&sm.s.fx.ctx, sm.P), 0);
    EXPECT_EQ(sm.P->exitReason, 1);
    EXPECT_NEAR(sm.P->x[0], -0.5, 1e-14);
    EXPECT_NEAR(sm.P->x[1], -0.25, 1e-14);
  }
  // Boundary solution: exit 2 with ||x|| = radius.
  {
    // The unconstrained minimiser (-1, -0.5) has length about 1.12, beyond the radius 0.1, so the
    // solution must lie on the boundary.
    Small sm;
    sm.load(2, {1.0, 0.0, 0.0, 2.0}, {1.0, 0.0, 0.0, 1.0}, {1.0, 1.0}, 0.1);
    ASSERT_EQ(nlpSubspaceStepPair(&sm.s.fx.ctx, sm.P), 0);
    EXPECT_EQ(sm.P->exitReason, 2);
    EXPECT_NEAR(std::sqrt(sm.P->xBx), 0.1, 1e-11);
  }
  // c = 0: x = 0 every time, treated as a failed factorisation to the limit: exit 0.
  {
    Small sm;
    sm.load(2, {1.0, 0.0, 0.0, -2.0}, {1.0, 0.0, 0.0, 1.0}, {0.0, 0.0}, 1.0);
    // Running into the limit still returns 0; only exitReason tells the caller that no regular
    // exit was reached. The 50 factorisations are the maxIter set in load.
    ASSERT_EQ(nlpSubspaceStepPair(&sm.s.fx.ctx, sm.P), 0);
    EXPECT_EQ(sm.P->exitReason, 0);
    EXPECT_EQ(sm.P->nFactor, 50);
    EXPECT_EQ(sm.P->x[0], 0.0);
    EXPECT_EQ(sm.P->x[1], 0.0);
  }
}

TEST(SubspaceStep, HardCase) {
  // H = diag(-1, 1), g = (0, 1), radius 2: x = (+-sqrt(3.75), -0.5), multiplier 1.
  Small sm;
  // g has no component along the eigenvector of -1. With multiplier 1 the second row reads 2 x1 =
  // -1, so x1 = -0.5, and the first entry makes up the remaining length: 4 - 0.25 = 3.75. Its sign
  // is free, hence the absolute value below.
  sm.load(2, {-1.0, 0.0, 0.0, 1.0}, {1.0, 0.0, 0.0, 1.0}, {0.0, 1.0}, 2.0);
  ASSERT_EQ(nlpSubspaceStepPair(&sm.s.fx.ctx, sm.P), 0);
  EXPECT_EQ(sm.P->exitReason, 3);
  EXPECT_NEAR(std::fabs(sm.P->x[0]), std::sqrt(3.75), 1e-6);
  EXPECT_NEAR(sm.P->x[1], -0.5, 1e-6);
  EXPECT_NEAR(sm.P->xBx, 4.0, 1e-6);
  EXPECT_NEAR(sm.P->par, 1.0, 1e-6);
  EXPECT_NEAR(sm.P->cx + 0.5 * sm.P->xAx, -2.25, 1e-6);  // -0.5 + 0.5 (-3.75 + 0.25)
}

TEST(SubspaceStep, NotFiniteDataGivesCode) {
  Small sm;
  sm.load(2, {1.0, 0.0, 0.0, 1.0}, {1.0, 0.0, 0.0, 1.0}, {1.0, 1.0}, 1.0);
  // The NaN is put in after load, so the eigen step has seen finite data and the step solve itself
  // must detect it.
  sm.s.S.Vtg[1] = NAN;
  EXPECT_EQ(nlpSubspaceStepPair(&sm.s.fx.ctx, sm.P), 20);
  EXPECT_EQ(sm.P->x[0], 0.0);
}

TEST(SubspaceStep, AcceptsOnlyAStrictlyLowerModel) {
  const int32_t n = 3;
  TestOp B = TestOp::diag({1.0, -1.0, 2.0}), M = TestOp::identity(n);
  Sub s(n, 3, &B, &M, 1, 1);
  s.S.small.maxIter = 50;
  std::vector<double> e0 = {1.0, 0.0, 0.0}, e1 = {0.0, 1.0, 0.0}, g = {1.0, 0.5, 0.0};
  // The images are B e0 and B e1 worked out by hand, because this object is created to take stored
  // images.
  std::vector<double> i0 = {1.0, 0.0, 0.0}, i1 = {0.0, -1.0, 0.0}, out(n), oi(n);
  double* vecs[2] = {e0.data(), e1.data()};
  double* ims[2] = {i0.data(), i1.data()};
  double lambda = 0.0;
  ASSERT_EQ(nlpSubspaceMinimize(&s.fx.ctx, &s.S, 2, g.data(), vecs, out.data(), &lambda, ims,
                                oi.data()),
            0);
  std::vector<double> st(n, 0.0), Bs(n, 0.0);
  // sBs and gs describe the step held so far. With both zero its model value is 0, so the first
  // solve must get below 0 to be accepted.
  double mult = -1.0, sBs = 0.0, gs = 0.0, ss = 0.0;
  ASSERT_EQ(nlpSubspaceStep(&s.fx.ctx, &s.S, 1.0, 1e-9, st.data(), Bs.data(), &mult, &sBs, &gs,
                            &ss),
            0);
  EXPECT_LT(0.5 * sBs + gs, 0.0);
  EXPECT_NEAR(ss, 1.0, 1e-8);  // indefinite: on the boundary
  EXPECT_EQ(mult, s.S.shift);
  // Index i * 4 is the i-th diagonal entry of the 3 x 3 matrix, so Bs is checked against B times
  // the step.
  for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(Bs[i], B.A[i * 4] * st[i], 1e-14);
  // The same solve again: equal model values are not accepted; only model is written.
  const std::vector<double> keep = st;
  // sBs and gs still hold the accepted step, so the repeated solve ties with it. The marker -5
  // would be overwritten if a tie were accepted.
  mult = -5.0;
  ASSERT_EQ(nlpSubspaceStep(&s.fx.ctx, &s.S, 1.0, 1e-9, st.data(), Bs.data(), &mult, &sBs, &gs,
                            &ss),
            0);
  EXPECT_EQ(mult, -5.0);
  EXPECT_EQ(st, keep);
  EXPECT_EQ(s.S.model, 0.5 * sBs + gs);
  // r = 0: nothing at all.
  s.S.r = 0;
  // The marker 99 shows that an empty subspace returns success before even model is written.
  s.S.model = 99.0;
  ASSERT_EQ(nlpSubspaceStep(&s.fx.ctx, &s.S, 1.0, 1e-9, st.data(), Bs.data(), &mult, &sBs, &gs,
                            &ss),
            0);
  EXPECT_EQ(s.S.model, 99.0);
}

}  // namespace
