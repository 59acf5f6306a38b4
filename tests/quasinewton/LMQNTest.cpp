// The quasi-Newton record lmqn: the compact matrix against the dense BFGS recursion on
// random pairs (store growing and full), the corrected KKT solve against a LAPACK solve of
// K + [V;0][V;0]' - [U;0][U;0]', the dense kind's secant property, the packings, the sigma
// rules, skip and restart rules, and sizes that must be refused.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/lapack.h"
#include "linalg/NlpKKTSystem.h"
#include "linalg/NlpSpMat.h"
#include "quasinewton/NlpLMQN.h"
#include "support/CtxFixture.h"
#include "solve/nlpLDLThreads.h"

namespace {

using Mat = std::vector<double>;  // column-major

struct Record {
  CtxFixture fx;
  NlpOptions options{};
  NlpLMQN q{};
  int32_t err = 0;
  Record(int32_t hessType, int32_t history, int32_t n, int32_t m = 0,
         const NlpSpMat* jac = nullptr, int32_t jacCap = 0, int32_t dense = 1) {
    options.HESSTYPE = hessType;
    options.lmHistory = history;
    EXPECT_EQ(nlpLMQNCreate(&fx.ctx, &options, n, n, m, jacCap, jac, &q, &err, dense), 0);
  }
  ~Record() {
    nlpLMQNFree(&fx.ctx, &q);
    EXPECT_EQ(fx.blocks(), 0);
  }
  // One update with s = x - xPrev, y as given; returns skipped.
  int32_t update(const std::vector<double>& x, const std::vector<double>& y,
                 const std::vector<double>& g) {
    for (int32_t i = 0; i < q.n; ++i) {
      q.s[i] = x[i] - q.xPrev[i];
      q.y[i] = y[i];
    }
    int32_t skipped = -1, also = -1;
    if (q.hessType == 11) {
      nlpLMQNUpdate(&fx.ctx, &q, x.data(), nullptr, g.data(), nullptr, &skipped, &also);
      EXPECT_EQ(also, 0);
      q.lm_skipped_iter = skipped ? q.lm_skipped_iter + 1 : 0;
    } else {
      nlpQNUpdateSigmauv(&fx.ctx, &q, x.data(), nullptr, g.data(), nullptr);
    }
    return skipped;
  }
  Mat dense() {
    nlpLMQNFormDense(&fx.ctx, &q);
    const int32_t n = q.n;
    Mat B(n * n);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = j; i < n; ++i) B[i + j * n] = B[j + i * n] = q.B.data[i + j * q.B.ld];
    return B;
  }
};

// Dense BFGS update of B with the pair (s, y).
void bfgs(int32_t n, Mat& B, const std::vector<double>& s, const std::vector<double>& y) {
  std::vector<double> Bs(n, 0.0);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) Bs[i] += B[i + j * n] * s[j];
  double sBs = 0, ys = 0;
  for (int32_t i = 0; i < n; ++i) {
    sBs += s[i] * Bs[i];
    ys += y[i] * s[i];
  }
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) B[i + j * n] += -Bs[i] * Bs[j] / sBs + y[i] * y[j] / ys;
}

TEST(LMQN, CompactMatrixEqualsDenseBfgsRecursion) {
  const int32_t n = 6, h = 3;
  for (int32_t rule : {5, 1, 4}) {
    for (int32_t pairs : {2, 3, 7}) {
      SCOPED_TRACE(rule * 100 + pairs);
      Record r(11, h, n);
      nlpLMQNStart(&r.fx.ctx, &r.q, rule);
      std::mt19937 gen(17 + pairs);
      std::uniform_real_distribution<double> u(-1.0, 1.0);
      // y = A s with an SPD A keeps s'y > 0.
      Mat A(n * n, 0.0);
      for (int32_t i = 0; i < n; ++i) A[i + i * n] = 1.0 + i;
      for (int32_t i = 0; i + 1 < n; ++i) A[i + (i + 1) * n] = A[i + 1 + i * n] = 0.4;
      std::vector<double> x(n), g(n, 0.0);
      for (auto& v : x) v = u(gen);
      EXPECT_EQ(r.update(x, g, g), 0);  // records the start point only
      EXPECT_EQ(r.q.pairCount, 0);
      std::vector<std::vector<double>> S, Y;
      for (int32_t p = 0; p < pairs; ++p) {
        std::vector<double> s(n), y(n, 0.0), xn(n);
        for (int32_t i = 0; i < n; ++i) s[i] = u(gen);
        for (int32_t j = 0; j < n; ++j)
          for (int32_t i = 0; i < n; ++i) y[i] += (A[i + j * n] + 0.3 * u(gen) * (i == j)) * s[j];
        for (int32_t i = 0; i < n; ++i) xn[i] = x[i] + s[i];
        ASSERT_EQ(r.update(xn, y, g), 0);
        x = xn;
        S.push_back(s);
        Y.push_back(y);
      }
      EXPECT_EQ(r.q.pairCount, std::min(pairs, h));
      // The recursion from sigma I over the stored (newest) pairs.
      Mat B(n * n, 0.0);
      for (int32_t i = 0; i < n; ++i) B[i + i * n] = r.q.sigma;
      for (int32_t p = std::max(0, pairs - h); p < pairs; ++p) bfgs(n, B, S[p], Y[p]);
      Mat C = r.dense();
      for (int32_t i = 0; i < n * n; ++i) EXPECT_NEAR(C[i], B[i], 1e-10 * (1 + std::fabs(B[i])));
      // The product agrees with the dense form.
      std::vector<double> v(n), Bv(n);
      for (auto& e : v) e = u(gen);
      nlpLMQNMultVector(&r.fx.ctx, &r.q, v.data(), Bv.data());
      for (int32_t i = 0; i < n; ++i) {
        double want = 0;
        for (int32_t j = 0; j < n; ++j) want += B[i + j * n] * v[j];
        EXPECT_NEAR(Bv[i], want, 1e-10 * (1 + std::fabs(want)));
      }
    }
  }
}

TEST(LMQN, SigmaRules) {
  Record r(11, 2, 2);
  r.q.s[0] = 1.0, r.q.s[1] = 1.0;  // s's = 2
  r.q.y[0] = 2.0, r.q.y[1] = 0.0;  // s'y = 2, y'y = 4
  const double expected[6] = {0.0, 1.0, 2.0, 1.5, std::sqrt(2.0), 1.0};
  for (int32_t rule = 1; rule <= 5; ++rule) {
    r.q.initialization_sigma = rule;
    EXPECT_DOUBLE_EQ(nlpLMQNInitSigma(&r.fx.ctx, &r.q), expected[rule]) << rule;
  }
  // s'y at the threshold leaves sigma alone; just above, rule 2 is clipped to 1e8.
  r.q.sigma = 7.0;
  r.q.initialization_sigma = 2;
  r.q.s[0] = 1e-8, r.q.s[1] = 0.0, r.q.y[0] = 1.0, r.q.y[1] = 1e6;
  EXPECT_EQ(nlpLMQNInitSigma(&r.fx.ctx, &r.q), 7.0);
  r.q.s[0] = 1.01e-8;
  EXPECT_EQ(nlpLMQNInitSigma(&r.fx.ctx, &r.q), 1e8);
}

TEST(LMQN, SkipsAndRestart) {
  Record r(11, 3, 2, 0, nullptr, 0, 0);
  nlpLMQNStart(&r.fx.ctx, &r.q, 5);
  std::vector<double> g = {0, 0};
  r.update({0, 0}, {0, 0}, g);
  EXPECT_EQ(r.update({1, 0}, {1, 0}, g), 0);
  EXPECT_EQ(r.q.pairCount, 1);
  EXPECT_EQ(r.update({1, 0}, {1, 0}, g), 1);   // s = 0
  EXPECT_EQ(r.update({1, 1}, {1, 0}, g), 1);   // s'y = 0
  EXPECT_EQ(r.q.lm_skipped_iter, 2);
  EXPECT_EQ(r.q.xPrev[1], 1.0);                // remembered even when skipped
  EXPECT_EQ(r.update({2, 2}, {1, 1}, g), 0);   // restart: point recorded, no pair
  EXPECT_EQ(r.q.pairCount, 0);
  EXPECT_EQ(r.q.sigma, 1.0);
  std::vector<double> x = {0.5, -0.5}, Bx(2);
  nlpLMQNMultVector(&r.fx.ctx, &r.q, x.data(), Bx.data());
  EXPECT_EQ(Bx[0], 0.5);
  EXPECT_EQ(Bx[1], -0.5);
}

TEST(LMQN, NoHistoryKeepsScaledIdentity) {
  Record r(11, 0, 2, 0, nullptr, 0, 0);
  nlpLMQNStart(&r.fx.ctx, &r.q, 1);
  std::vector<double> g = {0, 0};
  r.update({0, 0}, {0, 0}, g);
  EXPECT_EQ(r.update({1, 0}, {3, 0}, g), 0);  // accepted, but nothing to store
  EXPECT_EQ(r.q.pairCount, 0);
  EXPECT_EQ(r.q.sigma, 3.0);                  // rule 1: s'y / s's
  std::vector<double> x = {0.5, -2.0}, Bx(2);
  nlpLMQNMultVector(&r.fx.ctx, &r.q, x.data(), Bx.data());
  EXPECT_EQ(Bx[0], 1.5);
  EXPECT_EQ(Bx[1], -6.0);
}

TEST(LMQN, DenseKindSecantAndDamping) {
  Record r(10, 0, 2);
  nlpLMQNStart(&r.fx.ctx, &r.q, 5);
  std::vector<double> g0 = {3.0, -0.5};
  r.update({0, 0}, {0, 0}, g0);
  EXPECT_EQ(r.q.B.data[0], 3.0);  // clamp(|g|inf, 1, 1e6) I
  // Undamped: B s = y afterwards.
  r.update({1.0, 0.5}, {2.0, 1.5}, g0);
  const double s[2] = {1.0, 0.5};
  double Bs[2] = {r.q.B.data[0] * s[0] + r.q.B.data[1] * s[1],
                  r.q.B.data[1] * s[0] + r.q.B.data[3] * s[1]};
  EXPECT_NEAR(Bs[0], 2.0, 1e-12);
  EXPECT_NEAR(Bs[1], 1.5, 1e-12);
  // Damped: s'y = 0.1 s'Bs gives theta = 0.8/0.9 and s'r = 0.2 s'Bs.
  const double s2[2] = {1.0, 0.0};
  const double sBs = r.q.B.data[0];
  r.update({2.0, 0.5}, {0.1 * sBs, 0.0}, g0);
  EXPECT_NEAR(1.0 / r.q.invSR, 0.2 * sBs, 1e-12);
  double Bs2 = r.q.B.data[0] * s2[0];
  EXPECT_NEAR(Bs2, 0.2 * sBs, 1e-12);  // secant with the damped vector
}

TEST(LMQN, Packings) {
  Record r(10, 0, 3);
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t i = j; i < 3; ++i) r.q.B.data[i + 3 * j] = 10 * i + j;  // B(i, j)
  NlpSpMat t{};
  double values[6];
  t.values = values;
  nlpLMQNDenseToUpperPacked(3, &r.q.B, &t);
  const double upper[6] = {0, 10, 11, 20, 21, 22};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], upper[i]) << i;
  nlpLMQNDenseToLowerPacked(3, &r.q.B, &t);
  const double lower[6] = {0, 10, 20, 11, 21, 22};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], lower[i]) << i;
}

TEST(LMQN, CorrectedSolveEqualsDenseSolve) {
  // n = 5 primal variables, m = 2 constraints; K = [sigma I + diag(dx), A; A', -delta I].
  const int32_t n = 5, m = 2, N = n + m;
  CtxFixture fx;
  NlpSpMat A{}, H{};
  int32_t err = 0;
  ASSERT_EQ(nlpSpMatCreate(&fx.ctx, n, m, 6, &A, &err), 0);
  const int32_t aRows[6] = {0, 2, 4, 1, 2, 3};
  const double aVals[6] = {1.0, -2.0, 0.5, 3.0, 1.0, -1.0};
  A.colPtr[0] = 0, A.colPtr[1] = 3, A.colPtr[2] = 6;
  for (int i = 0; i < 6; ++i) A.rowInd[i] = aRows[i], A.values[i] = aVals[i];

  for (int32_t pairs : {0, 1, 4}) {
    SCOPED_TRACE(pairs);
    Record r(11, 3, n, m, &A, 6, 1);
    nlpLMQNStart(&r.fx.ctx, &r.q, 1);
    std::mt19937 gen(5 + pairs);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n, 0.0), g(n, 0.0);
    r.update(x, g, g);
    for (int32_t p = 0; p < pairs; ++p) {
      std::vector<double> s(n), y(n), xn(n);
      for (int32_t i = 0; i < n; ++i) {
        s[i] = u(gen);
        y[i] = (2.0 + i) * s[i] + 0.1 * u(gen);
        xn[i] = x[i] + s[i];
      }
      r.update(xn, y, g);
      x = xn;
    }
    const double sigma = r.q.sigma;
    ASSERT_EQ(nlpSpMatCreate(&r.fx.ctx, n, n, n, &H, &err), 0);
    for (int32_t j = 0; j < n; ++j) H.colPtr[j] = j, H.rowInd[j] = j, H.values[j] = sigma;
    H.colPtr[n] = n;
    NlpKKTSystem K{};
    ASSERT_EQ(nlpKKTCreate(&r.fx.ctx, n, m, n, 6, m, nlpLDLEngineThreads(r.fx.ctx.options), &K, &err), 0);
    std::vector<double> dx(n, 0.0), dy(m, -1e-2);
    ASSERT_EQ(nlpKKTAssemble(&r.fx.ctx, &K, &H, &A, nullptr, dx.data(), dy.data()), 0);
    int32_t nonPos = 0, pos = 0;
    ASSERT_EQ(nlpKKTFactor(&r.fx.ctx, &K, &nonPos, &pos), 0);
    ASSERT_EQ(nlpLMQNLinSysMultiVectorSolve(&r.fx.ctx, &r.q, &K), 0);
    // Dense K_B with the full compact B in the Hessian block.
    Mat KB(N * N, 0.0);
    if (pairs) nlpLMQNFormDense(&r.fx.ctx, &r.q);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) {
        const int32_t lo = std::max(i, j), hi = std::min(i, j);
        KB[i + j * N] = pairs ? r.q.B.data[lo + hi * n] : (i == j ? sigma : 0.0);
      }
    for (int32_t c = 0; c < m; ++c) {
      for (int32_t k = A.colPtr[c]; k < A.colPtr[c + 1]; ++k) {
        KB[A.rowInd[k] + (n + c) * N] = A.values[k];
        KB[(n + c) + A.rowInd[k] * N] = A.values[k];
      }
      KB[(n + c) + (n + c) * N] = -1e-2;
    }
    std::vector<double> b(N), xk(N);
    for (auto& e : b) e = u(gen);
    ASSERT_EQ(nlpLMQNLinSysSolve(&r.fx.ctx, &r.q, &K, b.data(), xk.data()), 0);
    auto want = lapackSymSolve(N, KB, b);
    ASSERT_EQ(want.size(), static_cast<size_t>(N));
    for (int32_t i = 0; i < N; ++i) EXPECT_NEAR(xk[i], want[i], 1e-9 * (1 + std::fabs(want[i])));
    nlpKKTFree(&r.fx.ctx, &K);
    nlpSpMatFree(&r.fx.ctx, &H);
  }
  nlpSpMatFree(&fx.ctx, &A);
}

TEST(LMQN, RefusedSizes) {
  CtxFixture fx;
  NlpOptions o{};
  int32_t err = 0;
  struct Case {
    int32_t hessType, history, n;
  } cases[] = {{11, -1, 4}, {12, 3, 4}, {11, 1 << 20, 4}, {10, 0, 1 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.history);
    o.HESSTYPE = c.hessType;
    o.lmHistory = c.history;
    NlpLMQN q{};
    err = 0;
    // h*h of 2^40 doubles, n*n of 2^40 doubles: counted in 64 bits and refused.
    EXPECT_EQ(nlpLMQNCreate(&fx.ctx, &o, c.n, c.n, 0, 0, nullptr, &q, &err, 0), -100);
    EXPECT_GT(err, 0);
    nlpLMQNFree(&fx.ctx, &q);
    EXPECT_EQ(fx.blocks(), 0);
  }
}

// A Jacobian that receives its pattern only after the record was created (the evaluation
// layer fills it at the first evaluation): every update still leaves the previous Jacobian
// equal to the caller's, pattern and values, so J w - JPrev w vanishes for linear rows.
TEST(LMQN, PreviousJacobianTakesTheLaterPattern) {
  const int32_t n = 3, m = 2, nnz = 4;
  for (int32_t hessType : {10, 11}) {
    SCOPED_TRACE(hessType);
    CtxFixture fx;
    NlpSpMat J{};
    int32_t err = 0;
    ASSERT_EQ(nlpSpMatCreate(&fx.ctx, n, m, nnz, &J, &err), 0);  // pattern still empty
    {
      Record r(hessType, 3, n, m, &J, nnz);
      // The pattern arrives: column 0 = rows {0, 2}, column 1 = rows {1, 2}.
      const int32_t colPtr[3] = {0, 2, 4}, rowInd[4] = {0, 2, 1, 2};
      const double values[4] = {1.0, 2.0, -1.0, 3.0};
      for (int32_t k = 0; k <= m; ++k) J.colPtr[k] = colPtr[k];
      for (int32_t k = 0; k < nnz; ++k) J.rowInd[k] = rowInd[k], J.values[k] = values[k];
      const std::vector<double> x = {0.5, -1.0, 2.0}, g = {1.0, 0.0, -1.0};
      if (hessType == 11) {
        int32_t skipped = -1, also = -1;
        nlpLMQNUpdate(&r.fx.ctx, &r.q, x.data(), nullptr, g.data(), &J, &skipped, &also);
      } else {
        nlpQNUpdateSigmauv(&r.fx.ctx, &r.q, x.data(), nullptr, g.data(), &J);
      }
      const NlpSpMat* P = r.q.jacPrev;
      for (int32_t k = 0; k <= m; ++k) EXPECT_EQ(P->colPtr[k], colPtr[k]) << k;
      for (int32_t k = 0; k < nnz; ++k) {
        EXPECT_EQ(P->rowInd[k], rowInd[k]) << k;
        EXPECT_EQ(P->values[k], values[k]) << k;
      }
      const double w[2] = {0.7, -0.2};
      std::vector<double> a(n), b(n);
      nlpSpMatMultiply(&r.fx.ctx, &J, w, a.data());
      nlpSpMatMultiply(&r.fx.ctx, P, w, b.data());
      for (int32_t i = 0; i < n; ++i) EXPECT_EQ(a[i], b[i]) << i;
    }
    nlpSpMatFree(&fx.ctx, &J);
  }
}

}  // namespace
