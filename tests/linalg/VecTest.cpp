// Vector kernels, dense helpers and BLAS glue against known answers and
// independent computations (plain loops, LAPACK).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "linalg/nlpVec.h"
#include "core/nlp_blas.h"
#include "support/lapack.h"

namespace {
// Each test builds small inputs, calls one or more kernels on them and compares the result with
// hand-worked numbers, a plain reference loop or a LAPACK result. Matrices are column-major, so
// entry (i, j) sits at i + j * ld. Storage a kernel must not read holds NaN, which would spread
// into the result, and gaps between strided elements hold values that must survive. Comparisons
// are exact where the arithmetic allows it and use a small tolerance where rounding can differ.
// Random tests seed their own generator, so no test depends on another having run.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Compares bytes because == is false for two equal NaNs and true for 0.0 against -0.0.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

TEST(VecKernels, AddScalarZeroTouchesNothingEvenNaN) {
  double x[3] = {kNaN, 1.0, -kInf};
  double before[3];
  std::memcpy(before, x, sizeof x);
  nlpVecAddScalar(3, 0.0, x, 1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(sameBits(x[i], before[i]));
  // Starts at x + 1 to step past the NaN: 1.0 + 2.5 = 3.5, and adding a finite number leaves -inf
  // as it is.
  nlpVecAddScalar(2, 2.5, x + 1, 1);
  EXPECT_EQ(x[1], 3.5);
  EXPECT_EQ(x[2], -kInf);
}

TEST(VecKernels, ArgMinArgMaxOffsetsAndTies) {
  // A stride of 2 sees 3, 1, 1 at offsets 0, 2, 4. The 99 and -99 in the gaps would win both
  // searches if the stride were ignored.
  const double strided[5] = {3.0, 99.0, 1.0, -99.0, 1.0};
  // An empty vector has no valid offset, so the answer is -1 and callers must test for it before
  // indexing.
  EXPECT_EQ(nlpVecArgMin(0, strided, 2), -1);
  EXPECT_EQ(nlpVecArgMax(0, strided, 2), -1);
  EXPECT_EQ(nlpVecArgMin(3, strided, 2), 2);  // first of the equal minima, as an offset
  EXPECT_EQ(nlpVecArgMax(3, strided, 2), 0);
  // A leading NaN is expected to win both searches, as in a scan that starts from element 0: no <
  // or > against NaN is true, so nothing displaces it.
  const double nanFirst[3] = {kNaN, -5.0, 5.0};
  EXPECT_EQ(nlpVecArgMin(3, nanFirst, 1), 0);
  EXPECT_EQ(nlpVecArgMax(3, nanFirst, 1), 0);
  // A NaN further on is passed over: the minimum is 0.5 at offset 2 and the maximum 1.0 at offset
  // 0.
  const double nanLater[3] = {1.0, kNaN, 0.5};
  EXPECT_EQ(nlpVecArgMin(3, nanLater, 1), 2);
  EXPECT_EQ(nlpVecArgMax(3, nanLater, 1), 0);
}

TEST(VecKernels, ElementWiseTable) {
  // The second operand for every case: an ordinary value, a zero, a negative and a NaN, so each
  // column of the table below exercises one special case.
  const double x[4] = {2.0, 0.0, -4.0, kNaN};
  struct Case {
    const char* name;
    void (*op)(int32_t, const double*, int32_t, double*, int32_t);
    double y0[4];
    double want[4];
  };
  // Each op updates y in place from x. Plain Mul turns inf * 0 into NaN, while MulNonzero and
  // DivSafe give 0 where x is 0, whatever y held. DivSqrt gives +inf wherever x is not positive,
  // including the negative and NaN entries, where a bare square root would give NaN.
  const Case cases[] = {
      {"Mul", nlpVecMul, {3.0, kInf, 0.5, 1.0}, {6.0, kNaN, -2.0, kNaN}},
      {"Div", nlpVecDiv, {3.0, 1.0, 2.0, 1.0}, {1.5, kInf, -0.5, kNaN}},
      {"DivSqrt", nlpVecDivSqrt, {4.0, 1.0, 1.0, 1.0}, {4.0 / std::sqrt(2.0), kInf, kInf, kInf}},
      {"MulNonzero", nlpVecMulNonzero, {3.0, kNaN, 0.5, 1.0}, {6.0, 0.0, -2.0, kNaN}},
      {"DivSafe", nlpVecDivSafe, {3.0, kInf, 2.0, 1.0}, {1.5, 0.0, -0.5, kNaN}},
  };
  for (const Case& c : cases) {
    double y[8];
    for (int i = 0; i < 4; ++i) {
      y[2 * i] = c.y0[i];
      y[2 * i + 1] = 77.0;  // untouched by a stride of 2
    }
    // Different strides for x and y expose a kernel that mixes the two up.
    c.op(4, x, 1, y, 2);
    for (int i = 0; i < 4; ++i) {
      // NaN compares unequal to itself, so an expected NaN needs its own check.
      if (std::isnan(c.want[i])) {
        EXPECT_TRUE(std::isnan(y[2 * i])) << c.name << " " << i;
      } else {
        EXPECT_EQ(y[2 * i], c.want[i]) << c.name << " " << i;
      }
      EXPECT_EQ(y[2 * i + 1], 77.0) << c.name;
    }
  }
  // The safe reciprocal maps 0 to 0, whereas the plain one further down maps it to +inf.
  double r[3] = {4.0, 0.0, -0.5};
  nlpVecReciprocalSafe(3, r, 1);
  EXPECT_EQ(r[0], 0.25);
  EXPECT_EQ(r[1], 0.0);
  EXPECT_EQ(r[2], -2.0);
  double u[2] = {0.0, 9.0};
  nlpVecReciprocal(2, u, 1);
  EXPECT_EQ(u[0], kInf);
  // Works on the output of the reciprocal call, so u is {inf, 1/9} at this point and the order of
  // the two calls matters.
  nlpVecSqrt(2, u, 1);
  EXPECT_EQ(u[1], std::sqrt(1.0 / 9.0));
}

TEST(VecKernels, FillNegateCopyNormInfAndGlue) {
  double x[6] = {1, 1, 1, 1, 1, 1};
  // Three elements at stride 2 land on offsets 0, 2 and 4; the odd offsets must keep their 1.
  nlpVecFill(3, -2.0, x, 2);
  EXPECT_EQ(x[0], -2.0);
  EXPECT_EQ(x[1], 1.0);
  EXPECT_EQ(x[4], -2.0);
  nlpVecNegate(3, x, 2);
  EXPECT_EQ(x[2], 2.0);
  EXPECT_EQ(x[3], 1.0);
  int32_t iv[4] = {0, 0, 0, 0}, jv[4] = {9, 9, 9, 9};
  nlpIVecFill(2, 5, iv, 2);
  // Gathers iv = {5, 0, 5, 0} at stride 2 into consecutive slots, giving jv = {5, 5, 9, 9}; the 9s
  // show that only two elements were written.
  nlpIVecCopy(2, iv, 2, jv, 1);
  EXPECT_EQ(jv[0], 5);
  EXPECT_EQ(jv[1], 5);
  EXPECT_EQ(jv[2], 9);
  const double v[4] = {1.0, -7.5, 7.5, 3.0};
  EXPECT_EQ(nlpVecNormInf(4, v, 1), 7.5);
  EXPECT_EQ(nlpVecNormInf(0, v, 1), 0.0);
  // An empty vector gives 0 here, not -1 as in the ArgMin and ArgMax kernels, so the result alone
  // can't tell empty from "first element".
  EXPECT_EQ(nlpBlasIamax0(0, v, 1), 0);
  // -7.5 and 7.5 tie in magnitude; the first one wins, and the index counts from zero.
  EXPECT_EQ(nlpBlasIamax0(4, v, 1), 1);
  EXPECT_EQ(nlpBlasDot(2, v, 2, v + 1, 2), 1.0 * -7.5 + 7.5 * 3.0);
  double y[2] = {1.0, 1.0};
  // y becomes {1 + 2, 1 - 15} = {3, -14}, and the scaling by 0.5 then gives {1.5, -7}.
  nlpBlasAxpy(2, 2.0, v, 1, y, 1);
  nlpBlasScal(2, 0.5, y, 1);
  EXPECT_EQ(y[0], 1.5);
  EXPECT_EQ(y[1], -7.0);
}

TEST(DenseHelpers, MatMulAndGemvSubAgainstLoops) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> U(-1, 1);
  const int m = 4, n = 3, k = 5;
  std::vector<double> A(m * k), At(k * m), B(k * n), C(m * n, kNaN);
  for (double& a : A) a = U(gen);
  // At stores the transpose with leading dimension k, so passing it with 'T' must give the same
  // product as A with 'N', and one reference loop serves both.
  for (int i = 0; i < m; ++i)
    for (int l = 0; l < k; ++l) At[l + i * k] = A[i + l * m];
  for (double& b : B) b = U(gen);
  for (char ta : {'N', 'T'}) {
    std::fill(C.begin(), C.end(), kNaN);  // never read
    nlpDenseMatMul(m, n, k, ta == 'N' ? A.data() : At.data(), ta, B.data(), 'N', C.data());
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        double s = 0;
        for (int l = 0; l < k; ++l) s += A[i + l * m] * B[l + j * k];
        EXPECT_NEAR(C[i + j * m], s, 1e-14) << ta;
      }
  }
  // y := c*y - op(A)x with lda > m; c = 0 ignores a NaN y.
  const int lda = 6;
  // Rows 4 and 5 of each column are padding and stay NaN, so a kernel that used m in place of lda
  // would pull NaN into its result.
  std::vector<double> M(lda * k, kNaN);
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < m; ++i) M[i + j * lda] = A[i + j * m];
  std::vector<double> xk(k), xm(m);
  for (double& t : xk) t = U(gen);
  for (double& t : xm) t = U(gen);
  for (double c : {0.0, 1.0, -3.0}) {
    std::vector<double> y(m, c == 0.0 ? kNaN : 2.0), yt(k, c == 0.0 ? kNaN : 2.0);
    nlpDenseGemvSub(m, k, M.data(), 'N', lda, xk.data(), c, y.data());
    // m and k describe the stored matrix even for 'T', so here x has length m and y has length k.
    nlpDenseGemvSub(m, k, M.data(), 'T', lda, xm.data(), c, yt.data());
    for (int i = 0; i < m; ++i) {
      // The reference starts from c * y, for example -3 * 2 = -6, and from a plain 0 when c is 0
      // because y then holds NaN.
      double s = (c == 0.0) ? 0.0 : c * 2.0;
      for (int j = 0; j < k; ++j) s -= A[i + j * m] * xk[j];
      EXPECT_NEAR(y[i], s, 1e-14);
    }
    for (int j = 0; j < k; ++j) {
      double s = (c == 0.0) ? 0.0 : c * 2.0;
      for (int i = 0; i < m; ++i) s -= A[i + j * m] * xm[i];
      EXPECT_NEAR(yt[j], s, 1e-14);
    }
  }
}

TEST(DenseHelpers, TridiagTriSolveQuadFormDiagFloor) {
  const int n = 4, k = 2;
  const double d[4] = {2, -1, 3, 0.5}, e[3] = {1, 4, -2};
  double T[16] = {0};
  for (int i = 0; i < n; ++i) T[i + i * n] = d[i];
  // Expands d and e into a full symmetric matrix so the kernel can be compared with an ordinary
  // dense product.
  for (int i = 0; i < n - 1; ++i) T[i + 1 + i * n] = T[i + (i + 1) * n] = e[i];
  const double X[8] = {1, 2, 3, 4, -1, 0.5, 2, 0};
  double Y[8];
  nlpTridiagMatMul(n, k, d, e, X, Y);
  for (int c = 0; c < k; ++c)
    for (int i = 0; i < n; ++i) {
      double s = 0;
      for (int j = 0; j < n; ++j) s += T[i + j * n] * X[j + c * n];
      EXPECT_DOUBLE_EQ(Y[i + c * n], s);
    }
  double y1[2];
  // Order 1 has no off-diagonal: d[0] = 2 just scales the two one-element columns 1 and 2.
  nlpTridiagMatMul(1, 2, d, e, X, y1);
  EXPECT_EQ(y1[0], 2.0);
  EXPECT_EQ(y1[1], 4.0);

  // L lower triangular; check each side by multiplying back.
  const double L[9] = {2, 1, -1, 0, 3, 0.5, 0, 0, 4};
  const double B0[9] = {1, 2, 3, -1, 0, 2, 4, 1, -2};
  auto lowerMul = [&](const double* Mtx, char form, const double* Z, double* out) {
    // form 'L': L*Z, 'T': L'*Z, 'R': Z*L'
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double s = 0;
        for (int l = 0; l < 3; ++l) {
          if (form == 'L') s += Mtx[i + l * 3] * Z[l + j * 3];
          if (form == 'T') s += Mtx[l + i * 3] * Z[l + j * 3];
          if (form == 'R') s += Z[i + l * 3] * Mtx[j + l * 3];
        }
        out[i + j * 3] = s;
      }
  };
  // 'L' solves L*Z = B, 'R' solves Z*L' = B and 'X' solves L'*Z = B. The solution overwrites its
  // input, hence the fresh copy of B0 on each pass.
  for (char side : {'L', 'R', 'X'}) {
    double Bs[9], back[9];
    std::memcpy(Bs, B0, sizeof Bs);
    nlpDenseTriSolveChol(3, side, L, Bs);
    lowerMul(L, side == 'L' ? 'L' : (side == 'R' ? 'R' : 'T'), Bs, back);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[i], B0[i], 1e-13) << side;
  }

  // Only the lower triangle is read: the upper one holds NaN.
  const double S[9] = {2, 1, 0, kNaN, 3, -1, kNaN, kNaN, 1};
  const double x[3] = {1, -2, 3}, z[3] = {0, 1, 1};
  double w[3];
  EXPECT_DOUBLE_EQ(nlpDenseQuadForm(3, S, x, x, w), 31.0);  // Sx = (0, -8, 5)
  EXPECT_DOUBLE_EQ(w[0], 0.0);
  EXPECT_DOUBLE_EQ(w[1], -8.0);
  EXPECT_DOUBLE_EQ(w[2], 5.0);
  // Gives z'*S*x = -8 + 5 = -3 from the same product S*x, now with different vectors on the two
  // sides.
  EXPECT_DOUBLE_EQ(nlpDenseQuadForm(3, S, x, z, w), -3.0);

  const double A[4] = {-3, 7, 7, 0.5};
  double Bd[4] = {kNaN, kNaN, kNaN, kNaN};
  // Each diagonal entry becomes max(|a|, floor): -3 gives 3 and 0.5 gives 1. The off-diagonal 7s
  // must become 0, and the NaN start shows that every entry is written.
  nlpDenseDiagFloor(2, A, Bd, 1.0);
  EXPECT_EQ(Bd[0], 3.0);
  EXPECT_EQ(Bd[1], 0.0);
  EXPECT_EQ(Bd[2], 0.0);
  EXPECT_EQ(Bd[3], 1.0);
}

// Products with a short inner dimension run through a loop, longer ones
// through BLAS: a table of shapes on both sides of the switch, each against a
// long-double computation, with C set to NaN (never read).
TEST(DenseHelpers, MatMulShapesBothSidesOfTheLoop) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> U(-1, 1);
  struct Dims {
    int m, n, k;
  };
  // The 6x6 shapes step the inner dimension through 6, 7 and 8, while others pair a short inner
  // dimension with a large result or a long one with a small result.
  for (const Dims d : {Dims{1, 1, 1}, Dims{3, 1, 3}, Dims{2, 3, 1}, Dims{6, 6, 6}, Dims{6, 6, 7},
                       Dims{6, 6, 8}, Dims{60, 60, 1}, Dims{700, 6, 7}, Dims{5, 5, 95},
                       Dims{40, 33, 41}}) {
    std::vector<double> A(size_t(d.m) * d.k), B(size_t(d.k) * d.n), At(A.size()), Bt(B.size());
    for (double& a : A) a = U(gen);
    for (double& b : B) b = U(gen);
    for (int i = 0; i < d.m; ++i)
      for (int l = 0; l < d.k; ++l) At[l + size_t(i) * d.k] = A[i + size_t(l) * d.m];
    for (int l = 0; l < d.k; ++l)
      for (int j = 0; j < d.n; ++j) Bt[j + size_t(l) * d.n] = B[l + size_t(j) * d.k];
    // Every combination of stored form and flag describes the same product, so the reference below
    // reads just A and B.
    for (char ta : {'N', 'T'})
      for (char tb : {'N', 'T'}) {
        std::vector<double> C(size_t(d.m) * d.n, kNaN);
        nlpDenseMatMul(d.m, d.n, d.k, ta == 'N' ? A.data() : At.data(), ta,
                       tb == 'N' ? B.data() : Bt.data(), tb, C.data());
        for (int i = 0; i < d.m; ++i)
          for (int j = 0; j < d.n; ++j) {
            long double s = 0;
            for (int l = 0; l < d.k; ++l)
              s += (long double)A[i + size_t(l) * d.m] * B[l + size_t(j) * d.k];
            // The tolerance grows with the number of summed terms, from 1e-15 at k = 1 to 9.5e-14
            // at k = 95. ASSERT ends the test at the first mismatch instead of reporting thousands
            // of entries.
            ASSERT_NEAR(C[i + size_t(j) * d.m], (double)s, 1e-15 * d.k)
                << d.m << "x" << d.n << "x" << d.k << " " << ta << tb;
          }
      }
  }
}

// y := alpha*S*x + beta*y on orders either side of the symmetric loop's limit,
// against a long-double computation; the upper triangle and the rows below the
// order hold NaN (never read), and beta = 0 ignores a NaN y.
TEST(DenseHelpers, SymMulVecOrdersAndScalings) {
  std::mt19937 gen(13);
  std::uniform_real_distribution<double> U(-1, 1);
  for (int n : {1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 40}) {
    // Two spare rows per column make the leading dimension differ from the order.
    const int ld = n + 2;
    std::vector<double> S(size_t(ld) * n, kNaN);
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i) S[i + size_t(j) * ld] = U(gen);
    std::vector<double> x(n), y0(n);
    for (double& t : x) t = U(gen);
    for (double& t : y0) t = U(gen);
    for (double alpha : {1.0, -0.375, 0.0})
      for (double beta : {0.0, 1.0, 2.5}) {
        std::vector<double> y = beta == 0.0 ? std::vector<double>(n, kNaN) : y0;
        nlpDenseSymMulVec(n, alpha, S.data(), ld, x.data(), beta, y.data());
        for (int i = 0; i < n; ++i) {
          // Entries above the diagonal are mirrored from the lower triangle, since S[i + j * ld]
          // with i < j holds NaN.
          long double s = 0;
          for (int j = 0; j < n; ++j)
            s += (long double)(i >= j ? S[i + size_t(j) * ld] : S[j + size_t(i) * ld]) * x[j];
          const long double want = alpha * s + (beta == 0.0 ? 0.0L : beta * (long double)y0[i]);
          ASSERT_NEAR(y[i], (double)want, 1e-15 * (n + 2)) << n << " " << alpha << " " << beta;
        }
      }
  }
  // One NaN stands in for matrix, x and y at once; with beta = 0 a stray write to y would replace
  // it.
  double guard = kNaN;
  nlpDenseSymMulVec(0, 1.0, &guard, 1, &guard, 0.0, &guard);  // order 0 touches nothing
  EXPECT_TRUE(std::isnan(guard));
}

TEST(DenseHelpers, BlockDiagInertiaKnownBlocks) {
  // [0 1; 1 0]: one positive, one negative, minEig -1, v = (1, -1)/sqrt(2).
  const double D[4] = {0, 1, 1, 0};
  // Two equal negative entries mark a 2x2 pivot block, as in LAPACK's dsytrf; a positive entry
  // marks a 1x1 pivot.
  const int32_t piv[2] = {-1, -1};
  int32_t np, nn, nz;
  double v[2], minEig;
  // The return value is 1 when no eigenvalue is zero, even for an indefinite matrix like this one,
  // and 0 when one is.
  EXPECT_EQ(nlpBlockDiagInertia(2, 2, D, piv, &np, &nn, &nz, v, &minEig), 1);
  EXPECT_EQ(np, 1);
  EXPECT_EQ(nn, 1);
  EXPECT_EQ(nz, 0);
  EXPECT_DOUBLE_EQ(minEig, -1.0);
  EXPECT_DOUBLE_EQ(v[0], 1.0 / std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(v[1], -1.0 / std::sqrt(2.0));
  // A zero 1x1 pivot gives 0; a diagonal 2x2 block has a finite vector.
  const double D3[9] = {0, 0, 0, 0, 5, 0, 0, 0, 2};
  // The first pivot is the 1x1 zero and rows 1 and 2 form the block diag(5, 2), so two eigenvalues
  // are positive, one is zero and the vector points along the first axis.
  const int32_t piv3[3] = {1, -3, -3};
  double v3[3];
  EXPECT_EQ(nlpBlockDiagInertia(3, 3, D3, piv3, &np, &nn, &nz, v3, &minEig), 0);
  EXPECT_EQ(np, 2);
  EXPECT_EQ(nz, 1);
  EXPECT_EQ(minEig, 0.0);
  EXPECT_EQ(v3[0], 1.0);
  const int32_t piv3b[3] = {1, -2, -2};
  const double D3b[9] = {9, 0, 0, 0, 2, 0, 0, 0, 5};  // 2x2 block diag(2, 5) with b = 0
  EXPECT_EQ(nlpBlockDiagInertia(3, 3, D3b, piv3b, &np, &nn, &nz, v3, &minEig), 1);
  EXPECT_EQ(minEig, 2.0);
  EXPECT_EQ(v3[1], 1.0);
  EXPECT_EQ(v3[2], 0.0);
  EXPECT_EQ(nlpBlockDiagInertia(0, 0, D, piv, &np, &nn, &nz, v, &minEig), 1);
  // [0 b; b c] with |c| >> |b|: eigenvalues about c and -b^2/c = +3.6e-9; the
  // small one keeps its sign.
  const double Dsmall[4] = {0.0, -0.89, -0.89, -2.2e8};
  EXPECT_EQ(nlpBlockDiagInertia(2, 2, Dsmall, piv, &np, &nn, &nz, v, &minEig), 1);
  EXPECT_EQ(np, 1);
  EXPECT_EQ(nn, 1);
  EXPECT_EQ(nz, 0);
  EXPECT_DOUBLE_EQ(minEig, (0.0 - 2.2e8 - std::sqrt(4 * 0.89 * 0.89 + 2.2e8 * 2.2e8)) / 2.0);
  const double Dpos[4] = {0.0, 0.89, 0.89, 2.2e8};  // eigenvalues about 2.2e8 and -3.6e-9
  EXPECT_EQ(nlpBlockDiagInertia(2, 2, Dpos, piv, &np, &nn, &nz, v, &minEig), 1);
  EXPECT_EQ(np, 1);
  EXPECT_EQ(nn, 1);
  EXPECT_LT(minEig, 0.0);
  // Now the tiny root is the minimum, and 1e-20 against 3.6e-9 demands about eleven correct
  // digits, not only the right sign.
  EXPECT_NEAR(minEig, -0.89 * 0.89 / 2.2e8, 1e-20);
}

TEST(DenseHelpers, BlockDiagInertiaMatchesLapackEigenvalues) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> U(-1, 1);
  for (int trial = 0; trial < 20; ++trial) {
    const int32_t n = 7;
    std::vector<double> A(n * n);
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i) A[i + j * n] = A[j + i * n] = U(gen);
    // Both LAPACK calls overwrite their matrix, so the factorisation and the eigenvalue solve each
    // get their own copy of A.
    std::vector<double> F = A, E = A, w(n), work(64 * n);
    std::vector<int32_t> ipiv(n);
    int32_t lwork = 64 * n, info = 0;
    // Factors A as L*D*L' up to permutations, which keeps the number of positive and negative
    // eigenvalues but not their values. That is why only the counts are compared with dsyev. The
    // trailing 1 is the hidden length of the Fortran character argument.
    dsytrf_("L", &n, F.data(), &n, ipiv.data(), work.data(), &lwork, &info, 1);
    ASSERT_EQ(info, 0);
    dsyev_("N", "L", &n, E.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
    ASSERT_EQ(info, 0);
    int32_t wantPos = 0, wantNeg = 0;
    for (double l : w) (l > 0 ? wantPos : wantNeg)++;
    int32_t np, nn, nz;
    std::vector<double> v(n);
    double minEig;
    EXPECT_EQ(nlpBlockDiagInertia(n, n, F.data(), ipiv.data(), &np, &nn, &nz, v.data(), &minEig),
              1);
    EXPECT_EQ(np, wantPos);
    EXPECT_EQ(nn, wantNeg);
    // v is a unit eigenvector of the block diagonal for minEig.
    std::vector<double> Dv(n, 0.0);
    // Multiplies by D alone, block by block: the rest of F's lower triangle holds the multipliers
    // of L and must stay out of the product.
    for (int i = 0; i < n; ++i) {
      const bool pair = ipiv[i] < 0 && i + 1 < n && ipiv[i + 1] == ipiv[i];
      if (!pair) {
        Dv[i] = F[i + i * n] * v[i];
        continue;
      }
      const double a = F[i + i * n], b = F[i + 1 + i * n], c = F[i + 1 + (i + 1) * n];
      Dv[i] = a * v[i] + b * v[i + 1];
      Dv[i + 1] = b * v[i] + c * v[i + 1];
      // Skips the second row of the block; otherwise it would be read as the start of another
      // pivot.
      ++i;
    }
    double nrm = 0;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(Dv[i], minEig * v[i], 1e-12);
      nrm += v[i] * v[i];
    }
    // A zero vector would pass the eigenvector check above, so the length is tested too.
    EXPECT_NEAR(nrm, 1.0, 1e-12);
  }
}

TEST(GramSchmidt, ToleranceRulesAndCompaction) {
  // tol 10: a first vector of norm 0.5 survives, a second one is dropped.
  double a[2] = {0.5, 0.0}, b[2] = {0.0, 0.5};
  double* V[2] = {a, b};
  // The tolerance does not apply to the first vector, which is only scaled to length 1; the
  // second, of norm 0.5, falls below 10 and is dropped.
  EXPECT_EQ(nlpVecGramSchmidt(2, 2, 10.0, V), 1);
  EXPECT_EQ(a[0], 1.0);
  // A zero first vector is dropped, the next takes its slot.
  double z[2] = {0.0, 0.0}, c[2] = {3.0, 4.0};
  double* V2[2] = {z, c};
  EXPECT_EQ(nlpVecGramSchmidt(2, 2, 1e-10, V2), 1);
  // The normalised (3, 4) / 5 is written into z's own storage, so callers find the kept vectors in
  // the leading buffers.
  EXPECT_DOUBLE_EQ(z[0], 0.6);
  EXPECT_DOUBLE_EQ(z[1], 0.8);
  EXPECT_EQ(nlpVecGramSchmidt(2, 0, 1e-10, V2), 0);
}

TEST(GramSchmidt, OrthonormalSpanAndCompanionFollows) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> U(-1, 1);
  const int n = 5, k = 4;
  std::vector<std::vector<double>> v(k, std::vector<double>(n)), w(k, std::vector<double>(n));
  for (int i = 0; i < n; ++i) {
    v[0][i] = U(gen);
    v[1][i] = 2.0 * v[0][i];  // dependent: dropped
    v[2][i] = U(gen);
    v[3][i] = U(gen);
  }
  // The call below overwrites v, so the span check at the end needs this copy.
  const auto orig = v;
  // Companion W_i = M v_i with M = diag(1..n): the same combinations keep W = M V.
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < n; ++i) w[j][i] = (i + 1) * v[j][i];
  double* V[k];
  double* W[k];
  for (int j = 0; j < k; ++j) {
    V[j] = v[j].data();
    W[j] = w[j].data();
  }
  const int32_t kept = nlpVecGramSchmidtPair(n, k, 1e-8, V, W);
  // Must stop here on a mismatch, because the loops below take the first three slots as the basis,
  // with the vectors from slots 2 and 3 moved down over the dropped one.
  ASSERT_EQ(kept, 3);
  for (int p = 0; p < kept; ++p)
    for (int q = 0; q < kept; ++q) {
      double s = 0;
      for (int i = 0; i < n; ++i) s += v[p][i] * v[q][i];
      EXPECT_NEAR(s, p == q ? 1.0 : 0.0, 1e-12);
    }
  // W gets the coefficients and scaling worked out for V. It is not made orthonormal itself, but
  // because M is linear, W = M V still holds afterwards.
  for (int p = 0; p < kept; ++p)
    for (int i = 0; i < n; ++i) EXPECT_NEAR(w[p][i], (i + 1) * v[p][i], 1e-12);
  // Every original vector lies in the span of the kept ones.
  for (int j = 0; j < k; ++j) {
    std::vector<double> r = orig[j];
    // Subtracts the projection on each kept vector; nothing may remain, not even for the dropped
    // vector, which is twice the first.
    for (int p = 0; p < kept; ++p) {
      double d = 0;
      for (int i = 0; i < n; ++i) d += v[p][i] * orig[j][i];
      for (int i = 0; i < n; ++i) r[i] -= d * v[p][i];
    }
    for (int i = 0; i < n; ++i) EXPECT_NEAR(r[i], 0.0, 1e-12);
  }
}
