// Single Householder reflectors against LAPACK dlarfg and dlarf.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "eigen/nlpDenseReflector.h"
#include "eigen/EigenFixture.h"

using eigtest::randomVec;

namespace {


}  // namespace

// The result overwrites x: beta in x[0] and the tail of v behind it, with v[0] = 1 implied. For
// {3, 4} the norm is 5 and beta takes the sign opposite to 3, so beta = -5, tau = (-5 - 3) / -5 =
// 1.6 and v[1] = 4 / (3 + 5) = 0.5. A zero first entry counts as positive, hence -5 in the first
// case.
TEST(Householder, PublishedCases) {
  struct Case {
    std::vector<double> x;
    double beta, tau;
    std::vector<double> v;
  } cases[] = {
      {{0.0, 3.0, 4.0}, -5.0, 1.0, {0.6, 0.8}},
      {{3.0, 4.0}, -5.0, 1.6, {0.5}},
      {{-3.0, 4.0}, 5.0, 1.6, {-0.5}},
  };
  for (auto& c : cases) {
    double tau = -1.0;
    nlpDenseHouseholder(static_cast<int32_t>(c.x.size()), c.x.data(), &tau);
    EXPECT_DOUBLE_EQ(c.x[0], c.beta);
    EXPECT_DOUBLE_EQ(tau, c.tau);
    for (size_t i = 0; i < c.v.size(); ++i) EXPECT_DOUBLE_EQ(c.x[i + 1], c.v[i]);
  }
}

// The fixed inputs stress scaling. Squares of 1e300 overflow, so the norm cannot be summed
// naively, while the 1e-150 tail vanishes beside 2.0 and yet still calls for a reflection, with
// tau = 2 and a tail near 2.5e-151.
TEST(Householder, AgreesWithDlarfg) {
  std::vector<std::vector<double>> inputs = {randomVec(7, 1), randomVec(40, 2), {2.0, 1e-150, 3e-150},
                                             {-1e300, 1e300, -1e300}, {0.5, 1e300, 2e300}};
  for (auto x : inputs) {
    std::vector<double> ref = x;
    const int32_t n = static_cast<int32_t>(x.size());
    const int32_t one = 1;
    double tau = 0.0, tauRef = 0.0;
    nlpDenseHouseholder(n, x.data(), &tau);
    // dlarfg takes the first entry and the tail separately, so each input needs at least two
    // entries.
    dlarfg_(&n, &ref[0], &ref[1], &one, &tauRef);
    ASSERT_TRUE(std::isfinite(x[0]));
    EXPECT_NEAR(tau, tauRef, 1e-15 * std::fabs(tauRef));
    EXPECT_NEAR(x[0], ref[0], 1e-15 * std::fabs(ref[0]));
    for (int32_t i = 1; i < n; ++i) EXPECT_NEAR(x[i], ref[i], 1e-14 * std::fabs(ref[i]) + 1e-300);
  }
}

TEST(Householder, NoReflectionNeeded) {
  // n = 1, a zero tail and a tail at the underflow threshold all give tau = 0
  // and leave x unchanged.
  std::vector<std::vector<double>> inputs = {{4.0}, {-2.0, 0.0, 0.0}, {3.0, 5.010420900022431e-293}};
  for (auto x : inputs) {
    const std::vector<double> before = x;
    // Starting at -1 shows that tau is really written on the early exit too.
    double tau = -1.0;
    nlpDenseHouseholder(static_cast<int32_t>(x.size()), x.data(), &tau);
    EXPECT_EQ(tau, 0.0);
    EXPECT_EQ(x, before);
  }
}

TEST(ApplyReflector, AgreesWithDlarfBothSides) {
  // ldc exceeds m by two padding rows. The final loop compares the whole array, so a write into
  // the padding shows up as well.
  const int32_t m = 9, n = 6, ldc = 11;
  for (char side : {'L', 'R'}) {
    const int32_t len = side == 'L' ? m : n;
    std::vector<double> v = randomVec(len, 3);
    // dlarf reads v[0] from memory instead of assuming it is 1, so it has to be stored.
    v[0] = 1.0;
    v[len - 1] = 0.0;  // a trailing zero is skipped
    const double tau = 1.3;
    std::vector<double> C = randomVec(static_cast<size_t>(ldc) * n, 4), ref = C;
    // Applying from the left needs n work entries and from the right m; the larger serves both
    // sides.
    std::vector<double> work(std::max(m, n)), work2(std::max(m, n));
    nlpDenseApplyReflector(side, m, n, v.data(), 1, tau, C.data(), ldc, work.data());
    const int32_t one = 1;
    dlarf_(&side, &m, &n, v.data(), &one, &tau, ref.data(), &ldc, work2.data(), 1);
    for (size_t i = 0; i < C.size(); ++i) EXPECT_NEAR(C[i], ref[i], 1e-14) << side << i;
  }
}

// With v = (1, 0, 0) and tau = 0.5, H is diag(0.5, 1, 1). The lower rows are compared exactly,
// since even a rounding change there would mean they were touched.
TEST(ApplyReflector, TrimsZeroPartsAndTouchesNothingElse) {
  const int32_t m = 3, n = 4;
  std::vector<double> v = {1.0, 0.0, 0.0};
  std::vector<double> C = randomVec(12, 5), before = C, work(4);
  nlpDenseApplyReflector('L', m, n, v.data(), 1, 0.5, C.data(), m, work.data());
  for (int32_t j = 0; j < n; ++j) {
    EXPECT_DOUBLE_EQ(C[j * m], 0.5 * before[j * m]);  // row 1 scaled by 1 - tau
    EXPECT_EQ(C[j * m + 1], before[j * m + 1]);
    EXPECT_EQ(C[j * m + 2], before[j * m + 2]);
  }
  // A C whose rows 1..lastv are zero stays exactly as it is (NaN beyond them).
  std::vector<double> Z(12, 0.0);
  std::vector<double> w = {1.0, 2.0, 0.0};
  // w ends in zero, so row 2 lies outside the reflector. Multiplying this NaN by that zero would
  // still give NaN and spoil Z[0].
  Z[2] = std::nan("");
  nlpDenseApplyReflector('L', m, n, w.data(), 1, 0.7, Z.data(), m, work.data());
  EXPECT_EQ(Z[0], 0.0);
  EXPECT_TRUE(std::isnan(Z[2]));
}

TEST(ReflectorUpdate, MatchesTwoSidedProductOnLowerTriangle) {
  const int32_t n = 8, lda = 10;
  std::vector<double> S = eigtest::randomSymmetric(n, 6);
  // The value 99 marks storage the update must not write; the strict upper triangle is checked for
  // it below.
  std::vector<double> A(static_cast<size_t>(lda) * n, 99.0);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j; i < n; ++i) A[i + j * lda] = S[i + j * n];
  std::vector<double> v = randomVec(n, 7);
  v[0] = 1.0;
  // tau = 2 / (v'v) makes H orthogonal; a tail whose squares sum to 3 would give 0.5.
  const double tau = 2.0 / (1.0 + [&] { double s = 0; for (int i = 1; i < n; ++i) s += v[i] * v[i]; return s; }());
  std::vector<double> work(n);
  nlpSymEigReflectorUpdate(n, v.data(), tau, A.data(), lda, work.data());
  // Reference: H S H on the full matrix with dlarf from both sides.
  const int32_t one = 1;
  // dlarf treats S as a general matrix, so both triangles must be filled, unlike A, where the
  // lower one is enough.
  dlarf_("L", &n, &n, v.data(), &one, &tau, S.data(), &n, work.data(), 1);
  dlarf_("R", &n, &n, v.data(), &one, &tau, S.data(), &n, work.data(), 1);
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < j; ++i) EXPECT_EQ(A[i + j * lda], 99.0);
    for (int32_t i = j; i < n; ++i) EXPECT_NEAR(A[i + j * lda], S[i + j * n], 1e-13);
  }
}
