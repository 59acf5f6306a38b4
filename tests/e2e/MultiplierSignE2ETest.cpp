// The constraint multipliers a result reports, through the host, for every kind of row
// (less-than, equality, greater-than, a range active at either side): every constrained
// algorithm reports the same values with the same signs, an active inequality's
// multiplier nonnegative, and the hybrid and concurrent codes report what their local
// solver found.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/nlpCodes.h"
#include "host/HostSolver.h"

namespace {

constexpr double kInf = 1e20;

// min (x1-2)^2 + (x2-1)^2 + x3^2 + (x4-3)^2 + x5^2 subject to
//   row 0: x1 + x2 <= 1          (active, multiplier  2)
//   row 1: x1 - x2  = 0.5        (multiplier 0.5)
//   row 2: x3 >= 1               (active, multiplier  2)
//   row 3: 1 <= x4 <= 2          (active at its upper side, multiplier  2)
//   row 4: 1 <= x5 <= 2          (active at its lower side, multiplier -2)
// Solution (0.75, 0.25, 1, 2, 1), objective 1.5625 + 0.5625 + 1 + 1 + 1 = 5.125.
// By hand: grad f = (-2.5, -1.5, 2, -2, 2) and grad f + sum_i u_i grad c_i = 0 with
// u = (2, 0.5, -2, 2, -2) in the sign where rows push back against the objective; a
// greater-than row reports -u_i, every other row u_i.
HostProblem everyRowKind() {
  HostProblem p;
  p.n = 5;
  p.m = 5;
  p.xl.assign(5, -kInf);
  p.xu.assign(5, kInf);
  p.x0 = {0, 0, 3, 0, 0};
  p.cl = {-kInf, 0.5, 1, 1, 1};
  p.cu = {1, 0.5, kInf, 2, 2};
  p.objective = [](const double* x, double* f, double* g) {
    const double d[5] = {x[0] - 2, x[1] - 1, x[2], x[3] - 3, x[4]};
    if (f) *f = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3] + d[4] * d[4];
    if (g)
      for (int j = 0; j < 5; ++j) g[j] = 2 * d[j];
    return 0;
  };
  p.jacRowStart = {0, 2, 4, 5, 6, 7};
  p.jacCol = {0, 1, 0, 1, 2, 3, 4};
  p.constraints = [](const double* x, double* c, double* jac) {
    if (c) {
      c[0] = x[0] + x[1];
      c[1] = x[0] - x[1];
      c[2] = x[2];
      c[3] = x[3];
      c[4] = x[4];
    }
    if (jac) {
      const double v[7] = {1, 1, 1, -1, 1, 1, 1};
      for (int e = 0; e < 7; ++e) jac[e] = v[e];
    }
    return 0;
  };
  p.hessColStart = {0, 1, 2, 3, 4, 5};
  p.hessRow = {0, 1, 2, 3, 4};
  p.hessian = [](const double*, double s, const double*, double* h) {
    for (int j = 0; j < 5; ++j) h[j] = 2 * s;
    return 0;
  };
  return p;
}

TEST(MultiplierSignE2E, EveryAlgorithmReportsTheSameSignsForEveryRowKind) {
  const std::vector<double> expected = {2, 0.5, 2, 2, -2};
  struct Case {
    const char* name;
    int32_t algorithm;
  };
  const Case cases[] = {
      {"interior point", NLP_ALG_IPM},
      {"active set", NLP_ALG_ACTIVE_SET},
      {"interior point direct", NLP_ALG_IPDIRECT},
      {"interior point driver", NLP_ALG_HYBRID},
      {"concurrent", NLP_ALG_CONCURRENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSolveOptions o;
    o.options = hostDefaultOptions();
    o.options.algorithm = c.algorithm;
    o.options.optTol = 1e-9;
    o.options.feasTol = 1e-9;
    const HostSolveResult r = hostSolve(everyRowKind(), o);
    ASSERT_EQ(r.status, 10) << r.log;
    EXPECT_NEAR(r.objective, 5.125, 1e-6);
    ASSERT_EQ(r.conMult.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_NEAR(r.conMult[i], expected[i], 1e-4) << "row " << i;
  }
}

}  // namespace
