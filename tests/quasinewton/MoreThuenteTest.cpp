// The More-Thuente search of the interior-point solvers against the published test
// functions of More and Thuente (1994), Tables 1 and 2 (final step and evaluation counts),
// and its edge cases: tiny direction, zero slope, failing and stopping callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/nlpCore.h"
#include "quasinewton/nlpLSMoreThuente.h"
#include "solve/NlpEval.h"

namespace {

std::function<int32_t(double, double*, double*)> phi;  // phi(alpha, &value, &slope)
int32_t calls = 0;

int32_t phiObj(NlpEvalHandle*, const double* x, double* f, double* g) {
  ++calls;
  return phi(x[0], f, g);
}

struct Search {
  NlpProblem problem{};
  NlpEval ev{};
  double gRaw[1] = {0.0};
  double x[1] = {0.0}, x0[1] = {0.0}, d[1] = {1.0};
  double f = 0.0, g[1] = {0.0}, stp = 0.0;

  Search() {
    problem.n = 1;
    problem.objFn = phiObj;
    ev.problem = &problem;
    ev.gRaw = gRaw;
    calls = 0;
    phi(0.0, &f, g);
  }
  int32_t run(double stp0, const NlpMTTolerances& tol) {
    stp = stp0;
    return nlpLSMoreThuenteTol(nullptr, &ev, 1, x, 1.0, &f, g, d, &stp, x0, tol);
  }
};

struct Published {
  double alpha0;
  int32_t nfev;
  double alpha;  // as printed (two significant digits)
};

void checkTable(const Published* rows, int count, const NlpMTTolerances& tol) {
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(rows[i].alpha0);
    Search s;
    const int32_t rc = s.run(rows[i].alpha0, tol);
    EXPECT_EQ(rc, rows[i].nfev);
    EXPECT_NEAR(s.stp, rows[i].alpha, 0.051 * rows[i].alpha);
    EXPECT_EQ(calls, rows[i].nfev);
    EXPECT_EQ(s.ev.nFunc, rows[i].nfev);
    // The strong Wolfe conditions hold at the returned step.
    double f0, g0;
    phi(0.0, &f0, &g0);
    EXPECT_LE(s.f, f0 + tol.ftol * s.stp * g0);
    EXPECT_LE(std::fabs(s.g[0]), tol.gtol * std::fabs(g0));
  }
}

TEST(MoreThuente, PublishedTable1) {
  // phi(a) = -a / (a^2 + 2), mu = 0.001, eta = 0.1.
  phi = [](double a, double* f, double* g) {
    *f = -a / (a * a + 2.0);
    *g = (a * a - 2.0) / ((a * a + 2.0) * (a * a + 2.0));
    return 0;
  };
  const Published rows[] = {{1e-3, 6, 1.4}, {1e-1, 3, 1.4}, {1e1, 1, 10.0}, {1e3, 4, 37.0}};
  checkTable(rows, 4, {0.001, 0.1, 1e-10});
}

TEST(MoreThuente, PublishedTable2) {
  // phi(a) = (a + b)^5 - 2 (a + b)^4, b = 0.004, mu = eta = 0.1.
  phi = [](double a, double* f, double* g) {
    const double t = a + 0.004;
    *f = std::pow(t, 5) - 2.0 * std::pow(t, 4);
    *g = 5.0 * std::pow(t, 4) - 8.0 * std::pow(t, 3);
    return 0;
  };
  const Published rows[] = {{1e-3, 12, 1.6}, {1e-1, 8, 1.6}, {1e1, 8, 1.6}, {1e3, 11, 1.6}};
  checkTable(rows, 4, {0.1, 0.1, 1e-10});
}

void quadratic() {
  phi = [](double a, double* f, double* g) {
    *f = (a - 1.0) * (a - 1.0);
    *g = 2.0 * (a - 1.0);
    return 0;
  };
}

TEST(MoreThuente, ExactStepOnQuadraticTakesOneEvaluation) {
  quadratic();
  Search s;
  EXPECT_EQ(s.run(1.0, {1e-4, 0.9, 1e-16}), 1);
  EXPECT_EQ(s.x[0], 1.0);
  EXPECT_EQ(s.f, 0.0);
}

TEST(MoreThuente, TinyDirectionEvaluatesOnceWithoutTest) {
  quadratic();
  Search s;
  s.d[0] = -1e-8;  // uphill, but too small to search along
  EXPECT_EQ(nlpLSMoreThuente(nullptr, nullptr, &s.ev, 1, s.x, 1.0, &s.f, s.g, s.d, &s.stp, s.x0),
            NLP_MT_BAD_STEP);
  s.stp = 1.0;
  EXPECT_EQ(nlpLSMoreThuente(nullptr, nullptr, &s.ev, 1, s.x, 1.0, &s.f, s.g, s.d, &s.stp, s.x0),
            1);
  EXPECT_GT(s.f, 1.0);
  EXPECT_EQ(calls, 1);
}

TEST(MoreThuente, UphillRefusedZeroSlopeSearched) {
  quadratic();
  Search s;
  s.d[0] = -1.0;
  EXPECT_EQ(s.run(1.0, {1e-4, 0.9, 1e-16}), NLP_MT_NOT_DESCENT);
  EXPECT_EQ(calls, 0);
  // At the minimum the slope is 0: not refused, the search runs.
  phi = [](double a, double* f, double* g) {
    *f = a * a;
    *g = 2.0 * a;
    return 0;
  };
  Search z;
  EXPECT_NE(z.run(1.0, {1e-4, 0.9, 1e-16}), NLP_MT_NOT_DESCENT);
  EXPECT_GE(calls, 1);
}

TEST(MoreThuente, FailingCallbackEndsInsteadOfLooping) {
  quadratic();
  Search s;
  phi = [](double, double*, double*) { return 3; };
  EXPECT_EQ(s.run(1.0, {1e-4, 0.9, 1e-16}), NLP_MT_EVAL_FAILED);
  EXPECT_LE(calls, 60);
  EXPECT_EQ(s.ev.status, 3);
  EXPECT_EQ(s.ev.objRc, 3);
  EXPECT_EQ(s.f, 1.0);  // the values at x0 stand
}

TEST(MoreThuente, NonFiniteValueIsAFailureAndTheStepShrinks) {
  // NaN beyond 1.5: the first trial at 10 fails, a tenth of it is accepted.
  phi = [](double a, double* f, double* g) {
    *f = a > 1.5 ? NAN : (a - 1.0) * (a - 1.0);
    *g = 2.0 * (a - 1.0);
    return 0;
  };
  Search s;
  const int32_t rc = s.run(10.0, {1e-4, 0.9, 1e-16});
  EXPECT_GE(rc, 1);
  EXPECT_TRUE(std::isfinite(s.f));
  EXPECT_LE(s.x[0], 1.5);
}

TEST(MoreThuente, StopRequestEndsAtOnce) {
  quadratic();
  Search s;
  phi = [](double, double*, double*) { return -1; };
  EXPECT_EQ(s.run(0.5, {1e-4, 0.9, 1e-16}), NLP_MT_STOP);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(s.ev.status, -1);
}

}  // namespace
