// problemsScaled.cpp - objective, variable and row scalings of library problems.
#include "problems/problemsScaled.h"

#include <cmath>
#include <memory>
#include <string>

#include "problems/problemsBounded.h"
#include "problems/problemsClassic.h"
#include "problems/problemsHS.h"
#include "problems/problemsLarge.h"

TestProblem problemScaled(const TestProblem& base, const char* name, double objScale,
                          double unit, double rowScale) {
  TestProblem p = base;
  p.name = name;
  p.numTerms = 0;
  p.termJacRowStart.clear();
  p.termJacCol.clear();
  p.terms = nullptr;
  const int32_t n = p.n, m = p.m;
  // A bound of 1e19 or more stays infinite whatever the unit.
  auto toUnits = [unit](double v) { return std::fabs(v) >= 1e19 ? v : v / unit; };
  for (int32_t j = 0; j < n; ++j) {
    p.xl[j] = toUnits(p.xl[j]);
    p.xu[j] = toUnits(p.xu[j]);
    p.x0[j] /= unit;
  }
  for (double& v : p.xStar) v /= unit;
  if (testProblemHasOptimum(p)) p.fStar *= objScale;
  for (int32_t i = 0; i < m; ++i) {
    if (std::fabs(p.cl[i]) < 1e19) p.cl[i] *= rowScale;
    if (std::fabs(p.cu[i]) < 1e19) p.cu[i] *= rowScale;
  }
  // The original point of y.
  auto original = [n, unit](const double* y) {
    std::vector<double> x(y, y + n);
    for (double& v : x) v *= unit;
    return x;
  };
  const auto obj = base.objective;
  p.objective = [n, unit, objScale, obj, original](const double* y, double* f, double* g) {
    const std::vector<double> x = original(y);
    const int32_t rc = obj(x.data(), f, g);
    if (f) *f *= objScale;
    if (g)
      for (int32_t j = 0; j < n; ++j) g[j] *= objScale * unit;
    return rc;
  };
  if (m > 0) {
    const auto con = base.constraints;
    const size_t nnz = p.jacCol.size();
    p.constraints = [m, unit, rowScale, nnz, con, original](const double* y, double* c,
                                                           double* jac) {
      const std::vector<double> x = original(y);
      const int32_t rc = con(x.data(), c, jac);
      if (c)
        for (int32_t i = 0; i < m; ++i) c[i] *= rowScale;
      if (jac)
        for (size_t k = 0; k < nnz; ++k) jac[k] *= rowScale * unit;
      return rc;
    };
  }
  const auto hess = base.hessian;
  const size_t hnnz = p.hessRow.size();
  p.hessian = [m, unit, objScale, rowScale, hnnz, hess, original](
                  const double* y, double s, const double* mult, double* values) {
    const std::vector<double> x = original(y);
    std::vector<double> mu(mult ? m : 0);
    for (size_t i = 0; i < mu.size(); ++i) mu[i] = rowScale * mult[i];
    const int32_t rc = hess(x.data(), objScale * s, mult ? mu.data() : nullptr, values);
    for (size_t k = 0; k < hnnz; ++k) values[k] *= unit * unit;
    return rc;
  };
  if (base.sized) {
    const auto grow = base.sized;
    const std::string stem = name;
    p.sized = [grow, stem, objScale, unit, rowScale](int64_t size) {
      const TestProblem b = grow(size);
      const std::string sizedName = stem + "_" + std::to_string(b.n);
      return problemScaled(b, testProblemStoredName(sizedName), objScale, unit, rowScale);
    };
  }
  return p;
}

std::vector<TestProblem> problemsScaled() {
  return {problemScaled(problemHs071(), "hs071_f1e6", 1e6, 1.0, 1.0),
          problemScaled(problemHs035(), "hs035_u1e4", 1.0, 1e4, 1.0),
          problemScaled(problemHs076(), "hs076_r1e8", 1.0, 1.0, 1e8),
          problemScaled(problemHs038(), "hs038_u1em4", 1.0, 1e-4, 1.0),
          problemScaled(problemHs110(), "hs110_f1e6", 1e6, 1.0, 1.0),
          problemScaled(problemObstacle(kObstacleNx), "obstacle_f1e6_u1em4", 1e6, 1e-4, 1.0),
          problemScaled(problemPortfolio(kPortfolioN), "portfolio_u1em4", 1.0, 1e-4, 1.0)};
}
