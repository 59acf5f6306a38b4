// The small dense eigen kernels against LAPACK: tridiagonal QR (dstev), Householder
// tridiagonalisation and the symmetric solver (dsyev), the generalised solver (dsygv), the
// Householder QR (dgeqrf), and the power iteration.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "trustregion/nlpSmallEigen.h"
#include "trustregion/tr_lapack.h"

namespace {

// max |(A Q - Q diag(lam))_ij| for the full symmetric A.
double eigResidual(int32_t n, const std::vector<double>& A, const std::vector<double>& Q,
                   const std::vector<double>& lam) {
  // Storage is column-major and column j of Q is paired with lam[j], so lam must be passed in the
  // order the solver returned it; a sorted copy would break the pairing.
  std::vector<double> AQ = matMul(n, n, n, A, Q);
  double r = 0.0;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i)
      r = std::fmax(r, std::fabs(AQ[i + j * n] - lam[j] * Q[i + j * n]));
  return r;
}

// max |Q'BQ - I|.
double orthoError(int32_t n, const std::vector<double>& Q, const std::vector<double>* B = nullptr) {
  // Without B the test is for plain orthonormal columns; with B it is for columns orthonormal in
  // the B inner product, as the generalised solver returns them.
  std::vector<double> BQ = B ? matMul(n, n, n, *B, Q) : Q;
  std::vector<double> G = matTMul(n, n, n, Q, BQ);
  double r = 0.0;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) r = std::fmax(r, std::fabs(G[i + j * n] - (i == j)));
  return r;
}

TEST(SmallEigen, TridiagQRMatchesDstev) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int32_t n : {1, 2, 3, 12, 30}) {
    SCOPED_TRACE(n);
    // e keeps one element for n = 1, so its data pointer stays usable although there is no
    // off-diagonal entry.
    std::vector<double> d(n), e(n > 1 ? n - 1 : 1, 0.0), A(n * n, 0.0);
    for (int32_t i = 0; i < n; ++i) d[i] = A[i + i * n] = u(rng);
    // Each off-diagonal value goes into both triangles of A because eigResidual multiplies by the
    // full matrix.
    for (int32_t i = 0; i + 1 < n; ++i) e[i] = A[i + 1 + i * n] = A[i + (i + 1) * n] = u(rng);
    // dstev overwrites both the diagonal and the off-diagonal, so it works on copies and leaves d
    // and e for the kernel. With "N" the eigenvector array is not referenced, but ldz must still
    // be at least 1.
    std::vector<double> dl = d, el = e, work(2 * n + 2);
    int32_t info = 0, ldz = 1;
    dstev_("N", &n, dl.data(), el.data(), nullptr, &ldz, work.data(), &info, 1);
    ASSERT_EQ(info, 0);
    std::vector<double> Q(n * n);
    nlpTridiagQR(nullptr, n, d.data(), e.data(), Q.data(), 1, 1e-14, n * (n + 2) * 4);
    // The kernel leaves the eigenvalues in d in its own order, while dstev returns them ascending.
    // Only this copy is sorted; d itself stays matched to the columns of Q for the residual below.
    std::vector<double> got = sorted(d);
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(got[i], dl[i], 1e-12);
    EXPECT_LT(eigResidual(n, A, Q, d), 1e-12);
    EXPECT_LT(orthoError(n, Q), 1e-13);
  }
}

TEST(SmallEigen, DiagonalInputStopsAtOnce) {
  double d[3] = {3.0, -1.0, 2.0}, e[2] = {0.0, 0.0};
  double Q[9];
  // Q is uninitialised here, so the identity has to come from the kernel. With zero off-diagonals
  // nothing is rotated: d keeps its input order 3, -1, 2 exactly and is not sorted.
  nlpTridiagQR(nullptr, 3, d, e, Q, 1, 1e-14, 50);
  EXPECT_EQ(d[0], 3.0);
  EXPECT_EQ(d[1], -1.0);
  EXPECT_EQ(d[2], 2.0);
  // In a 3 x 3 matrix the diagonal sits at indices 0, 4 and 8, the multiples of 4.
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(Q[i], (i % 4 == 0) ? 1.0 : 0.0);
}

TEST(SmallEigen, HouseholderTridiagReducesAndKeepsSpectrum) {
  std::mt19937_64 rng(11);
  for (int32_t n : {3, 5, 9}) {
    SCOPED_TRACE(n);
    // The kernel overwrites T, so A is kept aside to form Q'AQ from the original matrix.
    std::vector<double> A = randomSym(n, rng), T = A, Q(n * n), work(2 * n);
    nlpHouseholderTridiag(nullptr, n, Q.data(), T.data(), work.data());
    // Q'AQ is tridiagonal with the diagonal and sub-diagonal left in T.
    std::vector<double> QtAQ = matTMul(n, n, n, Q, matMul(n, n, n, A, Q));
    // Only the lower triangle is compared. Entries with i > j + 1 must vanish in Q'AQ, and
    // whatever the kernel leaves in those places of T is not read.
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = j; i < n; ++i) {
        const double want = (i == j || i == j + 1) ? T[i + j * n] : 0.0;
        EXPECT_NEAR(QtAQ[i + j * n], want, 1e-13) << i << "," << j;
      }
    EXPECT_LT(orthoError(n, Q), 1e-13);
  }
}

TEST(SmallEigen, HouseholderTridiagOrderTwoAndSignFlip) {
  // A matrix of order 2 is already tridiagonal, so the sub-diagonal 2.0 and the checked entries of
  // Q must come out exact, without rounding.
  double A2[4] = {1.0, 2.0, 2.0, 5.0}, Q2[4], w2[4];
  nlpHouseholderTridiag(nullptr, 2, Q2, A2, w2);
  EXPECT_EQ(A2[1], 2.0);
  EXPECT_EQ(Q2[0], 1.0);
  EXPECT_EQ(Q2[1], 0.0);
  EXPECT_EQ(Q2[3], 1.0);
  // Column below the diagonal x = (3, 0, 0): identity; x = (-3, 0, 0): sign flip, T = 3.
  for (double x1 : {3.0, -3.0}) {
    std::vector<double> A(16, 0.0), Q(16), work(8);
    for (int32_t i = 0; i < 4; ++i) A[i + 4 * i] = i + 1.0;
    // Indices 1 and 4 are the symmetric pair (1,0) and (0,1) of the 4 x 4 matrix, so both must be
    // set.
    A[1] = A[4] = x1;
    nlpHouseholderTridiag(nullptr, 4, Q.data(), A.data(), work.data());
    EXPECT_DOUBLE_EQ(A[1], 3.0);
    // Index 1 + 4 is Q(1,1). For x1 = -3 the second basis vector is negated, which turns the
    // sub-diagonal into +3; the first basis vector is untouched, hence Q[0] = 1 in both cases.
    EXPECT_DOUBLE_EQ(Q[1 + 4], x1 < 0.0 ? -1.0 : 1.0);
    EXPECT_DOUBLE_EQ(Q[0], 1.0);
  }
}

TEST(SmallEigen, SymAndGenEigenMatchLapack) {
  std::mt19937_64 rng(5);
  for (int32_t n : {1, 2, 4, 7, 16}) {
    SCOPED_TRACE(n);
    std::vector<double> A = randomSym(n, rng);
    std::vector<double> B = randomSym(n, rng);
    // dsygv starts with a Cholesky factorisation of B and reports a nonzero info if B is not
    // positive definite, which would stop the test at the ASSERT below.
    for (int32_t i = 0; i < n; ++i) B[i + i * n] += n + 1.0;  // positive definite
    std::vector<double> work(n * n + 2 * n), eig(n);
    // Symmetric.
    std::vector<double> Z = A;
    // Z goes in as the matrix and comes back as the eigenvectors. eig is reused by the generalised
    // solve further down, so the symmetric checks have to come before it.
    nlpSmallSymEigen(nullptr, n, Z.data(), eig.data(), work.data(), 1e-14, 30 * n * n);
    std::vector<double> ref = lapackSymEig(n, A);
    std::vector<double> got = sorted(eig);
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(got[i], ref[i], 1e-12);
    EXPECT_LT(eigResidual(n, A, Z, eig), 1e-12);
    EXPECT_LT(orthoError(n, Z), 1e-12);
    // Generalised, against dsygv.
    std::vector<double> Ag = A, Bg = B, Al = A, Bl = B, w(n), lw(64 * n + 64);
    nlpSmallGenEigen(nullptr, n, Ag.data(), Bg.data(), eig.data(), work.data(), 1e-14,
                     30 * n * n);
    int32_t itype = 1, lwork = static_cast<int32_t>(lw.size()), info = 0;
    // itype 1 selects A x = lambda B x, "N" asks for eigenvalues only and "L" reads the lower
    // triangles. The two trailing ones are the lengths of the character arguments.
    dsygv_(&itype, "N", "L", &n, Al.data(), &n, Bl.data(), &n, w.data(), lw.data(), &lwork,
           &info, 1, 1);
    ASSERT_EQ(info, 0);
    got = sorted(eig);
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(got[i], w[i], 1e-11);
    // A y = lambda B y and y'By = I.
    std::vector<double> AY = matMul(n, n, n, A, Ag), BY = matMul(n, n, n, B, Ag);
    // eig is used unsorted here, since eig[j] belongs to column j of Ag.
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i)
        EXPECT_NEAR(AY[i + j * n], eig[j] * BY[i + j * n], 1e-11);
    EXPECT_LT(orthoError(n, Ag, &B), 1e-11);
  }
}

TEST(SmallEigen, GenEigenWithIdentityEqualsSymEigen) {
  std::mt19937_64 rng(9);
  const int32_t n = 6;
  std::vector<double> A = randomSym(n, rng), Z = A, G = A, I(n * n, 0.0);
  for (int32_t i = 0; i < n; ++i) I[i + i * n] = 1.0;
  std::vector<double> work(n * n + 2 * n), e1(n), e2(n);
  nlpSmallSymEigen(nullptr, n, Z.data(), e1.data(), work.data(), 1e-14, 500);
  nlpSmallGenEigen(nullptr, n, G.data(), I.data(), e2.data(), work.data(), 1e-14, 500);
  for (int32_t i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(e1[i], e2[i]);
  for (int32_t i = 0; i < n * n; ++i) EXPECT_DOUBLE_EQ(Z[i], G[i]);
}

TEST(SmallEigen, HouseholderQRMatchesDgeqrf) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int32_t m = 9, k = 4;
  std::vector<double> A(m * k);
  for (double& a : A) a = u(rng);
  std::vector<double> R = A, L = A, work(m), tau(k), lw(64 * k);
  nlpHouseholderQR(nullptr, m, k, R.data(), work.data());
  int32_t lwork = static_cast<int32_t>(lw.size()), info = 0;
  dgeqrf_(&m, &k, L.data(), &m, tau.data(), lw.data(), &lwork, &info);
  ASSERT_EQ(info, 0);
  // R is unique only up to the sign of each row, and the two codes may choose differently, so
  // magnitudes are compared. The product Q R below then checks the signs.
  for (int32_t j = 0; j < k; ++j)
    for (int32_t i = 0; i <= j; ++i)
      EXPECT_NEAR(std::fabs(R[i + j * m]), std::fabs(L[i + j * m]), 1e-13);
  // Q rebuilt from the tails (beta = 2 / (1 + ||tail||^2)) times R gives A back.
  std::vector<double> Q(m * k, 0.0);
  // Q starts as the first k columns of the identity. Applying the reflectors from the last to the
  // first gives H0 H1 H2 H3 times those columns.
  for (int32_t j = 0; j < k; ++j) Q[j + j * m] = 1.0;
  for (int32_t j = k - 1; j >= 0; --j) {
    std::vector<double> v(m, 0.0);
    // The leading 1 of each reflector is implied: its place in R holds the diagonal entry of the
    // triangular factor.
    v[j] = 1.0;
    double t2 = 0.0;
    for (int32_t i = j + 1; i < m; ++i) t2 += (v[i] = R[i + j * m]) * v[i];
    const double beta = 2.0 / (1.0 + t2);
    for (int32_t c = 0; c < k; ++c) {
      double d = 0.0;
      for (int32_t i = j; i < m; ++i) d += v[i] * Q[i + c * m];
      for (int32_t i = j; i < m; ++i) Q[i + c * m] -= beta * d * v[i];
    }
  }
  // The upper triangle is copied out because the part of R below the diagonal holds the reflector
  // tails and would spoil the product.
  std::vector<double> Rk(k * k, 0.0);
  for (int32_t j = 0; j < k; ++j)
    for (int32_t i = 0; i <= j; ++i) Rk[i + j * k] = R[i + j * m];
  std::vector<double> QR = matMul(m, k, k, Q, Rk);
  for (int32_t i = 0; i < m * k; ++i) EXPECT_NEAR(QR[i], A[i], 1e-13);
  // A column (-3, 0, 0): the sign-flip reflector (rebuilt beta 2), R entry 3.
  double B[3] = {-3.0, 0.0, 0.0}, w3[3];
  nlpHouseholderQR(nullptr, 3, 1, B, w3);
  // A zero tail gives beta = 2, so the reflector is 1 - 2 = -1 on the first entry and -3 becomes
  // 3.
  EXPECT_DOUBLE_EQ(B[0], 3.0);
  EXPECT_EQ(B[1], 0.0);
  EXPECT_EQ(B[2], 0.0);
}

// Diagonal operator in the callback form the power iteration expects: the object itself travels
// through the untyped data pointer. calls counts the applications.
struct DiagOp {
  std::vector<double> d;
  int32_t calls = 0;
  static int32_t apply(NlpContext*, void* data, const double* x, double* y) {
    auto* op = static_cast<DiagOp*>(data);
    ++op->calls;
    for (size_t i = 0; i < op->d.size(); ++i) y[i] = op->d[i] * x[i];
    return 0;
  }
};

struct DenseOp {
  int32_t n;
  std::vector<double> A;
  static int32_t apply(NlpContext*, void* data, const double* x, double* y) {
    auto* op = static_cast<DenseOp*>(data);
    // y is written while x is still being read, so the two must not overlap.
    for (int32_t i = 0; i < op->n; ++i) {
      y[i] = 0.0;
      for (int32_t j = 0; j < op->n; ++j) y[i] += op->A[i + j * op->n] * x[j];
    }
    return 0;
  }
};

TEST(SmallEigen, PowerIterationFindsSmallestEigenpair) {
  DiagOp op{{1.0, 2.0, 3.0}};
  // x is all zeros, and a zero vector stays zero under any linear operator, so the kernel has to
  // supply its own start vector for lambda to come out right.
  std::vector<double> x(3, 0.0), work(nlpPowerIterationWorkSize(3));
  double lambda = 0.0;
  ASSERT_EQ(nlpPowerIteration(nullptr, 3, DiagOp::apply, &op, 0, x.data(), work.data(), &lambda),
            0);
  EXPECT_NEAR(lambda, 1.0, 1e-9);
  // The operator is applied in groups of four, at most 100 groups for the limit of 400.
  EXPECT_EQ(op.calls % 4, 0);
  EXPECT_LE(op.calls, 400);
  // A random symmetric operator of order 30 against dsyev.
  std::mt19937_64 rng(21);
  const int32_t n = 30;
  DenseOp dop{n, randomSym(n, rng)};
  std::vector<double> Z;
  std::vector<double> ref = lapackSymEig(n, dop.A, &Z);
  std::vector<double> x2(n, 0.0), work2(nlpPowerIterationWorkSize(n));
  ASSERT_EQ(nlpPowerIteration(nullptr, n, DenseOp::apply, &dop, 1, x2.data(), work2.data(),
                              &lambda),
            0);
  EXPECT_NEAR(lambda, ref[0], 1e-6);
  // The first n entries of Z are the unit eigenvector of the smallest eigenvalue. |c| / ||x2|| is
  // the cosine of the angle to it, so neither the length nor the sign of x2 matters; 1e-5 allows
  // an angle of about 0.0045.
  double c = 0.0, nx = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    c += x2[i] * Z[i];
    nx += x2[i] * x2[i];
  }
  EXPECT_NEAR(std::fabs(c) / std::sqrt(nx), 1.0, 1e-5);
}

TEST(SmallEigen, PowerIterationPassesOperatorFailureUp) {
  auto failing = [](NlpContext*, void*, const double*, double*) -> int32_t { return -1100; };
  std::vector<double> x(4, 1.0), work(nlpPowerIterationWorkSize(4));
  double lambda = 42.0;
  EXPECT_EQ(nlpPowerIteration(nullptr, 4, failing, nullptr, 1, x.data(), work.data(), &lambda),
            -1100);
  // The start value 42 shows that lambda is left alone when the operator fails.
  EXPECT_EQ(lambda, 42.0);
}

}  // namespace
