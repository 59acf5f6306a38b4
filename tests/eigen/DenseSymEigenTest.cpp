// Whole dense symmetric eigensolver against LAPACK dsyevd and known spectra.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "eigen/nlpDenseSymEigen.h"
#include "eigen/EigenFixture.h"

using namespace eigtest;

namespace {

struct Result {
  std::vector<double> w, Z;
  int32_t rc;
};

// Runs the solver on the lower triangle of the full matrix A (lda = n + 3, the
// upper triangle filled with garbage, which must not be read).
Result solve(char job, int32_t n, const std::vector<double>& A) {
  const int32_t lda = n + 3;
  std::vector<double> a(static_cast<size_t>(lda) * std::max(n, 1), 7.5e300);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j; i < n; ++i) a[i + static_cast<size_t>(j) * lda] = A[i + static_cast<size_t>(j) * n];
  Result r;
  r.w.assign(n, -1.0);
  std::vector<double> work(nlpDenseSymEigenWorkSize(n));
  std::vector<int32_t> iwork(nlpDenseSymEigenIWorkSize(n));
  r.rc = nlpDenseSymEigen(job, n, a.data(), lda, r.w.data(), work.data(), iwork.data());
  if (job == 'V') {
    r.Z.assign(static_cast<size_t>(n) * n, 0.0);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) r.Z[i + static_cast<size_t>(j) * n] = a[i + static_cast<size_t>(j) * lda];
  }
  return r;
}

void expectEigenpairs(int32_t n, const std::vector<double>& A, const Result& r, double tolFactor) {
  ASSERT_EQ(r.rc, 0);
  std::vector<double> ref = A;
  std::vector<double> wref = oracleSyevd('N', ref, n);
  double amax = 0.0;
  for (double x : A) amax = std::fmax(amax, std::fabs(x));
  for (int32_t i = 0; i < n; ++i)
    EXPECT_NEAR(r.w[i], wref[i], tolFactor * n * kEps * amax) << "eigenvalue " << i;
  for (int32_t i = 1; i < n; ++i) EXPECT_LE(r.w[i - 1], r.w[i]);
  if (!r.Z.empty()) {
    EXPECT_LE(residual(n, A, r.Z.data(), n, r.w.data()), tolFactor * n * kEps);
    EXPECT_LE(orthogonality(n, r.Z.data(), n), tolFactor * n * kEps);
  }
}

}  // namespace

TEST(DenseSymEigen, RandomMatricesBothJobs) {
  for (int32_t n : {2, 5, 25, 26, 33, 64, 65, 100, 200}) {
    const std::vector<double> A = randomSymmetric(n, 100 + n);
    SCOPED_TRACE(n);
    expectEigenpairs(n, A, solve('V', n, A), 10.0);
    expectEigenpairs(n, A, solve('N', n, A), 10.0);
  }
}

TEST(DenseSymEigen, KnownSpectra) {
  const double pi = 3.141592653589793;
  // The 1-2-1 tridiagonal matrix: 2 - 2 cos(k pi / (n + 1)).
  for (int32_t n : {20, 100}) {
    std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
    for (int32_t i = 0; i < n; ++i) A[i + static_cast<size_t>(i) * n] = 2.0;
    for (int32_t i = 0; i + 1 < n; ++i) A[i + 1 + static_cast<size_t>(i) * n] = A[i + static_cast<size_t>(i + 1) * n] = -1.0;
    for (char job : {'V', 'N'}) {
      Result r = solve(job, n, A);
      ASSERT_EQ(r.rc, 0);
      for (int32_t k = 1; k <= n; ++k)
        EXPECT_NEAR(r.w[k - 1], 2.0 - 2.0 * std::cos(k * pi / (n + 1)), 10 * n * kEps);
      if (job == 'V') {
        EXPECT_LE(residual(n, A, r.Z.data(), n, r.w.data()), 10 * n * kEps);
      }
    }
  }
  // The Clement matrix: off-diagonals sqrt(i (n - i)), eigenvalues -(n-1), -(n-3), ..., n-1.
  for (int32_t n : {31, 50}) {
    std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
    for (int32_t i = 1; i < n; ++i)
      A[i + static_cast<size_t>(i - 1) * n] = A[i - 1 + static_cast<size_t>(i) * n] = std::sqrt(static_cast<double>(i) * (n - i));
    for (char job : {'V', 'N'}) {
      Result r = solve(job, n, A);
      ASSERT_EQ(r.rc, 0);
      for (int32_t k = 0; k < n; ++k) EXPECT_NEAR(r.w[k], -(n - 1) + 2.0 * k, 10 * n * n * kEps);
      if (job == 'V') {
        expectEigenpairs(n, A, r, 10.0);
      }
    }
  }
}

TEST(DenseSymEigen, TrivialOrders) {
  std::vector<double> one = {-3.5};
  Result r = solve('V', 1, one);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.w[0], -3.5);
  EXPECT_EQ(r.Z[0], 1.0);
  // n = 0 touches nothing.
  double untouched = 5.0;
  std::vector<double> work(nlpDenseSymEigenWorkSize(0));
  std::vector<int32_t> iwork(nlpDenseSymEigenIWorkSize(0));
  EXPECT_EQ(nlpDenseSymEigen('V', 0, &untouched, 1, &untouched, work.data(), iwork.data()), 0);
  EXPECT_EQ(untouched, 5.0);
  // All-zero lower triangle: zero eigenvalues and the identity.
  const int32_t n = 7;
  Result z = solve('V', n, std::vector<double>(n * n, 0.0));
  EXPECT_EQ(z.rc, 0);
  for (int32_t j = 0; j < n; ++j) {
    EXPECT_EQ(z.w[j], 0.0);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(z.Z[i + j * n], i == j ? 1.0 : 0.0);
  }
}

TEST(DenseSymEigen, DiagonalOrderThirty) {
  const int32_t n = 30;
  std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
  for (int32_t i = 0; i < n; ++i) A[i + static_cast<size_t>(i) * n] = std::cos(1.0 + 7.0 * i) * (i + 1);
  Result r = solve('V', n, A);
  ASSERT_EQ(r.rc, 0);
  for (int32_t j = 0; j < n; ++j) {
    int32_t src = -1;
    for (int32_t i = 0; i < n; ++i) {
      const double z = std::fabs(r.Z[i + static_cast<size_t>(j) * n]);
      if (z == 1.0) {
        src = i;
      } else {
        EXPECT_EQ(z, 0.0);
      }
    }
    ASSERT_GE(src, 0);
    EXPECT_EQ(r.w[j], A[src + static_cast<size_t>(src) * n]);
    if (j > 0) {
      EXPECT_LT(r.w[j - 1], r.w[j]);
    }
  }
}

TEST(DenseSymEigen, RangeScalingBothWays) {
  for (double scale : {1e-20, 1e-200, 1e160, 1e290}) {
    const int32_t n = 40;
    std::vector<double> A = randomSymmetric(n, 9);
    for (double& x : A) x *= scale;
    for (char job : {'V', 'N'}) {
      Result r = solve(job, n, A);
      SCOPED_TRACE(scale);
      expectEigenpairs(n, A, r, 10.0);
    }
  }
}

TEST(DenseSymEigen, SplitTestIsScaleInvariant) {
  // Entries near 1e20: a split test on |d_i| |d_i+1| (not on their square
  // roots) would drop every coupling of the tridiagonal matrix.
  const int32_t n = 60;
  std::vector<double> A = randomSymmetric(n, 12);
  for (double& x : A) x *= 1e20;
  Result r = solve('V', n, A);
  expectEigenpairs(n, A, r, 10.0);
  // And the tiny 2 x 2 matrix keeps its coupling through the whole driver.
  std::vector<double> B = {1e-15, 0.04e-15, 0.04e-15, 1e-15};
  Result s = solve('V', 2, B);
  ASSERT_EQ(s.rc, 0);
  EXPECT_NEAR(s.w[0], 0.96e-15, 1e-30);
  EXPECT_NEAR(s.w[1], 1.04e-15, 1e-30);
  EXPECT_NEAR(std::fabs(s.Z[0]), std::sqrt(0.5), 1e-15);
}

TEST(DenseSymEigen, SplitBlocksOfEverySize) {
  // Block diagonal: a 1 x 1, a 10 x 10 (QL/QR) and a 40 x 40 (divide and
  // conquer) block, interleaved in value, so that the final sort moves pairs.
  const int32_t n = 51;
  std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
  std::vector<double> B1 = randomSymmetric(10, 3), B2 = randomSymmetric(40, 4);
  A[0] = 0.25;
  for (int32_t j = 0; j < 10; ++j)
    for (int32_t i = 0; i < 10; ++i) A[1 + i + static_cast<size_t>(1 + j) * n] = B1[i + j * 10];
  for (int32_t j = 0; j < 40; ++j)
    for (int32_t i = 0; i < 40; ++i) A[11 + i + static_cast<size_t>(11 + j) * n] = B2[i + j * 40];
  Result r = solve('V', n, A);
  expectEigenpairs(n, A, r, 10.0);
}

TEST(DenseSymEigen, TwoStagePathForValuesAboveOrder2000) {
  // H T H' for the 1-2-1 matrix T and two random reflectors H (LAPACK dlarf):
  // dense, with the known spectrum 2 - 2 cos(k pi / (n + 1)).
  const int32_t n = 2001;
  std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
  for (int32_t i = 0; i < n; ++i) A[i + static_cast<size_t>(i) * n] = 2.0;
  for (int32_t i = 0; i + 1 < n; ++i) A[i + 1 + static_cast<size_t>(i) * n] = A[i + static_cast<size_t>(i + 1) * n] = -1.0;
  std::vector<double> work(n);
  for (uint32_t seed : {1u, 2u}) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    double vv = 0.0;
    for (double& x : v) {
      x = u(gen);
      vv += x * x;
    }
    const double tau = 2.0 / vv;
    const int32_t one = 1;
    dlarf_("L", &n, &n, v.data(), &one, &tau, A.data(), &n, work.data(), 1);
    dlarf_("R", &n, &n, v.data(), &one, &tau, A.data(), &n, work.data(), 1);
  }
  Result r = solve('N', n, A);
  ASSERT_EQ(r.rc, 0);
  const double pi = 3.141592653589793;
  for (int32_t k = 1; k <= n; ++k)
    EXPECT_NEAR(r.w[k - 1], 2.0 - 2.0 * std::cos(k * pi / (n + 1)), 10 * n * kEps);
}

TEST(DenseSymEigen, NonFiniteEntriesEndWithoutHanging) {
  // A NaN or an infinity in the lower triangle must neither hang nor crash;
  // the call ends either with the failure code or with non-finite values.
  for (int32_t n : {5, 30, 120}) {
    for (double bad : {std::nan(""), HUGE_VAL}) {
      std::vector<double> A = randomSymmetric(n, 77);
      A[n / 2 + static_cast<size_t>(n / 3) * n] = bad;
      A[n / 3 + static_cast<size_t>(n / 2) * n] = bad;
      for (char job : {'V', 'N'}) {
        Result r = solve(job, n, A);
        bool finite = true;
        for (double x : r.w) finite = finite && std::isfinite(x);
        EXPECT_EQ(r.rc, 10) << n << " " << bad << " " << job;
        EXPECT_TRUE(r.rc == 10 || !finite) << n << " " << bad << " " << job;
      }
    }
  }
}

TEST(DenseSymEigen, InvalidArgumentsAreRefusedUntouched) {
  const int32_t n = 4;
  std::vector<double> A(n * n, 2.0), w(n, -7.0), work(nlpDenseSymEigenWorkSize(n));
  std::vector<int32_t> iwork(nlpDenseSymEigenIWorkSize(n));
  EXPECT_EQ(nlpDenseSymEigen('V', -1, A.data(), n, w.data(), work.data(), iwork.data()), -1);
  EXPECT_EQ(nlpDenseSymEigen('V', n, A.data(), n - 1, w.data(), work.data(), iwork.data()), -1);
  EXPECT_EQ(nlpDenseSymEigen('N', 1, A.data(), 0, w.data(), work.data(), iwork.data()), -1);
  EXPECT_EQ(nlpDenseSymEigen('V', n, nullptr, n, w.data(), work.data(), iwork.data()), -1);
  EXPECT_EQ(nlpDenseSymEigen('V', n, A.data(), n, nullptr, work.data(), iwork.data()), -1);
  EXPECT_EQ(nlpDenseSymEigen('V', n, A.data(), n, w.data(), nullptr, iwork.data()), -1);
  EXPECT_EQ(nlpDenseSymEigen('N', n, A.data(), n, w.data(), work.data(), nullptr), -1);
  EXPECT_EQ(std::count(A.begin(), A.end(), 2.0), n * n);
  EXPECT_EQ(std::count(w.begin(), w.end(), -7.0), n);
  // Order 1 needs no workspace.
  EXPECT_EQ(nlpDenseSymEigen('V', 1, A.data(), 1, w.data(), nullptr, nullptr), 0);
  EXPECT_EQ(w[0], 2.0);
}

TEST(DenseSymEigen, NaNAmongZerosIsNotTheZeroMatrix) {
  // The range scan once skipped NaN, so a matrix whose only nonzero entry is
  // NaN passed as the zero matrix: eigenvalues 0 and the identity, code 0.
  for (int32_t n : {2, 30}) {
    std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
    A[n - 1] = A[static_cast<size_t>(n - 1) * n] = std::nan("");
    for (char job : {'V', 'N'}) {
      Result r = solve(job, n, A);
      bool finite = true;
      for (double x : r.w) finite = finite && std::isfinite(x);
      EXPECT_TRUE(r.rc == 10 || !finite) << n << " " << job;
    }
  }
}

TEST(DenseSymEigen, NaNAnywhereEndsWithTheFailureCode) {
  // A NaN on the trailing diagonal once gave code 0 and finite, wrong values:
  // diag(1, 2, 3, NaN) gave {0, -0, 1, 2} and {1, .5; .5, NaN} gave +-0.7071.
  struct Case {
    const char* name;
    int32_t n;
    std::vector<double> A;  // full, column-major
  };
  const double nan = std::nan("");
  std::vector<Case> cases = {
      {"1x1", 1, {nan}},
      {"2x2 trailing", 2, {1.0, 0.5, 0.5, nan}},
      {"2x2 leading", 2, {nan, 0.5, 0.5, 1.0}},
      {"diag(1,2,3,NaN)", 4, {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, nan}},
  };
  for (int32_t n : {30, 120}) {
    for (int32_t at : {0, n / 2, n - 1}) {
      std::vector<double> A = randomSymmetric(n, 91 + at);
      A[at + static_cast<size_t>(at) * n] = nan;
      cases.push_back({"random diagonal", n, A});
    }
    std::vector<double> D(static_cast<size_t>(n) * n, 0.0);
    for (int32_t i = 0; i < n; ++i) D[i + static_cast<size_t>(i) * n] = i + 1.0;
    D.back() = nan;
    cases.push_back({"diagonal, trailing NaN", n, D});
  }
  for (const Case& c : cases) {
    for (char job : {'V', 'N'}) {
      Result r = solve(job, c.n, c.A);
      EXPECT_EQ(r.rc, 10) << c.name << " n=" << c.n << " job " << job;
    }
  }
}

TEST(DenseSymEigen, SortTakesTheFirstOfEqualValues) {
  // Diagonal of order 30 beginning (2, 2, 1): the selection sort gives
  // (1, 2, 2) with the unit vectors of positions 2, 1 and 0 in that order.
  const int32_t n = 30;
  std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
  for (int32_t i = 0; i < n; ++i) A[i + static_cast<size_t>(i) * n] = i < 2 ? 2.0 : (i == 2 ? 1.0 : i + 1.0);
  Result r = solve('V', n, A);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.w[0], 1.0);
  EXPECT_EQ(r.w[1], 2.0);
  EXPECT_EQ(r.w[2], 2.0);
  const int32_t from[3] = {2, 1, 0};
  for (int32_t j = 0; j < 3; ++j) EXPECT_EQ(std::fabs(r.Z[from[j] + static_cast<size_t>(j) * n]), 1.0) << j;
}
