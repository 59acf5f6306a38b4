// Interior-point internals: step-length rules, bound terms, the condensed KKT
// solve against the full primal-dual operator it inverts, the start repair,
// the constraint-size refusal and the status table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "ipm/NlpIPMSolver.h"
#include "ipm/nlpIPMKKT.h"
#include "ipm/nlpIPMResiduals.h"
#include "solve/NlpEval.h"
#include "solve/NlpProjected.h"
#include "support/CtxFixture.h"

namespace {

TEST(IPMStepRules, FractionToBoundaryTable) {
  struct Case {
    double v, dv, tauMin, mu, expected;
  } cases[] = {
      {1.0, -10.0, 0.95, 1.0, 0.095},   // tau = 0.95
      {1.0, -10.0, 0.95, 0.2, 0.095},   // tau = max(0.95, 0.8)
      {1.0, -10.0, 0.95, 0.01, 0.099},  // tau = 0.99
      {1.0, 3.0, 0.95, 1.0, 1.0},       // no negative entry
      {1.0, -0.5, 0.95, 1.0, 1.0},      // the boundary is beyond a full step
  };
  for (const Case& c : cases)
    EXPECT_NEAR(nlpIPMFractionToBoundary(1, c.tauMin, c.mu, &c.v, &c.dv), c.expected, 1e-15);
  const double v = 1.0, dv = -10.0;
  EXPECT_EQ(nlpIPMFractionToBoundary(0, 0.95, 1.0, &v, &dv), 1.0);
}

// A row's violation within the rounding of its own evaluation, 2.2e-16 times
// the sum of its terms' sizes |J_jk x_j| and its bound, counts as met; above
// it, and for any row of ordinary coefficients, the violation counts whole.
TEST(IPMMeasures, ViolationWithinARowsRoundingCountsAsMet) {
  struct Case {
    double coef, x, c, bound;  // one row coef x_0 - x_1 = c against [bound, bound]
    double boundViol;          // the record's bound violation
    double expected;
  } cases[] = {
      {2.5e9, 0.03, 1.5e-8, 0.0, 0.0, 0.0},        // terms 7.5e7: rounding 1.67e-8
      {2.5e9, 0.03, -1.5e-8, 0.0, 0.0, 0.0},       // either side of the bound
      {2.5e9, 0.03, 2.0e-7, 0.0, 0.0, 2.0e-7},     // beyond the rounding
      {1.0, 0.03, 1.7e-8, 0.0, 0.0, 1.7e-8},       // ordinary coefficients
      {1.0, 0.03, 1e12 + 0x1p-13, 1e12, 0.0, 0.0},  // one unit of a bound of 1e12
      {2.5e9, 0.03, 1.5e-8, 0.0, 3e-8, 3e-8},      // bound violations count whole
      {2.5e9, 0.03, 5e-9, 0.0, 0.0, 5e-9},         // below feasTol: as evaluated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.coef << " " << c.c << " " << c.bound);
    NlpOptions options{};
    options.feasTol = 1e-8;
    double x[2] = {c.x, 1.0}, cRaw[1] = {c.c}, lo[1] = {c.bound}, up[1] = {c.bound};
    int32_t colPtr[2] = {0, 2}, rowInd[2] = {0, 1};
    double values[2] = {c.coef, -1.0};
    NlpEval ev{};
    ev.m = 1;
    ev.n = 2;
    ev.options = &options;
    ev.xCache = x;
    ev.cRaw = cRaw;
    ev.cl = lo;
    ev.cu = up;
    ev.jac.colPtr = colPtr;
    ev.jac.rowInd = rowInd;
    ev.jac.values = values;
    ev.boundViol = c.boundViol;
    ev.conViol = std::fabs(c.c - c.bound);
    ev.maxViol = std::fmax(ev.boundViol, ev.conViol);
    NlpIPMSetup su{};
    su.eval = &ev;
    su.options = &options;
    EXPECT_EQ(nlpIPMMeasuredViolation(&su), c.expected);
  }
}

TEST(IPMStepRules, CentralityCutOfThePair) {
  const double s[2] = {1, 1}, z[2] = {1, 1}, ds[2] = {-1, 0}, dz[2] = {0, 0};
  // Products (0, 1) fail the test at alpha 1; (0.05, 1) pass at 0.95.
  EXPECT_DOUBLE_EQ(nlpIPMFractionToBoundaryPair(2, 0.95, 1.0, s, z, ds, dz, 0.001), 0.95);
  // All products zero: pmin = mean = 0 passes at once.
  const double zero[2] = {0, 0};
  EXPECT_DOUBLE_EQ(nlpIPMFractionToBoundaryPair(2, 0.95, 0.7, zero, zero, zero, zero, 0.001), 0.7);
  EXPECT_DOUBLE_EQ(nlpIPMFractionToBoundaryPair(0, 0.95, 0.3, s, z, ds, dz, 0.001), 0.3);
}

// f = x0^2 + x0 x1 + 2 x1^2, c0 = x0 x1 <= 4, c1 = x0 + 2 x1 = 1,
// 0 <= x0 <= 3, x1 >= -1.
int32_t failAbove = 0;  // objective fails where x0 > 1 when set
double gradFailBelow = -1e300;  // the gradient alone fails where x0 is below it
double conScale = 1.0;
int32_t objFn(NlpEvalHandle*, const double* x, double* f, double* g) {
  if (failAbove && x[0] > 1.0) return 1;
  if (g && x[0] < gradFailBelow) return 1;
  if (f) *f = x[0] * x[0] + x[0] * x[1] + 2 * x[1] * x[1];
  if (g) {
    g[0] = 2 * x[0] + x[1];
    g[1] = x[0] + 4 * x[1];
  }
  return 0;
}
int32_t conFn(NlpEvalHandle*, const double* x, double* c, double* jac) {
  if (c) {
    c[0] = conScale * x[0] * x[1];
    c[1] = x[0] + 2 * x[1];
  }
  if (jac) {
    jac[0] = conScale * x[1];
    jac[1] = conScale * x[0];
    jac[2] = 1;
    jac[3] = 2;
  }
  return 0;
}
// Upper triangle of objFactor [[2 1][1 4]] + y0 [[0 1][1 0]].
int32_t hessFn(NlpEvalHandle*, const double*, double of, const double* y, double* v) {
  v[0] = 2 * of;
  v[1] = of + (y ? conScale * y[0] : 0.0);
  v[2] = 4 * of;
  return 0;
}

struct IPMFixture {
  CtxFixture f;
  NlpEvalHandle handle{};
  double xl[2] = {0, -1}, xu[2] = {3, 1e20};
  double cl[2] = {-1e20, 1}, cu[2] = {4, 1};
  int32_t rowStart[3] = {0, 2, 4}, cols[4] = {0, 1, 0, 1};
  int32_t hessStart[3] = {0, 1, 3}, hessRows[3] = {0, 0, 1};
  double start[2] = {0.5, 0.25};
  NlpProblem problem{};
  NlpOptions options{};
  NlpResult result{};
  double rx[2], rmult[2];
  NlpIPMSetup su{};
  NlpIPMIterate it{};
  IPMFixture() {
    problem.n = 2;
    problem.m = 2;
    problem.xl = xl;
    problem.xu = xu;
    problem.cl = cl;
    problem.cu = cu;
    problem.jacNnz = 4;
    problem.jacRowStart = rowStart;
    problem.jacCol = cols;
    problem.hessNnz = 3;
    problem.hessPattern = {hessStart, hessRows};
    problem.objFn = objFn;
    problem.conFn = conFn;
    problem.hessFn = hessFn;
    problem.conClass = 4;
    options.HESSTYPE = 1;
    options.algorithm = 5;
    options.feasTol = options.optTol = 1e-6;
    options.maxIter = 100;
    options.timeLimit = 1e9;
    options.objLimit = 1e20;
    result.x = rx;
    result.conMult = rmult;
    result.startX = start;
    f.ctx.evalHandle = &handle;
    failAbove = 0;
    gradFailBelow = -1e300;
    conScale = 1.0;
    int32_t err = 0;
    EXPECT_EQ(nlpIPMSetupCreate(&f.ctx, &problem, &options, &result, &su, &err), 0);
    EXPECT_EQ(nlpIPMIterateCreate(&f.ctx, result.x, su.projected, &it, &err), 0);
    EXPECT_EQ(err, 0);
  }
  ~IPMFixture() {
    nlpIPMIterateFree(&f.ctx, &it);
    nlpIPMSetupFree(&f.ctx, &su);
    EXPECT_EQ(f.blocks(), 0);
  }
};

TEST(IPMRecords, EqualityGivesTwoTermsOnOneRow) {
  IPMFixture t;
  // XL: x0, x1; XU: x0; CL: c1; CU: c0, c1.
  ASSERT_EQ(t.su.nS, 6);
  EXPECT_EQ(t.su.N, 2 + 3 * 6);
  const int32_t expectClass[6] = {NLP_IPM_XL, NLP_IPM_XL, NLP_IPM_XU,
                                  NLP_IPM_CL, NLP_IPM_CU, NLP_IPM_CU};
  const int32_t expectIndex[6] = {0, 1, 0, 1, 0, 1};
  for (int32_t i = 0; i < 6; ++i) {
    int32_t index = -1;
    EXPECT_EQ(nlpIPMTermClass(t.su.projected, i, &index), expectClass[i]) << i;
    EXPECT_EQ(index, expectIndex[i]) << i;
  }
  EXPECT_EQ(nlpIPMIterateIsInterior(t.su.projected, &t.it), 0);  // s = z = 0 before start
}

TEST(IPMResiduals, StartGivesHandComputedResiduals) {
  IPMFixture t;
  ASSERT_EQ(nlpIPMStart(&t.f.ctx, &t.su, &t.it), 0);
  // x = (0.5, 0.25): b = (0.5, 1.25, 2.5, c1 - 1 = 0, 4 - 0.125, 1 - 1 = 0).
  const double b[6] = {0.5, 1.25, 2.5, 0.0, 3.875, 0.0};
  const NlpIPMMeasures* ms = t.su.measures;
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(t.it.s[i], std::fmax(1.0, b[i])) << i;
    EXPECT_DOUBLE_EQ(ms->rB[i], b[i] - t.it.s[i]) << i;
    // muE = 1, y = 1, ye = 0: rP = r + 1.
    EXPECT_DOUBLE_EQ(ms->rP[i], ms->rB[i] + 1.0) << i;
    // rC = s - muI / z = s - 1.
    EXPECT_DOUBLE_EQ(ms->rC[i], t.it.s[i] - 1.0) << i;
  }
  // The duality gap sum_i s_i max(0, y_i) with y = 1: the sum of the slacks
  // of the inequality terms, without the two of the equality row c1.
  EXPECT_DOUBLE_EQ(ms->gapSum, 1.0 + 1.25 + 2.5 + 3.875);
  // y = 1: xMult = (1 - 1, 1) and cMult = (-1, 1 - 1); rD_x = g - J cMult - xMult.
  const double g[2] = {2 * 0.5 + 0.25, 0.5 + 4 * 0.25};
  const double jc[2] = {-0.25, -0.5};  // J cMult = -grad c0 = -(x1, x0)
  EXPECT_DOUBLE_EQ(ms->rDx[0], g[0] - jc[0] - 0.0);
  EXPECT_DOUBLE_EQ(ms->rDx[1], g[1] - jc[1] - 1.0);
}

TEST(IPMKKT, CondensedSolveInvertsThePrimalDualOperator) {
  IPMFixture t;
  ASSERT_EQ(nlpIPMStart(&t.f.ctx, &t.su, &t.it), 0);
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(0.2, 0.9);
  const int32_t nS = t.su.nS, N = t.su.N;
  for (int32_t i = 0; i < nS; ++i) {
    t.it.s[i] = u(gen);
    t.it.z[i] = u(gen);  // below 1: the factorization's cap changes nothing
    t.it.y[i] = u(gen) - 0.5;
  }
  t.su.muE = 0.3;
  t.su.muI = 0.05;
  nlpIPMResidualsAndMeasures(&t.f.ctx, &t.su, &t.it);
  nlpIPMCombineGradientTerms(&t.f.ctx, &t.su, &t.it, 0);
  ASSERT_EQ(nlpIPMUpdateHessian(&t.f.ctx, &t.su), 0);
  nlpIPMScaleForFactor(&t.f.ctx, &t.su, &t.it, 1e4);
  ASSERT_EQ(nlpIPMAssembleKKT(&t.f.ctx, t.su.kkt, &t.su.eval->hess, t.su.jac, t.su.muE,
                              t.su.sOverZ, t.su.kktDiag, 0.0),
            0);
  int32_t nonPos = 0, pos = 0;
  ASSERT_EQ(nlpIPMFactorKKT(&t.f.ctx, t.su.kkt, &nonPos, &pos), 0);
  EXPECT_EQ(pos + nonPos, 2 + 2);
  NlpIPMSolver sv{};
  sv.setup = &t.su;
  sv.N = N;
  std::vector<double> testWork(N + 4), p(N), q(N), back(N);
  sv.testWork = testWork.data();
  for (int trial = 0; trial < 3; ++trial) {
    for (double& v : p) v = u(gen) - 0.55;
    std::vector<double> pc = p;
    ASSERT_EQ(nlpIPMKKTOperatorHess(&t.f.ctx, &t.su, pc.data(), q.data()), 0);
    ASSERT_EQ(nlpIPMPrecondApply(&t.f.ctx, &sv, q.data(), back.data()), 0);
    for (int32_t k = 0; k < N; ++k) EXPECT_NEAR(back[k], p[k], 1e-9) << k;
  }
}

TEST(IPMStart, FailedStartMovesInsideItsBox) {
  IPMFixture t;
  t.start[0] = 5.0;  // outside [0, 3], and the objective fails beyond 1
  t.xu[0] = 1.0;
  failAbove = 1;
  t.rx[0] = 5.0;
  t.it.x[0] = 5.0;
  ASSERT_EQ(nlpIPMStart(&t.f.ctx, &t.su, &t.it), 0);
  EXPECT_DOUBLE_EQ(t.it.x[0], 0.99);  // 1 - min(0.01, 0.01 (1 - 0))
  EXPECT_EQ(t.su.startMoves, 1);
  const std::string log = t.f.text();
  EXPECT_NE(log.find("moved inside its bounds"), std::string::npos) << log;
  t.options.keepStart = 1;
  t.it.x[0] = 5.0;
  EXPECT_EQ(nlpIPMStart(&t.f.ctx, &t.su, &t.it), -1100);
  EXPECT_EQ(t.it.x[0], 5.0);
}

// Started set-up and an initialised solver record whose start copy is taken,
// as the solve loop has them before its initial point.
void startSolver(IPMFixture& t, NlpIPMSolver& sv) {
  ASSERT_EQ(nlpIPMStart(&t.f.ctx, &t.su, &t.it), 0);
  int32_t err = 0;
  ASSERT_EQ(nlpIPMInit(&t.f.ctx, &t.su, &t.it, &sv, &err), 0);
  for (int32_t k = 0; k < sv.N; ++k) sv.startPoint[k] = sv.iterBlock[k];
  nlpIPMSetSizeCap(&sv);
}

// The solver at its first search: started, at its initial point, with its first
// direction safeguarded, as the solve loop hands it to the line search.
void startAtFirstSearch(IPMFixture& t, NlpIPMSolver& sv) {
  startSolver(t, sv);
  ASSERT_EQ(nlpIPMInitialPoint(&t.f.ctx, &sv), 0);
  ASSERT_EQ(nlpIPMSearchDirection(&t.f.ctx, &sv), 0);
  nlpIPMUpdateResiduals(&t.f.ctx, &sv);
  nlpIPMSafeguardDirection(&t.f.ctx, &sv);
}

// Three restarts per run change the point (the pushed start, the best point,
// the start as given); a fourth does nothing, so the loop carries on from the
// diverging point.
TEST(IPMRestart, TheFourthRestartIsANoOp) {
  IPMFixture t;
  NlpIPMSolver sv{};
  startSolver(t, sv);
  const double away[2] = {2.5, 3.0};
  for (int32_t r = 1; r <= 4; ++r) {
    t.it.x[0] = away[0];
    t.it.x[1] = away[1];
    for (int32_t i = 0; i < t.su.nS; ++i) t.it.s[i] = t.it.z[i] = 7.0;
    EXPECT_EQ(nlpIPMRestart(&t.f.ctx, &sv), 0) << r;
    EXPECT_EQ(sv.restarts, r);
    if (r < 4) {
      EXPECT_NE(t.it.x[0], away[0]) << r;  // moved to a restart point
      for (int32_t i = 0; i < t.su.nS; ++i) EXPECT_EQ(t.it.z[i], 1.0) << r;
    } else {
      EXPECT_EQ(t.it.x[0], away[0]);
      EXPECT_EQ(t.it.x[1], away[1]);
      for (int32_t i = 0; i < t.su.nS; ++i) EXPECT_EQ(t.it.s[i], 7.0);
    }
  }
  nlpIPMFree(&t.f.ctx, &sv);
}

// A restart leaves a diverged iterate whose slacks and multipliers have grown
// without end (an infeasible problem's), so that the merit refuses every point
// measured with them (bound residuals beyond 1e40): the restart points are
// measured with the bound terms the restart starts afresh, so they are taken,
// not refused for the old terms.
TEST(IPMRestart, OverflowingMultipliersDoNotRefuseTheRestartPoints) {
  IPMFixture t;
  NlpIPMSolver sv{};
  startSolver(t, sv);
  t.it.x[0] = 2.5;
  t.it.x[1] = 3.0;
  for (int32_t i = 0; i < t.su.nS; ++i) {
    t.it.y[i] = t.su.ye[i] = 1e60;
    t.it.s[i] = t.it.z[i] = 1e60;
  }
  EXPECT_EQ(nlpIPMRestart(&t.f.ctx, &sv), 0);
  EXPECT_EQ(sv.restarts, 1);
  EXPECT_NE(t.it.x[0], 2.5);
  EXPECT_LT(sv.merit, DBL_MAX);
  for (int32_t i = 0; i < t.su.nS; ++i) {
    EXPECT_EQ(t.it.y[i], 0.0) << i;
    EXPECT_EQ(t.it.z[i], 1.0) << i;
  }
  nlpIPMFree(&t.f.ctx, &sv);
}

// The reduced-parameter step: away from the solution it puts muE, muI and the
// shift back, whatever it did; at the solution it ends the run with 10, one
// iteration on, the parameters left reduced.
TEST(IPMPeriodicStep, RestoresItsParametersUnlessConverged) {
  IPMFixture t;
  NlpIPMSolver sv{};
  startSolver(t, sv);
  ASSERT_EQ(nlpIPMInitialPoint(&t.f.ctx, &sv), 0);
  t.su.muE = 0.3;
  t.su.muI = 0.2;
  sv.subspace.lambda = 0.05;
  const int32_t iter0 = t.su.iter;
  const int32_t rc = nlpIPMPeriodicStep(&t.f.ctx, &sv);
  EXPECT_TRUE(rc == 0 || rc == 200) << rc;
  EXPECT_EQ(t.su.muE, 0.3);
  EXPECT_EQ(t.su.muI, 0.2);
  EXPECT_EQ(sv.subspace.lambda, 0.05);
  EXPECT_EQ(t.su.iter, iter0);
  // Solved: the step returns 10 at once.
  ASSERT_EQ(nlpIPMSolve(&t.f.ctx, &sv), 10);
  const int32_t iter1 = t.su.iter;
  const double muE = t.su.muE, muI = t.su.muI;
  EXPECT_EQ(nlpIPMPeriodicStep(&t.f.ctx, &sv), 10);
  EXPECT_EQ(t.su.iter, iter1 + 1);
  EXPECT_NEAR(t.su.muE, std::fmax(1e-5 * muE, sv.muEFloor), 1e-20);
  // The barrier floor counts in the objective's own units.
  const double own = nlpIPMOwnUnits(t.su.eval->objScale, t.su.eval->fRaw);
  EXPECT_NEAR(t.su.muI, std::fmax(1e-5 * muI, sv.muIFloor * own), 1e-20);
  nlpIPMFree(&t.f.ctx, &sv);
}

// The filter phase: at the iteration limit it stops before any direction;
// at a solution it reports 10 at once; its residual vector is the one of the
// perturbed optimality conditions at the point it is given.
TEST(IPMPeriodicCheck, LimitsSolutionAndResidualVector) {
  IPMFixture t;
  NlpIPMSolver sv{};
  startSolver(t, sv);
  ASSERT_EQ(nlpIPMInitialPoint(&t.f.ctx, &sv), 0);
  t.options.maxIter = t.su.iter;
  EXPECT_EQ(nlpIPMPeriodicCheck(&t.f.ctx, &sv), -600);
  EXPECT_EQ(sv.kktFactorCount + sv.diagFactorCount, 0);
  // Residual vector at the iterate: [g - J cMult - xMult; y - z; b(x) - s; s z - muI].
  ASSERT_EQ(nlpIPMPrimalDualResiduals(&t.f.ctx, &sv, sv.iterBlock), 0);
  const int32_t n = 2, nS = t.su.nS;
  for (int32_t i = 0; i < nS; ++i) {
    EXPECT_DOUBLE_EQ(sv.gradWork[n + i], t.it.y[i] - t.it.z[i]) << i;
    EXPECT_DOUBLE_EQ(sv.gradWork[n + 2 * nS + i], t.it.s[i] * t.it.z[i] - t.su.muI) << i;
  }
  double c2 = 0.0;
  for (int32_t i = 0; i < nS; ++i) c2 += std::pow(t.it.s[i] * t.it.z[i] - t.su.muI, 2);
  EXPECT_NEAR(sv.complResNorm, std::sqrt(c2), 1e-14);
  t.options.maxIter = 100;
  ASSERT_EQ(nlpIPMSolve(&t.f.ctx, &sv), 10);
  const int32_t iter1 = t.su.iter;
  EXPECT_EQ(nlpIPMPeriodicCheck(&t.f.ctx, &sv), 10);
  EXPECT_EQ(t.su.iter, iter1);
  nlpIPMFree(&t.f.ctx, &sv);
}

TEST(IPMStart, HugeConstraintValuesAreRefused) {
  // |c_k| m >= 1.3407807929942596e150 is refused: with m = 2, 5e149 passes
  // and 7e149 does not.
  for (double c0 : {5e149, 7e149}) {
    IPMFixture t;
    conScale = c0 / (0.5 * 0.25);
    EXPECT_EQ(nlpIPMStart(&t.f.ctx, &t.su, &t.it), c0 < 6e149 ? 0 : 20) << c0;
  }
}

// The recentred slack of a term is cut to 11 significant digits (0.123456789019
// becomes 0.12345678901), and a root at or below 1e-10 is stored as 1e-10 with
// z = muI / 1e-10.
TEST(IPMRecenter, SlackCutToElevenDigitsAndFloored) {
  IPMFixture t;
  NlpIPMSolver sv{};
  startSolver(t, sv);
  t.su.muE = 1e-12;
  t.su.muI = 1e-10;
  for (int32_t i = 0; i < t.su.nS; ++i) t.it.y[i] = t.su.ye[i] = 0.0;
  // The first term is x0 >= 0 (XL, scale 1): its root is x0 up to 1e-22.
  const double roots[2] = {0.123456789019, 1e-11};
  const double stored[2] = {0.12345678901, 1e-10};
  for (int32_t c = 0; c < 2; ++c) {
    t.it.x[0] = roots[c];
    nlpIPMBoundResiduals(&t.f.ctx, &t.su, &t.it);
    nlpIPMRecenterSlacks(&t.f.ctx, &sv);
    EXPECT_NEAR(t.it.s[0], stored[c], 1e-14 * stored[c]) << c;  // not 0.12345678902
    EXPECT_NEAR(t.it.z[0], 1e-10 / stored[c], 1e-14 * 1e-10 / stored[c]) << c;
  }
  nlpIPMFree(&t.f.ctx, &sv);
}

// A step of zero metric length runs all 80 trials at full length without
// accepting one, then restores the iterate, halves the radius and gives 200.
TEST(IPMLineSearch, ZeroMetricStepRunsEightyTrialsThenGivesUp) {
  IPMFixture t;
  NlpIPMSolver sv{};
  startSolver(t, sv);
  ASSERT_EQ(nlpIPMInitialPoint(&t.f.ctx, &sv), 0);
  const std::vector<double> before(sv.iterBlock, sv.iterBlock + sv.N);
  for (int32_t k = 0; k < sv.N; ++k) sv.subspace.step[k] = 0.0;
  sv.metricNorm2 = 0.0;
  sv.subspace.radius = 4.0;
  EXPECT_EQ(nlpIPMLineSearch(&t.f.ctx, &sv), 200);
  EXPECT_EQ(sv.lsTrials, 80);
  EXPECT_EQ(sv.subspace.radius, 2.0);
  for (int32_t k = 0; k < t.problem.n; ++k) EXPECT_EQ(sv.iterBlock[k], before[k]) << k;
  nlpIPMFree(&t.f.ctx, &sv);
}

// A full step that leaves the interior is evaluated as the x step of its length,
// so the search, which tries that x step next after rejecting the full one,
// takes the trial in place instead: the x step evaluated afresh must give the
// same point, merit and merit gradient, bit for bit.  A full step that stays
// inside is not such a trial.
TEST(IPMLineSearch, FullStepOutsideIsTheXStepOfItsLength) {
  IPMFixture t;
  NlpIPMSolver sv{};
  startAtFirstSearch(t, sv);
  const int32_t n = t.problem.n, nS = t.su.nS, N = sv.N;
  ASSERT_GT(nS, 0);
  std::vector<double> d(sv.subspace.step, sv.subspace.step + N);
  const std::vector<double> base(sv.iterBlock, sv.iterBlock + N);
  // Slack steps of -10 s: every length above 0.1 leaves the interior.
  for (int32_t i = 0; i < nS; ++i) d[n + i] = -10.0 * base[n + i];
  int32_t outside = 0;
  for (const double alpha : {1.0, 0.5, 0.25}) {
    SCOPED_TRACE(alpha);
    sv.stepLength = alpha;
    double M0 = 0.0, M1 = 0.0;
    ASSERT_EQ(nlpIPMTrialPoint(&t.f.ctx, &sv, 0, base.data(), d.data(), sv.trialAlt, &M0,
                               sv.trialGrad), 0);
    if (sv.trialRepeats != 1) continue;  // the activity rule moved: not a repeat
    ++outside;
    const std::vector<double> p0(sv.trialAlt, sv.trialAlt + N), g0(sv.trialGrad, sv.trialGrad + N);
    ASSERT_EQ(nlpIPMTrialPoint(&t.f.ctx, &sv, 1, base.data(), d.data(), sv.trialAlt, &M1,
                               sv.trialGrad), 0);
    EXPECT_EQ(sv.trialRepeats, 0);  // an x step asked for is not a fallback
    EXPECT_EQ(M1, M0);
    EXPECT_EQ(std::vector<double>(sv.trialAlt, sv.trialAlt + N), p0);
    EXPECT_EQ(std::vector<double>(sv.trialGrad, sv.trialGrad + N), g0);
  }
  EXPECT_GE(outside, 2);
  // A short full step stays inside: its trial is not the x step's.
  for (int32_t i = 0; i < nS; ++i) d[n + i] = -0.5 * base[n + i];
  for (int32_t i = 0; i < nS; ++i) d[n + 2 * nS + i] = 0.0;
  sv.stepLength = 0.5;
  double M = 0.0;
  ASSERT_EQ(nlpIPMTrialPoint(&t.f.ctx, &sv, 0, base.data(), d.data(), sv.trialAlt, &M,
                             sv.trialGrad), 0);
  EXPECT_EQ(sv.trialRepeats, 0);
  EXPECT_EQ(sv.trialAlt[n], base[n] + 0.5 * d[n]);
  nlpIPMFree(&t.f.ctx, &sv);
}

// A search whose first trials overshoot judges them on their values: the
// derivatives are evaluated at the trial it accepts, and at no trial it
// rejects.  The accepted trial's state is what a full refresh leaves.  Both
// merit searches: the solve loop's and the reduced-parameter step's.
TEST(IPMLineSearch, RejectedTrialsCostNoDerivatives) {
  struct Case {
    const char* name;
    int32_t (*search)(NlpContext*, NlpIPMSolver*);
    int32_t trials, points, derivatives;
  } cases[] = {
      // Only the accepted trial's derivatives.
      {"solve loop", nlpIPMLineSearch, 8, 5, 1},
      // At the parameters of the loop most trials of this search keep the
      // merit within 1 and are judged on their gradients; the four whose
      // merit rises further cost none.
      {"reduced-parameter step", nlpIPMStepLineSearch, 22, 19, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IPMFixture t;
    NlpIPMSolver sv{};
    startAtFirstSearch(t, sv);
    for (int32_t k = 0; k < sv.N; ++k) sv.subspace.step[k] *= 24.0;
    NlpEval* ev = t.su.eval;
    const int32_t func0 = ev->nFunc, grad0 = ev->nGrad;
    ASSERT_EQ(c.search(&t.f.ctx, &sv), 0);
    EXPECT_EQ(sv.lsTrials, c.trials);
    EXPECT_EQ(ev->nFunc - func0, c.points);
    EXPECT_EQ(ev->nGrad - grad0, c.derivatives);
    const std::vector<double> grad(sv.meritGrad, sv.meritGrad + sv.N);
    const double merit = sv.merit;
    nlpIPMUpdateResiduals(&t.f.ctx, &sv);
    EXPECT_EQ(sv.merit, merit);
    EXPECT_EQ(std::vector<double>(sv.meritGrad, sv.meritGrad + sv.N), grad);
    nlpIPMFree(&t.f.ctx, &sv);
  }
}

// A trial acceptable on its values whose derivatives cannot be evaluated is a
// failed trial: the search halves the step and accepts a point whose
// derivatives it has.
TEST(IPMLineSearch, FailedDerivativesFailTheTrial) {
  double acceptedX0 = 0.0, x00 = 0.0;
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    IPMFixture t;
    NlpIPMSolver sv{};
    startAtFirstSearch(t, sv);
    x00 = sv.iterBlock[0];
    // The full step's x0, then a point between it and the half step's.
    if (fail) gradFailBelow = x00 + 0.75 * (acceptedX0 - x00);
    const int32_t rc = nlpIPMLineSearch(&t.f.ctx, &sv);
    ASSERT_EQ(rc, 0);
    if (!fail) {
      EXPECT_EQ(sv.lsTrials, 1);  // the full step is taken
      EXPECT_EQ(sv.lsFailures, 0);
      acceptedX0 = sv.iterBlock[0];
      EXPECT_LT(acceptedX0, x00);
      nlpIPMFree(&t.f.ctx, &sv);
      continue;
    }
    EXPECT_EQ(sv.lsFailures, 1);
    EXPECT_EQ(sv.lsTrials, 2);
    EXPECT_GT(sv.iterBlock[0], gradFailBelow);
    EXPECT_EQ(t.su.eval->status, 0);
    for (int32_t k = 0; k < sv.N; ++k) EXPECT_TRUE(std::isfinite(sv.meritGrad[k])) << k;
    nlpIPMFree(&t.f.ctx, &sv);
  }
}

// The final point: the best point replaces the last iterate when the last is
// infeasible and worse (rule B) or both are feasible and the best is lower by
// more than 1e-14 (rule A); a best point that misses the optimality tolerance
// turns a converged run into BestFeasible; with bestPoint off the last iterate
// stays.
TEST(IPMFinish, BestPointRules) {
  struct Case {
    const char* name;
    int32_t bestPoint;
    double v, f;             // last iterate: infeasibility, objective
    double vb, fb, eb;       // best point: infeasibility, objective, optimality error
    bool takesBest;
    int32_t status;          // of a run that ended with code 10
  } cases[] = {
      {"infeasible last, feasible best", 1, 1e-3, 1.0, 1e-7, 2.0, 1e-9, true, 10},
      {"best lower by 1e-15 only", 1, 0.0, 1.0, 0.0, 1.0 - 1e-15, 1e-9, false, 10},
      {"best lower by 1e-3", 1, 0.0, 1.0, 0.0, 1.0 - 1e-3, 1e-9, true, 10},
      {"best taken, not optimal", 1, 1e-3, 1.0, 1e-7, 2.0, 1e-2, true, 12},
      {"bestPoint off", 0, 1e-3, 1.0, 1e-7, 2.0, 1e-9, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IPMFixture t;
    NlpIPMSolver sv{};
    startSolver(t, sv);
    t.options.bestPoint = c.bestPoint;
    NlpEval* ev = t.su.eval;
    const double lastX[2] = {0.7, 0.15}, bestX[2] = {0.4, 0.3};
    t.it.x[0] = lastX[0];
    t.it.x[1] = lastX[1];
    ev->fRaw = c.f;
    t.su.measures->infeas = c.v;
    sv.optMeasure = c.v;  // the last iterate meets the tolerance only when feasible
    ev->best.x[0] = bestX[0];
    ev->best.x[1] = bestX[1];
    ev->best.objective = c.fb;
    ev->best.violation = c.vb;
    ev->best.measure = c.eb;
    const int32_t code = c.v <= t.options.feasTol ? 10 : 20;
    EXPECT_EQ(nlpIPMFinish(&t.f.ctx, &sv, code), code);
    const double* want = c.takesBest ? bestX : lastX;
    EXPECT_EQ(t.result.x[0], want[0]);
    EXPECT_EQ(t.result.x[1], want[1]);
    if (c.takesBest) {
      EXPECT_EQ(t.result.infeas, c.vb);
      EXPECT_EQ(t.result.objective, c.fb);
    }
    EXPECT_EQ(nlpIPMReportStatus(&t.f.ctx, &t.su, &t.it, 10), c.status);
    nlpIPMFree(&t.f.ctx, &sv);
  }
}

// The answer lies in the variable bounds (0 <= x0 <= 3, x1 >= -1): an entry
// outside is put on the bound it crossed, whether the answer is the last
// iterate or the best point, and the objective and violation reported are
// those of the point returned; a point inside is returned as it is.
TEST(IPMFinish, AnswerOutsideItsBoundsIsPutOnThem) {
  struct Case {
    const char* name;
    bool fromBest;
    double x[2];         // the point the run ends on
    double want[2];      // the point returned
    double f, infeas;    // its objective and violation
  } cases[] = {
      {"last iterate below a lower bound", false, {-0.2, 0.3}, {0.0, 0.3}, 0.18, 0.4},
      {"best point beyond both", true, {3.5, -1.5}, {3.0, -1.0}, 8.0, 0.0},
      {"last iterate inside", false, {0.7, 0.15}, {0.7, 0.15}, 1.0, 1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IPMFixture t;
    NlpIPMSolver sv{};
    startSolver(t, sv);
    t.options.bestPoint = 1;
    NlpEval* ev = t.su.eval;
    const double other[2] = {0.7, 0.15};
    const double* last = c.fromBest ? other : c.x;
    t.it.x[0] = last[0];
    t.it.x[1] = last[1];
    ev->fRaw = 1.0;
    t.su.measures->infeas = 1e-3;  // infeasible: the best point is taken when it is better
    sv.optMeasure = 1e-3;
    ev->best.x[0] = c.fromBest ? c.x[0] : 0.1;
    ev->best.x[1] = c.fromBest ? c.x[1] : 0.45;
    ev->best.objective = 2.0;
    ev->best.violation = c.fromBest ? 1e-7 : 1e-2;
    ev->best.measure = 1e-9;
    EXPECT_EQ(nlpIPMFinish(&t.f.ctx, &sv, 20), 20);
    EXPECT_EQ(t.result.x[0], c.want[0]);
    EXPECT_EQ(t.result.x[1], c.want[1]);
    EXPECT_DOUBLE_EQ(t.result.objective, c.f);
    EXPECT_NEAR(t.result.infeas, c.infeas, 1e-15);
    EXPECT_EQ(t.it.x[0], c.x[0]);  // the iterate keeps the point the run ended on
    EXPECT_EQ(t.it.x[1], c.x[1]);
    nlpIPMFree(&t.f.ctx, &sv);
  }
}

TEST(IPMStatus, StatusTable) {
  IPMFixture t;
  ASSERT_EQ(nlpIPMStart(&t.f.ctx, &t.su, &t.it), 0);
  struct Case {
    int32_t code, iter, maxIter, reportOptimal;
    double solveTime;
    int32_t status;
  } cases[] = {
      {10, 3, 100, 1, 0.0, 10},     {10, 3, 100, 0, 0.0, 12},   {11, 3, 100, 1, 0.0, 11},
      {13, 3, 100, 1, 0.0, 13},     {14, 3, 100, 1, 0.0, 14},   {15, 3, 100, 1, 0.0, 15},
      {-600, 100, 100, 1, 0.0, 17}, {12, 100, 100, 1, 0.0, 17}, {-700, 3, 100, 1, 2e9, 16},
      {16, 100, 100, 1, 2e9, 17},   {-100, 3, 100, 1, 0.0, 20}, {2, 3, 100, 1, 0.0, 20},
      {200, 3, 100, 1, 0.0, 20},
      // Failures at the iteration limit are failures, not IterLimit.
      {-100, 0, 0, 1, 0.0, 20},     {-1100, 0, 0, 1, 0.0, 20},  {20, 100, 100, 1, 0.0, 20},
  };
  for (const Case& c : cases) {
    t.su.iter = c.iter;
    t.options.maxIter = c.maxIter;
    t.su.reportOptimal = c.reportOptimal;
    t.result.solveTime = c.solveTime;
    EXPECT_EQ(nlpIPMReportStatus(&t.f.ctx, &t.su, &t.it, c.code), c.status) << c.code;
    EXPECT_EQ(t.result.soln_status, c.status);
  }
  t.su.eval->status = -2;
  t.su.iter = 3;
  EXPECT_EQ(nlpIPMReportStatus(&t.f.ctx, &t.su, &t.it, 10), 19);
  t.su.eval->status = 0;
  t.options.objLimit = 0.1;  // f = 0.5^2 + 0.125 + 0.125 = 0.5 is not below -0.1
  EXPECT_EQ(nlpIPMReportStatus(&t.f.ctx, &t.su, &t.it, 10), 10);
  t.options.objLimit = -1.0;  // f < 1: below -objLimit
  EXPECT_EQ(nlpIPMReportStatus(&t.f.ctx, &t.su, &t.it, 10), 15);
}

// A run held next to its tolerances ends conditionally optimal: the guard fires
// once the best point's score max(violation / feasTol, measure / optTol) has
// stayed at most 100 without falling by a hundredth for 20 iterations with the
// iterate next to the tolerances too; a score that keeps falling, one far from
// the tolerances, or an iterate that has left them never stops the run.
TEST(IPMTermination, StallNextToTheTolerancesEndsTheRun) {
  struct Case {
    const char* name;
    double first;   // score of the first iteration (in units of the tolerance)
    double factor;  // each iteration's score is the last one times this
    int32_t awayAt;   // iteration at which the iterate is far off (-1 none)
    int32_t firesAt;  // iteration (from 0) at which the guard fires, -1 never in 60
  } cases[] = {
      {"held at twice the tolerance", 2.0, 1.0, -1, 20},
      {"creeping down by 0.04 percent", 50.0, 0.9996, -1, 20},
      {"iterate away once: the count starts again", 2.0, 1.0, 10, 30},
      {"falling by half a percent", 50.0, 0.995, -1, -1},
      {"far from the tolerances", 1000.0, 1.0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IPMFixture t;
    NlpIPMSolver sv{};
    startSolver(t, sv);
    NlpEval* ev = t.su.eval;
    ev->best.x[0] = 0.4;
    ev->best.x[1] = 0.3;
    ev->best.objective = 1.0;
    double score = c.first;
    int32_t fired = -1;
    for (int32_t k = 0; k < 60 && fired < 0; ++k, score *= c.factor) {
      ev->best.violation = 0.5 * score * t.options.feasTol;
      ev->best.measure = score * t.options.optTol;
      // The iterate sits next to the best point, except for one iteration far off.
      const double current = k == c.awayAt ? 1e4 : score;
      t.su.measures->infeas = 0.5 * current * t.options.feasTol;
      sv.optMeasure = current * t.options.optTol;
      if (nlpIPMStalledNearTolerance(&sv)) fired = k;
    }
    EXPECT_EQ(fired, c.firesAt);
    nlpIPMFree(&t.f.ctx, &sv);
  }
}

// The best-point rule of the termination test ends Optimal only where the best
// point's gradient residual meets the tolerance.  The evaluation record keeps
// one measure per point, the larger of its violation and its residual over
// (1 + its size), so a violation of 2e-7 may stand for a residual of 2e-7
// times the size: at a point of size 2000 that is 4e-4, far above the
// tolerance 1e-6 (HS106 with its objective times 1e-8 ended Optimal 6% above
// its optimum on such a record), at a point of size 1 it is within it.
TEST(IPMTermination, BestPointRuleCountsTheResidualTheViolationMayHide) {
  struct Case {
    const char* name;
    double x2;      // the best point's second entry, its size
    double record;  // its violation, which makes up its measure
    bool optimal;
  } cases[] = {
      {"large point: the residual may be 2000 times the violation", 2000.0, 2e-7, false},
      {"point of size 1: within the tolerance either way", 0.5, 2e-7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IPMFixture t;
    NlpIPMSolver sv{};
    startSolver(t, sv);
    NlpEval* ev = t.su.eval;
    ev->best.x[0] = 1.0;
    ev->best.x[1] = c.x2;
    ev->best.objective = -100.0;  // below the iterate's: the refresh keeps this record
    ev->best.objScale = 1.0;
    ev->best.violation = ev->best.measure = c.record;
    const int32_t rc = nlpIPMTerminationTest(&t.f.ctx, &sv);
    ASSERT_GT(sv.optMeasure, t.options.optTol);  // the iterate itself does not converge
    EXPECT_EQ(rc == 10, c.optimal) << rc;
    nlpIPMFree(&t.f.ctx, &sv);
  }
}

// A stalled run (code 11) reports its best point when that is the better one,
// and the last iterate otherwise; either way as CondOptimal.
TEST(IPMFinish, StalledRunReportsTheBetterPoint) {
  for (const bool bestBetter : {true, false}) {
    SCOPED_TRACE(bestBetter ? "best point better" : "last iterate better");
    IPMFixture t;
    NlpIPMSolver sv{};
    startSolver(t, sv);
    NlpEval* ev = t.su.eval;
    const double lastX[2] = {0.7, 0.15}, bestX[2] = {0.4, 0.3};
    t.it.x[0] = lastX[0];
    t.it.x[1] = lastX[1];
    ev->fRaw = 1.0;
    t.su.measures->infeas = 2e-6;
    sv.optMeasure = 2e-6;
    ev->best.x[0] = bestX[0];
    ev->best.x[1] = bestX[1];
    ev->best.objective = 1.5;
    ev->best.violation = bestBetter ? 1.5e-6 : 3e-6;
    ev->best.measure = ev->best.violation;
    EXPECT_EQ(nlpIPMFinish(&t.f.ctx, &sv, 11), 11);
    const double* want = bestBetter ? bestX : lastX;
    EXPECT_EQ(t.result.x[0], want[0]);
    EXPECT_EQ(t.result.x[1], want[1]);
    EXPECT_EQ(t.result.infeas, bestBetter ? 1.5e-6 : 2e-6);
    EXPECT_EQ(nlpIPMReportStatus(&t.f.ctx, &t.su, &t.it, 11), NLP_STATUS_COND_OPTIMAL);
    nlpIPMFree(&t.f.ctx, &sv);
  }
}

}  // namespace

namespace {

// What a refresh leaves behind: the iterate with its multiplier vectors, the
// estimates, the mask, sOverZ, the merit gradient (vectors, in this order), the
// parameters, the merit and the measures the tests read (scalars).
struct RefreshState {
  std::vector<double> vectors[5];
  double scalars[8];
  explicit RefreshState(const NlpIPMSolver& sv) {
    const NlpIPMSetup* su = sv.setup;
    const int32_t n = su->projected->n, m = su->projected->m, nS = su->nS;
    vectors[0].assign(sv.iterBlock, sv.iterBlock + sv.N + n + m);
    vectors[1].assign(su->ye, su->ye + nS);
    vectors[2].assign(sv.activeMask->values, sv.activeMask->values + sv.N);
    vectors[3].assign(su->sOverZ, su->sOverZ + nS);
    vectors[4].assign(sv.meritGrad, sv.meritGrad + sv.N);
    const double v[8] = {su->muE,     su->muI, sv.merit, sv.optMeasure, sv.complMax,
                         su->measures->residualNorm, su->measures->infeas,
                         su->measures->rDsNorm2};
    std::copy(v, v + 8, scalars);
  }
  // Puts the inputs of a refresh back (iterate, estimates, mask, parameters).
  void restore(NlpIPMSolver& sv) const {
    std::copy(vectors[0].begin(), vectors[0].end(), sv.iterBlock);
    std::copy(vectors[1].begin(), vectors[1].end(), sv.setup->ye);
    std::copy(vectors[2].begin(), vectors[2].end(), sv.activeMask->values);
    sv.setup->muE = scalars[0];
    sv.setup->muI = scalars[1];
  }
};

// Bit for bit: the shortened refreshes must leave what the full ones leave.
void expectSameRefresh(const RefreshState& a, const RefreshState& b, const char* where) {
  SCOPED_TRACE(where);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(a.vectors[i], b.vectors[i]) << "vector " << i;
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(a.scalars[i], b.scalars[i]) << "scalar " << i;
}

}  // namespace

// The line search's shortened refreshes (after an accepted trial, before the
// recentring) and the recentring of an inner step after an accepted search
// leave the same state as the full refreshes, iteration after iteration of a
// run on the fixture problem (constraint rows, bounds, both kinds of step).
TEST(IPMLineSearch, ShortenedRefreshesLeaveWhatTheFullOnesLeave) {
  IPMFixture t;
  NlpIPMSolver sv{};
  startSolver(t, sv);
  ASSERT_EQ(nlpIPMInitialPoint(&t.f.ctx, &sv), 0);
  int32_t accepted = 0;
  for (int32_t iter = 0; iter < 8; ++iter) {
    ASSERT_EQ(nlpIPMSearchDirection(&t.f.ctx, &sv), 0) << iter;
    nlpIPMUpdateResiduals(&t.f.ctx, &sv);
    nlpIPMSafeguardDirection(&t.f.ctx, &sv);
    // Before the recentring: the full refresh and the shortened one from one state.
    const RefreshState start(sv);
    nlpIPMUpdateResiduals(&t.f.ctx, &sv);
    nlpIPMRecenter(&t.f.ctx, &sv);
    const RefreshState full(sv);
    start.restore(sv);
    nlpIPMRefreshAndRecenter(&t.f.ctx, &sv);
    expectSameRefresh(full, RefreshState(sv), "refresh and recentring");
    start.restore(sv);
    nlpIPMUpdateResiduals(&t.f.ctx, &sv);
    const int32_t rc = nlpIPMLineSearch(&t.f.ctx, &sv);
    if (rc != 0) continue;
    ++accepted;
    // After an accepted trial the full refresh changes nothing.
    const RefreshState afterSearch(sv);
    nlpIPMUpdateResiduals(&t.f.ctx, &sv);
    expectSameRefresh(afterSearch, RefreshState(sv), "accepted trial");
    // The inner step's recentring: the fresh form, then the full one changes nothing.
    nlpIPMRecenterInnerFresh(&t.f.ctx, &sv);
    const RefreshState fresh(sv);
    const std::vector<double> metric(sv.metric->values, sv.metric->values + sv.N);
    nlpIPMRecenterInner(&t.f.ctx, &sv);
    expectSameRefresh(fresh, RefreshState(sv), "inner recentring");
    EXPECT_EQ(metric, std::vector<double>(sv.metric->values, sv.metric->values + sv.N));
  }
  EXPECT_GE(accepted, 3);
  nlpIPMFree(&t.f.ctx, &sv);
}
