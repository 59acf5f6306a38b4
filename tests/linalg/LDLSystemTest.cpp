// The LDL system wrapper over the real sparse LDL^T engine: settings, thread
// rule, analysis only on pattern changes, release on every failure, and
// solutions and inertia against LAPACK.
//
// Whether a call reached the engine's analysis is read from the control's
// ordering method: every analysis resets it and writes back the method it
// used, so a value planted before the call survives only when no analysis ran.
#include <cmath>
#include <random>
#include <vector>

#include "linalg/DenseFixture.h"
#include "support/lapack.h"
#include "host/HostOptions.h"
#include "host/HostServices.h"
#include "linalg/NlpLDLControl.h"
#include "linalg/NlpLDLSystem.h"
#include "linalg/ldl/NlpLDLFactor.h"
#include "solve/nlpLDLThreads.h"
#include "support/ldl_saddle_pairs.h"

namespace {

constexpr int32_t kProbe = 99;

class LDLSystemTest : public DenseFixture {
 protected:
  void TearDown() override {
    nlpLDLSystemFree(&ctx_, &sys_);
    DenseFixture::TearDown();
  }

  // Fills the system's matrix with the symmetric n x n column-major A (both
  // triangles, every entry of A that is non-zero or on the diagonal).
  void fill(const std::vector<double>& A, int32_t n) {
    NlpSpMat* K = sys_.matrix;
    int32_t q = 0;
    for (int32_t j = 0; j < n; ++j) {
      K->colPtr[j] = q;
      for (int32_t i = 0; i < n; ++i)
        if (A[i + j * n] != 0.0 || i == j) {
          K->rowInd[q] = i;
          K->values[q++] = A[i + j * n];
        }
    }
    K->colPtr[n] = q;
  }

  // Runs the analysis and tells whether the engine analysed.
  bool analyseReachesEngine(int32_t expectCode = 0) {
    sys_.control->orderingMethod = kProbe;
    EXPECT_EQ(nlpLDLSystemAnalyze(&ctx_, &sys_), expectCode);
    return sys_.control->orderingMethod != kProbe;
  }

  NlpLDLSystem sys_{};
};

// 4 x 4 symmetric indefinite with a zero: two positive, two negative eigenvalues.
const std::vector<double> kA = {4, 1, 0, 2, 1, -3, 1, 0, 0, 1, 2, 1, 2, 0, 1, -1};

TEST_F(LDLSystemTest, CreateSetsTheEngineAndMarksThePatternUnseen) {
  int32_t err = 0;
  ASSERT_EQ(nlpLDLSystemCreate(&ctx_, 4, 16, nlpLDLEngineThreads(ctx_.options), &sys_, &err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(sys_.pool, pool_);
  EXPECT_EQ(sys_.analysed, 0);
  EXPECT_EQ(sys_.factor, nullptr);
  ASSERT_NE(sys_.matrix, nullptr);
  EXPECT_EQ(sys_.matrix->nCols, 4);
  EXPECT_EQ(sys_.matrix->nRows, 4);
  EXPECT_EQ(sys_.matrix->nzMax, 16);
  int32_t v = -1;
  const std::pair<int32_t, int32_t> settings[] = {{1, 2}, {5, 4}, {0, 1}, {9, 1}, {8, 1}};
  for (auto [id, value] : settings) {
    ASSERT_EQ(nlpLDLGetParam(sys_.control, id, &v), 0);
    EXPECT_EQ(v, value) << "parameter " << id;
  }
  for (int32_t k = 0; k < 5 + 16; ++k) EXPECT_EQ(sys_.savedColPtr[k], -111111);
  EXPECT_EQ(sys_.savedRowInd, sys_.savedColPtr + 5);
}

struct ThreadCase {
  int32_t algorithm;
  uint8_t multistart;
  int32_t innerThreads;
  int32_t threads;
};

class LDLSystemThreads : public LDLSystemTest, public ::testing::WithParamInterface<ThreadCase> {};

TEST_P(LDLSystemThreads, EngineThreadCount) {
  // A host with 8 cores, so that the engine's own cap does not hide the request.
  NlpHostServices* saved = nlpHostServices;
  nlpHostServices = hostServices();
  hostOptionSetInt("host.cpucorecount", 8);
  const ThreadCase& c = GetParam();
  options_.algorithm = c.algorithm;
  options_.multistart = c.multistart;
  options_.innerThreads = c.innerThreads;
  int32_t err = 0;
  ASSERT_EQ(nlpLDLSystemCreate(&ctx_, 3, 9, nlpLDLEngineThreads(ctx_.options), &sys_, &err), 0);
  int32_t t = -1;
  nlpLDLGetParam(sys_.control, 0, &t);
  EXPECT_EQ(t, c.threads);
  hostOptionsReset();
  nlpHostServices = saved;
}

INSTANTIATE_TEST_SUITE_P(Table, LDLSystemThreads,
                         ::testing::Values(ThreadCase{7, 0, 0, 4}, ThreadCase{7, 0, 9, 4},
                                           ThreadCase{7, 0, 2, 2}, ThreadCase{7, 0, 1, 1},
                                           ThreadCase{7, 0, -3, 1}, ThreadCase{7, 1, 0, 1},
                                           ThreadCase{7, 2, 3, 3}, ThreadCase{5, 0, 0, 1},
                                           ThreadCase{6, 0, 4, 1}));

TEST_F(LDLSystemTest, FactorAndSolveMatchLapack) {
  int32_t err = 0;
  ASSERT_EQ(nlpLDLSystemCreate(&ctx_, 4, 16, nlpLDLEngineThreads(ctx_.options), &sys_, &err), 0);
  fill(kA, 4);
  ASSERT_EQ(nlpLDLSystemAnalyze(&ctx_, &sys_), 0);
  EXPECT_EQ(sys_.analysed, 1);
  ASSERT_EQ(nlpLDLSystemFactor(&ctx_, &sys_), 0);
  const std::vector<double> eig = oracleEigenvalues(kA, 4);
  ASSERT_EQ(eig.size(), 4u);
  int32_t pos = 0;
  for (double e : eig) pos += e > 0.0;
  EXPECT_EQ(sys_.nPositive, pos);
  EXPECT_EQ(sys_.nNonPositive, 4 - pos);

  const std::vector<double> b = {1, -2, 3, 0.5};
  std::vector<double> x = b;
  ASSERT_EQ(nlpLDLSystemSolve(&ctx_, &sys_, x.data()), 0);
  const std::vector<double> ref = lapackSymSolve(4, kA, b);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], ref[i], 1e-12);

  std::vector<double> y(4, 0.0);
  EXPECT_EQ(nlpLDLSystemSolveCallback(&ctx_, &sys_, b.data(), y.data()), 0);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(y[i], ref[i], 1e-12);
}

TEST_F(LDLSystemTest, AnalysesOnlyWhenThePatternChanges) {
  int32_t err = 0;
  ASSERT_EQ(nlpLDLSystemCreate(&ctx_, 4, 20, nlpLDLEngineThreads(ctx_.options), &sys_, &err), 0);  // 4 spare slots
  fill(kA, 4);
  EXPECT_TRUE(analyseReachesEngine());  // the markers never match
  EXPECT_FALSE(analyseReachesEngine());
  sys_.matrix->values[0] = 7.0;  // new values, same pattern
  EXPECT_FALSE(analyseReachesEngine());
  sys_.matrix->rowInd[18] = 3;  // a slot beyond colPtr[n] still counts
  EXPECT_TRUE(analyseReachesEngine());
  EXPECT_FALSE(analyseReachesEngine());
  nlpLDLSystemReset(&ctx_, &sys_);  // an owner's request to start afresh
  EXPECT_EQ(sys_.analysed, 0);
  EXPECT_EQ(sys_.factor, nullptr);
  EXPECT_TRUE(analyseReachesEngine());
  ASSERT_EQ(nlpLDLSystemFactor(&ctx_, &sys_), 0);
}

TEST_F(LDLSystemTest, FailedFactorizationReleasesAndTheNextAnalyseAnalyses) {
  int32_t err = 0;
  ASSERT_EQ(nlpLDLSystemCreate(&ctx_, 4, 16, nlpLDLEngineThreads(ctx_.options), &sys_, &err), 0);
  fill(kA, 4);
  ASSERT_TRUE(analyseReachesEngine());
  sys_.matrix->values[0] = std::nan("");  // the engine refuses non-finite values
  EXPECT_EQ(nlpLDLSystemFactor(&ctx_, &sys_), 20);
  EXPECT_EQ(sys_.analysed, 0);
  EXPECT_EQ(sys_.factor, nullptr);
  EXPECT_EQ(sys_.pattern, nullptr);
  // Factor without a fresh analysis is refused, not handed to the engine.
  EXPECT_EQ(nlpLDLSystemFactor(&ctx_, &sys_), 20);
  sys_.matrix->values[0] = 4.0;
  EXPECT_TRUE(analyseReachesEngine());  // same pattern, analysed again
  EXPECT_EQ(nlpLDLSystemFactor(&ctx_, &sys_), 0);
}

TEST_F(LDLSystemTest, RefinementThatStopsCountsAsSuccessAndKeepsTheFactor) {
  int32_t err = 0;
  ASSERT_EQ(nlpLDLSystemCreate(&ctx_, 4, 16, nlpLDLEngineThreads(ctx_.options), &sys_, &err), 0);
  fill(kA, 4);
  ASSERT_EQ(nlpLDLSystemAnalyze(&ctx_, &sys_), 0);
  ASSERT_EQ(nlpLDLSystemFactor(&ctx_, &sys_), 0);
  // A backward-error target of 0 can never be reached: refinement ends with 7.
  sys_.control->gmresTolerance = 0.0;
  const NlpSpMat* K = sys_.matrix;
  std::vector<double> direct = {1, -2, 3, 0.5};
  ASSERT_EQ(nlpLDLSolve(0, K->colPtr, K->rowInd, K->values, direct.data(), sys_.control,
                        sys_.factor, sys_.pattern),
            7);  // the engine itself reports the stopped refinement
  std::vector<double> x = {1, -2, 3, 0.5};
  EXPECT_EQ(nlpLDLSystemSolve(&ctx_, &sys_, x.data()), 0);
  EXPECT_EQ(sys_.analysed, 1);
  EXPECT_NE(sys_.factor, nullptr);
  const std::vector<double> ref = lapackSymSolve(4, kA, {1, -2, 3, 0.5});
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], ref[i], 1e-12);
  EXPECT_FALSE(analyseReachesEngine());
}

TEST_F(LDLSystemTest, FailedSolveIsReturnedAndReleasesTheFactorState) {
  int32_t err = 0;
  ASSERT_EQ(nlpLDLSystemCreate(&ctx_, 4, 16, nlpLDLEngineThreads(ctx_.options), &sys_, &err), 0);
  fill(kA, 4);
  ASSERT_EQ(nlpLDLSystemAnalyze(&ctx_, &sys_), 0);
  // Analysed but never factored: the engine refuses the solve.
  std::vector<double> x = {1, 2, 3, 4}, y(4);
  const int32_t code = nlpLDLSystemSolve(&ctx_, &sys_, x.data());
  EXPECT_NE(code, 0);
  EXPECT_NE(code, 6);
  EXPECT_NE(code, 7);
  EXPECT_EQ(sys_.analysed, 0);
  EXPECT_EQ(sys_.factor, nullptr);

  // The callback form reports the failure too instead of a half-written y.
  ASSERT_EQ(nlpLDLSystemAnalyze(&ctx_, &sys_), 0);
  EXPECT_EQ(nlpLDLSystemSolveCallback(&ctx_, &sys_, x.data(), y.data()), code);
  EXPECT_EQ(sys_.analysed, 0);
  // Without any factor state the solve does not reach the engine.
  EXPECT_EQ(nlpLDLSystemSolve(&ctx_, &sys_, x.data()), 9);
}

TEST_F(LDLSystemTest, LargeBackwardErrorsAndNonFiniteSolutionsAreFailures) {
  // Saddle pairs [0 b; b 0] with tiny couplings are well conditioned, yet the
  // refinement can stop (code 7) with a backward error near 1: such a
  // solution was once handed on as good.  It must come back as the engine's
  // code 7, the factor state kept for a caller that only preconditions; a
  // stopped refinement with a small backward error stays a success.
  std::mt19937 g(4242);
  bool sawLarge = false, sawSmallStopped = false;
  for (int t = 0; t < 300 && !(sawLarge && sawSmallStopped); ++t) {
    const int32_t n = 2 * std::uniform_int_distribution<int32_t>(2, 100)(g);
    std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
    ldlSaddlePairs(n, 1, 1e-3, g, [&](int32_t i, int32_t j, double v) {
      A[i + static_cast<size_t>(j) * n] += v;
      if (i != j) A[j + static_cast<size_t>(i) * n] += v;
    });
    std::vector<double> b(n);
    for (double& v : b) v = std::uniform_real_distribution<double>(-1, 1)(g);
    nlpLDLSystemFree(&ctx_, &sys_);
    int32_t err = 0;
    ASSERT_EQ(nlpLDLSystemCreate(&ctx_, n, n * n, nlpLDLEngineThreads(ctx_.options), &sys_, &err), 0);
    fill(A, n);
    ASSERT_EQ(nlpLDLSystemAnalyze(&ctx_, &sys_), 0);
    ASSERT_EQ(nlpLDLSystemFactor(&ctx_, &sys_), 0);
    const NlpSpMat* K = sys_.matrix;
    std::vector<double> direct = b;
    const int32_t engine = nlpLDLSolve(0, K->colPtr, K->rowInd, K->values, direct.data(),
                                       sys_.control, sys_.factor, sys_.pattern);
    const double berr = sys_.control->backwardError;
    std::vector<double> x = b;
    const int32_t code = nlpLDLSystemSolve(&ctx_, &sys_, x.data());
    if (engine == 7 && berr > 1e-6) {
      sawLarge = true;
      EXPECT_EQ(code, 7) << "trial " << t << " backward error " << berr;
      EXPECT_EQ(sys_.analysed, 1);
      EXPECT_NE(sys_.factor, nullptr);
    } else if (engine == 7 && berr < 1e-12) {
      sawSmallStopped = true;
      EXPECT_EQ(code, 0) << "trial " << t;
      EXPECT_EQ(sys_.analysed, 1);
    }
  }
  EXPECT_TRUE(sawLarge);
  EXPECT_TRUE(sawSmallStopped);

  // A NaN right-hand side gives a NaN solution: the engine's 8, not success.
  nlpLDLSystemFree(&ctx_, &sys_);
  int32_t err = 0;
  ASSERT_EQ(nlpLDLSystemCreate(&ctx_, 4, 16, nlpLDLEngineThreads(ctx_.options), &sys_, &err), 0);
  fill(kA, 4);
  ASSERT_EQ(nlpLDLSystemAnalyze(&ctx_, &sys_), 0);
  ASSERT_EQ(nlpLDLSystemFactor(&ctx_, &sys_), 0);
  std::vector<double> x = {1, std::nan(""), 3, 0.5};
  EXPECT_EQ(nlpLDLSystemSolve(&ctx_, &sys_, x.data()), 8);
  EXPECT_EQ(sys_.analysed, 0);
}

TEST_F(LDLSystemTest, FailedAllocationsGiveTheirCodesAndFreeCleansUp) {
  // Allocation order: control record, matrix record, matrix arrays (colPtr,
  // values, rowInd), saved pattern.
  const int32_t expected[] = {20, 20, -100, -100, -100, -100};
  for (int k = 1; k <= 6; ++k) {
    NlpLDLSystem s{};
    int32_t err = 0;
    hostPoolFailAfter(k);
    EXPECT_EQ(nlpLDLSystemCreate(&ctx_, 3, 9, nlpLDLEngineThreads(ctx_.options), &s, &err), expected[k - 1]) << "allocation " << k;
    hostPoolFailAfter(0);
    nlpLDLSystemFree(&ctx_, &s);
    EXPECT_EQ(s.control, nullptr);
    EXPECT_EQ(s.matrix, nullptr);
    EXPECT_EQ(hostPoolBlockCount(pool_), 0) << "allocation " << k;
  }
}

TEST_F(LDLSystemTest, ASmallerOrderWithTheSamePrefixIsANewPattern) {
  int32_t err = 0;
  ASSERT_EQ(nlpLDLSystemCreate(&ctx_, 3, 3, nlpLDLEngineThreads(ctx_.options), &sys_, &err), 0);
  fill({1, 0, 0, 0, 2, 0, 0, 0, 3}, 3);
  ASSERT_TRUE(analyseReachesEngine());
  // Order 2: colPtr 0, 1, 2 and every row slot as before.
  sys_.matrix->nCols = sys_.matrix->nRows = 2;
  EXPECT_TRUE(analyseReachesEngine());
  ASSERT_EQ(nlpLDLSystemFactor(&ctx_, &sys_), 0);
  EXPECT_EQ(sys_.nPositive, 2);
  EXPECT_EQ(sys_.nNonPositive, 0);
}

TEST_F(LDLSystemTest, PatternBeyondTheCreationSizesIsRefused) {
  int32_t err = 0;
  ASSERT_EQ(nlpLDLSystemCreate(&ctx_, 3, 4, nlpLDLEngineThreads(ctx_.options), &sys_, &err), 0);
  NlpSpMat* K = sys_.matrix;
  K->colPtr[1] = 1; K->colPtr[2] = 2; K->colPtr[3] = 5;  // more entries than the capacity
  EXPECT_EQ(nlpLDLSystemAnalyze(&ctx_, &sys_), 20);
  K->colPtr[3] = 3;
  K->nCols = K->nRows = 4;  // larger than the order given at creation
  EXPECT_EQ(nlpLDLSystemAnalyze(&ctx_, &sys_), 20);
}

}  // namespace
