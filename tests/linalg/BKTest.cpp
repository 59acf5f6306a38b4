// Dense Bunch-Kaufman: pivot sequence and factor against LAPACK dsytrf('L'),
// solves against dsytrs and reconstructions, the perturbation rule and the
// edge cases of the pivot choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "support/lapack.h"
#include "linalg/nlpBK.h"

namespace {

// Random symmetric indefinite matrix, full storage; a small diagonal makes
// 2x2 pivots and interchanges frequent.
std::vector<double> randomSym(int n, double diagScale, uint32_t seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> A(size_t(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      const double v = (i == j) ? diagScale * u(g) : u(g);
      A[i + size_t(j) * n] = v;
      A[j + size_t(i) * n] = v;
    }
  return A;
}

std::vector<double> matVec(const std::vector<double>& A, int n, const std::vector<double>& x) {
  std::vector<double> y(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) y[i] += A[i + size_t(j) * n] * x[j];
  return y;
}

double maxAbs(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

}  // namespace

// Sizes across the panel edges (94-97 columns) and beyond one panel.
TEST(BunchKaufman, SupernodeLayoutMatchesLapackAcrossPanelEdges) {
  for (int n : {1, 2, 7, 94, 95, 96, 97, 150, 250}) {
    for (double diag : {0.05, 1.0}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " diag=" << diag);
      auto A = randomSym(n, diag, 1000 + n);
      auto ref = A;
      auto refPiv = oracleSytrf(ref, n);
      auto F = A;
      std::vector<int32_t> ipiv(n, 99);
      std::vector<double> W(size_t(n) * std::min(n, 96));
      int32_t counter = 0;
      nlpBKFactorDense(n, n, F.data(), n, 1e-300, ipiv.data(), W.data(), &counter);
      EXPECT_EQ(counter, 0);
      ASSERT_EQ(ipiv, refPiv);
      // Same stored factor (lower triangle), up to rounding.
      for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i)
          ASSERT_NEAR(F[i + size_t(j) * n], ref[i + size_t(j) * n],
                      1e-9 * std::max(1.0, std::fabs(ref[i + size_t(j) * n])))
              << i << "," << j;
      // Solve against dsytrs and the residual.
      std::mt19937 g(n);
      std::vector<double> b(n);
      for (auto& x : b) x = std::uniform_real_distribution<double>(-1, 1)(g);
      auto x = b, xr = b;
      nlpBKSolve(n, F.data(), n, ipiv.data(), x.data());
      int32_t one = 1, info = 0;
      std::vector<int32_t> lpiv(n);
      {  // the original 1-based marks for dsytrs
        auto R = A;
        int32_t lwork = 64 * n, nn = n;
        std::vector<double> work(lwork);
        dsytrf_("L", &nn, R.data(), &nn, lpiv.data(), work.data(), &lwork, &info, 1);
        dsytrs_("L", &nn, &one, R.data(), &nn, lpiv.data(), xr.data(), &nn, &info, 1);
      }
      for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], xr[i], 1e-8 * std::max(1.0, maxAbs(xr)));
      auto Ax = matVec(A, n, x);
      for (int i = 0; i < n; ++i) Ax[i] -= b[i];
      EXPECT_LT(maxAbs(Ax), 1e-10 * (1.0 + maxAbs(x)) * n);
    }
  }
}

// A 2x2 pivot starting at column 94 makes the first panel 96 columns wide.
TEST(BunchKaufman, TwoByTwoAtColumn94GivesPanelOf96) {
  const int n = 120;
  std::vector<double> A(size_t(n) * n, 0.0);
  for (int i = 0; i < n; ++i) A[i + size_t(i) * n] = 4.0 + i;
  A[94 + 94 * size_t(n)] = 0.0;
  A[95 + 95 * size_t(n)] = 0.0;
  A[95 + 94 * size_t(n)] = 1.0;
  A[94 + 95 * size_t(n)] = 1.0;
  auto F = A;
  std::vector<int32_t> ipiv(n);
  std::vector<double> W(size_t(n) * 96);
  int32_t kb = 0, counter = 0;
  nlpBKFactorPanel(n, n, &kb, F.data(), n, 1e-8, ipiv.data(), W.data(), n, &counter);
  EXPECT_EQ(kb, 96);
  EXPECT_EQ(ipiv[94], -95);
  EXPECT_EQ(ipiv[95], -95);
  EXPECT_EQ(ipiv[93], 93);
}

TEST(BunchKaufman, AllZeroMatrixIsPerturbedOnEveryDiagonal) {
  const double tau = 1e-8;
  for (int n : {1, 100}) {
    std::vector<double> A(size_t(n) * n, 0.0), W(size_t(n) * 96);
    std::vector<int32_t> ipiv(n);
    int32_t counter = 3;  // never reset here
    nlpBKFactorDense(n, n, A.data(), n, tau, ipiv.data(), W.data(), &counter);
    EXPECT_EQ(counter, 3 + n);
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(ipiv[k], k);
      EXPECT_EQ(A[k + size_t(k) * n], tau);
      for (int i = k + 1; i < n; ++i) EXPECT_EQ(A[i + size_t(k) * n], 0.0);
    }
  }
  // n = 1: sign kept; above tau untouched.
  struct {
    double a, out;
    int count;
  } cases[] = {{-5e-9, -tau, 1}, {5e-9, tau, 1}, {0.0, tau, 1}, {2e-8, 2e-8, 0}};
  for (const auto& c : cases) {
    double a = c.a, w[96];
    int32_t ipiv = -7, counter = 0;
    nlpBKFactorDense(1, 1, &a, 1, tau, &ipiv, w, &counter);
    EXPECT_EQ(a, c.out);
    EXPECT_EQ(counter, c.count);
    EXPECT_EQ(ipiv, 0);
  }
}

// alpha*rowmax <= |d| < tau: no 1x1 pivot on d, a 2x2 instead; |d| = tau: 1x1.
TEST(BunchKaufman, CandidateDiagonalBelowThresholdIsNotAPivot) {
  const double tau = 1.0;
  for (double d : {0.98, 1.0}) {
    std::vector<double> A{0.01, 1.5, 1.5, d};
    std::vector<int32_t> ipiv(2);
    std::vector<double> W(2 * 2);
    int32_t counter = 0;
    nlpBKFactorDense(2, 2, A.data(), 2, tau, ipiv.data(), W.data(), &counter);
    if (d < tau) {
      EXPECT_EQ(ipiv, (std::vector<int32_t>{-1, -1}));
      EXPECT_EQ(A[1], 1.5);  // supernode layout keeps b at (k+1, k)
      EXPECT_EQ(A[2], 1.5);  // and never touches (k, k+1)
    } else {
      EXPECT_EQ(ipiv, (std::vector<int32_t>{1, 1}));
      EXPECT_EQ(A[0], 1.0);  // the interchanged diagonal is the pivot
    }
    EXPECT_EQ(counter, 0);
  }
}

// Rectangular supernode panel: L21 * (L21 D)' is the Schur complement
// A21 A11^-1 A21', rows below the diagonal block are never interchanged.
TEST(BunchKaufman, RectangularPanelGivesSchurComplement) {
  for (int n : {3, 96, 130}) {
    const int mb = 17, m = n + mb;
    SCOPED_TRACE(n);
    auto M = randomSym(m, 0.05, 77 + n);
    std::vector<double> P(size_t(m) * n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) P[i + size_t(j) * m] = M[i + size_t(j) * m];
    std::vector<double> W(size_t(m) * n);
    std::vector<int32_t> ipiv(n);
    int32_t counter = 0;
    nlpBKFactorDense(m, n, P.data(), m, 1e-300, ipiv.data(), W.data(), &counter);
    // Oracle: X = A11^-1 A21' by dsysv, S = A21 X.
    std::vector<double> A11(size_t(n) * n), X(size_t(n) * mb);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) A11[i + size_t(j) * n] = M[i + size_t(j) * m];
    for (int j = 0; j < mb; ++j)
      for (int i = 0; i < n; ++i) X[i + size_t(j) * n] = M[(n + j) + size_t(i) * m];
    int32_t nn = n, nr = mb, info = 0, lwork = 64 * n;
    std::vector<int32_t> lp(n);
    std::vector<double> work(lwork);
    dsysv_("L", &nn, &nr, A11.data(), &nn, lp.data(), X.data(), &nn, work.data(), &lwork, &info,
           1);
    ASSERT_EQ(info, 0);
    for (int j = 0; j < mb; ++j)
      for (int i = j; i < mb; ++i) {
        double s = 0, ref = 0;
        for (int l = 0; l < n; ++l) {
          s += P[(n + i) + size_t(l) * m] * W[(n + j) + size_t(l) * m];
          ref += M[(n + i) + size_t(l) * m] * X[l + size_t(j) * n];
        }
        EXPECT_NEAR(s, ref, 1e-8 * std::max(1.0, std::fabs(ref)));
      }
  }
}

// Tile layout: same pivot decisions as LAPACK, P A P' = L D L' with every
// interchange applied to L, D inverted; nlpBKSolveMulti against the factors.
TEST(BunchKaufman, TileLayoutReconstructsAndSolvesMulti) {
  for (int n : {1, 5, 40, 95, 96, 97, 200}) {  // 5 and 40 solve without BLAS
    SCOPED_TRACE(n);
    auto A = randomSym(n, 0.05, 500 + n);
    auto ref = A;
    auto refPiv = oracleSytrf(ref, n);
    auto F = A;
    std::vector<int32_t> ipiv(n);
    std::vector<double> W(size_t(n) * 96);
    int32_t counter = 0;
    nlpBKFactorTile(n, F.data(), n, 1e-300, ipiv.data(), W.data(), &counter);
    ASSERT_EQ(ipiv, refPiv);
    // L (unit, strict lower of F, 0 at (k+1, k) of a pair) and D from the inverted form.
    std::vector<double> L(size_t(n) * n, 0.0), D(size_t(n) * n, 0.0);
    for (int j = 0; j < n; ++j) {
      L[j + size_t(j) * n] = 1.0;
      for (int i = j + 1; i < n; ++i) L[i + size_t(j) * n] = F[i + size_t(j) * n];
    }
    for (int k = 0; k < n;) {
      if (ipiv[k] >= 0) {
        D[k + size_t(k) * n] = 1.0 / F[k + size_t(k) * n];
        k += 1;
      } else {
        EXPECT_EQ(F[k + 1 + size_t(k) * n], 0.0);
        const double b = 1.0 / F[k + size_t(k + 1) * n];
        D[k + size_t(k) * n] = F[k + size_t(k) * n] * b;
        D[k + 1 + size_t(k + 1) * n] = F[k + 1 + size_t(k + 1) * n] * b;
        D[k + 1 + size_t(k) * n] = b;
        D[k + size_t(k + 1) * n] = b;
        k += 2;
      }
    }
    // P A P' by applying the transpositions in step order to rows and columns.
    auto PA = A;
    auto swapRC = [&](int r1, int r2) {
      if (r1 == r2) return;
      for (int j = 0; j < n; ++j) std::swap(PA[r1 + size_t(j) * n], PA[r2 + size_t(j) * n]);
      for (int i = 0; i < n; ++i) std::swap(PA[i + size_t(r1) * n], PA[i + size_t(r2) * n]);
    };
    for (int k = 0; k < n;) {
      if (ipiv[k] >= 0) {
        swapRC(k, ipiv[k]);
        k += 1;
      } else {
        swapRC(k + 1, -ipiv[k]);
        k += 2;
      }
    }
    std::vector<double> LD(size_t(n) * n, 0.0);  // L*D (D has at most 2 entries per column)
    for (int b = 0; b < n; ++b)
      for (int a = std::max(0, b - 1); a <= std::min(n - 1, b + 1); ++a)
        if (D[a + size_t(b) * n] != 0.0)
          for (int i = 0; i < n; ++i) LD[i + size_t(b) * n] += L[i + size_t(a) * n] * D[a + size_t(b) * n];
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i) {
        double s = 0;
        for (int b = 0; b <= j; ++b) s += LD[i + size_t(b) * n] * L[j + size_t(b) * n];
        ASSERT_NEAR(s, PA[i + size_t(j) * n], 1e-10) << i << "," << j;
      }
    // SolveMulti: Y = L^-1 P B, B = D^-1 Y.
    const int nrhs = 3;
    std::mt19937 g(n);
    std::vector<double> B(size_t(n) * nrhs), Y(size_t(n) * nrhs);
    for (auto& x : B) x = std::uniform_real_distribution<double>(-1, 1)(g);
    auto PB = B;
    for (int k = 0; k < n;) {
      const int r1 = ipiv[k] >= 0 ? k : k + 1, r2 = ipiv[k] >= 0 ? ipiv[k] : -ipiv[k];
      for (int c = 0; c < nrhs; ++c) std::swap(PB[r1 + size_t(c) * n], PB[r2 + size_t(c) * n]);
      k += ipiv[k] >= 0 ? 1 : 2;
    }
    nlpBKSolveMulti(n, nrhs, F.data(), n, ipiv.data(), B.data(), Y.data());
    for (int c = 0; c < nrhs; ++c)
      for (int i = 0; i < n; ++i) {
        double ly = 0, dx = 0;
        for (int a = 0; a < n; ++a) {
          ly += L[i + size_t(a) * n] * Y[a + size_t(c) * n];
          dx += D[i + size_t(a) * n] * B[a + size_t(c) * n];
        }
        EXPECT_NEAR(ly, PB[i + size_t(c) * n], 1e-10);
        EXPECT_NEAR(dx, Y[i + size_t(c) * n], 1e-10);
      }
  }
}

TEST(BunchKaufman, TileLayoutTwoByTwoStorage) {
  // [0 2; 2 0] is one 2x2 pivot: tile layout 0 at (1, 0), 1/b at (0, 1).
  std::vector<double> A{0.0, 2.0, 7.0, 0.0}, W(2 * 96);
  std::vector<int32_t> ipiv(2);
  int32_t counter = 0;
  nlpBKFactorTile(2, A.data(), 2, 1e-8, ipiv.data(), W.data(), &counter);
  EXPECT_EQ(ipiv, (std::vector<int32_t>{-1, -1}));
  EXPECT_EQ(A, (std::vector<double>{0.0, 0.0, 0.5, 0.0}));
}

TEST(BunchKaufman, CancelledTaskBeforeFirstPanelLeavesMatrixUnchanged) {
  NlpHostTask task{};
  task.stateWord = 1;
  auto A = randomSym(10, 1.0, 3);
  auto F = A;
  std::vector<int32_t> ipiv(10);
  std::vector<double> W(10 * 10);
  int32_t counter = 0;
  EXPECT_EQ(nlpBKFactorSupernode(10, 10, F.data(), 10, 1e-8, &task, ipiv.data(), W.data(),
                                 &counter),
            13);
  EXPECT_EQ(F, A);
  task.stateWord = 0;
  EXPECT_EQ(nlpBKFactorSupernode(10, 10, F.data(), 10, 1e-8, &task, ipiv.data(), W.data(),
                                 &counter),
            0);
}
