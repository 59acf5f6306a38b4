// The 1-norm estimator against exact norms and LAPACK dlacn2, the bilinear
// form and the three simple preconditioners.
#include <cmath>
#include <random>
#include <vector>

#include "linalg/DenseFixture.h"
#include "support/lapack.h"
#include "linalg/NlpDenseMat.h"
#include "linalg/NlpOperator.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpPrecond.h"

namespace {

// A dense symmetric operator that records the vectors it is applied to.
struct Recorded {
  NlpDenseMat A;
  std::vector<std::vector<double>> inputs;
};

int32_t recordedApply(NlpContext* ctx, void* data, const double* x, double* y) {
  Recorded* r = static_cast<Recorded*>(data);
  r->inputs.emplace_back(x, x + r->A.n);
  return nlpDenseSymv(ctx, &r->A, x, y);
}

// Exact 1-norm of the n x n column-major matrix.
double exactNorm1(const std::vector<double>& a, int32_t n) {
  double best = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += std::fabs(a[i + j * n]);
    best = std::max(best, s);
  }
  return best;
}

// The estimator's alternative vector: every entry non-zero, the last of
// magnitude 2 (sign vectors have magnitude 1, unit vectors zeros).
bool isAlternative(const std::vector<double>& x) {
  for (double v : x)
    if (v == 0.0) return false;
  return std::fabs(x.back()) == 2.0;
}

// LAPACK's dlacn2 on the same operator.  *altRaised tells whether its final
// alternative test raised the estimate.
double lapackEstimate(Recorded& r, bool* altRaised) {
  const int32_t n = r.A.n;
  std::vector<double> v(n), x(n), y(n);
  std::vector<int32_t> isgn(n);
  int32_t kase = 0, isave[3] = {0, 0, 0};
  double est = 0.0, before = 0.0;
  *altRaised = false;
  for (;;) {
    dlacn2_(&n, v.data(), x.data(), isgn.data(), &est, &kase, isave);
    if (kase == 0) break;
    if (isave[0] == 5) before = est;  // the next return is the alternative test
    nlpDenseSymv(nullptr, &r.A, x.data(), y.data());
    x = y;
  }
  if (isave[0] == 5) *altRaised = est > before;
  return est;
}

class Norm1Estimate : public DenseFixture {
 protected:
  double estimate(Recorded& r, std::vector<double>* xi = nullptr) {
    const int32_t n = r.A.n;
    std::vector<double> v(n), x(n), w(3 * n);
    double est = -1.0;
    EXPECT_EQ(nlpOperatorNorm1Estimate(&ctx_, n, recordedApply, &r, v.data(), x.data(), w.data(),
                                       &est),
              0);
    if (xi) *xi = x;
    return est;
  }
};

TEST_F(Norm1Estimate, OneByOneAndDiagonal) {
  std::vector<double> a1 = {-3.0};
  Recorded r1{{1, a1.data(), 1}, {}};
  EXPECT_EQ(estimate(r1), 3.0);

  std::vector<double> a3 = {1, 0, 0, 0, 2, 0, 0, 0, 3};
  Recorded r3{{3, a3.data(), 3}, {}};
  std::vector<double> xi;
  EXPECT_EQ(estimate(r3, &xi), 3.0);
  EXPECT_EQ(xi, (std::vector<double>{0, 0, 1}));  // the vector that gave the estimate
}

TEST_F(Norm1Estimate, NeverAboveTheExactNormAndEqualToDlacn2WithoutTheAlternative) {
  std::mt19937 gen(42);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int compared = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const int32_t n = 2 + trial % 9;
    std::vector<double> a(static_cast<size_t>(n) * n);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = j; i < n; ++i) {
        // Occasional dominant entries make the sign iteration move.
        double v = u(gen) * (u(gen) > 0.8 ? 10.0 : 1.0);
        a[i + j * n] = a[j + i * n] = v;
      }
    Recorded mine{{n, a.data(), n}, {}};
    const double est = estimate(mine);
    EXPECT_LE(est, exactNorm1(a, n) * (1.0 + 1e-15)) << "trial " << trial;
    EXPECT_GT(est, 0.0);
    // Every product is with x = 1/n, a unit, a sign or the alternative vector.
    EXPECT_LE(mine.inputs.size(), 2u + 4u * 3u);

    bool altUsed = false;
    for (const auto& in : mine.inputs) altUsed = altUsed || isAlternative(in);
    Recorded ref{{n, a.data(), n}, {}};
    bool altRaised = false;
    const double lapack = lapackEstimate(ref, &altRaised);
    if (!altUsed && !altRaised) {
      EXPECT_EQ(est, lapack) << "trial " << trial;
      ++compared;
    }
  }
  EXPECT_GE(compared, 20);  // the comparison must not be vacuous
}

TEST_F(Norm1Estimate, ApplyFailureIsReturned) {
  std::vector<double> v(3), x(3), w(9);
  double est = -1.0;
  auto failing = [](NlpContext*, void*, const double*, double*) -> int32_t { return -1100; };
  EXPECT_EQ(nlpOperatorNorm1Estimate(&ctx_, 3, failing, nullptr, v.data(), x.data(), w.data(),
                                     &est),
            -1100);
  EXPECT_EQ(est, -1.0);
}

TEST_F(Norm1Estimate, QuadFormIsBilinear) {
  std::vector<double> a = {2, 1, 1, 3};  // [[2, 1], [1, 3]]
  NlpDenseMat A{2, a.data(), 2};
  const double x[2] = {1, -1}, z[2] = {2, 5};
  double w[2];
  // H x = (1, -2); z'Hx = 2 - 10.
  EXPECT_EQ(nlpOperatorQuadForm(&ctx_, 2, nlpDenseSymv, &A, z, x, w), -8.0);
  EXPECT_EQ(w[0], 1.0);
  EXPECT_EQ(w[1], -2.0);
  EXPECT_EQ(nlpOperatorQuadForm(&ctx_, 2, nlpDenseSymv, &A, x, x, w), 3.0);
}

using Preconditioners = DenseFixture;

TEST_F(Preconditioners, IdentityScaledAndDiagonal) {
  const double x[2] = {4.0, 5.0};
  double y[2] = {0, 0};
  NlpIdentityPrec id{2, nlpPrecondIdentity};
  EXPECT_EQ(nlpPrecondIdentity(&ctx_, &id, x, y), 0);
  EXPECT_EQ(y[0], 4.0);
  EXPECT_EQ(y[1], 5.0);

  NlpScaledIdentityPrec sc{2, 2.5, nlpPrecondScaledIdentity};
  EXPECT_EQ(nlpPrecondScaledIdentity(&ctx_, &sc, x, y), 0);
  EXPECT_EQ(y[0], 10.0);
  EXPECT_EQ(y[1], 12.5);

  NlpSpMat D;
  int32_t err = 0;
  ASSERT_EQ(nlpSpMatCreate(&ctx_, 2, 2, 2, &D, &err), 0);
  D.colPtr[0] = 0; D.colPtr[1] = 1; D.colPtr[2] = 2;
  D.rowInd[0] = 0; D.rowInd[1] = 1;
  D.values[0] = 2.0; D.values[1] = 0.0;
  EXPECT_EQ(nlpPrecondDiagonal(&ctx_, &D, x, y), 0);
  EXPECT_EQ(y[0], 2.0);
  EXPECT_EQ(y[1], 0.0);
  nlpSpMatFree(&ctx_, &D);
}

}  // namespace
