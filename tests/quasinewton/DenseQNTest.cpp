// The dense quasi-Newton matrix: the secant property after BFGS and SR1, Powell damping,
// self-scaling after a reset, rejected pairs, the active-set store, and sizes that do not
// fit; the finite-difference Hessians on a quadratic.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "linalg/NlpSpMat.h"
#include "quasinewton/NlpDenseQN.h"
#include "quasinewton/NlpFDHess.h"
#include "solve/NlpEval.h"
#include "support/CtxFixture.h"

namespace {

// B s with the lower triangle of B.
std::vector<double> mulLower(const NlpDenseQN& q, const double* s) {
  std::vector<double> y(q.n, 0.0);
  nlpDenseQNMatVec(nullptr, const_cast<NlpDenseQN*>(&q), s, y.data());
  return y;
}

struct DQN {
  CtxFixture fx;
  NlpDenseQN q{};
  int32_t err = 0;
  DQN(int32_t n, int32_t type) { EXPECT_EQ(nlpDenseQNCreate(&fx.ctx, n, 1, type, &q, &err), 0); }
  ~DQN() {
    nlpDenseQNFree(&fx.ctx, &q);
    EXPECT_EQ(fx.blocks(), 0);
  }
};

const double kX0[3] = {0.0, 0.0, 0.0};
const double kG0[3] = {1.0, -2.0, 0.5};

TEST(DenseQN, SecantPropertyAfterBfgsAndSr1) {
  for (int32_t type : {2, 4}) {
    SCOPED_TRACE(type);
    DQN d(3, type);
    d.q.gradScale = 1.0;
    nlpDenseQNStart(&d.fx.ctx, &d.q, kX0, kG0);
    nlpDenseQNInitDiagonal(&d.fx.ctx, &d.q);
    EXPECT_DOUBLE_EQ(d.q.B->a[0], 2.0);  // max(1e-6, |g|inf) I
    const double x1[3] = {0.3, -0.1, 0.2}, g1[3] = {1.9, -2.3, 1.4};
    ASSERT_EQ(nlpDenseQNStorePair(&d.fx.ctx, &d.q, x1, g1), 0);
    ASSERT_EQ(nlpDenseQNRebuild(&d.fx.ctx, 0, &d.q), 0);
    // The (possibly damped) y the update used is left in slot 0 for BFGS; for SR1 the
    // slot holds y - B s, so compare with the pair itself.
    const double s[3] = {0.3, -0.1, 0.2}, y[3] = {0.9, -0.3, 0.9};
    auto Bs = mulLower(d.q, s);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Bs[i], y[i], 1e-12) << i;
  }
}

TEST(DenseQN, PowellDampingRaisesCurvatureToEightPercent) {
  DQN d(2, 2);
  d.q.gradScale = 1.0;
  nlpDenseQNStart(&d.fx.ctx, &d.q, kX0, kG0);
  nlpDenseQNInitDiagonal(&d.fx.ctx, &d.q);  // B = 2 I
  double s[2] = {1.0, 0.0}, y[2] = {0.02, 0.0};  // s'y = 0.01 s'Bs
  ASSERT_EQ(nlpDenseQNUpdateDirect(&d.fx.ctx, &d.q, y, s, 0.02), 0);
  EXPECT_NEAR(s[0] * y[0] + s[1] * y[1], 0.08 * 2.0, 1e-14);
  EXPECT_NEAR(d.q.prevSY, 0.16, 1e-14);
  EXPECT_EQ(d.q.prevSS, 1.0);
}

TEST(DenseQN, FirstUpdateAfterResetScalesBySyOverSBs) {
  DQN d(2, 2);
  nlpDenseQNStart(&d.fx.ctx, &d.q, kX0, kG0);
  nlpDenseQNInitDiagonal(&d.fx.ctx, &d.q);  // B = 2 I
  double s[2] = {0.0, 1.0}, y[2] = {0.0, 1.0};  // sy/sBs = 0.5 -> lambda 0.5
  ASSERT_EQ(nlpDenseQNUpdateDirect(&d.fx.ctx, &d.q, y, s, 1.0), 0);
  EXPECT_DOUBLE_EQ(d.q.B->a[0], 1.0);  // lambda * 2 on the untouched direction
  EXPECT_DOUBLE_EQ(d.q.B->a[3], 1.0);  // the secant direction: y y'/s'y = 1
}

TEST(DenseQN, RejectedPairsAndNeutralSr1) {
  DQN d(2, 4);
  nlpDenseQNStart(&d.fx.ctx, &d.q, kX0, kG0);
  EXPECT_EQ(nlpDenseQNStorePair(&d.fx.ctx, &d.q, kX0, kG0), NLP_DQN_REJECTED);
  EXPECT_EQ(d.q.pairCount, 1);
  EXPECT_EQ(d.q.newest, 0);
  const double x1[2] = {1.0, 0.0}, g1[2] = {1.0, -1.0};  // s'y = 0
  EXPECT_EQ(nlpDenseQNStorePair(&d.fx.ctx, &d.q, x1, g1), NLP_DQN_REJECTED);
  EXPECT_EQ(d.q.xPrev[0], 0.0);
  nlpDenseQNInitDiagonal(&d.fx.ctx, &d.q);  // B = 2 I
  double s[2] = {1.0, 0.0}, y[2] = {2.0, 5.0};   // y - B s = (0, 5), s'(y - Bs) = 0
  EXPECT_EQ(nlpDenseQNUpdateSR1(&d.fx.ctx, &d.q, y, s), 0);
  EXPECT_EQ(d.q.B->a[0], 2.0);
  EXPECT_EQ(d.q.B->a[1], 0.0);
  EXPECT_EQ(d.q.B->a[3], 2.0);
}

TEST(DenseQN, ActiveSetModeTwoFallsBackToBeta) {
  DQN d(2, 2);
  NlpEval ev{};
  ev.objScale = 2.0;
  int32_t err = 0;
  ASSERT_EQ(nlpSpMatCreate(&d.fx.ctx, 2, 2, 3, &ev.hess, &err), 0);
  d.q.gradScale = 3.0;
  nlpDenseQNStart(&d.fx.ctx, &d.q, kX0, kG0);
  const double x1[2] = {1.0, 0.0}, g1[2] = {1.5, -2.0};  // s'y = 0.5, y'y = 0.25
  ASSERT_EQ(nlpDenseQNStorePair(&d.fx.ctx, &d.q, x1, g1), 0);
  // sy = 0.5 > 0.1 * 0.25 * 2: mu = o y'y/sy = 1.
  nlpDenseQNUpdateHessian(&d.fx.ctx, 2, &d.q, &ev);
  EXPECT_DOUBLE_EQ(ev.hess.values[0], 1.0);
  EXPECT_DOUBLE_EQ(d.q.B->a[0], 0.5);
  // With objective scale 100, sy <= 0.1 y'y o: beta = max(1, gradScale) = 3.
  ev.objScale = 100.0;
  nlpDenseQNUpdateHessian(&d.fx.ctx, 2, &d.q, &ev);
  EXPECT_DOUBLE_EQ(ev.hess.values[0], 3.0);
  EXPECT_DOUBLE_EQ(ev.hess.values[1], 3.0);
  EXPECT_EQ(ev.hess.colPtr[2], 2);
  EXPECT_DOUBLE_EQ(d.q.B->a[3], 0.03);
  nlpSpMatFree(&d.fx.ctx, &ev.hess);
}

TEST(DenseQN, SizesBeyondMemoryFailCleanly) {
  CtxFixture fx;
  NlpDenseQN q{};
  int32_t err = 0;
  // n*n doubles of order 2^20 is 8 TiB: computed in 64 bits and refused by the pool.
  EXPECT_EQ(nlpDenseQNCreate(&fx.ctx, 1 << 20, 1, 2, &q, &err), NLP_ERR_NO_MEMORY);
  EXPECT_GT(err, 0);
  nlpDenseQNFree(&fx.ctx, &q);
  NlpDenseQN neg{};
  err = 0;
  EXPECT_EQ(nlpDenseQNCreate(&fx.ctx, -1, 1, 2, &neg, &err), NLP_ERR_NO_MEMORY);
  EXPECT_EQ(fx.blocks(), 0);
}

// A problem without variables allocates nothing: starting the matrix and setting its
// initial diagonal must not touch the absent store (code 3 with HESSTYPE 10 at n = 0).
TEST(DenseQN, NoVariablesStartsWithoutTouchingTheStore) {
  for (int32_t type : {2, 4}) {
    SCOPED_TRACE(type);
    DQN d(0, type);
    EXPECT_EQ(d.q.B, nullptr);
    EXPECT_EQ(nlpDenseQNStart(&d.fx.ctx, &d.q, nullptr, nullptr), 0);
    EXPECT_EQ(nlpDenseQNInitDiagonal(&d.fx.ctx, &d.q), 0);
  }
}

// Gradient of 1/2 x'Ax + b'x with A = [[4, 1, 0], [1, 3, -1], [0, -1, 2]].
const double kA[9] = {4, 1, 0, 1, 3, -1, 0, -1, 2};
int gradCalls = 0;
int failAt = -1;
int32_t quadGrad(void*, const double* x, double* f, double* g) {
  if (gradCalls++ == failAt) return 7;
  *f = 0.0;
  for (int i = 0; i < 3; ++i) {
    g[i] = 1.0 - i;
    for (int j = 0; j < 3; ++j) g[i] += kA[i + 3 * j] * x[j];
  }
  return 0;
}

// A difference Hessian of the quadratic at x = (0.5, -1, 2), with g the gradient there.
struct FDQuad {
  CtxFixture fx;
  double x[3] = {0.5, -1.0, 2.0}, g[3] = {0, 0, 0}, f = 0.0;
  NlpFDHess rec{};
  int32_t err = 0;
  FDQuad(int32_t central, int32_t dense) {
    gradCalls = 0;
    failAt = -1;
    quadGrad(nullptr, x, &f, g);
    nlpFDHessCreate(&fx.ctx, 3, &rec, x, g, central, dense, 1e-5, nullptr, quadGrad, &err);
  }
  ~FDQuad() {
    nlpFDHessFree(&fx.ctx, &rec);
    EXPECT_EQ(fx.blocks(), 0);
  }
};

TEST(FDHess, QuadraticReproducedByEveryForm) {
  for (int32_t central : {0, 1}) {
    for (int32_t dense : {0, 1}) {
      SCOPED_TRACE(central * 2 + dense);
      FDQuad q(central, dense);
      ASSERT_EQ(q.err, 0);
      NlpFDHess& rec = q.rec;
      ASSERT_EQ(rec.denseOp(&q.fx.ctx, &rec, q.x, q.g), 0);
      for (int c = 0; c < 3; ++c) {
        double e[3] = {0, 0, 0}, Hv[3];
        e[c] = 1.0;
        ASSERT_EQ(rec.productOp(&q.fx.ctx, &rec, e, Hv), 0);
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(Hv[r], kA[r + 3 * c], 1e-6);
      }
      // v = 0 gives 0 (product form: (g(x) - g)/t).
      double zero[3] = {0, 0, 0}, Hz[3];
      ASSERT_EQ(rec.productOp(&q.fx.ctx, &rec, zero, Hz), 0);
      for (double h : Hz) EXPECT_EQ(h, 0.0);
    }
  }
}

TEST(FDHess, GradientFailureRestoresPoint) {
  {
    FDQuad q(1, 1);
    gradCalls = 0;
    failAt = 3;  // the central pair of column 1 fails on its second gradient
    EXPECT_EQ(nlpFDHessDense(&q.fx.ctx, &q.rec, q.x, q.g), NLP_FD_GRAD_FAILED);
    EXPECT_EQ(q.x[0], 0.5);
    EXPECT_EQ(q.x[1], -1.0);
    EXPECT_EQ(q.x[2], 2.0);
  }
  {
    // Forward differences: a gradient refused at x + h e_1 (the edge of a domain) gives
    // column 1 from the backward difference; the matrix is still the quadratic's.
    FDQuad q(0, 1);
    gradCalls = 0;
    failAt = 1;
    ASSERT_EQ(nlpFDHessDense(&q.fx.ctx, &q.rec, q.x, q.g), 0);
    EXPECT_EQ(q.x[1], -1.0);
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) EXPECT_NEAR(q.rec.matrix[r + 3 * c], kA[r + 3 * c], 1e-6);
  }
  FDQuad q(0, 0);
  gradCalls = 0;
  failAt = 0;
  double v[3] = {1, 0, 0}, Hv[3];
  EXPECT_EQ(nlpFDHessVec(&q.fx.ctx, &q.rec, v, Hv), NLP_FD_GRAD_FAILED);
}

}  // namespace
