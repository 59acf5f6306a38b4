// The scaled evaluation layer over a small problem with counting callbacks:
// caching by point, sticky failures and stops, scaling, the transposed
// Jacobian, the Hessian store, the optimality step and restart.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "solve/NlpEval.h"
#include "solve/NlpProjected.h"
#include "support/CtxFixture.h"

namespace {
// f = x0^2 + 3 x1, c0 = x0 x1, c1 = x0 + 2 x1 (Jacobian rows [x1 x0], [1 2]).
int objCalls = 0, conCalls = 0, hessCalls = 0;
int32_t objFail = 0;
int32_t objFn(NlpEvalHandle*, const double* x, double* f, double* g) {
  ++objCalls;
  if (objFail) return objFail;
  if (f) *f = x[0] * x[0] + 3 * x[1];
  if (g) {
    g[0] = 2 * x[0];
    g[1] = 3;
  }
  return 0;
}
int32_t jacFail = 0, hessFail = 0;  // failures of the Jacobian and Hessian calls only
int32_t conNaN = -1;                 // index of a constraint value given as NaN, or -1
int32_t conFn(NlpEvalHandle*, const double* x, double* c, double* jac) {
  ++conCalls;
  if (jac && jacFail) return jacFail;
  if (c) {
    c[0] = x[0] * x[1];
    c[1] = x[0] + 2 * x[1];
    if (conNaN >= 0) c[conNaN] = std::nan("");
  }
  if (jac) {
    jac[0] = x[1];
    jac[1] = x[0];
    jac[2] = 1;
    jac[3] = 2;
  }
  return 0;
}
// Upper triangle of H = objFactor * diag(2, 0) + y0 * [[0 1], [1 0]].
int32_t hessFn(NlpEvalHandle*, const double*, double of, const double* y, double* v) {
  ++hessCalls;
  if (hessFail) return hessFail;
  v[0] = 2 * of;  // (0,0)
  v[1] = y[0];    // (0,1)
  return 0;
}
int stopNow = 0;
int32_t interrupt(void*) { return stopNow; }

struct EvalFixture {
  CtxFixture f;
  NlpEvalHandle handle{};
  double xl[2] = {-1e19, -9.9e18}, xu[2] = {1e20, 5};
  double cl[2] = {-1e20, 1}, cu[2] = {4, 1e20};
  int32_t rowStart[3] = {0, 2, 4}, cols[4] = {0, 1, 0, 1};
  int32_t hessStart[3] = {0, 1, 2}, hessRows[2] = {0, 0};
  NlpProblem problem{};
  NlpOptions options{};
  NlpResult result{};
  double rx[2], rmult[2];
  NlpEval ev{};
  EvalFixture(int32_t m = 2, int32_t hessType = 1) {
    problem.n = 2;
    problem.m = m;
    problem.xl = xl;
    problem.xu = xu;
    problem.cl = cl;
    problem.cu = cu;
    problem.jacNnz = m ? 4 : 0;
    problem.jacRowStart = rowStart;
    problem.jacCol = cols;
    problem.hessNnz = 2;
    problem.hessPattern = {hessStart, hessRows};
    problem.objFn = objFn;
    problem.conFn = conFn;
    problem.hessFn = hessFn;
    options.HESSTYPE = hessType;
    options.algorithm = 7;
    options.feasTol = 1e-6;
    result.x = rx;
    result.conMult = rmult;
    f.ctx.evalHandle = &handle;
    f.ctx.interruptFn = interrupt;
    objCalls = conCalls = hessCalls = 0;
    objFail = jacFail = hessFail = 0;
    conNaN = -1;
    stopNow = 0;
    int32_t err = 0;
    nlpEvalCreate(&f.ctx, &problem, &options, &result, &ev, &err);
    EXPECT_EQ(err, 0);
  }
  ~EvalFixture() {
    nlpEvalFree(&f.ctx, &ev);
    EXPECT_EQ(f.blocks(), 0);
  }
};
}  // namespace

TEST(Eval, CountsAtTheSameAndAtAChangedPoint) {
  EvalFixture t;
  const double x[2] = {1, 2}, x2[2] = {1, 2.5};
  EXPECT_TRUE(nlpIsMissing(t.ev.maxViol));
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), 0);
  EXPECT_EQ(t.ev.nFunc, 1);
  EXPECT_EQ(t.ev.nCon, 1);
  EXPECT_EQ(t.ev.fRaw, 7.0);
  EXPECT_EQ(t.ev.changed, 1);
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), 0);
  EXPECT_EQ(objCalls, 1);
  EXPECT_EQ(conCalls, 1);
  EXPECT_EQ(t.ev.nFunc, 1);
  EXPECT_EQ(t.ev.changed, 0);
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x2, &t.ev), 0);
  EXPECT_EQ(objCalls, 2);
  EXPECT_EQ(conCalls, 2);
  EXPECT_EQ(t.ev.nFunc, 2);
  // Derivatives once per point.
  ASSERT_EQ(nlpEvalJacobian(&t.f.ctx, x2, &t.ev), 0);
  ASSERT_EQ(nlpEvalJacobian(&t.f.ctx, x2, &t.ev), 0);
  EXPECT_EQ(t.ev.nGrad, 1);
  EXPECT_EQ(t.ev.nJac, 1);
  EXPECT_EQ(objCalls, 3);
}

TEST(Eval, JacobianIsTheTransposedViewOfTheHostRows) {
  EvalFixture t;
  const double x[2] = {3, -2};
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), 0);
  ASSERT_EQ(nlpEvalJacobian(&t.f.ctx, x, &t.ev), 0);
  EXPECT_EQ(t.ev.jac.nRows, 2);
  EXPECT_EQ(t.ev.jac.nCols, 2);
  // J = [[x1, x0], [1, 2]]; jac * y = J' y.
  const double y[2] = {0.5, -1};
  double out[2];
  nlpSpMatMultiply(&t.f.ctx, &t.ev.jac, y, out);
  EXPECT_DOUBLE_EQ(out[0], -2 * 0.5 + 1 * -1);
  EXPECT_DOUBLE_EQ(out[1], 3 * 0.5 + 2 * -1);
  // Optimality step: work = g - J'y.
  double work[2];
  nlpEvalJacobianProduct(&t.f.ctx, &t.ev, nullptr, y, work);
  EXPECT_DOUBLE_EQ(work[0], 6 - out[0]);
  EXPECT_DOUBLE_EQ(work[1], 3 - out[1]);
  EXPECT_DOUBLE_EQ(t.ev.optError, std::fmax(std::fabs(work[0]), std::fabs(work[1])) / 4.0);
  EXPECT_DOUBLE_EQ(t.ev.lagNorm, 2.0);
  EXPECT_DOUBLE_EQ(t.ev.gNorm, 6.0);
  // c = (-6, -1): row 1 is below its lower bound 1 by 2.
  EXPECT_DOUBLE_EQ(t.ev.conViol, 2.0);
  EXPECT_EQ(t.ev.best.violation, 2.0);
  EXPECT_EQ(t.ev.best.x[0], 3.0);
}

TEST(Eval, StickyFailureClearedByANewPoint) {
  EvalFixture t;
  const double x[2] = {1, 1}, x2[2] = {2, 1};
  objFail = 7;
  EXPECT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), -1100);
  EXPECT_EQ(t.ev.status, 7);
  EXPECT_EQ(conCalls, 0);
  objFail = 0;
  EXPECT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), -1100);  // sticks to its point
  EXPECT_EQ(objCalls, 1);
  EXPECT_EQ(nlpEvalJacobian(&t.f.ctx, x, &t.ev), 7);
  EXPECT_EQ(nlpEvalHessian(&t.f.ctx, x, x, &t.ev), -1100);
  EXPECT_EQ(nlpEvalFunctions(&t.f.ctx, x2, &t.ev), 0);
  EXPECT_EQ(t.ev.status, 0);
  EXPECT_EQ(nlpEvalJacobian(&t.f.ctx, x2, &t.ev), 0);
}

TEST(Eval, StopRequestIsStickyUntilRestart) {
  EvalFixture t;
  const double x[2] = {1, 1};
  stopNow = 1;
  EXPECT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), -2);
  EXPECT_EQ(t.ev.status, -2);
  EXPECT_EQ(objCalls, 0);
  stopNow = 0;
  EXPECT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), -2);
  EXPECT_EQ(nlpEvalJacobian(&t.f.ctx, x, &t.ev), -2);
  nlpCtxRequestStop(&t.f.ctx);
  EXPECT_EQ(nlpEvalRestart(&t.f.ctx, x, &t.ev), 2);  // the flag still says stop
  EXPECT_EQ(t.ev.status, -2);
}

TEST(Eval, NoConstraintsAndInfiniteBounds) {
  EvalFixture t(0);
  const double x[2] = {-1e30, -1e30};
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), 0);
  EXPECT_EQ(conCalls, 0);
  EXPECT_EQ(t.ev.conViol, 0.0);
  // -1e19 is no bound; -9.9e18 is.
  EXPECT_DOUBLE_EQ(t.ev.boundViol, 1e30 - 9.9e18);
  EXPECT_EQ(t.ev.fScaled, t.ev.fRaw);
}

TEST(Eval, ScalingRulesKeepInfiniteBoundsInfinite) {
  EvalFixture t;
  const double x[2] = {2, 30};
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), 0);
  ASSERT_EQ(nlpEvalJacobian(&t.f.ctx, x, &t.ev), 0);
  nlpEvalComputeScaling(&t.f.ctx, &t.ev);  // scaleOn 0: all scales 1
  EXPECT_EQ(t.ev.objScale, 1.0);
  EXPECT_EQ(t.ev.conScale[0], 1.0);
  t.ev.scaleOn = 1;
  t.ev.scaleTarget = 1.0;
  nlpEvalComputeScaling(&t.f.ctx, &t.ev);
  EXPECT_DOUBLE_EQ(t.ev.objScale, 1.0 / 4.0);           // |g| = max(4, 3)
  EXPECT_DOUBLE_EQ(t.ev.conScale[0], 10.0 / 60.0);      // max(|30|, |2|, |c| = 60)
  EXPECT_DOUBLE_EQ(t.ev.conScale[1], std::fmin(1.0, 10.0 / 62.0));
  EXPECT_DOUBLE_EQ(t.ev.fScaled, 0.25 * (4 + 90));
  EXPECT_DOUBLE_EQ(t.ev.cScaled[0], 60.0 * 10.0 / 60.0);
  EXPECT_DOUBLE_EQ(t.ev.colNorm[0], 30.0 * 10.0 / 60.0);
  EXPECT_DOUBLE_EQ(t.ev.jac.values[1], 2.0 * 10.0 / 60.0);
  double lo[2], up[2];
  nlpEvalApplyScaling(&t.f.ctx, &t.ev, lo, up);
  EXPECT_EQ(lo[0], -1e20);  // infinite stays infinite
  EXPECT_EQ(up[1], 1e20);
  EXPECT_DOUBLE_EQ(up[0], 4.0 * 10.0 / 60.0);
  EXPECT_DOUBLE_EQ(lo[1], 1.0 * t.ev.conScale[1]);
}

TEST(Eval, HessianStoreAndProducts) {
  EvalFixture t;
  const double x[2] = {1, 1}, y[2] = {3, 0};
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), 0);
  ASSERT_EQ(nlpEvalHessian(&t.f.ctx, x, y, &t.ev), 0);
  EXPECT_EQ(t.ev.nHess, 1);
  EXPECT_EQ(t.ev.hess.colPtr[2], 2);
  const double v[2] = {1, 2};
  double out[2];
  ASSERT_EQ(nlpEvalHessianVector(&t.f.ctx, x, y, &t.ev, v, out), 0);
  // H = [[2, 3], [3, 0]].
  EXPECT_EQ(out[0], 2 + 6);
  EXPECT_EQ(out[1], 3);
  EvalFixture q(2, 11);  // limited memory: nothing evaluated
  EXPECT_EQ(nlpEvalHessian(&q.f.ctx, x, y, &q.ev), 0);
  EXPECT_EQ(hessCalls, 0);
}

TEST(Eval, HessianPatternWithoutTheCountIsReported) {
  EvalFixture t;
  t.hessStart[2] = 5;  // no column start equals the count 2
  const double x[2] = {1, 1}, y[2] = {0, 0};
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), 0);
  EXPECT_EQ(nlpEvalHessian(&t.f.ctx, x, y, &t.ev), 20);
  EXPECT_NE(t.f.text().find("Warning something wrong with Hessian copy."), std::string::npos);
}

TEST(Eval, RestartAndBestPointInTheMinimisationSense) {
  EvalFixture t;
  t.problem.maximize = 1;
  // The host hands a maximised objective negated: the callback's value is in
  // the minimisation sense whatever the flag, and so is the result during the
  // solve (the final check turns it into the problem's sense).
  const double x[2] = {1, 1};
  ASSERT_EQ(nlpEvalRestart(&t.f.ctx, x, &t.ev), 0);
  EXPECT_EQ(t.result.objective, 4.0);
  EXPECT_EQ(t.ev.best.objective, 4.0);
  EXPECT_EQ(t.result.x[1], 1.0);
  EXPECT_EQ(t.result.conMult[0], 0.0);
  // A feasible point with a larger callback value is worse, also when the
  // problem is maximised.
  const double x2[2] = {2, 1}, y[2] = {0, 0};
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x2, &t.ev), 0);
  ASSERT_EQ(nlpEvalJacobian(&t.f.ctx, x2, &t.ev), 0);
  double work[2];
  nlpEvalJacobianProduct(&t.f.ctx, &t.ev, nullptr, y, work);
  EXPECT_EQ(t.ev.best.objective, 4.0);
  EXPECT_EQ(t.ev.best.x[0], 1.0);
}

TEST(Eval, CreationFailuresAreCountedAndFreeable) {
  for (int k = 1; k <= 8; ++k) {
    CtxFixture f;
    NlpEvalHandle h{};
    f.ctx.evalHandle = &h;
    double xl[2] = {0, 0}, xu[2] = {1, 1}, cl[1] = {0}, cu[1] = {1};
    int32_t rs[2] = {0, 1}, cs[1] = {0};
    NlpProblem p{};
    p.n = 2;
    p.m = 1;
    p.xl = xl;
    p.xu = xu;
    p.cl = cl;
    p.cu = cu;
    p.jacNnz = 1;
    p.jacRowStart = rs;
    p.jacCol = cs;
    NlpOptions o{};
    o.HESSTYPE = 2;
    NlpResult r{};
    NlpEval ev{};
    int32_t err = 0;
    hostPoolFailAfter(k);
    nlpEvalCreate(&f.ctx, &p, &o, &r, &ev, &err);
    hostPoolFailAfter(0);
    nlpEvalFree(&f.ctx, &ev);
    EXPECT_EQ(f.blocks(), 0) << k;
    if (k == 1) {
      EXPECT_NE(err, 0);  // the first allocation failed: counted
    }
    if (err == 0) break;
  }
  CtxFixture f;
  NlpProblem big{};
  big.n = 15001;
  NlpOptions o{};
  o.HESSTYPE = 10;
  NlpResult r{};
  NlpEval ev{};
  int32_t err = 0;
  nlpEvalCreate(&f.ctx, &big, &o, &r, &ev, &err);
  EXPECT_EQ(err, -100);
  EXPECT_EQ(f.blocks(), 0);
}

TEST(Eval, MissingHessianCallbackIsReported) {
  EvalFixture t;
  t.problem.hessFn = nullptr;
  const double x[2] = {1, 1}, y[2] = {0, 0};
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), 0);
  EXPECT_EQ(nlpEvalHessian(&t.f.ctx, x, y, &t.ev), 20);
  EXPECT_NE(t.f.text().find("The problem has no Hessian callback."), std::string::npos);
}

TEST(Eval, DerivativesBelongToTheirPoint) {
  EvalFixture t;
  const double x[2] = {1, 2}, x2[2] = {3, 2};
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), 0);
  ASSERT_EQ(nlpEvalJacobian(&t.f.ctx, x, &t.ev), 0);
  EXPECT_EQ(t.ev.gRaw[0], 2.0);
  // A new point whose functions are evaluated twice (a trial point taken as
  // the next iterate) before its derivatives are asked for.
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x2, &t.ev), 0);
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x2, &t.ev), 0);
  EXPECT_EQ(t.ev.changed, 0);
  ASSERT_EQ(nlpEvalJacobian(&t.f.ctx, x2, &t.ev), 0);
  EXPECT_EQ(t.ev.gRaw[0], 6.0);      // 2 x0 at x2, not at x
  EXPECT_EQ(t.ev.gScaled[0], 6.0);
  EXPECT_EQ(t.ev.jac.values[0], 2.0);  // dc0/dx0 = x1
  EXPECT_EQ(t.ev.jac.values[1], 3.0);  // dc0/dx1 = x0
  EXPECT_EQ(t.ev.nGrad, 2);
  ASSERT_EQ(nlpEvalJacobian(&t.f.ctx, x2, &t.ev), 0);
  EXPECT_EQ(t.ev.nGrad, 2);  // still once per point
}

TEST(Eval, PatternsSurviveAFailedFirstEvaluation) {
  EvalFixture t;
  const double x[2] = {1, 2}, x2[2] = {3, -2}, y[2] = {0.5, -1};
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), 0);
  jacFail = 5;
  EXPECT_EQ(nlpEvalJacobian(&t.f.ctx, x, &t.ev), -1100);
  EXPECT_EQ(t.ev.status, 5);
  jacFail = 0;
  // The failure sticks to its point, also after the functions are asked again.
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), 0);
  const int callsBefore = conCalls;
  EXPECT_EQ(nlpEvalJacobian(&t.f.ctx, x, &t.ev), -1100);
  EXPECT_EQ(conCalls, callsBefore);
  // At a new point the Jacobian works, with the host's pattern in place: J'y.
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x2, &t.ev), 0);
  ASSERT_EQ(nlpEvalJacobian(&t.f.ctx, x2, &t.ev), 0);
  double out[2];
  nlpSpMatMultiply(&t.f.ctx, &t.ev.jac, y, out);
  EXPECT_DOUBLE_EQ(out[0], -2 * 0.5 + 1 * -1);
  EXPECT_DOUBLE_EQ(out[1], 3 * 0.5 + 2 * -1);
  // The same for the Hessian store: a failed first evaluation, then one that works.
  const double yh[2] = {3, 0}, v[2] = {1, 2};
  hessFail = 4;
  EXPECT_EQ(nlpEvalHessian(&t.f.ctx, x2, yh, &t.ev), -1100);
  hessFail = 0;
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x2, &t.ev), 0);  // clears the status
  ASSERT_EQ(nlpEvalHessian(&t.f.ctx, x2, yh, &t.ev), 0);
  EXPECT_EQ(t.ev.nHess, 2);
  double hv[2];
  ASSERT_EQ(nlpEvalHessianVector(&t.f.ctx, x2, yh, &t.ev, v, hv), 0);
  EXPECT_EQ(hv[0], 2 + 6);  // H = [[2, 3], [3, 0]]
  EXPECT_EQ(hv[1], 3);
}

TEST(Eval, NaNConstraintValueIsInfeasibleAndNeverTheBestPoint) {
  // fmax once dropped the NaN: the point counted as feasible (violation 0) and
  // became the best point.  Each measure of the library must say NaN.
  for (int32_t row : {0, 1}) {
    EvalFixture t;
    const double x0[2] = {1, 1}, x[2] = {0, 0.5}, y[2] = {0, 0};
    ASSERT_EQ(nlpEvalRestart(&t.f.ctx, x0, &t.ev), 0);
    conNaN = row;
    ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), 0);
    ASSERT_EQ(nlpEvalJacobian(&t.f.ctx, x, &t.ev), 0);
    EXPECT_TRUE(std::isnan(t.ev.conViol)) << row;
    EXPECT_TRUE(std::isnan(t.ev.maxViol)) << row;
    EXPECT_TRUE(std::isnan(nlpEvalInfeasibility(&t.f.ctx, &t.ev))) << row;
    double work[2];
    nlpEvalJacobianProduct(&t.f.ctx, &t.ev, nullptr, y, work);
    EXPECT_EQ(t.ev.best.x[0], 1.0) << row;  // still the start point (f = 4 > 1.5)
    EXPECT_EQ(t.ev.best.objective, 4.0) << row;

    // The host-record and the projected measures agree on the same point.
    char types[2] = {'L', 'G'};
    t.problem.conType = types;
    double c[2] = {0, 1};
    c[row] = std::nan("");
    double out = 0;
    nlpMaxViolation(&t.problem, nullptr, c, &out);
    EXPECT_TRUE(std::isnan(out)) << row;
    NlpProjected p{};
    int32_t err = 0;
    ASSERT_EQ(nlpProjectionFromArrays(&t.f.ctx, 2, 2, t.xl, t.xu, t.cl, t.cu, &p, &err), 0);
    double vv, cv, mv;
    nlpProjMaxBoundViolation(&t.f.ctx, &p, x, c, &vv, &cv, &mv);
    EXPECT_EQ(vv, 0.0) << row;
    EXPECT_TRUE(std::isnan(cv)) << row;
    EXPECT_TRUE(std::isnan(mv)) << row;
    nlpProjectionFree(&t.f.ctx, &p);
  }
}

TEST(Eval, ScaledConstraintValuesAreMeasuredInTheHostsScale) {
  // With scaling on, the scaled value of c1 = x0 + 2 x1 was compared with its
  // unscaled lower bound 1: a feasible point showed violation 1 - scale.
  EvalFixture t;
  const double x[2] = {1, 0};  // c = (0, 1): c0 <= 4, c1 >= 1 hold
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, x, &t.ev), 0);
  ASSERT_EQ(nlpEvalJacobian(&t.f.ctx, x, &t.ev), 0);
  t.ev.scaleOn = 1;
  t.ev.scaleTarget = 0.01;
  nlpEvalComputeScaling(&t.f.ctx, &t.ev);
  ASSERT_LT(t.ev.conScale[1], 0.1);
  EXPECT_EQ(t.ev.conViol, 0.0);
  EXPECT_EQ(nlpEvalInfeasibility(&t.f.ctx, &t.ev), 0.0);
  // An infeasible point is measured in the host's units too.
  const double xo[2] = {1, -1};  // c1 = -1: 2 below its bound
  ASSERT_EQ(nlpEvalFunctions(&t.f.ctx, xo, &t.ev), 0);
  EXPECT_DOUBLE_EQ(t.ev.conViol, 2.0);
}
