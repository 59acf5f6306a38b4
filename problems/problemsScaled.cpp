// problemsScaled.cpp - objective, variable and row scalings of library problems.
#include "problems/problemsScaled.h"

#include <cmath>
#include <memory>
#include <string>

#include "problems/problemsBounded.h"
#include "problems/problemsClassic.h"
#include "problems/problemsHS.h"
#include "problems/problemsLarge.h"

// Builds the problem in new variables y with x_j = units[j] * y_j, its objective times objScale
// and row i times rowScales[i]. The data are converted here once; the callbacks are wrapped to map
// y back to x, call the base and rescale its output in place. units needs n entries and rowScales
// m, all positive, since a negative factor would swap lower and upper bounds. The sparsity
// patterns do not change.
TestProblem problemScaledEach(const TestProblem& base, const char* name, double objScale,
                              const std::vector<double>& units,
                              const std::vector<double>& rowScales) {
  TestProblem p = base;
  p.name = name;
  // The term data and sized copied from base work in the original units and are not wrapped below,
  // so they are dropped. problemScaled sets sized again afterwards.
  p.numTerms = 0;
  p.termJacRowStart.clear();
  p.termJacCol.clear();
  p.terms = nullptr;
  p.sized = nullptr;
  const int32_t n = p.n, m = p.m;
  // A bound of 1e19 or more stays infinite whatever the unit.
  auto toUnits = [](double v, double unit) { return std::fabs(v) >= 1e19 ? v : v / unit; };
  for (int32_t j = 0; j < n; ++j) {
    // Dividing is the inverse of x = unit * y: with a unit of 1e4 a bound of 3 becomes 3e-4.
    p.xl[j] = toUnits(p.xl[j], units[j]);
    p.xu[j] = toUnits(p.xu[j], units[j]);
    p.x0[j] /= units[j];
  }
  // xStar may be empty, in which case nothing happens.
  for (size_t j = 0; j < p.xStar.size(); ++j) p.xStar[j] /= units[j];
  if (testProblemHasOptimum(p)) p.fStar *= objScale;
  for (int32_t i = 0; i < m; ++i) {
    // Infinite sides are left alone, because scaling could make them look finite: 1e20 times 1e-6
    // would be 1e14.
    if (std::fabs(p.cl[i]) < 1e19) p.cl[i] *= rowScales[i];
    if (std::fabs(p.cu[i]) < 1e19) p.cu[i] *= rowScales[i];
  }
  // The original point of y.
  auto original = [n, units](const double* y) {
    // Works on a copy, so the caller's y stays unchanged.
    std::vector<double> x(y, y + n);
    for (int32_t j = 0; j < n; ++j) x[j] *= units[j];
    return x;
  };
  // The closures hold copies of the base callbacks, factors and index arrays, so they remain valid
  // after base and this function's locals are gone.
  const auto obj = base.objective;
  p.objective = [n, units, objScale, obj, original](const double* y, double* f, double* g) {
    const std::vector<double> x = original(y);
    const int32_t rc = obj(x.data(), f, g);
    if (f) *f *= objScale;
    if (g)
      for (int32_t j = 0; j < n; ++j) g[j] *= objScale * units[j];
    return rc;
  };
  // Without rows there is nothing to scale, and the constraints member stays as copied.
  if (m > 0) {
    const auto con = base.constraints;
    const auto rowStart = p.jacRowStart;
    const auto col = p.jacCol;
    p.constraints = [m, units, rowScales, rowStart, col, con, original](const double* y, double* c,
                                                                        double* jac) {
      const std::vector<double> x = original(y);
      const int32_t rc = con(x.data(), c, jac);
      if (c)
        for (int32_t i = 0; i < m; ++i) c[i] *= rowScales[i];
      if (jac)
        for (int32_t i = 0; i < m; ++i)
          for (int32_t k = rowStart[i]; k < rowStart[i + 1]; ++k)
            jac[k] *= rowScales[i] * units[col[k]];
      return rc;
    };
  }
  const auto hess = base.hessian;
  const auto colStart = p.hessColStart;
  const auto row = p.hessRow;
  p.hessian = [n, m, units, objScale, rowScales, colStart, row, hess, original](
                  const double* y, double s, const double* mult, double* values) {
    const std::vector<double> x = original(y);
    std::vector<double> mu(mult ? m : 0);
    // The multipliers belong to the scaled rows. Since mult[i] * (rowScales[i] * c_i) =
    // (rowScales[i] * mult[i]) * c_i, the factor moves into mu and the base Hessian can be used as
    // it is. A null mult is passed on as null.
    for (size_t i = 0; i < mu.size(); ++i) mu[i] = rowScales[i] * mult[i];
    const int32_t rc = hess(x.data(), objScale * s, mult ? mu.data() : nullptr, values);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t k = colStart[j]; k < colStart[j + 1]; ++k) values[k] *= units[row[k]] * units[j];
    return rc;
  };
  return p;
}

TestProblem problemScaled(const TestProblem& base, const char* name, double objScale,
                          double unit, double rowScale) {
  TestProblem p = problemScaledEach(base, name, objScale, std::vector<double>(base.n, unit),
                                    std::vector<double>(base.m, rowScale));
  // A single unit and row scale can be repeated for any n and m, so a base that can be resized
  // stays so: the base is grown first, then scaled again.
  if (base.sized) {
    const auto grow = base.sized;
    const std::string stem = name;
    p.sized = [grow, stem, objScale, unit, rowScale](int64_t size) {
      const TestProblem b = grow(size);
      // Uses the n of the grown problem, which need not equal the size asked for.
      const std::string sizedName = stem + "_" + std::to_string(b.n);
      return problemScaled(b, testProblemStoredName(sizedName), objScale, unit, rowScale);
    };
  }
  return p;
}

namespace {

// k factors spread evenly in the logarithm from 10^lo to 10^hi, alternating between the
// two ends (10^lo, 10^hi, the next ones inwards, ...) so that neighbours differ most.
std::vector<double> spread(int32_t k, double lo, double hi) {
  std::vector<double> even(k), out(k);
  // For k = 1 the exponent is lo, which avoids dividing by zero.
  for (int32_t i = 0; i < k; ++i)
    even[i] = std::pow(10.0, k == 1 ? lo : lo + (hi - lo) * i / (k - 1));
  // a climbs from the low end and b descends from the high end. For k = 4, lo = -6, hi = 6 the
  // exponents -6, -2, 2, 6 come out as -6, 6, -2, 2.
  for (int32_t i = 0, a = 0, b = k - 1; i < k; ++i) out[i] = i % 2 == 0 ? even[a++] : even[b--];
  return out;
}

}  // namespace

// The counts given to spread must match the n and m of the problem being scaled, as hs100 with 7
// variables and 4 rows. A spread from 0 to 0 gives all ones and leaves that side unscaled, so the
// variants of one base separate the effects of objective, unit and row scaling. The entries made
// by problemScaledEach directly cannot be resized.
std::vector<TestProblem> problemsScaled() {
  const TestProblem hs071 = problemHs071(), hs043 = problemHs043(), hs100 = problemHs100(),
                    hs118 = problemHs118(), hs106 = problemHs106();
  return {problemScaled(problemHs071(), "hs071_f1e6", 1e6, 1.0, 1.0),
          problemScaled(problemHs035(), "hs035_u1e4", 1.0, 1e4, 1.0),
          problemScaled(problemHs076(), "hs076_r1e8", 1.0, 1.0, 1e8),
          problemScaled(problemHs038(), "hs038_u1em4", 1.0, 1e-4, 1.0),
          problemScaled(problemHs110(), "hs110_f1e6", 1e6, 1.0, 1.0),
          problemScaled(problemObstacle(kObstacleNx), "obstacle_f1e6_u1em4", 1e6, 1e-4, 1.0),
          problemScaled(problemPortfolio(kPortfolioN), "portfolio_u1em4", 1.0, 1e-4, 1.0),
          problemScaledEach(hs071, "hs071_mixed", 1.0, spread(4, -6, 6), spread(2, -6, 6)),
          problemScaledEach(hs043, "hs043_f1em8", 1e-8, spread(4, 0, 0), spread(3, 0, 0)),
          problemScaledEach(hs100, "hs100_f1e8_mixed", 1e8, spread(7, -3, 3), spread(4, 0, 0)),
          problemScaledEach(hs118, "hs118_r_mixed", 1.0, spread(15, 0, 0), spread(17, -6, 6)),
          problemScaledEach(hs071, "hs071_u_mixed", 1.0, spread(4, -6, 6), spread(2, 0, 0)),
          problemScaledEach(hs071, "hs071_r_mixed", 1.0, spread(4, 0, 0), spread(2, -6, 6)),
          problemScaledEach(hs106, "hs106_f1em8", 1e-8, spread(8, 0, 0), spread(6, 0, 0)),
          problemScaledEach(hs106, "hs106_u_mixed", 1.0, spread(8, -2, 2), spread(6, 0, 0)),
          problemScaledEach(hs100, "hs100_f1e8", 1e8, spread(7, 0, 0), spread(4, 0, 0)),
          problemScaledEach(hs100, "hs100_u_mixed", 1.0, spread(7, -3, 3), spread(4, 0, 0)),
          problemScaledEach(hs106, "hs106_f1em8_mixed", 1e-8, spread(8, -2, 2), spread(6, 0, 0))};
}
