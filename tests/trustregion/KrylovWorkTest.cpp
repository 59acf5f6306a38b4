// The step-at-a-time PCG run: convergence on an SPD matrix within n steps, the threshold
// cases of both steps, the residual and shift switches, and the block's lifetime.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "host/HostPool.h"
#include "support/CtxFixture.h"
#include "trustregion/NlpKrylovWork.h"
#include "trustregion/tr_lapack.h"
#include "trustregion/tr_ops.h"

namespace {

// Owns one work block for the length of a test. The context is declared before the block, so it
// exists when the constructor allocates and outlives the free in the destructor. The count taken
// after that free makes a leaked block fail whichever test caused it, including tests that say
// nothing about memory.
struct Krylov {
  CtxFixture fx;
  NlpKrylovWork K{};
  int32_t err = 0;
  // The error counter is kept rather than asserted here, so that a test can build a block that is
  // meant to fail.
  explicit Krylov(int32_t n) { nlpKrylovCreate(&fx.ctx, n, &K, &err); }
  ~Krylov() {
    nlpKrylovFree(&fx.ctx, &K);
    EXPECT_EQ(fx.blocks(), 0);
  }
};

TEST(KrylovWork, PcgSolvesSpdSystemWithinNSteps) {
  const int32_t n = 12;
  std::mt19937_64 rng(1);
  std::vector<double> A = randomSym(n, rng);
  for (int32_t i = 0; i < n; ++i) A[i + i * n] += n;  // diagonally dominant: SPD
  TestOp H = TestOp::dense(n, A);
  std::vector<double> d(n);
  for (int32_t i = 0; i < n; ++i) d[i] = 1.0 / A[i + i * n];
  TestOp Minv = TestOp::diag(d);  // Jacobi preconditioner
  // Both step routines must reach the same solution. The shifted one runs with shift 0, so the
  // operator passed in the shift position, here simply Minv again, adds nothing.
  for (int32_t shifted = 0; shifted < 2; ++shifted) {
    SCOPED_TRACE(shifted);
    Krylov k(n);
    ASSERT_EQ(k.err, 0);
    std::vector<double> b(n), x(n, 0.0), u(n), w(n);
    // x starts at zero, so the initial residual b - A x is b itself.
    for (int32_t i = 0; i < n; ++i) b[i] = k.K.r[i] = std::sin(i + 1.0);
    int32_t steps = 0, rc = 0;
    for (; steps < n; ++steps) {
      rc = shifted ? nlpKrylovPCGStep3(&k.fx.ctx, TestOp::apply, &H, TestOp::apply, &Minv,
                                       TestOp::apply, &Minv, 0.0, u.data(), w.data(), &k.K)
                   : nlpKrylovPCGStep(&k.fx.ctx, TestOp::apply, &H, TestOp::apply, &Minv, &k.K);
      if (rc != 0) break;
      // The step leaves alpha and p in the block and updates r, but the iterate belongs to the
      // caller, who must add alpha p before the next step replaces both.
      for (int32_t i = 0; i < n; ++i) x[i] += k.K.alpha * k.K.p[i];
      double rn = 0.0;
      for (int32_t i = 0; i < n; ++i) rn += k.K.r[i] * k.K.r[i];
      if (std::sqrt(rn) < 1e-9) break;
    }
    EXPECT_EQ(rc, 0);
    // Only a break leaves steps below n: convergence in the twelfth step gives 11, while running
    // out of steps gives 12.
    EXPECT_LT(steps, n);
    std::vector<double> ref = lapackSymSolve(n, A, b);
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(x[i], ref[i], 1e-9);
  }
}

TEST(KrylovWork, FirstStepTakesZAsDirection) {
  Krylov k(3);
  TestOp H = TestOp::diag({2.0, 3.0, 4.0}), M = TestOp::identity(3);
  k.K.rho = 123.0;  // stale value from an earlier run
  k.K.first = 1;
  k.K.r[0] = 1.0;
  k.K.r[1] = -2.0;
  k.K.r[2] = 0.5;
  ASSERT_EQ(nlpKrylovPCGStep(&k.fx.ctx, TestOp::apply, &H, TestOp::apply, &M, &k.K), 0);
  EXPECT_EQ(k.K.p[0], 1.0);
  EXPECT_EQ(k.K.p[1], -2.0);
  EXPECT_EQ(k.K.p[2], 0.5);
  EXPECT_EQ(k.K.first, 0);
  // rho is r'z with z = r: 1 + 4 + 0.25 = 5.25, with no trace of the stale 123.
  EXPECT_DOUBLE_EQ(k.K.rho, 5.25);
  // z is the normalised Lanczos vector and Hz its image.
  const double s = 1.0 / std::sqrt(5.25);
  EXPECT_DOUBLE_EQ(k.K.z[1], -2.0 * s);
  EXPECT_DOUBLE_EQ(k.K.Hz[1], -6.0 * s);
}

// Preconditioner z := c r with c from the data.
int32_t scaleOp(NlpContext*, void* data, const double* x, double* y) {
  // Writes a single entry, so it suits only order 1. A negative c makes rho negative, which the
  // identity could not do.
  const double c = *static_cast<double*>(data);
  y[0] = c * x[0];
  return 0;
}

TEST(KrylovWork, ThresholdCodes) {
  TestOp H = TestOp::diag({1.0});
  struct Case {
    bool shifted;
    double r, c;  // rho = c r^2
    int32_t code;
    double rhoAfter;
  };
  // The value rho and alpha are expected to hold in a new block until a step stores them; finding
  // it afterwards shows that the step left before that point.
  const double kUnset = -1e20;
  // The same rho of -1e-300 gives -1000 from the plain step but -900 from the shifted one, which
  // tests the magnitude first: 1e-80 is already too small for it, whereas -1e-60 is large enough
  // to be reported as negative.
  const Case cases[] = {
      {false, 0.0, 1.0, -900, 0.0},         {false, 1e-150, -1.0, -1000, -1e-300},
      {true, 1e-40, 1.0, -900, 1e-80},       {true, 1e-30, -1.0, -1000, -1e-60},     {true, 1e-150, -1.0, -900, -1e-300},
      {true, 1e39, 1.0, 20, kUnset},         {false, 1e-10, 1.0, -800, 1e-20},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.code);
    Krylov k(1);
    double c = cs.c, u, w;
    k.K.r[0] = cs.r;
    // For -800 rho is an acceptable 1e-20, but this operator makes p'Hp only 1e-30 * 1e-20 =
    // 1e-50.
    TestOp Hs = cs.code == -800 ? TestOp::diag({1e-30}) : H;
    const int32_t rc =
        cs.shifted ? nlpKrylovPCGStep3(&k.fx.ctx, TestOp::apply, &Hs, TestOp::apply, &Hs,
                                       scaleOp, &c, 0.0, &u, &w, &k.K)
                   : nlpKrylovPCGStep(&k.fx.ctx, TestOp::apply, &Hs, scaleOp, &c, &k.K);
    EXPECT_EQ(rc, cs.code);
    EXPECT_DOUBLE_EQ(k.K.rho, cs.rhoAfter);
    EXPECT_EQ(k.K.r[0], cs.r);  // the residual is never updated on these exits
    if (cs.code == -800) {
      EXPECT_EQ(k.K.alpha, kUnset);
    }
  }
}

TEST(KrylovWork, ShiftedStepNonPositiveCurvature) {
  // r = 1, M = I: rho = 1 and p'Hp = 1e-20 = rho * 1e-20 exactly.
  Krylov k(1);
  TestOp H = TestOp::diag({1e-20}), M = TestOp::identity(1);
  double u, w;
  k.K.r[0] = 1.0;
  ASSERT_EQ(nlpKrylovPCGStep3(&k.fx.ctx, TestOp::apply, &H, TestOp::apply, &M, TestOp::apply, &M,
                              0.0, &u, &w, &k.K),
            0);
  // The return code is 0 here, so a caller learns of the curvature only from alpha: -10 is a
  // marker, not a step length.
  EXPECT_EQ(k.K.alpha, -10.0);
  EXPECT_EQ(k.K.r[0], 1.0);
  // Negative curvature as well.
  Krylov k2(1);
  TestOp Hn = TestOp::diag({-3.0});
  k2.K.r[0] = 2.0;
  ASSERT_EQ(nlpKrylovPCGStep3(&k2.fx.ctx, TestOp::apply, &Hn, TestOp::apply, &M, TestOp::apply,
                              &M, 0.0, &u, &w, &k2.K),
            0);
  // A true quotient would be rho / p'Hp = 4 / -12, so the marker does not depend on the data.
  EXPECT_EQ(k2.K.alpha, -10.0);
}

TEST(KrylovWork, ShiftAndResidualSwitches) {
  const int32_t n = 4;
  TestOp H = TestOp::diag({1.0, 2.0, 3.0, 4.0}), S = TestOp::diag({2.0, 2.0, 2.0, 2.0}),
         M = TestOp::identity(n);
  for (double shift : {0.0, 0.5}) {
    SCOPED_TRACE(shift);
    Krylov k(n);
    k.K.updateResidual = 0;
    std::vector<double> r0 = {1.0, -1.0, 2.0, 0.5}, u(n), w(n);
    for (int32_t i = 0; i < n; ++i) k.K.r[i] = r0[i];
    // S is shared by both passes, so its counter has to restart for each shift.
    S.calls = 0;
    for (int32_t step = 0; step < 2; ++step)
      ASSERT_EQ(nlpKrylovPCGStep3(&k.fx.ctx, TestOp::apply, &H, TestOp::apply, &S, TestOp::apply,
                                  &M, shift, u.data(), w.data(), &k.K),
                0);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(k.K.r[i], r0[i]);
    // A zero shift must skip S altogether; otherwise it is applied once in each of the two steps.
    EXPECT_EQ(S.calls, shift == 0.0 ? 0 : 2);
    // Hp = (H + shift S) p and w = H p.
    for (int32_t i = 0; i < n; ++i) {
      // Index i * 5 is the diagonal of a 4 x 4 matrix, and S is twice the identity: for i = 0 and
      // shift 0.5 the factor is 1 + 2 * 0.5 = 2. The shift enters Hp only; w and u stay images
      // under H alone.
      EXPECT_NEAR(k.K.Hp[i], (H.A[i * 5] + 2.0 * shift) * k.K.p[i], 1e-14);
      EXPECT_NEAR(w[i], H.A[i * 5] * k.K.p[i], 1e-14);
      EXPECT_NEAR(u[i], H.A[i * 5] * k.K.z[i], 1e-14);
    }
  }
}

TEST(KrylovWork, OperatorCodePassesUp) {
  Krylov k(2);
  TestOp H = TestOp::identity(2), M = TestOp::identity(2);
  H.failCode = -1100;
  k.K.r[0] = 1.0;
  EXPECT_EQ(nlpKrylovPCGStep(&k.fx.ctx, TestOp::apply, &H, TestOp::apply, &M, &k.K), -1100);
  // H still fails with -1100, so getting 7 shows that the preconditioner is applied before H.
  M.failCode = 7;
  EXPECT_EQ(nlpKrylovPCGStep(&k.fx.ctx, TestOp::apply, &H, TestOp::apply, &M, &k.K), 7);
}

TEST(KrylovWork, BlockLifetime) {
  {
    Krylov k(0);
    EXPECT_EQ(k.K.block, nullptr);
    EXPECT_EQ(k.K.r, nullptr);
    EXPECT_EQ(k.fx.blocks(), 0);
  }
  {
    // An owner lowered n to 0 between runs: free still returns the block.
    Krylov k(5);
    EXPECT_EQ(k.fx.blocks(), 1);
    // The check is in the destructor, which must find no block left although n is now 0.
    k.K.n = 0;
  }
  {
    // A size beyond what a pool can give fails with the error counter, never wraps.
    Krylov k(INT32_MAX);
    EXPECT_EQ(k.err, 1);
    EXPECT_EQ(k.K.block, nullptr);
  }
}

}  // namespace
