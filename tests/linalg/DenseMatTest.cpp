// NlpDenseMat and NlpDenseLDL: allocation, the symmetric product and the
// Bunch-Kaufman factor object against LAPACK.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "linalg/DenseFixture.h"
#include "support/lapack.h"
#include "linalg/NlpDenseLDL.h"
#include "linalg/NlpDenseMat.h"

namespace {

using DenseMatTest = DenseFixture;

TEST_F(DenseMatTest, CreateZeroFillsAndFreeNullsTheArray) {
  NlpDenseMat A;
  ASSERT_EQ(nlpDenseCreate(&ctx_, &A, 3, 3), 0);
  EXPECT_EQ(A.n, 3);
  EXPECT_EQ(A.lda, 3);
  ASSERT_NE(A.a, nullptr);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(A.a[i], 0.0);
  nlpDenseFree(&ctx_, &A);
  EXPECT_EQ(A.a, nullptr);
  nlpDenseFree(&ctx_, &A);  // a second free is harmless
}

TEST_F(DenseMatTest, CreateReportsOutOfMemoryWithoutTouchingAnyCounter) {
  NlpDenseMat A;
  // An argument of 1 makes the next allocation fail; the fixture's tear-down switches this off
  // again with 0.
  hostPoolFailAfter(1);
  EXPECT_EQ(nlpDenseCreate(&ctx_, &A, 4, 4), -100);
  EXPECT_EQ(A.a, nullptr);
}

TEST_F(DenseMatTest, SymvReadsTheLowerTriangleOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Lower triangle of [[2, -1, 0], [-1, 3, 4], [0, 4, 5]]; the upper holds NaN.
  double a[9] = {2, -1, 0, nan, 3, 4, nan, nan, 5};
  // The matrix borrows the local array, so it must not go to nlpDenseFree. Indices 3, 6 and 7 are
  // the upper cells, and reading one would turn a result into NaN. Row 1 gives -1 * 1 + 3 * 2 + 4
  // * (-1) = 1. The NaNs in y show that it is overwritten, not accumulated.
  NlpDenseMat A{3, a, 3};
  const double x[3] = {1, 2, -1};
  double y[3] = {nan, nan, nan};
  EXPECT_EQ(nlpDenseSymv(&ctx_, &A, x, y), 0);
  EXPECT_EQ(y[0], 0.0);
  EXPECT_EQ(y[1], 1.0);
  EXPECT_EQ(y[2], 3.0);
}

// Symmetric indefinite n x n matrix, column-major, both triangles.
std::vector<double> randomSymmetric(int32_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> A(static_cast<size_t>(n) * n);
  // Each draw goes to both mirrored cells, which makes the matrix exactly symmetric.
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j; i < n; ++i) A[i + j * n] = A[j + i * n] = u(gen);
  return A;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class DenseLDLSizes : public DenseFixture, public ::testing::WithParamInterface<int32_t> {};

TEST_P(DenseLDLSizes, SolveMatchesLapackDsysv) {
  const int32_t n = GetParam();
  NlpDenseLDL F;
  int32_t err = 0;
  nlpDenseLDLCreate(&ctx_, n, &F, &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(F.solve, &nlpDenseLDLSolve);
  const std::vector<double> A = randomSymmetric(n, 7u + n);
  std::copy(A.begin(), A.end(), F.matrix);
  std::copy(A.begin(), A.end(), F.factor);
  nlpDenseLDLFactor(&ctx_, &F);
  // A perturbed pivot would mean that a slightly different matrix was factored, and the comparison
  // with LAPACK would lose its basis.
  EXPECT_EQ(F.perturbed, 0);

  std::vector<double> b(n), x(n);
  for (int32_t i = 0; i < n; ++i) b[i] = std::sin(1.0 + i);
  ASSERT_EQ(F.solve(&ctx_, &F, b.data(), x.data()), 0);

  const std::vector<double> rhs = lapackSymSolve(n, A, b);
  ASSERT_EQ(rhs.size(), static_cast<size_t>(n));
  // The tolerance is relative to the largest solution entry, so components near zero are not held
  // to their own tiny size.
  double scale = 0.0;
  for (double v : rhs) scale = std::max(scale, std::fabs(v));
  for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(x[i], rhs[i], 1e-9 * scale) << i;
  nlpDenseLDLFree(&ctx_, &F);
  EXPECT_EQ(F.factor, nullptr);
}

// One panel, exactly one panel of 96, and several panels.
INSTANTIATE_TEST_SUITE_P(Sizes, DenseLDLSizes, ::testing::Values(1, 4, 96, 150));

TEST_F(DenseMatTest, LoweredOrderUsesLeadingDimensionOfTheCurrentOrder) {
  NlpDenseLDL F;
  int32_t err = 0;
  nlpDenseLDLCreate(&ctx_, 6, &F, &err);
  ASSERT_EQ(err, 0);
  // The arrays were created for order 6, but with n = 2 the cell (1,1) sits at index 1 + 1 * 2 =
  // 3, not at 7. Index 2, the upper cell, is left unset. Check: 2 * x1 = 4 gives x1 = 2, then 2 *
  // x0 + 2 = 5 gives x0 = 1.5.
  F.n = 2;  // factor [[0, 2], [2, 1]] (a 2x2 pivot) stored with leading dimension 2
  F.factor[0] = 0.0;
  F.factor[1] = 2.0;
  F.factor[3] = 1.0;
  nlpDenseLDLFactor(&ctx_, &F);
  const double b[2] = {4.0, 5.0};  // solution (1.5, 2)
  double x[2];
  ASSERT_EQ(nlpDenseLDLSolve(&ctx_, &F, b, x), 0);
  EXPECT_DOUBLE_EQ(x[0], 1.5);
  EXPECT_DOUBLE_EQ(x[1], 2.0);
  nlpDenseLDLFree(&ctx_, &F);
}

TEST_F(DenseMatTest, ZeroPivotIsPerturbedAndCounted) {
  NlpDenseLDL F;
  int32_t err = 0;
  nlpDenseLDLCreate(&ctx_, 3, &F, &err);
  ASSERT_EQ(err, 0);
  // Just the two nonzero diagonal cells are set; the zero pivot at index 4 relies on the creation
  // having cleared the array.
  F.matrix[0] = 1.0;  // diag(1, 0, 2)
  F.matrix[8] = 2.0;
  std::copy(F.matrix, F.matrix + 9, F.factor);
  nlpDenseLDLFactor(&ctx_, &F);
  EXPECT_EQ(F.perturbed, 1);
  // The factorization overwrites F.factor, so the values are copied again from F.matrix, which
  // stays intact.
  std::copy(F.matrix, F.matrix + 9, F.factor);
  nlpDenseLDLFactor(&ctx_, &F);  // the counter accumulates over factorizations
  EXPECT_EQ(F.perturbed, 2);
  nlpDenseLDLFree(&ctx_, &F);
}

TEST_F(DenseMatTest, FailedCreateRaisesTheCounterAndFreesWhatWasMade) {
  // Each round lets a different allocation fail, from the first to the fourth. A creation with
  // fewer than four allocations would leave err at 0 and fail the check, so this bound must follow
  // the allocation count.
  for (int k = 1; k <= 4; ++k) {
    NlpDenseLDL F;
    int32_t err = 0;
    hostPoolFailAfter(k);
    nlpDenseLDLCreate(&ctx_, 5, &F, &err);
    // Failure injection is switched off before the next round creates its object.
    hostPoolFailAfter(0);
    EXPECT_EQ(err, 1) << "allocation " << k;
    // The free must cope with an object whose creation stopped partway. Checking the pool in every
    // round ties a leaked block to its k, which the tear-down check could not do.
    nlpDenseLDLFree(&ctx_, &F);
    EXPECT_EQ(hostPoolBlockCount(pool_), 0);
  }
}

}  // namespace
