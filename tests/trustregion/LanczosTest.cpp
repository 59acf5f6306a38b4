// The Lanczos store: the CG-Lanczos steps and the thick restart keep T = V'HV for the
// stored vectors (checked against explicit products), the restart leaves k = 2 nev + 1,
// and the blocks' lifetime.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/CtxFixture.h"
#include "trustregion/NlpKrylovWork.h"
#include "trustregion/NlpLanczos.h"
#include "trustregion/tr_lapack.h"
#include "trustregion/tr_ops.h"

namespace {

// Largest |T_ij - v_i'H v_j| over the k stored vectors (T in the store's layout).
double projectionError(const NlpLanczos& L, const TestOp& H) {
  const int32_t n = L.n, k = L.k, p = 2 * L.nev;
  std::vector<double> T(k * k, 0.0);
  for (int32_t i = 0; i < k; ++i) T[i + i * k] = L.diag[i];
  for (int32_t i = 0; i + 1 < k; ++i) {
    const int32_t j = (L.fresh == 0 && i < p) ? p : i + 1;
    if (j < k) T[i + j * k] = T[j + i * k] = L.offdiag[i];
  }
  std::vector<double> V(L.vectors, L.vectors + static_cast<size_t>(n) * k);
  std::vector<double> P = matTMul(n, k, k, V, matMul(n, n, k, H.A, V));
  double e = 0.0;
  for (int32_t i = 0; i < k * k; ++i) e = std::fmax(e, std::fabs(P[i] - T[i]));
  return e;
}

TEST(Lanczos, StepsAndThickRestartKeepTheProjection) {
  CtxFixture fx;
  const int32_t n = 40;
  std::mt19937_64 rng(2);
  std::vector<double> A = randomSym(n, rng);
  for (int32_t i = 0; i < n; ++i) A[i + i * n] += 6.0;  // positive definite
  TestOp H = TestOp::dense(n, A), M = TestOp::identity(n);
  NlpKrylovWork K{};
  NlpLanczos L{};
  int32_t err = 0;
  nlpKrylovCreate(&fx.ctx, n, &K, &err);
  ASSERT_EQ(nlpLanczosCreate(&fx.ctx, n, 3, 10, &L, &err), 0);
  for (int32_t i = 0; i < n; ++i) K.r[i] = std::cos(0.3 * i);
  int32_t restarts = 0;
  for (int32_t step = 0; step < 16; ++step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(nlpKrylovPCGStep(&fx.ctx, TestOp::apply, &H, TestOp::apply, &M, &K), 0);
    const double want = step == 0 ? 1.0 / K.alpha : 1.0 / K.alpha + K.beta / L.alphaPrev;
    const int32_t rc = nlpLanczosAddStep(&fx.ctx, step > 0, &K, &L);
    if (step == 10 || step == 14) {
      // The eleventh add fills the store: restart to k = 7, the new vector's diagonal entry
      // is the one computed for position 10; three adds later it is full again.
      EXPECT_EQ(rc, 1);
      EXPECT_EQ(L.k, 7);
      EXPECT_EQ(L.fresh, 0);
      EXPECT_EQ(L.diag[6], want);
      ++restarts;
    } else {
      EXPECT_EQ(rc, 0);
    }
    EXPECT_LT(projectionError(L, H), 1e-8);
  }
  EXPECT_EQ(restarts, 2);
  EXPECT_EQ(L.k, 8);
  // The kept Ritz values approximate the smallest eigenvalues from above.
  std::vector<double> lam = lapackSymEig(n, A);
  std::vector<double> kept(L.diag, L.diag + 6);
  kept = sorted(kept);
  EXPECT_GE(kept[0], lam[0] - 1e-10);
  nlpLanczosFree(&fx.ctx, &L);
  nlpKrylovFree(&fx.ctx, &K);
  EXPECT_EQ(fx.blocks(), 0);
}

TEST(Lanczos, ZeroStepLengthStoresNothing) {
  CtxFixture fx;
  NlpLanczos L{};
  NlpKrylovWork K{};
  int32_t err = 0;
  ASSERT_EQ(nlpLanczosCreate(&fx.ctx, 3, 2, 10, &L, &err), 0);
  K.alpha = 0.0;
  L.k = 4;
  EXPECT_EQ(nlpLanczosAddStep(&fx.ctx, 1, &K, &L), -1);
  EXPECT_EQ(L.k, 4);
  nlpLanczosFree(&fx.ctx, &L);
  EXPECT_EQ(fx.blocks(), 0);
}

TEST(Lanczos, BlockLifetime) {
  CtxFixture fx;
  NlpLanczos L{};
  int32_t err = 0;
  ASSERT_EQ(nlpLanczosCreate(&fx.ctx, 0, 3, 10, &L, &err), 0);
  EXPECT_EQ(fx.blocks(), 0);
  EXPECT_EQ(L.block, nullptr);
  nlpLanczosFree(&fx.ctx, &L);
  // Lowered to n = 0 by an owner: still freed.
  ASSERT_EQ(nlpLanczosCreate(&fx.ctx, 6, 3, 10, &L, &err), 0);
  EXPECT_GT(fx.blocks(), 0);
  L.n = 0;
  nlpLanczosFree(&fx.ctx, &L);
  EXPECT_EQ(fx.blocks(), 0);
  // n (m + 2 nev) beyond any pool: the memory code, never a wrapped size.
  EXPECT_EQ(nlpLanczosCreate(&fx.ctx, INT32_MAX, 3, 10, &L, &err), -100);
  EXPECT_GT(err, 0);
  nlpLanczosFree(&fx.ctx, &L);
  EXPECT_EQ(fx.blocks(), 0);
}

}  // namespace
