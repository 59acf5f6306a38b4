// Dense block kernels and the sparse column kernels against plain loops and
// the published edge values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "linalg/nlpDenseBlock.h"
#include "linalg/nlpSpColKernels.h"

namespace {

// Draws advance the caller's generator, so every later vector depends on the earlier calls; adding
// or reordering calls changes the data. The values lie in [-1, 1).
std::vector<double> randomVec(size_t n, std::mt19937& g) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(n);
  for (auto& x : v) x = u(g);
  return v;
}

// op(A) is n x k, op(B) is k x n and C is n x n; ta and tb say whether the stored array is the
// transpose, and uplo which triangle of C is computed.
struct GemmtCase {
  char uplo, ta, tb;
  int n, k;
  double alpha, beta;
};

}  // namespace

TEST(DenseGemmt, TriangleMatchesPlainProductAndOtherTriangleUntouched) {
  const GemmtCase cases[] = {
      {'L', 'N', 'T', 1, 3, 1.0, 0.0},   {'L', 'N', 'T', 32, 7, -1.0, 1.0},
      {'L', 'N', 'T', 33, 5, 1.0, 0.0},  {'U', 'T', 'N', 33, 5, -1.0, 1.0},
      {'U', 'T', 'N', 70, 9, 1.0, 0.0},  {'L', 'T', 'N', 65, 4, 0.5, 1.0},
      {'U', 'N', 'N', 40, 6, 1.0, 1.0},  {'L', 'T', 'T', 97, 11, -1.0, 0.0},
      {'L', 'N', 'T', 20, 0, 1.0, 0.0},  {'U', 'T', 'N', 20, 0, 1.0, 1.0},
  };
  std::mt19937 g(7);
  const double garbage = 12345.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.uplo << c.ta << c.tb << " n=" << c.n << " k=" << c.k);
    const int n = c.n, k = c.k;
    // The stored row count depends on the transposition. The paddings 2, 3 and 1 differ so that
    // mixed-up leading dimensions show. With k = 0, max(k, 1) keeps dimensions and arrays
    // non-empty: case U, T, N, n = 20, k = 0 gives lda = 3, ldb = 4 and ldc = 21.
    const int lda = (c.ta == 'N' ? n : std::max(k, 1)) + 2;
    const int ldb = (c.tb == 'N' ? std::max(k, 1) : n) + 3;
    const int ldc = n + 1;
    auto A = randomVec(size_t(lda) * size_t(c.ta == 'N' ? std::max(k, 1) : n), g);
    auto B = randomVec(size_t(ldb) * size_t(c.tb == 'N' ? n : std::max(k, 1)), g);
    auto C = randomVec(size_t(ldc) * n, g);
    auto opA = [&](int i, int l) { return c.ta == 'N' ? A[i + l * lda] : A[l + i * lda]; };
    auto opB = [&](int l, int j) { return c.tb == 'N' ? B[l + j * ldb] : B[j + l * ldb]; };
    std::vector<double> ref(C);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const bool inTri = (c.uplo == 'L') ? i >= j : i <= j;
        if (!inTri) {
          // Both arrays get the same marker, so the comparison over the full square below also
          // catches writes to the other triangle. Near 12345 neighbouring doubles are about
          // 1.8e-12 apart, so the 1e-13 tolerance demands equality there.
          C[i + j * ldc] = garbage;
          ref[i + j * ldc] = garbage;
          continue;
        }
        double s = 0.0;
        for (int l = 0; l < k; ++l) s += opA(i, l) * opB(l, j);
        // With k = 0 the sum stays 0 and only beta * C remains: the triangle becomes zero for beta
        // = 0 and keeps its values for beta = 1.
        ref[i + j * ldc] = c.alpha * s + c.beta * ref[i + j * ldc];
      }
    // The options are passed as strings, so each character gets a terminating zero; the scalars go
    // by address, as in the Fortran BLAS.
    const char ul[2] = {c.uplo, 0}, ta[2] = {c.ta, 0}, tb[2] = {c.tb, 0};
    nlpDenseGemmt(ul, ta, tb, &n, &k, &c.alpha, A.data(), &lda, B.data(), &ldb, &c.beta, C.data(),
                  &ldc);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) EXPECT_NEAR(C[i + j * ldc], ref[i + j * ldc], 1e-13);
  }
}

TEST(DenseGemmt, LowerOfADAt) {
  // B = A*D gives the lower triangle of A*D*A'.
  std::mt19937 g(3);
  const int n = 45, k = 8;
  auto A = randomVec(size_t(n) * k, g);
  auto d = randomVec(k, g);
  // C starts as NaN because 0 * NaN is NaN: with beta = 0 the kernel must overwrite the lower
  // triangle, not scale it. The NaNs left above the diagonal show that nothing was written there.
  std::vector<double> B(size_t(n) * k), C(size_t(n) * n, std::nan(""));
  nlpDenseScaleColumns(n, k, A.data(), n, d.data(), B.data());
  const double one = 1.0, zero = 0.0;
  nlpDenseGemmt("L", "N", "T", &n, &k, &one, A.data(), &n, B.data(), &n, &zero, C.data(), &n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      if (i < j) {
        EXPECT_TRUE(std::isnan(C[i + j * n]));
        continue;
      }
      double s = 0.0;
      for (int l = 0; l < k; ++l) s += A[i + l * n] * d[l] * A[j + l * n];
      EXPECT_NEAR(C[i + j * n], s, 1e-13);
    }
}

TEST(DenseBlock, RankOneStepOuterProductAndBlockOps) {
  std::mt19937 g(11);
  for (int n : {0, 1, 3, 4, 9}) {
    // The extra element of v is a guard checked after the step, and it keeps the vectors non-empty
    // for n = 0.
    auto v = randomVec(size_t(n) + 1, g);
    const int ldb = n + 2;
    auto B = randomVec(size_t(ldb) * (n + 1), g);
    // The step changes both v and B in place, so the expectations need copies taken before the
    // call.
    auto v0 = v, B0 = B;
    const double s = -0.75;
    nlpDenseLDLRank1Step(n, s, v.data(), B.data(), ldb);
    for (int c = 0; c < n; ++c) {
      for (int r = 0; r < ldb; ++r) {
        // The comparison is exact, so the expectation forms s * v0[c] first and then multiplies by
        // v0[r]; another grouping could round differently. Rows n and n + 1 are padding and must
        // keep their values.
        const double expect = (r >= c && r < n) ? B0[r + c * ldb] - (s * v0[c]) * v0[r]
                                                : B0[r + c * ldb];
        EXPECT_EQ(B[r + c * ldb], expect);
      }
      EXPECT_EQ(v[c], s * v0[c]);
    }
    EXPECT_EQ(v[n], v0[n]);  // untouched beyond n
  }

  const int m = 3, n = 5;
  auto A = randomVec(size_t(m) * n, g);
  std::vector<double> T(size_t(n) * m, 0.0);
  // The result is n x m, so its leading dimension is n: A(1,4) at index 1 + 4 * 3 = 13 lands at
  // index 4 + 1 * 5 = 9.
  nlpDenseTransposeBlock(m, n, A.data(), m, T.data(), n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) EXPECT_EQ(T[j + i * n], A[i + j * m]);

  // Lower add with m != n touches exactly the n x n lower triangle.
  const int ld = 7;
  std::vector<double> S(size_t(ld) * 4, 1.0), Bk(size_t(ld) * 4, 0.0);
  // The leading 1 selects the lower-triangle mode, in which the row count 2 sets no limit: column
  // 0 gains 1.0 in rows 0 to 3.
  nlpDenseAddBlock(1, 2, 4, S.data(), ld, Bk.data(), ld);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < ld; ++i) EXPECT_EQ(Bk[i + j * ld], (i >= j && i < 4) ? 1.0 : 0.0);
  // The full 7 x 4 block is subtracted, then mode 0 adds a plain 5 x 4 rectangle. Cell (2,0) goes
  // 1, 0, 1; cell (0,3) goes 0, -1, 0; cell (6,0) ends at -1.
  nlpDenseSubBlock(ld, 4, S.data(), ld, Bk.data(), ld);
  nlpDenseAddBlock(0, 5, 4, S.data(), ld, Bk.data(), ld);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < ld; ++i)
      EXPECT_EQ(Bk[i + j * ld], ((i >= j && i < 4) ? 1.0 : 0.0) - 1.0 + (i < 5 ? 1.0 : 0.0));

  std::vector<double> v{1, 2, 3}, w{4, 5}, O(6);
  nlpDenseOuterProduct(3, 2, v.data(), w.data(), O.data());
  // The product is stored by columns with leading dimension 3, so index 4 is v[1] * w[1] = 2 * 5 =
  // 10.
  EXPECT_EQ(O, (std::vector<double>{4, 8, 12, 5, 10, 15}));

  // The sevens make sure that the off-diagonal zeros are written too, not just the ones.
  std::vector<double> I(9, 7.0), Cp(9, 0.0);
  nlpDenseSetIdentity(3, I.data(), 3);
  EXPECT_EQ(I, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  nlpDenseCopyBlock(2, 2, I.data(), 3, Cp.data(), 3);
  EXPECT_EQ(Cp, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(DenseGivens, PublishedEdgeValues) {
  // a and b are inputs; r, c and s are the expected results. r is not negative here, so the sign
  // of a moves into c: (-3, 0) gives r = 3 and c = -1. The comparisons are exact and therefore pin
  // the rounding, as in 4.999999999999999 instead of 5.
  struct Case {
    double a, b, r, c, s;
  } cases[] = {
      {-3.0, 4.0, 4.999999999999999, -0.6000000000000001, 0.8000000000000002},
      {3.0, 0.0, 3.0, 1.0, 0.0},
      {-3.0, 0.0, 3.0, -1.0, 0.0},
  };
  for (const auto& k : cases) {
    // The nines ensure that c and s are really written. The call also replaces a by r and b by
    // zero.
    double a = k.a, b = k.b, c = 9, s = 9;
    const double r = nlpDenseGivens(&a, &b, &c, &s);
    EXPECT_EQ(r, k.r);
    EXPECT_EQ(a, k.r);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(c, k.c);
    EXPECT_EQ(s, k.s);
  }
  // With both inputs zero there is no length to divide by; the expected rotation is the identity.
  double a = 0, b = 0, c = 9, s = 9;
  EXPECT_EQ(nlpDenseGivens(&a, &b, &c, &s), 0.0);
  EXPECT_EQ(c, 1.0);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 0.0);
}

TEST(SpColKernels, ProductNormAndScatterAgainstDense) {
  std::mt19937 g(5);
  // Both traversals: sparse (mean <= 8, odd column count) and dense columns.
  for (int density : {2, 8, 20}) {
    const int m = 23, n = 9;
    std::vector<int32_t> cp{0}, ri;
    std::vector<double> val;
    std::uniform_int_distribution<int> row(0, m - 1);
    for (int j = 0; j < n; ++j) {
      const int len = (j == 3) ? 0 : density;  // one empty column
      for (int t = 0; t < len; ++t) {
        ri.push_back(row(g));  // duplicates allowed
        val.push_back(std::uniform_real_distribution<double>(-1, 1)(g));
      }
      cp.push_back(int32_t(ri.size()));
    }
    auto x = randomVec(n, g);
    // The 99s must vanish: despite its name the kernel sets y to the product and does not add to
    // the old contents.
    std::vector<double> y(m, 99.0), ref(m, 0.0);
    for (int j = 0; j < n; ++j)
      for (int p = cp[j]; p < cp[j + 1]; ++p) ref[ri[p]] += val[p] * x[j];
    nlpSpMatMultiplyAdd(m, n, cp.data(), ri.data(), val.data(), x.data(), y.data());
    for (int i = 0; i < m; ++i) EXPECT_NEAR(y[i], ref[i], 1e-14);

    std::vector<double> D(size_t(m) * n, 5.0);
    nlpSpMatScatterDense(m, n, cp.data(), ri.data(), val.data(), D.data());
    for (int j = 0; j < n; ++j) {
      std::vector<double> col(m, 0.0);
      // Plain assignment means that the last of several entries for one row wins, whereas the
      // product above sums them. The fives in D also require the empty column to be cleared.
      for (int p = cp[j]; p < cp[j + 1]; ++p) col[ri[p]] = val[p];
      for (int i = 0; i < m; ++i) EXPECT_EQ(D[i + size_t(j) * m], col[i]);
    }
  }
  std::vector<double> y(3, 1.0);
  const int32_t cp0[1] = {0};
  // With no columns y is still cleared, and the null arrays must not be read.
  nlpSpMatMultiplyAdd(3, 0, cp0, nullptr, nullptr, nullptr, y.data());
  EXPECT_EQ(y, (std::vector<double>(3, 0.0)));

  // Column 0 is empty and column 1 sums to |-2| + |1| = 3, the larger of the two; with no columns
  // the norm is 0.
  const int32_t cp[3] = {0, 0, 2};
  const double v[2] = {-2.0, 1.0};
  EXPECT_EQ(nlpSpMatNorm1(2, cp, v), 3.0);
  EXPECT_EQ(nlpSpMatNorm1(0, cp, v), 0.0);
}
