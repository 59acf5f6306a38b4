// Dense Cholesky and SPD inverse against LAPACK dpotrf/dpotri and known values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/lapack.h"
#include "linalg/nlpDenseCholesky.h"

namespace {

constexpr double kSentinel = -777.25;  // marks cells the routines must not touch

// n x n SPD matrix B*B' + n*I in an lda-padded array; the strict upper
// triangle and the padding rows hold the sentinel.
std::vector<double> randomSpd(int32_t n, int32_t lda, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> B(static_cast<size_t>(n) * n);
  for (double& b : B) b = u(gen);
  std::vector<double> A(static_cast<size_t>(lda) * n, kSentinel);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j; i < n; ++i) {
      double s = (i == j) ? n : 0.0;
      for (int32_t k = 0; k < n; ++k) s += B[i + static_cast<size_t>(k) * n] * B[j + static_cast<size_t>(k) * n];
      A[i + static_cast<size_t>(j) * lda] = s;
    }
  return A;
}

// Largest |a - b| over the lower triangle, relative to the largest |b| there;
// also checks that every other cell still holds the sentinel.
double lowerDiff(const std::vector<double>& a, const std::vector<double>& b, int32_t n,
                 int32_t lda) {
  double diff = 0.0, scale = 0.0;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < lda; ++i) {
      const size_t p = i + static_cast<size_t>(j) * lda;
      if (i >= j && i < n) {
        diff = std::max(diff, std::fabs(a[p] - b[p]));
        scale = std::max(scale, std::fabs(b[p]));
      } else {
        EXPECT_EQ(a[p], kSentinel) << "cell (" << i << "," << j << ") touched";
      }
    }
  return diff / scale;
}

class CholeskyVsLapack : public ::testing::TestWithParam<int32_t> {};

TEST_P(CholeskyVsLapack, FactorAndInverseMatchDpotrfDpotri) {
  const int32_t n = GetParam();
  const int32_t lda = n + 3;
  const std::vector<double> A0 = randomSpd(n, lda, 1000u + n);

  std::vector<double> mine = A0, ref = A0;
  ASSERT_EQ(nlpDenseCholeskyBlocked(n, mine.data(), lda, 1e-16), NLP_CHOL_OK);
  int32_t info = -1;
  dpotrf_("L", &n, ref.data(), &lda, &info, 1);
  ASSERT_EQ(info, 0);
  EXPECT_LT(lowerDiff(mine, ref, n, lda), 1e-13);

  mine = A0;
  ref = A0;
  ASSERT_EQ(nlpDenseSPDInverse(n, mine.data(), lda, 1e-16), NLP_CHOL_OK);
  dpotrf_("L", &n, ref.data(), &lda, &info, 1);
  ASSERT_EQ(info, 0);
  dpotri_("L", &n, ref.data(), &lda, &info, 1);
  ASSERT_EQ(info, 0);
  EXPECT_LT(lowerDiff(mine, ref, n, lda), 1e-12);
}

// Around the unblocked limit (96/97), several recursion levels, and a size
// whose inversion blocks leave a short top block (97: rows 1..96 and row 0).
INSTANTIATE_TEST_SUITE_P(Sizes, CholeskyVsLapack,
                         ::testing::Values(1, 2, 5, 95, 96, 97, 98, 193, 250, 390));

TEST(DenseCholesky, TwoByTwoKnownFactorAndInverse) {
  double A[4] = {4, 2, kSentinel, 5};
  ASSERT_EQ(nlpDenseCholeskyBlocked(2, A, 2, 0.0), 0);
  EXPECT_EQ(A[0], 2.0);
  EXPECT_EQ(A[1], 1.0);
  EXPECT_EQ(A[2], kSentinel);
  EXPECT_EQ(A[3], 2.0);

  double B[4] = {4, 2, kSentinel, 5};
  ASSERT_EQ(nlpDenseSPDInverse(2, B, 2, 0.0), 0);
  EXPECT_EQ(B[0], 0.3125);
  EXPECT_EQ(B[1], -0.125);
  EXPECT_EQ(B[2], kSentinel);
  EXPECT_EQ(B[3], 0.25);
}

TEST(DenseCholesky, OrderOneAndZero) {
  double a = 4.0;
  EXPECT_EQ(nlpDenseCholeskyBlocked(1, &a, 1, 0.0), 0);
  EXPECT_EQ(a, 2.0);
  a = 4.0;
  EXPECT_EQ(nlpDenseSPDInverse(1, &a, 1, 0.0), 0);
  EXPECT_EQ(a, 0.25);
  a = kSentinel;
  EXPECT_EQ(nlpDenseCholeskyBlocked(0, &a, 1, 0.0), 0);
  EXPECT_EQ(nlpDenseSPDInverse(0, &a, 1, 0.0), 0);
  EXPECT_EQ(a, kSentinel);
}

struct PivotCase {
  const char* what;
  double a00, a10, a11, tol;
  int32_t code;
};
void PrintTo(const PivotCase& c, std::ostream* os) { *os << c.what; }

class CholeskyPivots : public ::testing::TestWithParam<PivotCase> {};

TEST_P(CholeskyPivots, CodeOfTheFirstFailingPivot) {
  const PivotCase& c = GetParam();
  double A[4] = {c.a00, c.a10, kSentinel, c.a11};
  EXPECT_EQ(nlpDenseCholeskyBlocked(2, A, 2, c.tol), c.code) << c.what;
  double B[4] = {c.a00, c.a10, kSentinel, c.a11};
  EXPECT_EQ(nlpDenseSPDInverse(2, B, 2, c.tol), c.code) << c.what;
  EXPECT_EQ(B[2], kSentinel);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, CholeskyPivots,
    ::testing::Values(PivotCase{"pivot equal to tol", 0.5, 0.0, 1.0, 0.5, 5},
                      PivotCase{"pivot just above tol", 0.5000000001, 0.0, 1.0, 0.5, 0},
                      PivotCase{"diagonal 1e38", 1e38, 0.0, 1.0, 0.0, 8},
                      PivotCase{"diagonal -1e38", -1e38, 0.0, 1.0, 0.0, 8},
                      PivotCase{"diagonal -1e39", -1e39, 0.0, 1.0, 0.0, 8},
                      PivotCase{"infinite diagonal", kInf, 0.0, 1.0, 0.0, 8},
                      PivotCase{"NaN diagonal", kNaN, 0.0, 1.0, 0.0, 5},
                      PivotCase{"NaN second pivot", 1.0, 0.0, kNaN, -1.0, 5},
                      PivotCase{"negative pivot", -2.0, 0.0, 1.0, -10.0, 5},
                      PivotCase{"zero pivot, tol 0", 0.0, 0.0, 1.0, 0.0, 5},
                      // The tolerance applies to the updated pivot 1e-10, not to A(1,1).
                      PivotCase{"small Schur pivot", 1.0, 1.0, 1.0 + 1e-10, 1e-8, 5},
                      PivotCase{"singular Schur pivot", 1.0, 2.0, 4.0, 1e-16, 5},
                      PivotCase{"second pivot 1e38", 1.0, 0.0, 1e38, 0.0, 8}),
    [](const ::testing::TestParamInfo<PivotCase>& info) {
      std::string s = info.param.what;
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

// A failing pivot in either half of the recursive split (n = 120 -> 60 + 60)
// stops there: columns before it already hold L.
TEST(DenseCholesky, FailureInsideTheRecursionStopsAtThePivot) {
  for (int32_t bad : {10, 60, 119}) {
    const int32_t n = 120;
    std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
    for (int32_t j = 0; j < n; ++j) A[j + static_cast<size_t>(j) * n] = 9.0;
    A[bad + static_cast<size_t>(bad) * n] = -1.0;
    EXPECT_EQ(nlpDenseCholeskyBlocked(n, A.data(), n, 1e-16), 5) << bad;
    for (int32_t j = 0; j < bad; ++j) EXPECT_EQ(A[j + static_cast<size_t>(j) * n], 3.0);
    for (int32_t j = bad + 1; j < n; ++j) EXPECT_EQ(A[j + static_cast<size_t>(j) * n], 9.0);
  }
}

}  // namespace
