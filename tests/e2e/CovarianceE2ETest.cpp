// The instance's covariance service through the host, after a solve by algorithm 1: the
// NIST certified standard deviations of Misra1a, the six formula types against a direct
// dense computation on a linear least-squares fit, the packed order, the pseudo-inverse
// of a singular Hessian, the scale rules, a maximisation, a failing callback and the
// types outside 1..6.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "host/HostSolver.h"
#include "problems/TestProblem.h"

namespace {

using Matrix = std::vector<std::vector<double>>;

NlpCovRequest request(int32_t type, bool squared, int32_t nObs, int32_t nParams) {
  NlpCovRequest r{};
  r.type = type;
  r.dfRule = 1;
  r.scaleValue = nlpMissingValue();
  r.absTol = 1e-14;
  r.relTol = 1e-12;
  r.reserved = 0.0;
  r.singTol = nlpMissingValue();
  r.nParams = nParams;
  r.nObs = nObs;
  r.termWeighting = squared ? 1 : 0;
  return r;
}

HostSolveResult solveWithCovariance(const HostProblem& p, const NlpCovRequest& r) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = 1;
  o.options.optTol = 1e-10;
  o.options.lsMaxTrials = 40;
  o.covariance = &r;
  return hostSolve(p, o);
}

// Entry (i, j) of the packed lower triangle (row by row).
double packed(const std::vector<double>& v, int i, int j) {
  if (i < j) std::swap(i, j);
  return v[size_t(i) * (i + 1) / 2 + j];
}

// Inverse of a small SPD matrix by Gauss-Jordan elimination without pivoting.
Matrix inverse(Matrix a) {
  const size_t n = a.size();
  Matrix inv(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
  for (size_t k = 0; k < n; ++k) {
    const double p = a[k][k];
    for (size_t j = 0; j < n; ++j) a[k][j] /= p, inv[k][j] /= p;
    for (size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const double f = a[i][k];
      for (size_t j = 0; j < n; ++j) a[i][j] -= f * a[k][j], inv[i][j] -= f * inv[k][j];
    }
  }
  return inv;
}

Matrix product(const Matrix& a, const Matrix& b) {
  Matrix c(a.size(), std::vector<double>(b[0].size(), 0.0));
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t k = 0; k < b.size(); ++k)
      for (size_t j = 0; j < b[0].size(); ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}

TEST(CovarianceE2E, Misra1aGivesTheCertifiedStandardDeviations) {
  TestProblem t = *testProblemFind("misra1a");
  t.x0 = t.xStar;
  const HostSolveResult r = solveWithCovariance(testProblemDescribe(t), request(3, true, 14, 2));
  ASSERT_EQ(r.returnCode, 0) << r.log;
  ASSERT_EQ(r.covarianceCode, 0) << r.log;
  ASSERT_EQ(r.covariance.size(), 3u);
  EXPECT_NEAR(std::sqrt(r.covariance[0]), 2.7070075241E+00, 1e-6 * 2.7070075241E+00);
  EXPECT_NEAR(std::sqrt(r.covariance[2]), 7.2668688436E-06, 1e-6 * 7.2668688436E-06);
  EXPECT_NE(r.log.find("The covariance matrix was computed."), std::string::npos) << r.log;
}

// y = a + b t + c t^2 fitted to 8 points: H = J'J exactly, so the types agree where the
// formulas say they do, and all of them match the dense computation.
TEST(CovarianceE2E, SixTypesMatchADenseComputationOnALinearFit) {
  const std::vector<double> ts = {0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 5.5};
  const std::vector<double> ys = {1.1, 1.9, 3.2, 3.8, 5.3, 8.9, 13.2, 22.0};
  const int m = 8, n = 3;
  HostProblem p;
  p.n = n;
  p.xl.assign(n, -1e20);
  p.xu.assign(n, 1e20);
  p.x0 = {0.0, 0.0, 0.0};
  p.jacRowStart = {0};
  p.hessColStart = {0, 1, 3, 6};
  p.hessRow = {0, 0, 1, 0, 1, 2};
  auto resid = [ts, ys](const double* x, int i) {
    return x[0] + x[1] * ts[i] + x[2] * ts[i] * ts[i] - ys[i];
  };
  p.objective = [resid, ts, m](const double* x, double* f, double* g) {
    double s = 0.0;
    if (g) g[0] = g[1] = g[2] = 0.0;
    for (int i = 0; i < m; ++i) {
      const double r = resid(x, i);
      s += 0.5 * r * r;
      if (g) g[0] += r, g[1] += r * ts[i], g[2] += r * ts[i] * ts[i];
    }
    if (f) *f = s;
    return 0;
  };
  p.hessian = [ts, m](const double*, double s, const double*, double* h) {
    double mom[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < m; ++i)
      for (int k = 0; k < 5; ++k) mom[k] += std::pow(ts[i], k);
    const double v[6] = {mom[0], mom[1], mom[2], mom[2], mom[3], mom[4]};
    for (int k = 0; k < 6; ++k) h[k] = s * v[k];
    return 0;
  };
  p.numTerms = m;
  for (int i = 0; i <= m; ++i) p.termJacRowStart.push_back(3 * i);
  for (int i = 0; i < m; ++i) p.termJacCol.insert(p.termJacCol.end(), {0, 1, 2});
  p.terms = [resid, ts, m](const double* x, double* r, double* jac) {
    for (int i = 0; i < m; ++i) {
      if (r) r[i] = resid(x, i);
      if (jac) jac[3 * i] = 1.0, jac[3 * i + 1] = ts[i], jac[3 * i + 2] = ts[i] * ts[i];
    }
    return 0;
  };

  for (int type = 1; type <= 6; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    const HostSolveResult r = solveWithCovariance(p, request(type, true, m, n));
    ASSERT_EQ(r.returnCode, 0);
    ASSERT_EQ(r.covarianceCode, 0) << r.log;
    // The oracle at the returned point.
    Matrix jtj(n, std::vector<double>(n, 0.0)), jgj = jtj;
    double F = 0.0;
    for (int i = 0; i < m; ++i) {
      const double g = resid(r.x.data(), i), row[3] = {1.0, ts[i], ts[i] * ts[i]};
      F += 0.5 * g * g;
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) jtj[a][b] += row[a] * row[b], jgj[a][b] += g * g * row[a] * row[b];
    }
    const double df = m - n, s = 2.0 * F / df;
    const Matrix hinv = inverse(jtj), sandwich = product(product(hinv, jgj), hinv);
    const Matrix ginv = inverse(jgj);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) {
        double expected = 0.0;
        switch (type) {
          case 1: case 6: expected = m / df * sandwich[i][j]; break;
          case 2: case 3: case 4: expected = s * hinv[i][j]; break;
          case 5: expected = ginv[i][j] / df; break;
        }
        EXPECT_NEAR(packed(r.covariance, i, j), expected, 1e-8 * std::fabs(expected) + 1e-14)
            << i << "," << j;
      }
  }
}

// f = 1/2 (x1 + x2 - 2)^2: H = [1 1; 1 1] is singular; type 2 pseudo-inverts it (every
// entry 1/4), warns that an eigenvalue was zeroed, and packs a11, a21, a22.
TEST(CovarianceE2E, SingularHessianTakesThePseudoInverse) {
  HostProblem p;
  p.n = 2;
  p.xl.assign(2, -1e20);
  p.xu.assign(2, 1e20);
  p.x0 = {0.0, 0.0};
  p.jacRowStart = {0};
  p.hessColStart = {0, 1, 3};
  p.hessRow = {0, 0, 1};
  p.objective = [](const double* x, double* f, double* g) {
    const double r = x[0] + x[1] - 2.0;
    if (f) *f = 0.5 * r * r;
    if (g) g[0] = g[1] = r;
    return 0;
  };
  p.hessian = [](const double*, double s, const double*, double* h) {
    h[0] = h[1] = h[2] = s;
    return 0;
  };
  NlpCovRequest req = request(2, false, 1, 0);
  req.dfRule = 0;  // df = nObs = 1, factor b/df = 1
  const HostSolveResult r = solveWithCovariance(p, req);
  ASSERT_EQ(r.covarianceCode, 0) << r.log;
  for (double v : r.covariance) EXPECT_NEAR(v, 0.25, 1e-12);
  EXPECT_NE(r.log.find("Some eigenvalues of the covariance matrix were set to zero."),
            std::string::npos)
      << r.log;
}

HostProblem separableQuadratic(bool maximize) {
  HostProblem p;
  p.n = 2;
  p.maximize = maximize;
  p.xl.assign(2, -1e20);
  p.xu.assign(2, 1e20);
  p.x0 = {0.0, 0.0};
  p.jacRowStart = {0};
  p.hessColStart = {0, 1, 2};
  p.hessRow = {0, 1};
  const double sign = maximize ? -1.0 : 1.0;  // f = +-((x1 - 1)^2 + 2 (x2 - 2)^2)
  p.objective = [sign](const double* x, double* f, double* g) {
    if (f) *f = sign * ((x[0] - 1) * (x[0] - 1) + 2 * (x[1] - 2) * (x[1] - 2));
    if (g) g[0] = sign * 2 * (x[0] - 1), g[1] = sign * 4 * (x[1] - 2);
    return 0;
  };
  p.hessian = [sign](const double*, double s, const double*, double* h) {
    h[0] = s * sign * 2, h[1] = s * sign * 4;
    return 0;
  };
  return p;
}

TEST(CovarianceE2E, ScaleValueIsTruncatedAndAMaximisationNegates) {
  // Squared weighting with a scale value 2.9, 10 observations, 5 parameters: s = 2*10/5 = 4.
  NlpCovRequest req = request(2, true, 10, 5);
  req.scaleValue = 2.9;
  HostSolveResult r = solveWithCovariance(separableQuadratic(false), req);
  ASSERT_EQ(r.covarianceCode, 0) << r.log;
  EXPECT_NEAR(r.covariance[0], 4.0 * 0.5, 1e-12);
  EXPECT_NEAR(r.covariance[1], 0.0, 1e-12);
  EXPECT_NEAR(r.covariance[2], 4.0 * 0.25, 1e-12);
  // The maximisation's Hessian (in its own sense) is -diag(2, 4): the matrix is negated.
  r = solveWithCovariance(separableQuadratic(true), req);
  ASSERT_EQ(r.returnCode, 0) << r.log;
  ASSERT_EQ(r.covarianceCode, 0) << r.log;
  EXPECT_NEAR(r.covariance[0], -2.0, 1e-12);
  EXPECT_NEAR(r.covariance[2], -1.0, 1e-12);
}

// A scale value beyond the 32-bit range stops at the range's end (10 observations, 5
// parameters: s = 2147483647 * 10 / 5); a NaN one leaves no variance to scale by: 4.
TEST(CovarianceE2E, ScaleValueOutsideTheIntegerRange) {
  struct Case {
    double scale;
    int32_t code;
    double s;
  };
  const double nan = std::nan("");
  for (const Case& c : {Case{1e12, 0, 2.0 * INT32_MAX}, Case{-1e12, 0, 2.0 * INT32_MIN},
                        Case{nan, 4, 0.0}}) {
    SCOPED_TRACE(c.scale);
    NlpCovRequest req = request(2, true, 10, 5);
    req.scaleValue = c.scale;
    const HostSolveResult r = solveWithCovariance(separableQuadratic(false), req);
    ASSERT_EQ(r.covarianceCode, c.code) << r.log;
    if (c.code != 0) {
      EXPECT_TRUE(nlpIsMissing(r.covariance[0]));  // nothing written
      continue;
    }
    EXPECT_NEAR(r.covariance[0], c.s * 0.5, 1e-6 * std::fabs(c.s));
    EXPECT_NEAR(r.covariance[2], c.s * 0.25, 1e-6 * std::fabs(c.s));
  }
}

TEST(CovarianceE2E, TypesOutsideTheSixGiveTheZeroMatrix) {
  for (int32_t type : {0, 7}) {
    const HostSolveResult r = solveWithCovariance(separableQuadratic(false), request(type, true, 3, 1));
    EXPECT_EQ(r.covarianceCode, 0) << type;
    for (double v : r.covariance) EXPECT_EQ(v, 0.0) << type;
    EXPECT_EQ(r.log.find("were set to zero"), std::string::npos);
  }
}

// The objective callback fails on the service's first call: 7, and the output keeps
// the host's missing values.  The solver is deterministic, so the number of its own calls
// is known from a first run.
TEST(CovarianceE2E, FailingObjectiveGivesSevenAndLeavesTheOutput) {
  HostProblem p = separableQuadratic(false);
  auto calls = std::make_shared<int>(0);
  auto failAt = std::make_shared<int>(-1);
  const auto objective = p.objective;
  p.objective = [=](const double* x, double* f, double* g) {
    if (++*calls == *failAt) return 1;
    return objective(x, f, g);
  };
  NlpCovRequest req = request(2, true, 3, 1);
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = 1;
  HostSolveResult r = hostSolve(p, o);
  ASSERT_EQ(r.returnCode, 0);
  *failAt = *calls + 1;
  *calls = 0;
  o.covariance = &req;
  r = hostSolve(p, o);
  ASSERT_EQ(r.returnCode, 0);
  EXPECT_EQ(r.covarianceCode, 7);
  for (double v : r.covariance) EXPECT_TRUE(nlpIsMissing(v));
  EXPECT_EQ(r.log.find("The covariance matrix was computed."), std::string::npos);
}

}  // namespace
