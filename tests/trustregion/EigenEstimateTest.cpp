// The Lanczos smallest-eigenvalue estimate: tridiag(-1, 2, -1) of order 100 against its
// closed-form smallest eigenvalue, an indefinite operator against LAPACK, the store guard,
// a zero gradient and a failing operator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "support/CtxFixture.h"
#include "trustregion/NlpKrylovWork.h"
#include "trustregion/NlpLanczos.h"
#include "trustregion/NlpSubspace.h"
#include "trustregion/tr_lapack.h"
#include "trustregion/tr_ops.h"

namespace {

struct Estimate {
  CtxFixture fx;
  int32_t n;
  TestOp H, M;
  NlpLanczos L{};
  NlpKrylovWork K{};
  NlpSubspace S{};
  std::vector<double> s, Bs, u, Bu, work, g;
  int32_t err = 0;
  Estimate(const TestOp& h, int32_t nev, int32_t m)
      : n(h.n), H(h), M(TestOp::identity(h.n)), s(n, 0.0), Bs(n, 0.0), u(n, 0.0), Bu(n, 0.0),
        work(n), g(n) {
    EXPECT_EQ(nlpLanczosCreate(&fx.ctx, n, nev, m, &L, &err), 0);
    nlpKrylovCreate(&fx.ctx, n, &K, &err);
    EXPECT_EQ(nlpSubspaceCreate(&fx.ctx, &S, n, 4, TestOp::apply, &H, TestOp::apply, &M, 1, 0,
                                &err),
              0);
    S.small.maxIter = 50;
    for (int32_t i = 0; i < n; ++i) g[i] = std::sin(0.7 * i + 0.2);
  }
  ~Estimate() {
    nlpSubspaceFree(&fx.ctx, &S);
    nlpKrylovFree(&fx.ctx, &K);
    nlpLanczosFree(&fx.ctx, &L);
    EXPECT_EQ(fx.blocks(), 0);
  }
  int32_t run(int32_t maxIter, double tol, int32_t* count) {
    return nlpLanczosEigenEstimate(&fx.ctx, maxIter, tol, TestOp::apply, &M, &L, &K, &S, 0.0,
                                   g.data(), 1.0, s.data(), Bs.data(), u.data(), Bu.data(),
                                   work.data(), count);
  }
};

TestOp laplacian(int32_t n) {
  std::vector<double> A(n * n, 0.0);
  for (int32_t i = 0; i < n; ++i) {
    A[i + i * n] = 2.0;
    if (i + 1 < n) A[i + 1 + i * n] = A[i + (i + 1) * n] = -1.0;
  }
  return TestOp::dense(n, A);
}

TEST(EigenEstimate, SmallestEigenvalueOfTheLaplacian) {
  const int32_t n = 100;
  Estimate e(laplacian(n), 3, 10);
  e.S.maxIter = 200;  // keep going while the Ritz value still moves
  int32_t count = 0;
  ASSERT_EQ(e.run(300, 1e-12, &count), 0);
  const double want = 2.0 - 2.0 * std::cos(M_PI / 101.0);
  std::printf("[ figures  ] tridiag(-1,2,-1) n=100: estimate %.12g, exact %.12g, %d CG steps\n",
              e.S.lambdaMin, want, count);
  EXPECT_NEAR(e.S.lambdaMin, want, 1e-7);  // ||H|| is 4
  // u is the estimated eigenvector: its Rayleigh quotient is the estimate, Bu = H u.
  std::vector<double> Hu(n);
  TestOp::apply(nullptr, &e.H, e.u.data(), Hu.data());
  double uHu = 0.0, uu = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    uHu += e.u[i] * Hu[i];
    uu += e.u[i] * e.u[i];
    EXPECT_NEAR(e.Bu[i], Hu[i], 1e-10);
  }
  EXPECT_NEAR(uHu / uu, e.S.lambdaMin, 1e-12);
  // s is a trust-region step of the model g's + 0.5 s'Hs within radius 1.
  double ss = 0.0;
  for (double v : e.s) ss += v * v;
  EXPECT_LE(std::sqrt(ss), 1.0 + 1e-6);
}

TEST(EigenEstimate, IndefiniteOperatorAgainstLapack) {
  const int32_t n = 30;
  std::mt19937_64 rng(31);
  TestOp H = TestOp::dense(n, randomSym(n, rng));
  Estimate e(H, 2, 10);
  int32_t count = 0;
  ASSERT_EQ(e.run(60, 1e-12, &count), 0);
  const std::vector<double> lam = lapackSymEig(n, H.A);
  // Negative curvature stops the run once the model stalls: the estimate is a Rayleigh
  // quotient (never below the smallest eigenvalue) of a strongly negative direction.
  EXPECT_GE(e.S.lambdaMin, lam[0] - 1e-10);
  EXPECT_LT(e.S.lambdaMin, 0.5 * lam[0]);
  std::printf("[ figures  ] indefinite n=30: estimate %.6g, smallest eigenvalue %.6g\n",
              e.S.lambdaMin, lam[0]);
  EXPECT_LE(count, 60 + 60);
}

TEST(EigenEstimate, StoreGuardZeroGradientAndFailure) {
  const int32_t n = 8;
  {
    Estimate e(laplacian(n), 5, 10);  // m = 2 nev: refused
    int32_t count = -1;
    EXPECT_EQ(e.run(10, 1e-12, &count), 20);
    EXPECT_EQ(count, 0);
    EXPECT_NE(e.fx.text().find("2*nev must me less than m."), std::string::npos);
  }
  {
    // g = 0 with tol > 0: no CG step; the final pass runs on the caller's vectors.
    Estimate e(laplacian(n), 3, 10);
    std::fill(e.g.begin(), e.g.end(), 0.0);
    e.u[0] = 1.0;
    int32_t count = -1;
    ASSERT_EQ(e.run(10, 1e-12, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_NEAR(e.S.lambdaMin, 2.0, 1e-14);  // the Rayleigh quotient of e_0
    EXPECT_EQ(e.H.calls, 4);                  // the four images of the final pass
  }
  {
    Estimate e(laplacian(n), 3, 10);
    e.H.failCode = -1100;
    int32_t count = 0;
    EXPECT_EQ(e.run(10, 1e-12, &count), -1100);
  }
}

}  // namespace
