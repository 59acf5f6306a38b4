// Tridiagonal reduction, QL/QR with vectors and root-free QR against LAPACK
// dsytrd, dsteqr and dsterf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "eigen/nlpSymEigTridiagQL.h"
#include "eigen/nlpSymEigTridiagReduce.h"
#include "eigen/nlpSymEigTridiagValues.h"
#include "eigen/nlpSymEigTwoStageReduce.h"
#include "eigen/EigenFixture.h"

using namespace eigtest;

namespace {

// scale multiplies the same draws, so a given n and seed keep their pattern at every magnitude. At
// 1e200 the square of an entry overflows and at 1e-200 it underflows to zero, which a solver
// working with squares has to scale away. n = 0 gives two empty vectors.
void randomTridiag(int32_t n, uint32_t seed, double scale, std::vector<double>& d,
                   std::vector<double>& e) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  d.resize(n);
  e.resize(n > 0 ? n - 1 : 0);
  for (double& x : d) x = scale * u(gen);
  for (double& x : e) x = scale * u(gen);
}

// Columns of Z and Zref agree up to sign.
void expectSameVectors(int32_t n, const std::vector<double>& Z, const std::vector<double>& Zref,
                       double tol) {
  // An eigenvector is fixed only up to sign, and only when its eigenvalue is well separated, so
  // this comparison suits matrices without clusters.
  for (int32_t j = 0; j < n; ++j) {
    int32_t big = 0;  // sign taken at the largest reference component
    for (int32_t i = 1; i < n; ++i)
      if (std::fabs(Zref[i + static_cast<size_t>(j) * n]) > std::fabs(Zref[big + static_cast<size_t>(j) * n])) big = i;
    // The largest component of a unit vector is at least 1 / sqrt(n), too far from zero for
    // rounding to flip its sign. With -0.8 against 0.8 the product is negative and s becomes -1.
    const double s = Z[big + static_cast<size_t>(j) * n] * Zref[big + static_cast<size_t>(j) * n] < 0 ? -1.0 : 1.0;
    double dmax = 0.0;
    for (int32_t i = 0; i < n; ++i)
      dmax = std::max(dmax, std::fabs(Z[i + static_cast<size_t>(j) * n] - s * Zref[i + static_cast<size_t>(j) * n]));
    EXPECT_LT(dmax, tol) << "column " << j;
  }
}

}  // namespace

// Entries are compared one by one, reflectors included, so the reduction must follow the sign and
// scaling conventions of dsytrd; a different but equally valid tridiagonal form would fail here.
TEST(TridiagReduce, AgreesWithDsytrdToRounding) {
  for (int32_t n : {1, 2, 5, 32, 33, 64, 65, 100}) {
    const int32_t lda = n + 2;
    std::vector<double> S = randomSymmetric(n, 500 + n);
    // The value -77 fills the strict upper triangle and two padding rows. Only the lower triangle
    // is copied in, so reading the upper one would spoil the results and writing to it is caught
    // below.
    std::vector<double> A(static_cast<size_t>(lda) * n, -77.0), ref(S);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = j; i < n; ++i) A[i + static_cast<size_t>(j) * lda] = S[i + static_cast<size_t>(j) * n];
    // At n = 1 there is no off-diagonal, but one element is kept so the pointers handed to both
    // routines refer to real storage.
    std::vector<double> d(n), e(std::max(1, n - 1), -9.0), tau(std::max(1, n - 1), -9.0);
    // The panel workspace holds n rows for each column of a block, so its size has to follow the
    // block size the library reports for this n.
    std::vector<double> W(static_cast<size_t>(n) * nlpSymEigTridiagBlockSize(n));
    nlpSymEigTridiagReduce(n, A.data(), lda, d.data(), e.data(), tau.data(), W.data());
    std::vector<double> dr(n), er(std::max(1, n - 1)), tr(std::max(1, n - 1));
    int32_t lwork = 64 * n, info = 0;
    std::vector<double> work(lwork);
    dsytrd_("L", &n, ref.data(), &n, dr.data(), er.data(), tr.data(), work.data(), &lwork, &info, 1);
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(d[i], dr[i], 1e-12) << n;
    for (int32_t i = 0; i + 1 < n; ++i) {
      EXPECT_NEAR(e[i], er[i], 1e-12) << n;
      EXPECT_NEAR(tau[i], tr[i], 1e-12) << n;
    }
    for (int32_t j = 0; j < n; ++j) {
      for (int32_t i = 0; i < j; ++i) EXPECT_EQ(A[i + static_cast<size_t>(j) * lda], -77.0);
      for (int32_t i = j; i < n; ++i)
        EXPECT_NEAR(A[i + static_cast<size_t>(j) * lda], ref[i + static_cast<size_t>(j) * n], 1e-11) << n;
    }
  }
}

// Every column is already zero below its subdiagonal, so each reflector is the identity with tau =
// 0, and d and e must come back bit for bit. tau starts at 5 to prove that the zeros are written.
TEST(TridiagReduce, TridiagonalInputNeedsNoReflector) {
  const int32_t n = 40;
  std::vector<double> dd, ee;
  randomTridiag(n, 3, 1.0, dd, ee);
  std::vector<double> A = tridiagFull(n, dd, ee);
  std::vector<double> d(n), e(n - 1), tau(n - 1, 5.0), W(static_cast<size_t>(n) * 32);
  nlpSymEigTridiagReduce(n, A.data(), n, d.data(), e.data(), tau.data(), W.data());
  EXPECT_EQ(d, dd);
  EXPECT_EQ(e, ee);
  for (double t : tau) EXPECT_EQ(t, 0.0);
}

// The tridiagonal form depends on the route taken, so d and e are not compared with dsytrd.
// Instead dsterf turns them into eigenvalues, which must match those dsyevd finds for the original
// matrix.
TEST(TwoStageReduce, KeepsTheSpectrum) {
  struct Case {
    int32_t n, b;
  } cases[] = {{10, 10}, {50, 4}, {97, 8}, {130, 32}, {75, 32}};
  for (const Case& c : cases) {
    const int32_t n = c.n;
    std::vector<double> S = randomSymmetric(n, 60 + n), ref = S, A = S;
    // Workspace is n (3 b + 1) doubles; n = 30 with b = 4 gives the 13 columns used further down.
    std::vector<double> d(n), e(n - 1), work(static_cast<size_t>(n) * (3 * c.b + 1));
    nlpSymEigTwoStageReduce(n, A.data(), n, c.b, d.data(), e.data(), work.data());
    // The strict upper triangle must survive exactly, as the reduction works on the lower one.
    for (int32_t j = 1; j < n; ++j)
      for (int32_t i = 0; i < j; ++i) EXPECT_EQ(A[i + static_cast<size_t>(j) * n], S[i + static_cast<size_t>(j) * n]);
    int32_t info = 0;
    dsterf_(&n, d.data(), e.data(), &info);
    std::vector<double> w = oracleSyevd('N', ref, n);
    // The bound grows with the order: at n = 130 it is 50 * 130 * eps, about 1.4e-12.
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(d[i], w[i], 50 * n * kEps) << n << " b=" << c.b;
  }
  // Tridiagonal and diagonal inputs come back exactly.
  const int32_t n = 30;
  std::vector<double> dd, ee;
  randomTridiag(n, 8, 1.0, dd, ee);
  std::vector<double> A = tridiagFull(n, dd, ee), d(n), e(n - 1), work(static_cast<size_t>(n) * 13);
  nlpSymEigTwoStageReduce(n, A.data(), n, 4, d.data(), e.data(), work.data());
  EXPECT_EQ(d, dd);
  // Only magnitudes are fixed, because flipping the sign of a coupling is a similarity by a
  // diagonal of plus and minus ones and leaves the eigenvalues alone.
  for (int32_t i = 0; i + 1 < n; ++i) EXPECT_EQ(std::fabs(e[i]), std::fabs(ee[i]));
}

TEST(TridiagQL, AgreesWithDsteqr) {
  struct Case {
    int32_t n;
    double scale;
  } cases[] = {{1, 1.0}, {2, 1.0}, {3, 1.0}, {10, 1.0}, {25, 1.0}, {25, 1e200}, {25, 1e-200}, {60, 1.0}};
  for (const Case& c : cases) {
    const int32_t n = c.n;
    std::vector<double> d, e;
    randomTridiag(n, 700 + n, c.scale, d, e);
    std::vector<double> dr = d, er = e;
    er.resize(std::max(1, n));
    // Z starts full of 3.0, so the solver has to set up the identity itself, as dsteqr does under
    // "I".
    std::vector<double> Z(static_cast<size_t>(n) * n, 3.0), Zr(static_cast<size_t>(n) * n, 0.0);
    std::vector<double> work(2 * n), wr(std::max(1, 2 * n - 2));
    ASSERT_EQ(nlpSymEigTridiagQL(n, d.data(), e.data(), Z.data(), n, work.data()), 0);
    int32_t info = 0;
    dsteqr_("I", &n, dr.data(), er.data(), Zr.data(), &n, wr.data(), &info, 1);
    ASSERT_EQ(info, 0);
    // Eigenvalues scale with the matrix and so does their tolerance: n = 25 at 1e200 allows
    // 2.5e188. The vectors do not scale, so their bound leaves scale out.
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(d[i], dr[i], 1e-13 * c.scale * n);
    expectSameVectors(n, Z, Zr, 1e-12 * n);
  }
}

TEST(TridiagQL, DiagonalAndSplitMatrices) {
  const int32_t n = 6;
  std::vector<double> d = {3.0, -1.0, 2.0, 0.5, 7.0, -4.0}, e = {0.0, 0.0, 0.0, 0.0, 0.0};
  std::vector<double> Z(36), work(12);
  ASSERT_EQ(nlpSymEigTridiagQL(n, d.data(), e.data(), Z.data(), n, work.data()), 0);
  const std::vector<double> sorted = {-4.0, -1.0, 0.5, 2.0, 3.0, 7.0};
  // Column j must be the unit vector of the place its eigenvalue came from: -4 stood at index 5,
  // so column 0 has its one in row 5. Nothing is rotated, hence the exact comparison.
  const int32_t from[] = {5, 1, 3, 2, 0, 4};
  EXPECT_EQ(d, sorted);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(Z[i + j * n], i == from[j] ? 1.0 : 0.0);
  // Two independent blocks (exact zero coupling) share one iteration count.
  std::vector<double> d2 = {1.0, 2.0, 3.0, 10.0, 11.0, 12.0}, e2 = {0.5, 0.5, 0.0, 0.25, 0.25};
  // Built before the call, since the solver overwrites d2 and e2 and the residual needs the
  // original matrix.
  std::vector<double> A = tridiagFull(n, d2, e2);
  ASSERT_EQ(nlpSymEigTridiagQL(n, d2.data(), e2.data(), Z.data(), n, work.data()), 0);
  EXPECT_LT(residual(n, A, Z.data(), n, d2.data()), 1e-14);
  EXPECT_LT(orthogonality(n, Z.data(), n), 1e-14);
}

TEST(TridiagQL, TinyScaleKeepsItsCoupling) {
  // 1e-15 [[1, .04], [.04, 1]] has eigenvalues 0.96e-15 and 1.04e-15; a fixed
  // absolute floor in the deflation test would call the coupling zero.
  std::vector<double> d = {1e-15, 1e-15}, e = {0.04e-15};
  std::vector<double> Z(4), work(4);
  ASSERT_EQ(nlpSymEigTridiagQL(2, d.data(), e.data(), Z.data(), 2, work.data()), 0);
  // The two eigenvalues lie 8e-17 apart, so a bound of 1e-30 easily tells them from the unsplit
  // value 1e-15.
  EXPECT_NEAR(d[0], 0.96e-15, 1e-30);
  EXPECT_NEAR(d[1], 1.04e-15, 1e-30);
  // Same on a longer tiny-scale matrix against dsteqr.
  const int32_t n = 12;
  std::vector<double> dd, ee;
  randomTridiag(n, 31, 1e-15, dd, ee);
  std::vector<double> dr = dd, er = ee, Zq(static_cast<size_t>(n) * n), Zr(Zq), w(2 * n), wr(2 * n);
  er.resize(n);
  ASSERT_EQ(nlpSymEigTridiagQL(n, dd.data(), ee.data(), Zq.data(), n, w.data()), 0);
  int32_t info = 0;
  dsteqr_("I", &n, dr.data(), er.data(), Zr.data(), &n, wr.data(), &info, 1);
  // The tolerance carries the 1e-15 scale; a plain 1e-13 would accept any values of this size.
  for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(dd[i], dr[i], 1e-13 * 1e-15);
}

// The extreme arguments rule out a plain square root of a sum of squares: 1e300 squared overflows,
// and 2e-300 squared becomes zero.
TEST(TridiagKernels, HypotAndRotations) {
  EXPECT_EQ(nlpDenseHypot(0.0, 0.0), 0.0);
  EXPECT_EQ(nlpDenseHypot(3.0, 4.0), 5.0);
  EXPECT_DOUBLE_EQ(nlpDenseHypot(1e300, 1e300), 1e300 * std::sqrt(2.0));
  EXPECT_EQ(nlpDenseHypot(-2e-300, 0.0), 2e-300);
  // Rotations against the explicit sequential application.
  const int32_t m = 4, n = 5;
  // Each pair satisfies c^2 + s^2 = 1, as in 0.0784 + 0.9216, and the third is the identity. All
  // four are used from the right (n - 1 = 4), the first three from the left (m - 1 = 3).
  const double c[] = {0.6, 0.8, 1.0, -0.28}, s[] = {0.8, -0.6, 0.0, 0.96};
  for (char side : {'L', 'R'}) {
    for (char dir : {'F', 'B'}) {
      std::vector<double> A(20), R(20);
      for (int32_t i = 0; i < 20; ++i) A[i] = R[i] = 0.1 * i - 0.7;
      nlpDenseApplyRotations(side, dir, m, n, c, s, A.data(), m);
      const int32_t cnt = side == 'L' ? m - 1 : n - 1;
      for (int32_t t = 0; t < cnt; ++t) {
        // Rotation k mixes lines k and k + 1, so neighbours share a line and the order changes the
        // result. 'F' runs k upwards, 'B' downwards.
        const int32_t k = dir == 'F' ? t : cnt - 1 - t;
        const int32_t len = side == 'L' ? n : m;
        for (int32_t q = 0; q < len; ++q) {
          double& x = side == 'L' ? R[k + q * m] : R[q + k * m];
          double& y = side == 'L' ? R[k + 1 + q * m] : R[q + (k + 1) * m];
          // Both old values are saved first because x and y refer into R, and the second formula
          // needs x before its update.
          const double xo = x, yo = y;
          x = c[k] * xo + s[k] * yo;
          y = c[k] * yo - s[k] * xo;
        }
      }
      for (int32_t i = 0; i < 20; ++i) EXPECT_NEAR(A[i], R[i], 1e-15) << side << dir;
    }
  }
  std::vector<double> A(20, 1.5);
  // With no rows or no columns the rotation count would be -1; the call must return without
  // touching A.
  nlpDenseApplyRotations('L', 'F', 0, n, c, s, A.data(), 1);
  nlpDenseApplyRotations('R', 'B', m, 0, c, s, A.data(), m);
  for (double x : A) EXPECT_EQ(x, 1.5);
}

// The eigenvalue-only solver destroys e as it works, so dsterf gets its own copies taken
// beforehand.
TEST(TridiagValues, AgreesWithDsterf) {
  struct Case {
    int32_t n;
    double scale;
  } cases[] = {{1, 1.0}, {2, 1.0}, {7, 1.0}, {50, 1.0}, {300, 1.0}, {40, 1e200}, {40, 1e-200}, {40, 1e-15}};
  for (const Case& c : cases) {
    const int32_t n = c.n;
    std::vector<double> d, e;
    randomTridiag(n, 900 + n, c.scale, d, e);
    std::vector<double> dr = d, er = e;
    ASSERT_EQ(nlpSymEigTridiagValues(n, d.data(), e.data()), 0) << n << " " << c.scale;
    int32_t info = 0;
    dsterf_(&n, dr.data(), er.data(), &info);
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(d[i], dr[i], 1e-13 * c.scale * n) << n;
  }
  // 2 x 2: (a + c)/2 -+ sqrt(((a - c)/2)^2 + b^2).
  std::vector<double> d = {2.0, -1.0}, e = {1.5};
  ASSERT_EQ(nlpSymEigTridiagValues(2, d.data(), e.data()), 0);
  // Here a = 2, c = -1 and b = 1.5, so the mean is 0.5 and both squares are 2.25, giving about
  // -1.621 and 2.621.
  EXPECT_NEAR(d[0], 0.5 - std::sqrt(2.25 + 2.25), 1e-15);
  EXPECT_NEAR(d[1], 0.5 + std::sqrt(2.25 + 2.25), 1e-15);
  // Diagonal: only sorted.
  std::vector<double> dd = {3.0, -2.0, 5.0, 0.0}, ee = {0.0, 0.0, 0.0};
  ASSERT_EQ(nlpSymEigTridiagValues(4, dd.data(), ee.data()), 0);
  EXPECT_EQ(dd, (std::vector<double>{-2.0, 0.0, 3.0, 5.0}));
}

TEST(TridiagQL, BothDirectionsGiveTheSameAnswer) {
  // |d_first| > |d_last| runs QR (from the bottom), the mirror image QL.
  const std::vector<double> d = {10.0, 1.0, -2.0, 0.7, 3.0, 0.5}, e = {0.3, -1.2, 0.8, 0.05, 2.0};
  // Reversing d and e together renumbers the rows and columns from the other end. The eigenvalues
  // stay the same and each eigenvector is turned upside down, so each order gets its own dsteqr
  // reference.
  const std::vector<double> dm(d.rbegin(), d.rend()), em(e.rbegin(), e.rend());
  const int32_t n = 6;
  for (const std::vector<double>* in : {&d, &dm}) {
    // The address tells which diagonal is in use, so that it is paired with the couplings in the
    // same order.
    const std::vector<double>& ein = in == &d ? e : em;
    std::vector<double> dq = *in, eq = ein, dv = *in, ev = ein, dr = *in, er = ein;
    er.resize(n);
    std::vector<double> Z(36), work(12), Zr(36), wr(12);
    ASSERT_EQ(nlpSymEigTridiagQL(n, dq.data(), eq.data(), Z.data(), n, work.data()), 0);
    ASSERT_EQ(nlpSymEigTridiagValues(n, dv.data(), ev.data()), 0);
    int32_t info = 0;
    dsteqr_("I", &n, dr.data(), er.data(), Zr.data(), &n, wr.data(), &info, 1);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_NEAR(dq[i], dr[i], 1e-13);
      EXPECT_NEAR(dv[i], dr[i], 1e-13);
    }
    expectSameVectors(n, Z, Zr, 1e-13);
  }
}
