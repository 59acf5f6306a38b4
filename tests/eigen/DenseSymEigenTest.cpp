// Whole dense symmetric eigensolver against LAPACK dsyevd and known spectra.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "eigen/nlpDenseSymEigen.h"
#include "eigen_lapack.h"

using namespace eigtest;

namespace {

struct Result {
  std::vector<double> w, Z;
  int32_t rc;
};

// Runs the solver on the lower triangle of the full matrix A (lda = n + 3, the
// upper triangle filled with garbage, which must not be read).
Result solve(char job, int32_t n, const std::vector<double>& A) {
  const int32_t lda = n + 3;
  std::vector<double> a(static_cast<size_t>(lda) * std::max(n, 1), 7.5e300);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j; i < n; ++i) a[i + static_cast<size_t>(j) * lda] = A[i + static_cast<size_t>(j) * n];
  Result r;
  r.w.assign(n, -1.0);
  std::vector<double> work(nlpDenseSymEigenWorkSize(n));
  std::vector<int32_t> iwork(nlpDenseSymEigenIWorkSize(n));
  r.rc = nlpDenseSymEigen(job, n, a.data(), lda, r.w.data(), work.data(), iwork.data());
  if (job == 'V') {
    r.Z.assign(static_cast<size_t>(n) * n, 0.0);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) r.Z[i + static_cast<size_t>(j) * n] = a[i + static_cast<size_t>(j) * lda];
  }
  return r;
}

void expectEigenpairs(int32_t n, const std::vector<double>& A, const Result& r, double tolFactor) {
  ASSERT_EQ(r.rc, 0);
  std::vector<double> ref = A;
  std::vector<double> wref = oracleSyevd('N', ref, n);
  double amax = 0.0;
  for (double x : A) amax = std::fmax(amax, std::fabs(x));
  for (int32_t i = 0; i < n; ++i)
    EXPECT_NEAR(r.w[i], wref[i], tolFactor * n * kEps * amax) << "eigenvalue " << i;
  for (int32_t i = 1; i < n; ++i) EXPECT_LE(r.w[i - 1], r.w[i]);
  if (!r.Z.empty()) {
    EXPECT_LE(residual(n, A, r.Z.data(), n, r.w.data()), tolFactor * n * kEps);
    EXPECT_LE(orthogonality(n, r.Z.data(), n), tolFactor * n * kEps);
  }
}

}  // namespace

TEST(DenseSymEigen, RandomMatricesBothJobs) {
  for (int32_t n : {2, 5, 25, 26, 33, 64, 65, 100, 200}) {
    const std::vector<double> A = randomSymmetric(n, 100 + n);
    SCOPED_TRACE(n);
    expectEigenpairs(n, A, solve('V', n, A), 10.0);
    expectEigenpairs(n, A, solve('N', n, A), 10.0);
  }
}
