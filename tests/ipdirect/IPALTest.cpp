// The Interior Point Direct solver's internals: the interior-point form (sizes, classes,
// kinds), the refusals, the inertia-correction sequence and the filter's acceptance rule.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/nlpCodes.h"
#include "ipdirect/NlpIPAL.h"
#include "solve/NlpEval.h"
#include "support/CtxFixture.h"

namespace {

// A host problem record over letters; bounds 0 and 1 where a letter has them.  Objective
// sum x^2 (Hessian diagonal 2), rows sum_j x_j (dense Jacobian).
struct Letters {
  std::string vars, rows;
  std::vector<double> xl, xu, cl, cu, x0;
  std::vector<int32_t> jacRowStart, jacCol, hessCol, hessRow;
  NlpProblem p{};
  NlpOptions o{};
  NlpResult r{};

  Letters(const std::string& v, const std::string& c, int32_t hessType = NLP_HESS_EXACT)
      : vars(v), rows(c) {
    const int32_t n = static_cast<int32_t>(v.size()), m = static_cast<int32_t>(c.size());
    auto bounds = [](char t, double& l, double& u) {
      l = (t == 'G' || t == 'R' || t == 'E') ? 0.0 : -1e20;
      u = (t == 'L' || t == 'R') ? 1.0 : (t == 'E' ? 0.0 : 1e20);
    };
    xl.resize(n), xu.resize(n), x0.assign(n, 0.5);
    for (int32_t j = 0; j < n; ++j) bounds(v[j], xl[j], xu[j]);
    cl.resize(m), cu.resize(m);
    for (int32_t i = 0; i < m; ++i) bounds(c[i], cl[i], cu[i]);
    jacRowStart.push_back(0);
    for (int32_t i = 0; i < m; ++i) {
      for (int32_t j = 0; j < n; ++j) jacCol.push_back(j);
      jacRowStart.push_back((i + 1) * n);
    }
    for (int32_t j = 0; j <= n; ++j) hessCol.push_back(j);
    for (int32_t j = 0; j < n; ++j) hessRow.push_back(j);
    p.n = n;
    p.m = m;
    p.xl = xl.data();
    p.xu = xu.data();
    p.cl = cl.data();
    p.cu = cu.data();
    p.varType = vars.data();
    p.conType = rows.data();
    p.jacNnz = n * m;
    p.jacRowStart = jacRowStart.data();
    p.jacCol = jacCol.data();
    p.hessNnz = n;
    p.hessPattern.colStart = hessCol.data();
    p.hessPattern.rowInd = hessRow.data();
    p.objFn = [](NlpEvalHandle*, const double* x, double* f, double* g) -> int32_t {
      (void)x;
      if (f) *f = 0.0;
      if (g) *g = 0.0;
      return 0;
    };
    p.conFn = [](NlpEvalHandle*, const double*, double*, double*) -> int32_t { return 0; };
    for (char t : v) p.numFixed += t == 'E' ? 1 : 0;
    o.HESSTYPE = hessType;
    o.maxIter = 100;
    o.optTol = o.feasTol = 1e-6;
    o.lmHistory = 5;
    o.timeLimit = DBL_MAX;
    o.objLimit = 1e20;
    r.startX = x0.data();
  }
};

struct Sizes {
  const char* vars;
  const char* rows;
  int32_t numPrimal, numRows, numBounds, numKKT, problemClass;
  std::vector<int32_t> slackKinds;
};

}  // namespace

TEST(IPALCreate, SizeAndClassTable) {
  const Sizes cases[] = {
      {"FFF", "", 3, 0, 0, 3, 0, {}},
      {"FF", "EF", 2, 1, 0, 3, 1, {}},        // a free row is dropped everywhere
      {"GR", "", 2, 0, 3, 2, 2, {}},          // a range variable has two bounds
      {"FL", "GLR", 5, 3, 5, 8, 3, {2, 1, 3}},
      {"F", "FEF", 1, 1, 0, 2, 1, {}},
  };
  for (const Sizes& c : cases) {
    CtxFixture f;
    Letters l(c.vars, c.rows);
    NlpIPAL ipal{};
    int32_t err = 0;
    ASSERT_EQ(nlpIPALCreate(&f.ctx, &l.p, &l.o, &l.r, &ipal, &err), 0) << c.vars << c.rows;
    EXPECT_EQ(ipal.numPrimal, c.numPrimal) << c.vars << "/" << c.rows;
    EXPECT_EQ(ipal.numRows, c.numRows);
    EXPECT_EQ(ipal.numBounds, c.numBounds);
    EXPECT_EQ(ipal.numKKT, c.numKKT);
    EXPECT_EQ(ipal.numAll, c.numKKT + c.numBounds);
    EXPECT_EQ(ipal.problemClass, c.problemClass);
    for (size_t s = 0; s < c.slackKinds.size(); ++s)
      EXPECT_EQ(ipal.prb->primalKind[ipal.numVars + s], c.slackKinds[s]);
    // The KKT pattern holds every diagonal and both triangles.
    const NlpSpMat* K = ipal.prb->kkt.matrix;
    EXPECT_EQ(K->nCols, c.numKKT);
    for (int32_t j = 0; j < K->nCols; ++j) {
      bool diag = false;
      for (int32_t q = K->colPtr[j]; q < K->colPtr[j + 1]; ++q) {
        diag = diag || K->rowInd[q] == j;
        if (q > K->colPtr[j]) {
          EXPECT_LT(K->rowInd[q - 1], K->rowInd[q]);
        }
      }
      EXPECT_TRUE(diag) << j;
    }
    EXPECT_EQ(ipal.result->x[0], 0.5);
    nlpIPALFree(&f.ctx, &ipal);
    nlpFree(&f.ctx, &l.r.x);
    EXPECT_EQ(f.blocks(), 0) << c.vars << "/" << c.rows;
  }
}

TEST(IPALCreate, QuasiNewtonPatterns) {
  // Dense: the full triangle whatever the host's pattern; limited memory: the diagonal.
  for (const auto& [hessType, nnz] : {std::pair{NLP_HESS_DENSE_QN, 10}, {NLP_HESS_LIMITED, 4}}) {
    CtxFixture f;
    Letters l("FFFF", "E", hessType);
    NlpIPAL ipal{};
    int32_t err = 0;
    ASSERT_EQ(nlpIPALCreate(&f.ctx, &l.p, &l.o, &l.r, &ipal, &err), 0);
    EXPECT_EQ(ipal.prb->hessNnz, nnz) << hessType;
    nlpIPALFree(&f.ctx, &ipal);
    nlpFree(&f.ctx, &l.r.x);
    EXPECT_EQ(f.blocks(), 0);
  }
}

TEST(IPALCreate, KKTPatternHoldsEverySourceAtItsSlot) {
  // K holds exactly the diagonal, H and H', J and J' entries, rows strictly ascending in
  // each column, and each source's slot sits at its own row and column.
  for (const int32_t hessType : {NLP_HESS_DENSE_QN, NLP_HESS_LIMITED, NLP_HESS_EXACT}) {
    CtxFixture f;
    Letters l("FGLRF", "EGLR", hessType);
    NlpIPAL ipal{};
    int32_t err = 0;
    ASSERT_EQ(nlpIPALCreate(&f.ctx, &l.p, &l.o, &l.r, &ipal, &err), 0);
    const NlpIPALProblem* prb = ipal.prb;
    const NlpSpMat* K = prb->kkt.matrix;
    const int32_t nK = prb->numKKT, np = prb->numPrimal;
    ASSERT_EQ(K->colPtr[0], 0);
    ASSERT_EQ(K->colPtr[nK], prb->kktNnz) << hessType;
    std::set<std::pair<int32_t, int32_t>> held, wanted;
    for (int32_t c = 0; c < nK; ++c)
      for (int32_t s = K->colPtr[c]; s < K->colPtr[c + 1]; ++s) {
        if (s > K->colPtr[c]) {
          EXPECT_LT(K->rowInd[s - 1], K->rowInd[s]) << hessType << " " << c;
        }
        held.insert({K->rowInd[s], c});
      }
    auto at = [&](int32_t slot, int32_t r, int32_t c) {
      ASSERT_GE(slot, K->colPtr[c]) << hessType << " " << r << "," << c;
      ASSERT_LT(slot, K->colPtr[c + 1]) << hessType << " " << r << "," << c;
      EXPECT_EQ(K->rowInd[slot], r) << hessType << " " << r << "," << c;
      wanted.insert({r, c});
    };
    for (int32_t j = 0; j < nK; ++j) at(prb->kktDiag[j], j, j);
    for (int32_t q = 0; q < prb->hessNnz; ++q) {
      const int32_t r = prb->hessRow[q], c = prb->hessCol[q];
      at(prb->kktHessPos[q], r, c);
      if (r == c) {
        EXPECT_EQ(prb->kktHessMirror[q], -1);
      } else {
        at(prb->kktHessMirror[q], c, r);
      }
    }
    for (int32_t k = 0; k < prb->numRows; ++k)
      for (int32_t q = prb->jacT.colPtr[k]; q < prb->jacT.colPtr[k + 1]; ++q) {
        at(prb->kktJacPos[q], prb->jacT.rowInd[q], np + k);
        at(prb->kktJacMirror[q], np + k, prb->jacT.rowInd[q]);
      }
    EXPECT_EQ(held, wanted) << hessType;
    nlpIPALFree(&f.ctx, &ipal);
    nlpFree(&f.ctx, &l.r.x);
    EXPECT_EQ(f.blocks(), 0);
  }
}

TEST(IPALCreate, RefusalsAndBadLetters) {
  struct Case {
    const char* vars;
    const char* rows;
    int32_t hessType;
    const char* text;  // null: no text at all
  };
  const Case cases[] = {
      {"FE", "", NLP_HESS_PRODUCT, "The HESSTYPE=PRODUCT option is not supported"},
      {"FE", "", NLP_HESS_EXACT, "does not support fixed variables"},
      {"FF", "EX", NLP_HESS_EXACT, nullptr},
      {"FQ", "E", NLP_HESS_EXACT, nullptr},
  };
  for (const Case& c : cases) {
    CtxFixture f;
    Letters l(c.vars, c.rows, c.hessType);
    NlpIPAL ipal{};
    int32_t err = 0;
    EXPECT_EQ(nlpIPALCreate(&f.ctx, &l.p, &l.o, &l.r, &ipal, &err), 20) << c.vars << c.rows;
    EXPECT_EQ(err, 0);
    const std::string text = f.text();
    if (c.text) {
      EXPECT_NE(text.find(c.text), std::string::npos) << text;
      if (c.hessType == NLP_HESS_PRODUCT) {  // the first refusal only
        EXPECT_EQ(text.find("fixed variables"), std::string::npos) << text;
      }
    } else {
      EXPECT_TRUE(text.empty()) << text;
    }
    nlpIPALFree(&f.ctx, &ipal);
    nlpFree(&f.ctx, &l.r.x);
    EXPECT_EQ(f.blocks(), 0);
  }
}

namespace {

// A one-variable problem whose Hessian the test sets, with the solver's defaults.
struct OneVar {
  CtxFixture f;
  Letters l{"F", ""};
  NlpIPAL ipal{};
  double rhs[1] = {1.0}, sol[1] = {0.0};
  OneVar() {
    int32_t err = 0;
    EXPECT_EQ(nlpIPALCreate(&f.ctx, &l.p, &l.o, &l.r, &ipal, &err), 0);
    EXPECT_EQ(nlpIPALInitialize(&f.ctx, &ipal, ipal.prb), 0);
  }
  ~OneVar() {
    nlpIPALFree(&f.ctx, &ipal);
    nlpFree(&f.ctx, &l.r.x);
  }
  int32_t factor(double h) {
    ipal.prb->hessValues[0] = h;
    nlpIPALAssembleKKT(&f.ctx, &ipal, ipal.prb, 1, nullptr);
    return nlpIPALFactorKKT(&f.ctx, &ipal, ipal.prb, 0.0, rhs, sol);
  }
};

}  // namespace

TEST(IPALInertia, RightAtOnceLeavesNoRegularization) {
  OneVar t;
  ASSERT_EQ(t.factor(4.0), 0);
  EXPECT_EQ(t.ipal.delta_x_last, 0.0);
  EXPECT_DOUBLE_EQ(t.sol[0], 0.25);
}

TEST(IPALInertia, NeverRightClimbsByHundredTo1e20) {
  OneVar t;
  EXPECT_EQ(t.factor(-1e30), -1);
  EXPECT_DOUBLE_EQ(t.ipal.delta_x_curr, 1e20);  // 1e-4, 1e-2, ..., 1e20
  EXPECT_EQ(t.ipal.delta_x_last, 0.0);          // no solve succeeded
}

TEST(IPALInertia, FromAnEarlierValueGrowsByEight) {
  OneVar t;
  t.ipal.delta_x_last = 1e-3;
  ASSERT_EQ(t.factor(-0.5), 0);
  // 0.000333333 x 8^4 = 1.36533 is the first value above 0.5.
  EXPECT_NEAR(t.ipal.delta_x_last, 0.000333333 * 4096, 1e-12);
  EXPECT_NEAR(t.sol[0], 1.0 / (-0.5 + 0.000333333 * 4096), 1e-12);
}

TEST(IPALInertia, SuspendedOrOffReturnsWithoutCorrection) {
  OneVar t;
  t.ipal.inertiaSuspended = 1;
  EXPECT_EQ(t.factor(-1.0), -1);
  EXPECT_EQ(t.ipal.delta_x_curr, 0.0);
  t.ipal.inertiaSuspended = 0;
  t.ipal.inertiaControl = 0;
  EXPECT_EQ(t.factor(-1.0), -1);
}

TEST(IPALConvergence, ConditionallyOptimalAfterFifteenNearlyFeasibleTests) {
  OneVar t;
  t.ipal.maxOuterIter = 100;
  t.ipal.outererror->errOverall = 0.0;  // the scaled problem is solved
  t.ipal.eval->maxViol = 5e-5;          // 50 feasTol: not good enough for optimal
  for (int k = 1; k < 15; ++k)
    ASSERT_EQ(nlpIPALConvergenceTest(&t.f.ctx, &t.ipal, t.ipal.prb), 0) << k;
  EXPECT_EQ(nlpIPALConvergenceTest(&t.f.ctx, &t.ipal, t.ipal.prb), NLP_STATUS_COND_OPTIMAL);
  t.ipal.acceptableCount = 0;
  t.ipal.eval->maxViol = 2e-4;  // beyond 100 feasTol: never
  for (int k = 0; k < 20; ++k)
    ASSERT_EQ(nlpIPALConvergenceTest(&t.f.ctx, &t.ipal, t.ipal.prb), 0) << k;
  t.ipal.eval->maxViol = 0.0;
  EXPECT_EQ(nlpIPALConvergenceTest(&t.f.ctx, &t.ipal, t.ipal.prb), NLP_STATUS_OPTIMAL);
}

TEST(IPALVerdict, InfeasibleOnlyWhereTheBoxStopsEveryDescentOfTheViolation) {
  // x <= 1 with the row x - shift = 0, at x just below its bound: the violation falls by
  // moving x down when shift = 0 (no verdict), while for shift = 2 its descent runs into the
  // bound at once (locally infeasible).
  struct Case {
    double shift;
    int32_t rc;
  };
  for (const Case& c : {Case{0.0, NLP_RC_FAILURE}, Case{2.0, NLP_STATUS_LOCAL_INFEAS}}) {
    CtxFixture f;
    Letters l{"L", "E"};
    NlpIPAL ipal{};
    int32_t err = 0;
    ASSERT_EQ(nlpIPALCreate(&f.ctx, &l.p, &l.o, &l.r, &ipal, &err), 0);
    ASSERT_EQ(nlpIPALInitialize(&f.ctx, &ipal, ipal.prb), 0);
    NlpIPALProblem* prb = ipal.prb;
    ASSERT_EQ(prb->numPrimal, 1);
    ASSERT_EQ(prb->numRows, 1);
    const double x = 1.0 - 1e-9;
    prb->iterate[0] = x;
    prb->conResidual[0] = x - c.shift;
    prb->jacT.values[0] = 1.0;
    ipal.outererror->c_internal = prb->measInfeas = ipal.bestInfeas = 1.0;
    EXPECT_EQ(nlpIPALInfeasibilityVerdict(&f.ctx, &ipal, prb, NLP_RC_FAILURE), c.rc) << c.shift;
    nlpIPALFree(&f.ctx, &ipal);
    nlpFree(&f.ctx, &l.r.x);
  }
}

namespace {

struct FilterRec {
  CtxFixture f;
  NlpIPALProblem prb{};
  FilterRec(double refPhi, double refTheta, double slope) {
    nlpIPALLineSearchDefaults(&prb);
    prb.reference_phi = refPhi;
    prb.reference_theta = refTheta;
    prb.reference_gradBarrTDelta = slope;
  }
  ~FilterRec() { nlpFree(&f.ctx, &prb.filter.phi); }
};

}  // namespace

TEST(IPALFilter, AcceptanceCases) {
  struct Case {
    const char* what;
    double refPhi, refTheta, slope, alpha, phiT, thetaT;
    int32_t accepted;
  };
  const Case cases[] = {
      {"theta falls enough", 1.0, 1.0, -1.0, 1.0, 2.0, 0.999, 1},
      {"theta falls too little, phi rises", 1.0, 1.0, -1.0, 1.0, 2.0, 0.999995, 0},
      {"phi falls by gammaPhi theta", 1.0, 1.0, -1.0, 1.0, 1.0 - 2e-8, 1.0, 1},
      {"phi falls too little", 1.0, 1.0, -1.0, 1.0, 1.0 - 5e-9, 1.0, 0},
      {"above thetaMax = 1e4", 1.0, 1.0, -1.0, 1.0, 0.0, 2e4, 0},
      {"switching: Armijo holds", 1.0, 0.0, -1.0, 1.0, 1.0 - 2e-8, 0.0, 1},
      {"switching: Armijo fails", 1.0, 0.0, -1.0, 1.0, 1.0 - 5e-9, 0.0, 0},
      {"switching: Armijo alone, theta falls", 1.0, 1e-5, -1.0, 1.0, 1.0 - 5e-9, 0.5e-5, 0},
      {"alpha 0: no switching, theta falls", 1.0, 1e-5, -1.0, 0.0, 1.0 - 5e-9, 0.5e-5, 1},
      {"phi rises by more than 1e6", 1.0, 1.0, -1.0, 1.0, 2e6, 0.5, 0},
  };
  for (const Case& c : cases) {
    FilterRec t(c.refPhi, c.refTheta, c.slope);
    EXPECT_EQ(nlpIPALFilterAcceptable(&t.prb, c.alpha, c.phiT, c.thetaT), c.accepted) << c.what;
    EXPECT_DOUBLE_EQ(t.prb.thetaMax, std::fmax(1.0, c.refTheta) * 1e4) << c.what;
    EXPECT_DOUBLE_EQ(t.prb.thetaMin, std::fmax(1.0, c.refTheta) * 1e-4) << c.what;
  }
}

TEST(IPALFilter, EntriesRejectPointsWorseInBoth) {
  FilterRec t(10.0, 10.0, -1.0);
  ASSERT_EQ(nlpIPALFilterAugment(&t.f.ctx, &t.prb), 0);
  ASSERT_EQ(t.prb.filter.size, 1);
  const double fp = t.prb.filter.phi[0], ft = t.prb.filter.theta[0];
  EXPECT_DOUBLE_EQ(fp, 10.0 - 1e-8 * 10.0);
  EXPECT_DOUBLE_EQ(ft, (1.0 - 1e-5) * 10.0);
  // New references: the entry decides.
  t.prb.reference_phi = 20.0;
  t.prb.reference_theta = 20.0;
  EXPECT_EQ(nlpIPALFilterAcceptable(&t.prb, 1.0, fp + 1.0, ft + 1.0), 0);
  EXPECT_EQ(t.prb.filterRejected, 1);
  // Worse in one measure by less than 1e-15 relative: not dominated.
  EXPECT_EQ(nlpIPALFilterAcceptable(&t.prb, 1.0, fp * (1 + 1e-16), ft + 1.0), 1);
  // A dominated entry goes when a better one comes in.
  t.prb.reference_phi = 5.0;
  t.prb.reference_theta = 5.0;
  ASSERT_EQ(nlpIPALFilterAugment(&t.f.ctx, &t.prb), 0);
  EXPECT_EQ(t.prb.filter.size, 1);
  EXPECT_DOUBLE_EQ(t.prb.filter.phi[0], 5.0 - 5e-8);
}

TEST(IPALFilter, GrowsPastAnyIterationLimitAndResetsAfterRejections) {
  FilterRec t(0.0, 0.0, -1.0);
  for (int i = 0; i < 1000; ++i) {
    t.prb.reference_phi = i;
    t.prb.reference_theta = 1000.0 - i;
    ASSERT_EQ(nlpIPALFilterAugment(&t.f.ctx, &t.prb), 0);
  }
  EXPECT_EQ(t.prb.filter.size, 1000);  // none dominates another
  EXPECT_GE(t.prb.filter.capacity, 1000);
  // Five acceptances that each follow a filter rejection empty the filter.
  t.prb.reference_phi = 1e6;
  t.prb.reference_theta = 1e6;
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(nlpIPALFilterAcceptable(&t.prb, 1.0, 10.0, 1000.0), 0);  // dominated
    EXPECT_EQ(nlpIPALFilterAcceptable(&t.prb, 1.0, -2000.0, 0.5), 1);
  }
  EXPECT_EQ(t.prb.filter.size, 0);
  EXPECT_EQ(t.prb.filterResets, 1);
}

namespace {

// min x1 + x2 on the circle x1^2 + x2^2 = 1 from (0.5, 0.5), the first step computed and
// the outer step about to start with the watchdog due (steps cut back watchdogTrigger
// times in a row) and a filter entry that rejects every point with a violation.
struct Circle {
  CtxFixture f;
  Letters l{"FF", "E"};
  NlpIPAL ipal{};
  std::vector<double> x0;
  Circle() {
    l.p.objFn = [](NlpEvalHandle*, const double* x, double* fv, double* g) -> int32_t {
      if (fv) *fv = x[0] + x[1];
      if (g) g[0] = g[1] = 1.0;
      return 0;
    };
    l.p.conFn = [](NlpEvalHandle*, const double* x, double* c, double* j) -> int32_t {
      if (c) c[0] = x[0] * x[0] + x[1] * x[1] - 1.0;
      if (j) j[0] = 2.0 * x[0], j[1] = 2.0 * x[1];
      return 0;
    };
    l.p.hessFn = [](NlpEvalHandle*, const double*, double, const double* y, double* h) -> int32_t {
      h[0] = h[1] = 2.0 * y[0];
      return 0;
    };
    int32_t err = 0;
    EXPECT_EQ(nlpIPALCreate(&f.ctx, &l.p, &l.o, &l.r, &ipal, &err), 0);
    EXPECT_EQ(nlpIPALInitialize(&f.ctx, &ipal, ipal.prb), 0);
    NlpIPALProblem* prb = ipal.prb;
    EXPECT_EQ(ipal.table.hessian(&f.ctx, &ipal, prb), 0);
    EXPECT_EQ(nlpIPALComputeStep(&f.ctx, &ipal, prb), 0);
    prb->lastMu = prb->mu;  // no barrier change: filter and watchdog stay as set here
    prb->shortenedCount = prb->watchdogTrigger;
    prb->reference_phi = prb->reference_theta = 0.0;
    EXPECT_EQ(nlpIPALFilterAugment(&f.ctx, prb), 0);
    prb->filter.phi[0] = -1e300;
    prb->filter.theta[0] = 0.0;
    x0.assign(prb->iterate, prb->iterate + prb->numPrimal);
  }
  ~Circle() {
    nlpIPALFree(&f.ctx, &ipal);
    nlpFree(&f.ctx, &l.r.x);
  }
};

}  // namespace

TEST(IPALWatchdog, TakesAnUnacceptedFullStepAndKeepsItsReferences) {
  Circle t;
  NlpIPALProblem* prb = t.ipal.prb;
  const double theta0 = prb->theta, phi0 = prb->phi;
  std::vector<double> d(prb->step, prb->step + prb->numPrimal);
  ASSERT_EQ(nlpIPALOuterStep(&t.f.ctx, &t.ipal, prb), 0);
  EXPECT_EQ(prb->watchdogActive, 1);
  EXPECT_EQ(prb->watchdogTrials, 1);
  EXPECT_EQ(prb->watchdogTheta, theta0);
  EXPECT_EQ(prb->watchdogPhi, phi0);
  for (int32_t j = 0; j < prb->numPrimal; ++j)
    EXPECT_DOUBLE_EQ(prb->iterate[j], t.x0[j] + d[j]) << j;  // the full step, untested
  // The next outer step measures against the point where the watchdog started.
  ASSERT_EQ(t.ipal.table.hessian(&t.f.ctx, &t.ipal, prb), 0);
  ASSERT_EQ(nlpIPALComputeStep(&t.f.ctx, &t.ipal, prb), 0);
  nlpIPALOuterStep(&t.f.ctx, &t.ipal, prb);
  EXPECT_EQ(prb->reference_theta, theta0);
  EXPECT_EQ(prb->reference_phi, phi0);
}

TEST(IPALWatchdog, GivesUpAfterItsTrialStepsAreSpent) {
  Circle t;
  NlpIPALProblem* prb = t.ipal.prb;
  prb->watchdogTrials = prb->watchdogTrialMax;
  nlpIPALOuterStep(&t.f.ctx, &t.ipal, prb);
  EXPECT_EQ(prb->watchdogActive, 0);
  EXPECT_EQ(prb->watchdogTrials, prb->watchdogTrialMax + 1);
  // No step of the search that followed was the untested full one.
  bool full = true;
  for (int32_t j = 0; j < prb->numPrimal; ++j)
    full = full && prb->iterate[j] == t.x0[j] + prb->step[j];
  EXPECT_FALSE(full);
}

TEST(IPALWatchdog, StepsTakenOnTrustStayWithinTheViolationLimit) {
  // The filter rejects every point with a violation.  Without a limit of the violation the
  // full step is taken on trust: by the watchdog when it is due, else by soft restoration,
  // which the step's lower primal-dual error satisfies.  Past thetaMax neither may take it.
  for (const bool watchdog : {true, false}) {
    for (const bool limited : {false, true}) {
      Circle t;
      NlpIPALProblem* prb = t.ipal.prb;
      if (!watchdog) {
        // Row multiplier 1: a positive definite Hessian and a dual residual that the
        // Newton step removes.
        prb->shortenedCount = 0;
        prb->iterate[prb->numPrimal] = 1.0;
        ASSERT_EQ(t.ipal.table.hessian(&t.f.ctx, &t.ipal, prb), 0);
        ASSERT_EQ(nlpIPALComputeStep(&t.f.ctx, &t.ipal, prb), 0);
      }
      if (limited) prb->thetaMax = prb->thetaMin = 1e-300;
      const int32_t rc = nlpIPALOuterStep(&t.f.ctx, &t.ipal, prb);
      const std::string tag = std::string(watchdog ? "watchdog" : "soft restoration") +
                              (limited ? ", limited" : ", unlimited");
      bool full = true;
      for (int32_t j = 0; j < prb->numPrimal; ++j)
        full = full && prb->iterate[j] == t.x0[j] + prb->step[j];
      if (!limited) {
        EXPECT_EQ(rc, 0) << tag;
        EXPECT_TRUE(full) << tag;
        EXPECT_EQ(prb->softRestoActive, watchdog ? 0 : 1) << tag;
      } else {
        EXPECT_FALSE(full) << tag;
        EXPECT_EQ(prb->softRestoActive, 0) << tag;
        EXPECT_EQ(prb->watchdogActive, 0) << tag;
      }
    }
  }
}

TEST(IPALInner, RejectedOuterTrialIsSearchedAlongTheSameStep) {
  // min x^4 - x^2 from 0.5 (class 0): the Newton step 0.5 lands on f(1) = 0 > f(0.5), so
  // the outer trial is rejected with the step halved; the inner iterations search from
  // there, and the solve goes on to the minimizer 1/sqrt(2).
  CtxFixture f;
  Letters l{"F", ""};
  l.p.objFn = [](NlpEvalHandle*, const double* x, double* fv, double* g) -> int32_t {
    if (fv) *fv = x[0] * x[0] * x[0] * x[0] - x[0] * x[0];
    if (g) g[0] = 4.0 * x[0] * x[0] * x[0] - 2.0 * x[0];
    return 0;
  };
  l.p.hessFn = [](NlpEvalHandle*, const double* x, double s, const double*, double* h) -> int32_t {
    h[0] = s * (12.0 * x[0] * x[0] - 2.0);
    return 0;
  };
  l.o.maxIter = 50;
  NlpIPAL ipal{};
  int32_t err = 0;
  ASSERT_EQ(nlpIPALCreate(&f.ctx, &l.p, &l.o, &l.r, &ipal, &err), 0);
  ASSERT_EQ(nlpIPALInitialize(&f.ctx, &ipal, ipal.prb), 0);
  NlpIPALProblem* prb = ipal.prb;
  EXPECT_EQ(ipal.useFilter, 0);
  ASSERT_EQ(nlpIPALConvergenceTest(&f.ctx, &ipal, prb), 0);
  ASSERT_EQ(ipal.table.hessian(&f.ctx, &ipal, prb), 0);
  ASSERT_EQ(nlpIPALComputeStep(&f.ctx, &ipal, prb), 0);
  EXPECT_NEAR(prb->step[0], 0.5, 1e-12);
  EXPECT_EQ(nlpIPALOuterTrialStep(&f.ctx, &ipal, prb), 299);
  EXPECT_EQ(prb->alpha, 0.5);
  EXPECT_EQ(prb->iterate[0], 0.5);  // not taken
  EXPECT_EQ(ipal.outerStepAccepted, 0);
  // The halved step passes the merit search at once: f(0.75) < f(0.5); the inner error
  // then lies below the outer ones and the phase is done.
  EXPECT_EQ(nlpIPALInnerIterations(&f.ctx, &ipal, prb), 0);
  EXPECT_EQ(prb->alpha, 0.5);
  EXPECT_EQ(prb->iterate[0], 0.75);
  nlpIPALUpdateParameters(&f.ctx, &ipal, prb);
  EXPECT_EQ(nlpIPALSolve(&f.ctx, &ipal, prb), NLP_STATUS_OPTIMAL);
  EXPECT_NEAR(prb->iterate[0], std::sqrt(0.5), 1e-7);
  nlpIPALFree(&f.ctx, &ipal);
  nlpFree(&f.ctx, &l.r.x);
}

TEST(IPALInner, WindowKeepsTheLastValuesOldestFirst) {
  NlpIPALOuterError e{};
  e.windowLength = 3;
  for (double v : {1.0, 2.0, 3.0, 4.0}) nlpIPALWindowPush(&e, v);
  EXPECT_EQ(e.window[0], 2.0);
  EXPECT_EQ(e.window[1], 3.0);
  EXPECT_EQ(e.window[2], 4.0);
}

TEST(IPALDynamicScale, LargeGradientAndMultipliersScaleTheObjectiveDown) {
  Circle t;  // class 1: equality rows, no bounds
  NlpIPALProblem* prb = t.ipal.prb;
  ASSERT_EQ(t.ipal.dynamicfscale, 1);
  const double f0 = prb->fscale, g0 = prb->gradObj[0];
  double* y = prb->iterate + prb->numPrimal;
  y[0] = 5.0;
  prb->gradNorm = 10.0;
  t.ipal.outererror->errOverall = 1.0;  // not converged
  ASSERT_EQ(nlpIPALConvergenceTest(&t.f.ctx, &t.ipal, prb), 0);
  EXPECT_DOUBLE_EQ(prb->fscale, f0 / 10.0);
  EXPECT_DOUBLE_EQ(prb->gradObj[0], g0 / 10.0);
  EXPECT_DOUBLE_EQ(y[0], 0.5);
  EXPECT_DOUBLE_EQ(prb->fObjScaled, prb->fscale * prb->fObj);
  EXPECT_EQ(prb->lastMu, -1.0);  // the filter starts afresh
  // Multipliers of at most 1 leave the scale alone.
  prb->gradNorm = 10.0;
  y[0] = 1.0;
  ASSERT_EQ(nlpIPALConvergenceTest(&t.f.ctx, &t.ipal, prb), 0);
  EXPECT_DOUBLE_EQ(prb->fscale, f0 / 10.0);
}

namespace {

// Waechter and Biegler's example: min x1 with x1^2 - x2 - 1 = 0, x1 - x3 - 0.5 = 0,
// x2, x3 >= 0.  From (-2, 1, 1) the linearized rows and the bounds are inconsistent along
// every step a barrier method takes, so the iterates stall at infeasible points unless a
// restoration phase moves them; the solution is (1, 0, 0.5), f = 1.
struct WaechterBiegler {
  CtxFixture f;
  Letters l{"FGG", "EE"};
  NlpIPAL ipal{};
  explicit WaechterBiegler(std::vector<double> start) {
    l.x0 = std::move(start);
    l.r.startX = l.x0.data();
    l.o.maxIter = 200;
    l.o.optTol = l.o.feasTol = 1e-8;
    l.p.objFn = [](NlpEvalHandle*, const double* x, double* fv, double* g) -> int32_t {
      if (fv) *fv = x[0];
      if (g) g[0] = 1.0, g[1] = g[2] = 0.0;
      return 0;
    };
    l.p.conFn = [](NlpEvalHandle*, const double* x, double* c, double* j) -> int32_t {
      if (c) c[0] = x[0] * x[0] - x[1] - 1.0, c[1] = x[0] - x[2] - 0.5;
      if (j) j[0] = 2.0 * x[0], j[1] = -1.0, j[2] = 0.0, j[3] = 1.0, j[4] = 0.0, j[5] = -1.0;
      return 0;
    };
    l.p.hessFn = [](NlpEvalHandle*, const double*, double, const double* y, double* h) -> int32_t {
      h[0] = 2.0 * y[0], h[1] = h[2] = 0.0;
      return 0;
    };
    int32_t err = 0;
    EXPECT_EQ(nlpIPALCreate(&f.ctx, &l.p, &l.o, &l.r, &ipal, &err), 0);
    EXPECT_EQ(nlpIPALInitialize(&f.ctx, &ipal, ipal.prb), 0);
  }
  ~WaechterBiegler() {
    nlpIPALFree(&f.ctx, &ipal);
    nlpFree(&f.ctx, &l.r.x);
  }
};

}  // namespace

TEST(IPALRestoration, PhaseReturnsAnAcceptableLessInfeasiblePoint) {
  // A phase from the start point: its result is a main trial point whose violation fell by
  // the required factor and which the main filter accepts; the main iterate is untouched,
  // the row multipliers restart at 0 and the main slots are back.
  WaechterBiegler t({-2.0, 1.0, 1.0});
  NlpIPALProblem* prb = t.ipal.prb;
  const int32_t np = prb->numPrimal, nr = prb->numRows;
  prb->reference_theta = prb->theta;
  prb->reference_phi = prb->phi;
  const std::vector<double> w0(prb->iterate, prb->iterate + prb->numAll);
  double v0 = 0.0;
  for (int32_t k = 0; k < nr; ++k) v0 = std::fmax(v0, std::fabs(prb->conResidual[k]));
  ASSERT_EQ(nlpIPALRestoration(&t.f.ctx, &t.ipal, prb), 0);
  EXPECT_EQ(t.ipal.restoCount, 1);
  ASSERT_NE(t.ipal.prbOther, nullptr);
  const NlpIPALProblem* r = t.ipal.prbOther;
  EXPECT_EQ(r->isMain, 0);
  EXPECT_EQ(r->numPrimal, t.ipal.numPrimal + 2 * nr);
  EXPECT_EQ(r->numBounds, t.ipal.numBounds + 2 * nr);
  EXPECT_EQ(r->numKKT, r->numPrimal + nr);
  // The record stays for a later phase; its factor does not.
  EXPECT_EQ(r->kkt.factor, nullptr);
  EXPECT_EQ(r->kkt.analysed, 0);
  double vt = 0.0;
  for (int32_t k = 0; k < nr; ++k) vt = std::fmax(vt, std::fabs(prb->conResidualTrial[k]));
  EXPECT_LE(vt, 0.9 * v0);
  EXPECT_TRUE(nlpIPALMainFilterAcceptable(prb));
  for (int32_t i = 0; i < prb->numAll; ++i) EXPECT_EQ(prb->iterate[i], w0[i]) << i;
  for (int32_t k = 0; k < nr; ++k) EXPECT_EQ(prb->trialIterate[np + k], 0.0);
  EXPECT_EQ(t.ipal.table.convergenceTest, &nlpIPALConvergenceTest);
  // The trial point is the host's: objective and rows evaluated there.
  double c[2], f = 0.0;
  t.l.p.conFn(nullptr, prb->trialIterate, c, nullptr);
  t.l.p.objFn(nullptr, prb->trialIterate, &f, nullptr);
  EXPECT_EQ(prb->conRawTrial[0], c[0]);
  EXPECT_EQ(prb->conRawTrial[1], c[1]);
  EXPECT_EQ(prb->fObjTrial, f);
  // A second phase from the same point reuses the record, analyses afresh and ends alike.
  const std::vector<double> xt(prb->trialIterate, prb->trialIterate + np);
  ASSERT_EQ(nlpIPALRestoration(&t.f.ctx, &t.ipal, prb), 0);
  EXPECT_EQ(t.ipal.restoCount, 2);
  EXPECT_EQ(t.ipal.prbOther, r);
  for (int32_t j = 0; j < np; ++j) EXPECT_EQ(prb->trialIterate[j], xt[j]) << j;
}

TEST(IPALRestoration, InfeasibleRowsEndLocallyInfeasibleThroughThePhase) {
  // x1^2 + x2^2 <= 1 and x1 + x2 >= 3: the phase converges to the least l1-infeasible
  // point x1 = x2 = 1/sqrt(2) (violation 3 - sqrt 2) and the solve ends with 14.
  CtxFixture f;
  Letters l{"FF", "LG"};
  l.cl[1] = 3.0;
  l.o.optTol = l.o.feasTol = 1e-8;
  l.p.objFn = [](NlpEvalHandle*, const double* x, double* fv, double* g) -> int32_t {
    if (fv) *fv = (x[0] - 2.0) * (x[0] - 2.0) + (x[1] - 2.0) * (x[1] - 2.0);
    if (g) g[0] = 2.0 * (x[0] - 2.0), g[1] = 2.0 * (x[1] - 2.0);
    return 0;
  };
  l.p.conFn = [](NlpEvalHandle*, const double* x, double* c, double* j) -> int32_t {
    if (c) c[0] = x[0] * x[0] + x[1] * x[1], c[1] = x[0] + x[1];
    if (j) j[0] = 2.0 * x[0], j[1] = 2.0 * x[1], j[2] = j[3] = 1.0;
    return 0;
  };
  l.p.hessFn = [](NlpEvalHandle*, const double*, double s, const double* y, double* h) -> int32_t {
    h[0] = h[1] = 2.0 * s + 2.0 * y[0];
    return 0;
  };
  NlpIPAL ipal{};
  int32_t err = 0;
  ASSERT_EQ(nlpIPALCreate(&f.ctx, &l.p, &l.o, &l.r, &ipal, &err), 0);
  ASSERT_EQ(nlpIPALInitialize(&f.ctx, &ipal, ipal.prb), 0);
  EXPECT_EQ(nlpIPALSolve(&f.ctx, &ipal, ipal.prb), NLP_STATUS_LOCAL_INFEAS);
  EXPECT_GE(ipal.restoCount, 1);
  EXPECT_EQ(ipal.restoStatus, NLP_STATUS_LOCAL_INFEAS);
  EXPECT_NEAR(ipal.prb->iterate[0], std::sqrt(0.5), 1e-5);
  EXPECT_NEAR(ipal.prb->iterate[1], std::sqrt(0.5), 1e-5);
  EXPECT_NEAR(ipal.prb->measInfeas, 3.0 - std::sqrt(2.0), 1e-5);
  EXPECT_EQ(nlpIPALReportStatus(&f.ctx, &ipal, NLP_STATUS_LOCAL_INFEAS), NLP_STATUS_LOCAL_INFEAS);
  nlpIPALFree(&f.ctx, &ipal);
  EXPECT_EQ(ipal.prbOther, nullptr);
  nlpFree(&f.ctx, &l.r.x);
}

TEST(IPALRestoration, StartPairsInClosedFormAndNoCallback) {
  // At the start of a phase the pairs minimize rho (p + n) - mu (ln p + ln n) with
  // p - n = -d (d the row's residual), so every restoration residual is 0.  No callback
  // runs.
  WaechterBiegler t({-2.0, 1.0, 1.0});
  NlpIPALProblem* main = t.ipal.prb;
  int32_t err = 0;
  auto* rp = static_cast<NlpIPALProblem*>(nlpAlloc(&t.f.ctx, sizeof(NlpIPALProblem), &err));
  ASSERT_NE(rp, nullptr);
  NlpIPALProblem& resto = *rp;
  ASSERT_EQ(nlpIPALProblemCreate(&t.f.ctx, &t.ipal, &resto, main->numRows, &err), 0);
  const int64_t calls = t.ipal.eval->nCon + t.ipal.eval->nFunc + t.ipal.eval->nJac;
  ASSERT_EQ(nlpIPALStartRestoration(&t.f.ctx, &t.ipal, &resto), 0);
  EXPECT_EQ(t.ipal.eval->nCon + t.ipal.eval->nFunc + t.ipal.eval->nJac, calls);
  const double mu = resto.mu, rho = resto.rho;
  EXPECT_EQ(rho, 1000.0);
  double v = 0.0;
  for (int32_t k = 0; k < main->numRows; ++k) v = std::fmax(v, std::fabs(main->conResidual[k]));
  EXPECT_EQ(mu, std::fmax(main->mu, v));
  const double* p = resto.iterate + resto.pairBase;
  const double* n = p + main->numRows;
  for (int32_t k = 0; k < main->numRows; ++k) {
    const double d = main->conResidual[k];
    EXPECT_NEAR(n[k] - p[k], d, 1e-12) << k;
    // Stationarity of the pair's barrier problem.
    EXPECT_NEAR(2.0 * rho - mu / p[k] - mu / n[k], 0.0, 1e-9 * rho) << k;
    EXPECT_NEAR(resto.conResidual[k], 0.0, 1e-12) << k;
  }
  nlpIPALInstallEvalTable(&t.f.ctx, &t.ipal);
  nlpIPALProblemFree(&t.f.ctx, &rp);
  EXPECT_EQ(rp, nullptr);
}

namespace {

// Equality rows without bounds (class 1), quadratic, so that one Newton step on the
// optimality conditions lands on the solution: min x1^2 + x2^2 + x3^2 with
// x1 + x2 + x3 = 3 and x1 - x2 = 1.
struct EqualityQP {
  CtxFixture f;
  Letters l{"FFF", "EE"};
  NlpIPAL ipal{};
  EqualityQP() {
    l.cl = l.cu = {3.0, 1.0};
    l.p.cl = l.cl.data();
    l.p.cu = l.cu.data();
    l.jacCol = {0, 1, 2, 0, 1};
    l.jacRowStart = {0, 3, 5};
    l.p.jacNnz = 5;
    l.x0 = {5.0, -2.0, 7.0};
    l.r.startX = l.x0.data();
    l.o.optTol = l.o.feasTol = 1e-10;
    l.p.objFn = [](NlpEvalHandle*, const double* x, double* fv, double* g) -> int32_t {
      if (fv) *fv = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
      if (g) g[0] = 2.0 * x[0], g[1] = 2.0 * x[1], g[2] = 2.0 * x[2];
      return 0;
    };
    l.p.conFn = [](NlpEvalHandle*, const double* x, double* c, double* j) -> int32_t {
      if (c) c[0] = x[0] + x[1] + x[2], c[1] = x[0] - x[1];
      if (j) j[0] = j[1] = j[2] = 1.0, j[3] = 1.0, j[4] = -1.0;
      return 0;
    };
    l.p.hessFn = [](NlpEvalHandle*, const double*, double s, const double*, double* h) -> int32_t {
      h[0] = h[1] = h[2] = 2.0 * s;
      return 0;
    };
  }
};

}  // namespace

TEST(IPALClass1, SwitchesByClass) {
  struct Case {
    const char* vars;
    const char* rows;
    int32_t useFilter, rowShiftOn, lineSearch;
  };
  for (const Case& c : {Case{"FF", "", 0, 0, 2}, Case{"FF", "E", 0, 1, 1},
                        Case{"GF", "", 0, 0, 2}, Case{"GF", "E", 1, 0, 2}}) {
    CtxFixture f;
    Letters l{c.vars, c.rows};
    NlpIPAL ipal{};
    int32_t err = 0;
    ASSERT_EQ(nlpIPALCreate(&f.ctx, &l.p, &l.o, &l.r, &ipal, &err), 0);
    ASSERT_EQ(nlpIPALInitialize(&f.ctx, &ipal, ipal.prb), 0);
    EXPECT_EQ(ipal.useFilter, c.useFilter) << c.vars << "/" << c.rows;
    EXPECT_EQ(ipal.rowShiftOn, c.rowShiftOn) << c.vars << "/" << c.rows;
    EXPECT_EQ(ipal.line_search_type, c.lineSearch) << c.vars << "/" << c.rows;
    nlpIPALFree(&f.ctx, &ipal);
    nlpFree(&f.ctx, &l.r.x);
  }
}

TEST(IPALClass1, NewtonStartSolvesAnEqualityQP) {
  // Oracle: x = A'(AA')^{-1} b for min |x|^2 with A x = b, A = [1 1 1; 1 -1 0],
  // b = (3, 1): AA' = [3 0; 0 2], so x = A'(1, 1/2) = (1.5, 0.5, 1).
  EqualityQP t;
  int32_t err = 0;
  ASSERT_EQ(nlpIPALCreate(&t.f.ctx, &t.l.p, &t.l.o, &t.l.r, &t.ipal, &err), 0);
  ASSERT_EQ(nlpIPALInitialize(&t.f.ctx, &t.ipal, t.ipal.prb), 0);
  // (Within what the row block's 1e-10 regularization moves it.)
  const double* x = t.ipal.prb->iterate;
  EXPECT_NEAR(x[0], 1.5, 1e-8);
  EXPECT_NEAR(x[1], 0.5, 1e-8);
  EXPECT_NEAR(x[2], 1.0, 1e-8);
  // The start's values went with the point: objective and gradient are those of x.
  EXPECT_DOUBLE_EQ(t.ipal.prb->fObj, x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  EXPECT_DOUBLE_EQ(t.ipal.prb->gradObj[0] / t.ipal.prb->fscale, 2.0 * x[0]);
  EXPECT_EQ(nlpIPALSolve(&t.f.ctx, &t.ipal, t.ipal.prb), NLP_STATUS_OPTIMAL);
  EXPECT_EQ(t.ipal.useFilter, 0);
  EXPECT_LE(t.ipal.outerIter, 1);
  nlpIPALFree(&t.f.ctx, &t.ipal);
  nlpFree(&t.f.ctx, &t.l.r.x);
}

TEST(IPALClass1, PenaltyScheduleOfTheOuterUpdate) {
  // sigmaStep = max(min(0.2 sigmaactual, 0.2 E, 1/(k+1)), 5e-11), sigmaMax = 1/(k+1).
  struct Case {
    double sigmaInner, E;
    int32_t k;
    double sigmaStep, sigmaMax;
  };
  for (const Case& c : {Case{0.1, 1.0, 1, 0.02, 0.5}, Case{0.1, 0.01, 1, 0.002, 0.5},
                        Case{0.1, 1.0, 9, 0.02, 0.1}, Case{0.5, 1.0, 3, 0.1, 0.25},
                        Case{1e-12, 1.0, 1, 5e-11, 0.5}}) {
    EqualityQP t;
    int32_t err = 0;
    ASSERT_EQ(nlpIPALCreate(&t.f.ctx, &t.l.p, &t.l.o, &t.l.r, &t.ipal, &err), 0);
    ASSERT_EQ(nlpIPALInitialize(&t.f.ctx, &t.ipal, t.ipal.prb), 0);
    NlpIPALProblem* prb = t.ipal.prb;
    prb->sigmaInner = c.sigmaInner;
    prb->outerIterNumber = c.k;
    t.ipal.outererror->errOverall = c.E;
    nlpIPALUpdateMultipliers(&t.f.ctx, &t.ipal, prb);
    EXPECT_DOUBLE_EQ(prb->sigmaactual, c.sigmaInner);
    EXPECT_DOUBLE_EQ(prb->sigmaStep, c.sigmaStep);
    EXPECT_DOUBLE_EQ(prb->sigmaMax, c.sigmaMax);
    for (int32_t k = 0; k < prb->numRows; ++k)
      EXPECT_EQ(prb->lambdaEst[k], prb->iterate[prb->numPrimal + k]);
    nlpIPALFree(&t.f.ctx, &t.ipal);
    nlpFree(&t.f.ctx, &t.l.r.x);
  }
}

TEST(IPALClass1, RejectedNewtonStepHandsTheSolveToTheFilter) {
  // HS6 from (-1.2, 1): min (1 - x1)^2 with 10 (x2 - x1^2) = 0.  The first full Newton
  // steps raise the error far above the start's, so the filter line search takes over;
  // the solve still ends at (1, 1).
  CtxFixture f;
  Letters l{"FF", "E"};
  l.x0 = {-1.2, 1.0};
  l.r.startX = l.x0.data();
  l.o.optTol = l.o.feasTol = 1e-8;
  l.p.objFn = [](NlpEvalHandle*, const double* x, double* fv, double* g) -> int32_t {
    if (fv) *fv = (1.0 - x[0]) * (1.0 - x[0]);
    if (g) g[0] = -2.0 * (1.0 - x[0]), g[1] = 0.0;
    return 0;
  };
  l.p.conFn = [](NlpEvalHandle*, const double* x, double* c, double* j) -> int32_t {
    if (c) c[0] = 10.0 * (x[1] - x[0] * x[0]);
    if (j) j[0] = -20.0 * x[0], j[1] = 10.0;
    return 0;
  };
  l.p.hessFn = [](NlpEvalHandle*, const double*, double s, const double* y, double* h) -> int32_t {
    h[0] = 2.0 * s - 20.0 * y[0], h[1] = 0.0;
    return 0;
  };
  NlpIPAL ipal{};
  int32_t err = 0;
  ASSERT_EQ(nlpIPALCreate(&f.ctx, &l.p, &l.o, &l.r, &ipal, &err), 0);
  ASSERT_EQ(nlpIPALInitialize(&f.ctx, &ipal, ipal.prb), 0);
  EXPECT_EQ(ipal.useFilter, 0);
  EXPECT_EQ(nlpIPALSolve(&f.ctx, &ipal, ipal.prb), NLP_STATUS_OPTIMAL);
  EXPECT_EQ(ipal.useFilter, 1);
  EXPECT_EQ(ipal.rowShiftOn, 0);
  EXPECT_NEAR(ipal.prb->iterate[0], 1.0, 1e-7);
  EXPECT_NEAR(ipal.prb->iterate[1], 1.0, 1e-7);
  nlpIPALFree(&f.ctx, &ipal);
  nlpFree(&f.ctx, &l.r.x);
}
