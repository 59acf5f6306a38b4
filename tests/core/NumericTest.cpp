// Numeric helpers (power, exponential, rounding, small Cholesky) and the solve timer.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include "support/FakeHost.h"
#include "core/nlpCore.h"
#include "shell/NlpExtension.h"
#include "shell/nlpInstOps.h"
#include "support/lapack.h"

namespace {

TEST(Pow, EdgeCases) {
  fake::Host h;  // a task whose raise finds no frame: raised exceptions are continued
  struct Case {
    double a, b, expect;
  } cases[] = {
      {0.0, 0.0, 1.0},     {0.0, -2.0, 0.0},        {0.0, 3.0, 0.0},
      {-2.0, 3.0, -8.0},   {-2.0, -3.0, -0.125},    {2.0, 10.0, 1024.0},
      {0.5, 3e9, 0.0},     {3.0, 0.0, 1.0},         {-2.0, 0.5, DBL_MAX},
      {2.0, 3e9, DBL_MAX}, {-2.0, 3e9, DBL_MAX},    {10.0, 400.0, HUGE_VAL},
  };
  for (const Case& c : cases) EXPECT_EQ(nlpPow(c.a, c.b), c.expect) << c.a << "^" << c.b;
  // Non-integral exponents agree with the library power function.
  EXPECT_EQ(nlpPow(2.0, 0.5), std::pow(2.0, 0.5));
  EXPECT_EQ(nlpPow(10.0, -2.5), std::pow(10.0, -2.5));
  // Exponents beyond 32 bits go through nlpExp(b ln a).
  EXPECT_NEAR(nlpPow(1.0 + 1e-10, 5e9), std::exp(0.5), 1e-6);
  // Integral exponents by squaring stay exact for powers of two.
  EXPECT_EQ(nlpPow(2.0, -1074.0), std::ldexp(1.0, -1074));
}

TEST(Pow, NaNGivesNaN) {
  fake::Host h;
  for (double b : {std::nan(""), 2.0, 3e10}) EXPECT_TRUE(std::isnan(nlpPow(std::nan(""), b)));
  EXPECT_TRUE(std::isnan(nlpPow(2.0, std::nan(""))));
  EXPECT_TRUE(std::isnan(nlpPow(0.0, std::nan(""))));
}

TEST(Exp, EdgeCasesAndAccuracy) {
  fake::Host h;
  EXPECT_EQ(nlpExp(-709.0), 0.0);
  EXPECT_EQ(nlpExp(1e-21), 1.0);
  EXPECT_EQ(nlpExp(-1e-21), 1.0);
  EXPECT_TRUE(std::isinf(nlpExp(710.0)));  // raised and continued
  EXPECT_TRUE(std::isinf(nlpExp(HUGE_VAL)));
  EXPECT_TRUE(std::isnan(nlpExp(std::nan(""))));
  // Against the C library across the range: a few units in the last place.
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> dist(-708.0, 709.7);
  for (int i = 0; i < 2000; i++) {
    double x = dist(gen);
    double want = std::exp(x);
    // The reduction uses one double ln 2: the error grows with |x|.
    EXPECT_NEAR(nlpExp(x), want, (4.0 + std::fabs(x)) * DBL_EPSILON * want) << x;
  }
  EXPECT_NEAR(nlpExp(1.0), M_E, 2 * DBL_EPSILON * M_E);
}

TEST(RoundSignificant, CutsTowardMinusInfinity) {
  fake::Host h;
  EXPECT_NEAR(nlpRoundSignificant(123.456, 2), 120.0, 1e-12);
  EXPECT_NEAR(nlpRoundSignificant(-123.456, 2), -130.0, 1e-12);
  EXPECT_NEAR(nlpRoundSignificant(0.0012345, 3), 0.00123, 1e-15);
  EXPECT_NEAR(nlpRoundSignificant(9.99, 1), 9.0, 1e-12);
  EXPECT_EQ(nlpRoundSignificant(0.0, 5), 0.0);
  EXPECT_TRUE(std::isnan(nlpRoundSignificant(std::nan(""), 3)));
  EXPECT_TRUE(std::isinf(nlpRoundSignificant(HUGE_VAL, 3)));
}

// Across the whole exponent range (subnormals to the largest double, digits beyond the
// decimal range) the cut equals the formula 10^b floor(10^d x 10^-b) 10^-d with every
// power taken from nlpPow, bit for bit.
TEST(RoundSignificant, EveryExponentMatchesThePowerFormula) {
  fake::Host h;
  const double xs[] = {4.9406564584124654e-324, 3.3e-310, 1.234567890123e-300, -7.77e-150,
                       0.123456789019, 9.999999999999e-1, 1.0, -123.456, 6.02214076e23,
                       -2.5e200, 1.7976931348623157e308};
  const int32_t digits[] = {1, 3, 11, 15, 17, 30, 400, 401};
  for (double x : xs) {
    for (int32_t d : digits) {
      const int32_t b = static_cast<int32_t>(std::floor(std::log10(std::fabs(x)) + 1.0));
      const double want =
          nlpPow(10.0, b) * (std::floor(nlpPow(10.0, d) * (x * nlpPow(10.0, -b))) * nlpPow(10.0, -d));
      const double got = nlpRoundSignificant(x, d);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << x << " " << d << " " << got << " " << want;
    }
  }
}

TEST(FlushTiny, Values) {
  EXPECT_EQ(nlpFlushTiny(std::ldexp(1.0, -257)), 0.0);
  EXPECT_EQ(nlpFlushTiny(-std::ldexp(1.0, -257)), 0.0);
  EXPECT_EQ(nlpFlushTiny(std::ldexp(1.0, -256)), std::ldexp(1.0, -256));
  EXPECT_EQ(nlpFlushTiny(3.0), 3.0);
  EXPECT_TRUE(nlpIsMissing(nlpFlushTiny(nlpMissingValue())));
}

TEST(Cholesky, MatchesLapackOnSpdMatrices) {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (int32_t n : {1, 2, 5, 12}) {
    int32_t lda = n + 2;
    std::vector<double> b(static_cast<size_t>(n * n));
    for (double& v : b) v = dist(gen);
    // A = B B' + n I, stored with padding rows that must stay untouched.
    std::vector<double> a(static_cast<size_t>(lda * n), 99.0);
    for (int32_t i = 0; i < n; i++)
      for (int32_t j = 0; j < n; j++) {
        double s = (i == j) ? n : 0.0;
        for (int32_t k = 0; k < n; k++) s += b[i + k * n] * b[j + k * n];
        a[i + j * lda] = s;
      }
    std::vector<double> ref = a;
    int32_t info = 0;
    dpotrf_("L", &n, ref.data(), &lda, &info, 1);
    ASSERT_EQ(info, 0);
    nlpDenseCholesky(n, a.data(), lda);
    for (int32_t j = 0; j < n; j++) {
      for (int32_t i = 0; i < n; i++) {
        if (i >= j)
          EXPECT_NEAR(a[i + j * lda], ref[i + j * lda], 1e-12 * n) << i << "," << j;
        else
          EXPECT_EQ(a[i + j * lda], ref[i + j * lda]);  // upper triangle untouched
      }
      for (int32_t i = n; i < lda; i++) EXPECT_EQ(a[i + j * lda], 99.0);
    }
  }
}

TEST(Cholesky, ZeroAndNegativePivots) {
  // Pivot 0: 2^256 with its column below zeroed.
  double a[4] = {0.0, 5.0, 5.0, 4.0};
  nlpDenseCholesky(2, a, 2);
  EXPECT_EQ(a[0], std::ldexp(1.0, 256));
  EXPECT_EQ(a[1], 0.0);
  EXPECT_EQ(a[3], 2.0);
  // Pivot -4 becomes 2.
  double b[4] = {-4.0, 2.0, 7.0, 10.0};
  nlpDenseCholesky(2, b, 2);
  EXPECT_EQ(b[0], 2.0);
  EXPECT_EQ(b[1], 1.0);
  EXPECT_EQ(b[3], 3.0);  // sqrt(10 - 1)
  EXPECT_EQ(b[2], 7.0);
  nlpDenseCholesky(0, nullptr, 1);  // nothing
}

// ---- solve timer ---------------------------------------------------------------------------

struct TimerFixture : ::testing::Test {
  fake::Host h;
  NlpContext ctx{};
  NlpOptions opt{};
  NlpResult res{};
  NlpSolveTimer timer{};
  void SetUp() override {
    ctx.tuneExt = h.table.loadExtension(&h.table, u"zvtune", 6, 0);
    opt.timeLimit = 2.0;
  }
  void TearDown() override { ctx.tuneExt->release(ctx.tuneExt); }
};

TEST_F(TimerFixture, ProcessTimeThroughZvtune) {
  ASSERT_EQ(nlpTimerStart(&ctx, &opt, &res, &timer), 0);
  EXPECT_EQ(timer.divisor, 1000000.0);
  EXPECT_EQ(timer.startStamp[3], 103u);
  h.tuneDiff[0] = 2;
  h.tuneDiff[1] = 0;
  EXPECT_EQ(nlpTimeLimitCheck(&timer), 0);  // 2.0 is not above the limit
  EXPECT_EQ(res.solveTime, 2.0);
  h.tuneDiff[1] = 500000;
  EXPECT_EQ(nlpTimeLimitCheck(&timer), 16);
  EXPECT_EQ(res.solveTime, 2.5);
}

TEST_F(TimerFixture, StampFailureIsReported) {
  h.tuneStampStatus = 0x803fc002u;
  h.tuneDiff[0] = 1;
  EXPECT_EQ(nlpTimerStart(&ctx, &opt, &res, &timer), static_cast<int32_t>(0x803fc002u));
  EXPECT_EQ(res.solveTime, 1.0);  // computed once
  EXPECT_EQ(nlpTimeLimitCheck(&timer), static_cast<int32_t>(0x803fc002u));
  h.tuneDiff[0] = 3;
  EXPECT_EQ(nlpTimeLimitCheck(&timer), 16);  // the limit wins over the status
}

TEST_F(TimerFixture, WallClockWithRealTimeOrWithoutZvtune) {
  h.clockReads = {100.0, 101.5, 103.0};
  opt.realTime = 1;
  int64_t stamps = h.tuneStamps;
  ASSERT_EQ(nlpTimerStart(&ctx, &opt, &res, &timer), 0);
  EXPECT_EQ(nlpTimeLimitCheck(&timer), 0);
  EXPECT_EQ(res.solveTime, 1.5);
  EXPECT_EQ(nlpTimeLimitCheck(&timer), 16);
  EXPECT_EQ(res.solveTime, 3.0);
  EXPECT_EQ(h.tuneStamps, stamps);  // zvtune not used
  NlpContext bare{};
  opt.realTime = 0;
  h.clockReads = {10.0, 10.25};
  h.clockPos = 0;
  ASSERT_EQ(nlpTimerStart(&bare, &opt, &res, &timer), 0);
  EXPECT_EQ(timer.tune, nullptr);
  EXPECT_EQ(nlpTimeLimitCheck(&timer), 0);
  EXPECT_EQ(res.solveTime, 0.25);
}

}  // namespace
