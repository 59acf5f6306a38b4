// Divide and conquer against LAPACK dstedc, its secular-equation steps against
// dlaed4 and dlaed6, and the merge of sorted runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "eigen/nlpSymEigDivideConquer.h"
#include "eigen/EigenFixture.h"
#include "linalg/nlpDenseBlock.h"

using namespace eigtest;

namespace {

// One solve as the checks want it: ascending eigenvalues in d, eigenvectors packed in Z with
// leading dimension n, and the solver's return code in rc.
struct DCResult {
  std::vector<double> d, Z;
  int32_t rc;
};

// d and e come by value because the solver works in place, so the caller's vectors still describe
// T when the residual is taken.
DCResult runDC(int32_t n, std::vector<double> d, std::vector<double> e) {
  DCResult r;
  // One spare row per column, so code that mistakes the leading dimension for the order produces
  // wrong vectors.
  const int32_t ldq = n + 1;
  std::vector<double> Q(static_cast<size_t>(ldq) * n);
  nlpDenseSetIdentity(n, Q.data(), ldq);
  std::vector<double> work(static_cast<size_t>(n) * n + 4 * n);
  std::vector<int32_t> iwork(5 * n + 3);
  r.rc = nlpSymEigDivideConquer(n, d.data(), e.data(), Q.data(), ldq, work.data(), iwork.data());
  r.d = d;
  r.Z.resize(static_cast<size_t>(n) * n);
  nlpDenseCopyBlock(n, n, Q.data(), ldq, r.Z.data(), n);
  return r;
}

// Vectors are judged by residual and orthogonality, not column by column against dstedc, because
// close eigenvalues leave the vectors free to mix. The bounds grow with n: at n = 300, 4 n eps is
// about 2.7e-13. A failed ASSERT leaves this helper but not the calling test.
void checkAgainstStedc(int32_t n, const std::vector<double>& d, const std::vector<double>& e) {
  const std::vector<double> T = tridiagFull(n, d, e);
  DCResult r = runDC(n, d, e);
  ASSERT_EQ(r.rc, 0);
  std::vector<double> dr = d, Zr;
  ASSERT_EQ(oracleStedc(n, dr, e, Zr), 0);
  double tnorm = 0.0;
  for (double x : T) tnorm = std::max(tnorm, std::fabs(x));
  for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(r.d[i], dr[i], 4 * n * kEps * tnorm) << "n=" << n;
  EXPECT_LE(residual(n, T, r.Z.data(), n, r.d.data()), 4 * n * kEps);
  EXPECT_LE(orthogonality(n, r.Z.data(), n), 4 * n * kEps);
}

// Needs n >= 1, since e is sized n - 1. The draw order, all of d and then e, fixes the matrix for
// a given seed.
void randomTridiag(int32_t n, uint32_t seed, std::vector<double>& d, std::vector<double>& e) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  d.resize(n);
  e.resize(n - 1);
  for (double& x : d) x = u(gen);
  for (double& x : e) x = u(gen);
}

}  // namespace

TEST(DivideConquer, RandomTridiagonalAgainstDstedc) {
  for (int32_t n : {1, 5, 26, 51, 100, 300}) {
    std::vector<double> d, e;
    randomTridiag(n, 1000 + n, d, e);
    SCOPED_TRACE(n);
    checkAgainstStedc(n, d, e);
  }
}

TEST(DivideConquer, ClusteredSpectraDriveDeflation) {
  std::vector<double> d, e;
  // Glued Wilkinson matrices W21+: pairs of nearly equal eigenvalues.
  for (double glue : {1e-14, 1e-7, 1e-3}) {
    // Six blocks of order 21 give n = 126.
    gluedWilkinson(10, 6, glue, d, e);
    SCOPED_TRACE(glue);
    checkAgainstStedc(static_cast<int32_t>(d.size()), d, e);
  }
  // The 1-2-1 matrix and a matrix with a repeated diagonal and tiny couplings.
  const int32_t n = 120;
  d.assign(n, 2.0);
  e.assign(n - 1, -1.0);
  checkAgainstStedc(n, d, e);
  d.assign(n, 1.0);
  // Next to a diagonal of ones, 1e-20 is below rounding, so all 120 eigenvalues equal 1 to working
  // precision and any orthonormal basis passes.
  e.assign(n - 1, 1e-20);
  checkAgainstStedc(n, d, e);
  // Every coupling zero: each merge deflates everything (K = 0).
  std::mt19937_64 gen(4);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (double& x : d) x = u(gen);
  e.assign(n - 1, 0.0);
  checkAgainstStedc(n, d, e);
}

TEST(DivideConquer, MergeRunsOrderAndTies) {
  const double a[] = {1.0, 3.0, 5.0, 6.0, 4.0, 3.0, 0.5};
  int32_t idx[7];
  // Run 2 is read from its end as 0.5, 3, 4, 6 and merged with 1, 3, 5. The result lists 0-based
  // positions in a, with the 3 at position 1 ahead of the 3 at position 5.
  nlpSymEigMergeRuns(3, 4, a, 1, -1, idx);  // run 2 stored descending
  EXPECT_EQ(std::vector<int32_t>(idx, idx + 7), (std::vector<int32_t>{6, 0, 1, 5, 4, 2, 3}));
  const double b[] = {2.0, 2.0, 1.0, 2.0};
  int32_t idx2[4];
  nlpSymEigMergeRuns(2, 2, b, 1, 1, idx2);  // ties take run 1 first
  EXPECT_EQ(std::vector<int32_t>(idx2, idx2 + 4), (std::vector<int32_t>{2, 0, 1, 3}));
  int32_t idx3[3];
  // An empty first run leaves 4, 3, 0.5 to be reversed, and positions count from the pointer
  // passed in, not from a.
  nlpSymEigMergeRuns(0, 3, a + 4, 1, -1, idx3);
  EXPECT_EQ(std::vector<int32_t>(idx3, idx3 + 3), (std::vector<int32_t>{2, 1, 0}));
}

TEST(SecularEquation, RootsAgreeWithDlaed4) {
  // K starts at 3 because for K of 1 or 2 dlaed4 fills its array with something other than the
  // differences delta[i] - lam.
  for (int32_t K : {3, 4, 10, 60}) {
    std::mt19937_64 gen(70 + K);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> delta(K), w(K);
    double s = 0.0;
    for (int32_t i = 0; i < K; ++i) {
      // Poles must ascend strictly. Each lies between i and just over i + 0.5, so neighbours stay
      // almost 0.5 or more apart.
      delta[i] = i + 0.5 * u(gen) + (i % 3 == 0 ? 1e-9 : 0.0);
      w[i] = (u(gen) < 0.5 ? -1.0 : 1.0) * (0.05 + u(gen));
      s += w[i] * w[i];
    }
    // dlaed4 expects a unit vector, and the upper bound delta[K - 1] + rho for the last root also
    // relies on it.
    for (double& x : w) x /= std::sqrt(s);
    for (double rho : {0.3, 5.0}) {
      for (int32_t j = 0; j < K; ++j) {
        std::vector<double> D(K), Dref(K);
        double lam = 0.0, lamRef = 0.0;
        ASSERT_EQ(nlpSymEigSecularRoot(K, j, delta.data(), w.data(), D.data(), rho, &lam), 0);
        // dlaed4 counts roots from 1, nlpSymEigSecularRoot from 0.
        int32_t info = 0, i1 = j + 1;
        dlaed4_(&K, &i1, delta.data(), w.data(), Dref.data(), &rho, &lamRef, &info);
        ASSERT_EQ(info, 0);
        EXPECT_NEAR(lam, lamRef, 4 * kEps * std::fabs(lamRef)) << K << " " << j;
        // Differences are held to relative accuracy because eigenvectors are built from them;
        // subtracting a rounded lam from a nearby pole would lose those digits.
        for (int32_t i = 0; i < K; ++i) EXPECT_NEAR(D[i], Dref[i], 8 * kEps * std::fabs(Dref[i]) + 1e-300);
        if (j + 1 < K) {
          EXPECT_GT(lam, delta[j]);
          EXPECT_LT(lam, delta[j + 1]);
        } else {
          EXPECT_GT(lam, delta[K - 1]);
          EXPECT_LE(lam, delta[K - 1] + rho);
        }
      }
    }
  }
}

// The step solves c + sum of q[k] / (p[k] - x) = 0 near x = 0. With originLow the origin lies
// between p[1] and p[2], otherwise between p[0] and p[1].
TEST(SecularEquation, ThreePoleStepAgreesWithDlaed6) {
  struct Case {
    bool originLow;
    double c, p[3], q[3];
  } cases[] = {{true, 1.0, {-2.0, -0.5, 1.5}, {0.3, 0.4, 0.5}},
               {false, 1.0, {-1.5, 0.5, 2.0}, {0.5, 0.4, 0.3}},
               {true, -0.2, {-3.0, -1e-3, 2.0}, {0.1, 1e-4, 0.7}},
               {false, 0.7, {-0.8, 2e-6, 1.1}, {0.2, 3e-6, 0.05}}};
  for (const Case& c : cases) {
    double f0 = c.c;
    // Value at the origin; the first case gives 1 - 0.15 - 0.8 + 0.333 = 0.383.
    for (int32_t k = 0; k < 3; ++k) f0 += c.q[k] / c.p[k];
    for (int32_t first : {1, 0}) {
      double eta = 0.0, ref = 0.0;
      ASSERT_EQ(nlpSymEigThreePoleStep(first == 1, c.originLow, c.c, c.p, c.q, f0, &eta), 0);
      // dlaed6 forms its own starting guess only when the iteration number is 2, so 2 matches a
      // first step and 3 a later one.
      const int32_t kn = first == 1 ? 2 : 3, org = c.originLow ? 1 : 0;
      int32_t info = 0;
      dlaed6_(&kn, &org, &c.c, c.p, c.q, &f0, &ref, &info);
      ASSERT_EQ(info, 0);
      EXPECT_NEAR(eta, ref, 1e-13 * std::fabs(ref)) << c.originLow << first;
    }
  }
}
