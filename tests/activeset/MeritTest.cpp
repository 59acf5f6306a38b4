// The active-set merit function on a small problem with exact derivatives: the
// gradient against central differences of the value, the Hessian-model product
// against central differences of the gradient, the slack reset, the overflow
// guard, the feasibility phase and the degenerate penalties.
#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <vector>

#include "activeset/NlpASWork.h"
#include "activeset/nlpASMerit.h"
#include "activeset/nlpASEvaluate.h"
#include "solve/NlpProjected.h"
#include "trustregion/NlpTRSubproblem.h"
#include "trustregion/nlpTRBoundFlags.h"
#include "linalg/NlpDenseMat.h"
#include "quasinewton/NlpDenseQN.h"
#include "solve/NlpEval.h"
#include "support/CtxFixture.h"

namespace {
// f = x0^4 + x0 x1 + 3 x1^2; c0 = cScale * x0 x1, c1 = x0 + 2 x1 + x1^3.
double cScale = 1.0;
int objCalls = 0;
int32_t objFail = 0;
int32_t objFn(NlpEvalHandle*, const double* x, double* f, double* g) {
  ++objCalls;
  if (objFail) return objFail;
  if (f) *f = std::pow(x[0], 4) + x[0] * x[1] + 3 * x[1] * x[1];
  if (g) {
    g[0] = 4 * std::pow(x[0], 3) + x[1];
    g[1] = x[0] + 6 * x[1];
  }
  return 0;
}
int32_t conFn(NlpEvalHandle*, const double* x, double* c, double* jac) {
  if (c) {
    c[0] = cScale * x[0] * x[1];
    c[1] = x[0] + 2 * x[1] + x[1] * x[1] * x[1];
  }
  if (jac) {
    jac[0] = cScale * x[1];
    jac[1] = cScale * x[0];
    jac[2] = 1;
    jac[3] = 2 + 3 * x[1] * x[1];
  }
  return 0;
}
// Upper triangle (0,0), (0,1), (1,1) of objFactor Hf + mult0 Hc0 + mult1 Hc1.
int32_t conCount = 2;  // m of the problem: no multipliers without constraints
int32_t hessFn(NlpEvalHandle*, const double* x, double of, const double* y, double* v) {
  const double y0 = conCount > 0 ? y[0] : 0.0, y1 = conCount > 0 ? y[1] : 0.0;
  v[0] = of * 12 * x[0] * x[0];
  v[1] = of * 1 + y0 * cScale;
  v[2] = of * 6 + y1 * 6 * x[1];
  return 0;
}

struct MeritFixture {
  CtxFixture f;
  NlpEvalHandle handle{};
  double xl[2] = {-1e20, -1e20}, xu[2] = {1e20, 1e20};
  double cl[2] = {-1.0, 0.5}, cu[2] = {2.0, 0.5};
  int32_t rowStart[3] = {0, 2, 4}, cols[4] = {0, 1, 0, 1};
  int32_t hessStart[3] = {0, 1, 3}, hessRows[3] = {0, 0, 1};
  NlpProblem problem{};
  NlpOptions options{};
  NlpResult result{};
  double rx[2] = {0, 0}, rmult[2] = {0, 0};
  NlpEval ev{};
  NlpASWork w{};
  int32_t n = 2, m;
  std::vector<double> v, ye, resid, residMu, pi, kkt, lo, up, vWork, hessMult, qnWork, grad;

  explicit MeritFixture(int32_t mIn = 2) : m(mIn) {
    cScale = 1.0;
    conCount = m;
    problem.n = n;
    problem.m = m;
    problem.xl = xl;
    problem.xu = xu;
    problem.cl = cl;
    problem.cu = cu;
    problem.jacNnz = m ? 4 : 0;
    problem.jacRowStart = rowStart;
    problem.jacCol = cols;
    problem.hessNnz = 3;
    problem.hessPattern = {hessStart, hessRows};
    problem.objFn = objFn;
    problem.conFn = conFn;
    problem.hessFn = hessFn;
    options.HESSTYPE = 1;
    options.algorithm = 6;
    options.feasTol = 1e-6;
    result.x = rx;
    result.conMult = rmult;
    f.ctx.evalHandle = &handle;
    int32_t err = 0;
    nlpEvalCreate(&f.ctx, &problem, &options, &result, &ev, &err);
    EXPECT_EQ(err, 0);
    const int32_t N = n + 2 * m;
    v.assign(N, 0.0);
    ye.assign(m, 0.0);
    resid.assign(m, 0.0);
    residMu.assign(m, 0.0);
    pi.assign(m, 0.0);
    kkt.assign(N, 0.0);
    vWork.assign(N, 0.0);
    hessMult.assign(N, 0.0);
    qnWork.assign(N, 0.0);
    grad.assign(N, 0.0);
    lo = {-1e20, -1e20};
    up = {1e20, 1e20};
    for (int32_t i = 0; i < m; ++i) lo.push_back(cl[i]);
    for (int32_t i = 0; i < m; ++i) up.push_back(cu[i]);
    for (int32_t i = 0; i < m; ++i) lo.push_back(-DBL_MAX);
    for (int32_t i = 0; i < m; ++i) up.push_back(DBL_MAX);
    w.ctx = &f.ctx;
    w.problem = &problem;
    w.options = &options;
    w.result = &result;
    w.eval = &ev;
    w.n = n;
    w.m = m;
    w.nAll = N;
    w.mu = 1.0;
    w.v = v.data();
    w.x = v.data();
    w.s = v.data() + n;
    w.y = v.data() + n + m;
    w.ye = ye.data();
    w.resid = resid.data();
    w.residMu = residMu.data();
    w.pi = pi.data();
    w.kktResid = kkt.data();
    w.vLower = lo.data();
    w.vUpper = up.data();
    w.vWork = vWork.data();
    w.hessMult = hessMult.data();
    w.qnWork = qnWork.data();
    w.jac = &ev.jac;
    w.kjtReg = 0.0;
  }
  ~MeritFixture() {
    nlpEvalFree(&f.ctx, &ev);
    EXPECT_EQ(f.blocks(), 0);
  }
  // Evaluates the problem at p's x and the merit value (and gradient into g when given).
  double at(std::vector<double>& p, double* g = nullptr) {
    EXPECT_EQ(nlpEvalFunctions(&f.ctx, p.data(), &ev), 0);
    EXPECT_EQ(nlpEvalJacobian(&f.ctx, p.data(), &ev), 0);
    double val = 0;
    EXPECT_EQ(nlpASMeritValue(&f.ctx, &w, p.data(), &val), 0);
    if (g) {
      EXPECT_EQ(nlpASMeritGradient(&f.ctx, &w, p.data(), g), 0);
    }
    return val;
  }
  // Fills hessMult with the Lagrangian multipliers the x block needs at p, -(2 pi - y)
  // (the host's Hessian is objFactor Hf + sum mult_i Hc_i), and evaluates the Hessian.
  void hessianAt(std::vector<double>& p) {
    std::vector<double> g(n + 2 * m);
    at(p, g.data());
    for (int32_t i = 0; i < m; ++i) hessMult[i] = -(2 * pi[i] - p[n + m + i]);
    for (int32_t j = 0; j < n; ++j) v[j] = p[j];
    ASSERT_EQ(nlpEvalHessian(&f.ctx, p.data(), hessMult.data(), &ev), 0);
  }
};

struct MeritCase {
  double mu;
  double x0, x1, s0, s1, y0, y1, ye0, ye1;
  int feas;
};
const MeritCase kCases[] = {
    {1.0, 0.7, -0.4, 0.3, 0.5, 0.2, -1.1, 0.4, 0.1, 0},
    {0.05, -1.2, 0.9, -0.8, 0.5, 1.5, 0.3, -0.6, 2.0, 0},
    {3.0, 0.1, 0.2, 1.9, 0.5, -0.4, 0.7, 0.0, 0.0, 0},
    {0.5, 0.7, -0.4, 0.3, 0.5, 0.2, -1.1, 0.4, 0.1, 1},
};

std::vector<double> pointOf(const MeritCase& c) {
  return {c.x0, c.x1, c.s0, c.s1, c.y0, c.y1};
}
void setUp(MeritFixture& t, const MeritCase& c) {
  t.w.mu = c.mu;
  t.ye[0] = c.ye0;
  t.ye[1] = c.ye1;
  t.w.feasMode = c.feas;
  for (int32_t k = 0; k < 6; ++k) t.v[k] = pointOf(c)[k];
}
}  // namespace

TEST(ASMerit, GradientMatchesCentralDifferencesOfTheValue) {
  for (const MeritCase& c : kCases) {
    MeritFixture t;
    setUp(t, c);
    std::vector<double> p = pointOf(c), g(6);
    t.at(p, g.data());
    for (int32_t k = 0; k < 6; ++k) {
      const double h = 1e-6;
      std::vector<double> pp = p, pm = p;
      pp[k] += h;
      pm[k] -= h;
      const double fd = (t.at(pp) - t.at(pm)) / (2 * h);
      // The feasibility phase's gradient is that of 0.5 r'r scaled by 1 / mu.
      const double expect = c.feas ? fd / c.mu : fd;
      EXPECT_NEAR(g[k], expect, 1e-6 * (1 + std::fabs(expect))) << "mu " << c.mu << " k " << k;
    }
  }
}

TEST(ASMerit, HessianProductMatchesDifferencesOfTheGradient) {
  for (double reg : {0.0, 0.25}) {
    for (const MeritCase& c : kCases) {
      if (c.feas) continue;
      MeritFixture t;
      setUp(t, c);
      t.w.kjtReg = reg;
      std::vector<double> p = pointOf(c);
      t.hessianAt(p);
      for (int32_t k = 0; k < 6; ++k) {
        std::vector<double> e(6, 0.0), q(6, 0.0);
        e[k] = 1.0;
        t.at(p);  // the evaluation record back at p for the product
        ASSERT_EQ(nlpASMeritHessProduct(&t.f.ctx, &t.w, e.data(), q.data()), 0);
        const double h = 1e-6;
        std::vector<double> pp = p, pm = p, gp(6), gm(6);
        pp[k] += h;
        pm[k] -= h;
        t.at(pp, gp.data());
        t.at(pm, gm.data());
        for (int32_t r = 0; r < 6; ++r) {
          // The model adds reg on the x and s diagonal.
          const double fd = (gp[r] - gm[r]) / (2 * h) + (r == k && r < 4 ? reg : 0.0);
          EXPECT_NEAR(q[r], fd, 1e-5 * (1 + std::fabs(fd)))
              << "mu " << c.mu << " reg " << reg << " column " << k << " row " << r;
        }
      }
    }
  }
}

TEST(ASMerit, JacobianProductsAreAdjoint) {
  MeritFixture t;
  std::vector<double> p = {0.3, -0.7, 1.1, 0.2, 5, 6};
  t.at(p);
  const double w[2] = {0.4, -2.5};
  std::vector<double> t1(2), q(6, 99.0);
  ASSERT_EQ(nlpASJacTransposeProduct(&t.f.ctx, &t.w, p.data(), t1.data()), 0);
  ASSERT_EQ(nlpASJacobianStackProduct(&t.f.ctx, &t.w, w, q.data()), 0);
  // w'(J~ p_xs) = (J~'w)'p_xs; the y part of q is not touched.
  double lhs = w[0] * t1[0] + w[1] * t1[1], rhs = 0;
  for (int32_t k = 0; k < 4; ++k) rhs += q[k] * p[k];
  EXPECT_NEAR(lhs, rhs, 1e-12);
  EXPECT_EQ(q[4], 99.0);
  EXPECT_EQ(q[5], 99.0);
  // J~ p against the constraint Jacobian written out: rows [x1 x0 | -1 0], [1 2+3x1^2 | 0 -1].
  EXPECT_NEAR(t1[0], -0.7 * 0.3 + 0.3 * -0.7 - 1.1, 1e-14);
  EXPECT_NEAR(t1[1], 0.3 + (2 + 3 * 0.49) * -0.7 - 0.2, 1e-14);
}

TEST(ASMerit, SlackResetMovesOnlySlacksWithAMinimizerInsideTheirBounds) {
  // c0 = x0 x1 with slack bounds [-1, 2]; c1 = x0 + 2 x1 + x1^3 fixed at 0.5.
  struct Row {
    double x0, x1, y0, ye0;
    bool moves;
  } rows[] = {
      {1.0, 1.0, 0.0, 0.0, true},    // w0 = 1 inside
      {2.0, 2.0, 0.0, 0.0, false},   // w0 = 4 above 2
      {1.0, -3.0, 0.0, 0.0, false},  // w0 = -3 below -1
      {1.0, 2.0, 0.0, 0.0, true},    // w0 = 2 on the bound (inclusive)
      {1.0, 1.0, 2.0, 0.5, true},    // w0 = 1 + (1 - 0.5) = 1.5
  };
  for (const Row& r : rows) {
    MeritFixture t;
    t.w.slackReset = 1;
    t.ye[0] = r.ye0;
    std::vector<double> p = {r.x0, r.x1, 0.25, 0.1, r.y0, 0.0};
    std::vector<double> g(6);
    t.at(p, g.data());
    const double wmin = r.x0 * r.x1 + (0.5 * r.y0 - r.ye0);
    if (r.moves) {
      EXPECT_DOUBLE_EQ(p[2], wmin);
      EXPECT_NEAR(g[2], 0.0, 1e-12);  // the s-gradient vanishes at the moved slack
      EXPECT_DOUBLE_EQ(t.resid[0], r.x0 * r.x1 - wmin);
    } else {
      EXPECT_EQ(p[2], 0.25);
    }
    // The second slack's minimizer 0.5 + (x0 + 2 x1 + x1^3 - 0.5) lies in [0.5, 0.5] only by chance.
    const double w1 = r.x0 + 2 * r.x1 + std::pow(r.x1, 3);
    EXPECT_EQ(p[3], w1 == 0.5 ? 0.5 : 0.1);
  }
  // No reset in the feasibility phase or with the full-step or penalty-cut modes.
  for (int mode = 0; mode < 3; ++mode) {
    MeritFixture t;
    t.w.slackReset = 1;
    t.w.feasMode = mode == 0;
    t.w.fullStep = mode == 1;
    t.w.muCutMode = mode == 2;
    std::vector<double> p = {1.0, 1.0, 0.25, 0.1, 0.0, 0.0};
    t.at(p);
    EXPECT_EQ(p[2], 0.25) << mode;
  }
}

TEST(ASMerit, ConstraintOverflowGivesTheLargestValueAndChangesNothing) {
  MeritFixture t;
  std::vector<double> p = {1.0, 1.0, 0.0, 0.5, 0.0, 0.0};
  t.at(p);
  const double residBefore = t.resid[0];
  cScale = 2e154;
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, std::vector<double>{1.0, 1.0 + 1e-9}.data(), &t.ev), 0);
  double val = 0;
  EXPECT_EQ(nlpASMeritValue(&t.f.ctx, &t.w, p.data(), &val), 20);
  EXPECT_EQ(val, DBL_MAX);
  EXPECT_EQ(t.resid[0], residBefore);
  // Exactly 2^512 is still computed.
  cScale = 1.3407807929942596e154;
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, std::vector<double>{1.0, 1.0 + 2e-9}.data(), &t.ev), 0);
  t.ev.cScaled[0] = 1.3407807929942596e154;
  EXPECT_EQ(nlpASMeritValue(&t.f.ctx, &t.w, p.data(), &val), 0);
  EXPECT_LT(val, DBL_MAX);
  cScale = 1.0;
}

TEST(ASMerit, WithoutConstraintsItIsTheObjective) {
  MeritFixture t(0);
  std::vector<double> p = {0.6, -0.3}, g(2), q(2), e = {0.5, -2.0};
  const double val = t.at(p, g.data());
  double fx = 0, gx[2];
  objFn(nullptr, p.data(), &fx, gx);
  EXPECT_DOUBLE_EQ(val, fx);
  EXPECT_DOUBLE_EQ(g[0], gx[0]);
  EXPECT_DOUBLE_EQ(g[1], gx[1]);
  ASSERT_EQ(nlpEvalHessian(&t.f.ctx, p.data(), t.hessMult.data(), &t.ev), 0);
  t.w.kjtReg = 7.0;  // delta does not enter without constraints
  ASSERT_EQ(nlpASMeritHessProduct(&t.f.ctx, &t.w, e.data(), q.data()), 0);
  EXPECT_NEAR(q[0], 12 * 0.36 * 0.5 - 2.0, 1e-13);
  EXPECT_NEAR(q[1], 0.5 - 12.0, 1e-13);
}

TEST(ASMerit, ZeroPenaltyDropsThePenaltyTerms) {
  MeritFixture t;
  t.w.mu = 0.0;
  t.ye[0] = 0.3;
  t.ye[1] = -0.2;
  std::vector<double> p = {0.5, 0.4, 0.1, 0.2, 1.0, 2.0}, g(6);
  const double val = t.at(p, g.data());
  double fx = 0;
  objFn(nullptr, p.data(), &fx, nullptr);
  const double r0 = 0.2 - 0.1, r1 = 0.5 + 0.8 + 0.064 - 0.2;
  EXPECT_NEAR(val, fx - (r0 * 0.3 - r1 * 0.2), 1e-14);
  EXPECT_EQ(t.pi[0], 0.3);
  EXPECT_EQ(t.pi[1], -0.2);
  // c2 = 0: the s block of the product is delta p_s - p_y only.
  std::vector<double> e = {0, 0, 1, 0, 0, 0}, q(6);
  t.w.kjtReg = 0.0;
  ASSERT_EQ(nlpEvalHessian(&t.f.ctx, p.data(), t.hessMult.data(), &t.ev), 0);
  ASSERT_EQ(nlpASMeritHessProduct(&t.f.ctx, &t.w, e.data(), q.data()), 0);
  EXPECT_EQ(q[0], 0.0);
  EXPECT_EQ(q[1], 0.0);
  EXPECT_EQ(q[2], 0.0);
  EXPECT_EQ(q[4], -1.0);
}

TEST(ASMerit, DenseQuasiNewtonPairAndProduct) {
  // The Lagrangian gradients of the next pair: multipliers y while the point is
  // not yet optimal and feasible, else 2 pi - y; the product uses objScale B.
  for (int optimal = 0; optimal < 2; ++optimal) {
    MeritFixture t;
    NlpDenseQN dqn{};
    int32_t err = 0;
    ASSERT_EQ(nlpDenseQNCreate(&t.f.ctx, 2, 1, 2, &dqn, &err), 0);
    dqn.B->a[0] = 2.0;
    dqn.B->a[1] = 1.0;
    dqn.B->a[2] = 1.0;  // upper part, not read
    dqn.B->a[3] = 3.0;
    t.w.hessKind = 1;
    t.w.dqn = &dqn;
    // The previous point: gradient and Jacobian at x = (0.2, 0.1).
    std::vector<double> prev = {0.2, 0.1, 0, 0.5, 0, 0};
    t.at(prev);
    NlpSpMat jacPrev{};
    ASSERT_EQ(nlpSpMatCreate(&t.f.ctx, 2, 2, 4, &jacPrev, &err), 0);
    nlpSpMatCopy(&t.f.ctx, &t.ev.jac, &jacPrev);
    std::vector<double> gradPrev = {t.ev.gRaw[0], t.ev.gRaw[1]};
    t.w.jacPrev = &jacPrev;
    t.w.gradPrev = gradPrev.data();
    t.w.kktNorm = optimal ? 0.0 : 1e-3;
    t.w.conViol = 0.0;
    t.w.mu = 0.5;
    t.ye[0] = 0.3;
    std::vector<double> p = {0.6, -0.3, 0.1, 0.4, 0.7, -0.9}, g(6);
    t.at(p, g.data());
    // The multipliers by hand: c at p, r = c - s, pi = ye - r / mu.
    const double c0 = 0.6 * -0.3, c1 = 0.6 - 0.6 - 0.027;
    const double pi0 = 0.3 - (c0 - 0.1) / 0.5, pi1 = 0.0 - (c1 - 0.4) / 0.5;
    const double l0 = optimal ? 2 * pi0 - 0.7 : 0.7, l1 = optimal ? 2 * pi1 + 0.9 : -0.9;
    // J' lambda with J rows [x1 x0], [1 2 + 3 x1^2].
    auto lagGrad = [&](double x0, double x1, double gx0, double gx1, int k) {
      return k == 0 ? gx0 - (x1 * l0 + 1 * l1) : gx1 - (x0 * l0 + (2 + 3 * x1 * x1) * l1);
    };
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(dqn.Y[k], lagGrad(0.2, 0.1, gradPrev[0], gradPrev[1], k), 1e-14) << optimal;
      EXPECT_NEAR(t.qnWork[k], lagGrad(0.6, -0.3, 4 * 0.216 - 0.3, 0.6 - 1.8, k), 1e-14)
          << optimal;
    }
    // Product: the x block of a pure-x direction is objScale B p_x + c2 J'J p_x (+ delta).
    t.ev.objScale = 2.0;
    t.w.kjtReg = 0.0;
    std::vector<double> e = {1.0, 0.0, 0, 0, 0, 0}, q(6);
    ASSERT_EQ(nlpASMeritHessProduct(&t.f.ctx, &t.w, e.data(), q.data()), 0);
    const double J00 = -0.3, J10 = 1.0;  // first column of J
    const double J01 = 0.6, J11 = 2 + 3 * 0.09;
    EXPECT_NEAR(q[0], 2.0 * 2.0 + 4.0 * (J00 * J00 + J10 * J10), 1e-13);
    EXPECT_NEAR(q[1], 2.0 * 1.0 + 4.0 * (J01 * J00 + J11 * J10), 1e-13);
    nlpSpMatFree(&t.f.ctx, &jacPrev);
    nlpDenseQNFree(&t.f.ctx, &dqn);
  }
}

TEST(ASEvaluate, CachesByTheVariablesAndKeepsFailuresAtTheirPoint) {
  MeritFixture t;
  NlpProjected bounds{};
  NlpTRSubproblem sub{};
  int32_t err = 0;
  ASSERT_EQ(nlpProjectionFromArrays(&t.f.ctx, 6, 0, t.lo.data(), t.up.data(), nullptr, nullptr,
                                    &bounds, &err), 0);
  std::vector<int32_t> flags(6, 0);
  std::vector<double> evalPoint(6);
  sub.bounds = &bounds;
  sub.flags = flags.data();
  t.w.sub = &sub;
  t.w.evalPoint = evalPoint.data();
  objCalls = 0;
  objFail = 0;
  // Slack 0.5 of the fixed constraint sits on its bound: flagged, its kktResid zeroed.
  std::vector<double> p = {0.7, -0.4, 0.3, 0.5, 0.2, -1.1}, g(6), g2(6);
  double f = 0, f2 = 0;
  ASSERT_EQ(nlpASEvaluate(&t.w, p.data(), &f, g.data()), 0);
  const int callsAfterFirst = objCalls;
  EXPECT_EQ(evalPoint, p);
  EXPECT_EQ(flags[3], NLP_TR_FLAG_FIXED);
  EXPECT_EQ(t.kkt[3], 0.0);
  double kmax = 0;
  for (double k : t.kkt) kmax = std::max(kmax, std::fabs(k));
  EXPECT_EQ(t.w.kktNorm, kmax);
  // The same value and gradient as the merit function at that point.
  std::vector<double> q = p, gq(6);
  EXPECT_EQ(t.at(q, gq.data()), f);
  EXPECT_EQ(gq, g);
  // Other slacks and multipliers at the same x: the user is not called again.
  std::vector<double> p2 = {0.7, -0.4, 1.3, 0.5, -2.0, 4.0};
  ASSERT_EQ(nlpASEvaluate(&t.w, p2.data(), &f2, g2.data()), 0);
  EXPECT_EQ(objCalls, callsAfterFirst);
  EXPECT_NE(f2, f);
  // A failing callback fails at its point without being called again.
  objFail = 7;
  std::vector<double> p3 = {0.1, 0.1, 0, 0.5, 0, 0};
  EXPECT_EQ(nlpASEvaluate(&t.w, p3.data(), &f, g.data()), -1100);
  EXPECT_EQ(f, DBL_MAX);
  const int callsAfterFail = objCalls;
  EXPECT_EQ(nlpASEvaluate(&t.w, p3.data(), &f, g.data()), -1100);
  EXPECT_EQ(objCalls, callsAfterFail);
  objFail = 0;
  nlpProjectionFree(&t.f.ctx, &bounds);
}
