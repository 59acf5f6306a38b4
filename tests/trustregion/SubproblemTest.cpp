// The subproblem record on the free variables, the clip of a step to the box, the
// projected-gradient step and the bound step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "linalg/nlpPrecond.h"
#include "solve/NlpProjected.h"
#include "support/CtxFixture.h"
#include "trustregion/NlpLineSearch.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTROptions.h"
#include "trustregion/NlpTRSubproblem.h"
#include "trustregion/nlpTRBoundFlags.h"
#include "tr_ops.h"

namespace {

// A subproblem record of kind 6 over H = diag(d) with identity metric and preconditioner.
struct Sub {
  CtxFixture fx;
  int32_t n;
  TestOp H;
  NlpIdentityPrec ident{};
  std::vector<double> x, g, lower, upper;
  NlpTRIterate it{};
  NlpTROptions opts{};
  NlpTRSubproblem sub{};
  NlpLineSearch ls{};

  Sub(const std::vector<double>& d, std::vector<double> g0, std::vector<double> lo,
      std::vector<double> up, int32_t kind = NLP_TR_SUB_LANCZOS)
      : n(static_cast<int32_t>(d.size())), H(TestOp::diag(d)), x(d.size(), 0.0),
        g(std::move(g0)), lower(std::move(lo)), upper(std::move(up)) {
    ident.n = n;
    ident.apply = nlpPrecondIdentity;
    it.n = n;
    it.x = x.data();
    it.g = g.data();
    it.radius = 1e3;
    sub.kind = kind;
    sub.hessApply = TestOp::apply;
    sub.hessStore = &H;
    sub.metricApply = nlpPrecondIdentity;
    sub.metricStore = &ident;
    sub.precInvApply = nlpPrecondIdentity;
    sub.precInvStore = &ident;
    int32_t err = 0;
    EXPECT_EQ(nlpTRReducedCreate(&fx.ctx, &it, &sub, &err), 0);
    EXPECT_EQ(nlpTRSubCreate(&fx.ctx, &opts, &it, &sub, lower.data(), upper.data(), &err), 0);
    EXPECT_EQ(nlpLSCreate(&fx.ctx, &it, &ls, &err), 0);
    EXPECT_EQ(err, 0);
  }
  ~Sub() {
    nlpLSFree(&fx.ctx, &ls);
    nlpTRSubFree(&fx.ctx, &opts, &it, &sub);
    nlpTRReducedFree(&fx.ctx, &sub);
    EXPECT_EQ(fx.blocks(), 0);
  }
};

const double kInf = 1e19;

TEST(TRSubproblem, CreateSettingsAndRadius) {
  Sub s({2, 4}, {3.0, 4.0}, {-kInf, -kInf}, {kInf, kInf});
  EXPECT_EQ(s.sub.radius, 500.0);  // 100 ||g||
  EXPECT_EQ(s.opts.constrained, 1);
  EXPECT_EQ(s.opts.msNewton, 0);
  EXPECT_EQ(s.opts.hessFormat, NLP_TR_HESS_FD);  // precLevel 0
  EXPECT_EQ(s.opts.precFormat, NLP_TR_PREC_DIAGONAL);
  EXPECT_EQ(s.it.step, s.sub.step);
}

TEST(TRSubproblem, EveryKindSolvesTheReducedNewtonStepOnFreeVariables) {
  // H = diag(2, 4, 8, 16), g = (0.02, -0.04, 0.08, -0.16), variable 1 and 3 held: the
  // reduced problem is diag(2, 8) with g = (0.02, 0.08); inside the radius its minimiser is
  // (-0.01, -0.01) (the curvatures exceed tau ||g||: MCG modifies nothing).
  for (int32_t kind : {NLP_TR_SUB_MS, NLP_TR_SUB_MCG, NLP_TR_SUB_LANCZOS}) {
    SCOPED_TRACE(kind);
    Sub s({2, 4, 8, 16}, {0.02, -0.04, 0.08, -0.16}, {-kInf, -kInf, -kInf, -kInf},
          {kInf, kInf, kInf, kInf}, kind);
    const int32_t flags[4] = {0, 1, 0, -1};
    for (int i = 0; i < 4; ++i) s.sub.flags[i] = flags[i];
    ASSERT_EQ(nlpTRSubUpdateRadius(&s.fx.ctx, &s.it, &s.sub), 0);
    ASSERT_EQ(nlpTRSubSolve(&s.fx.ctx, &s.opts, &s.it, &s.sub), 0);
    EXPECT_EQ(s.it.n, 4);
    EXPECT_EQ(s.it.step, s.sub.stepFull);
    EXPECT_NEAR(s.it.step[0], -0.01, 1e-10);
    EXPECT_EQ(s.it.step[1], 0.0);
    EXPECT_NEAR(s.it.step[2], -0.01, 1e-10);
    EXPECT_EQ(s.it.step[3], 0.0);
    EXPECT_EQ(s.g[1], -0.04);  // the full gradient is back
    EXPECT_NEAR(s.it.gs, -0.001, 1e-12);
    EXPECT_NEAR(s.it.sBs, 0.001, 1e-12);
    // All flagged: order 0, a zero step.
    for (int i = 0; i < 4; ++i) s.sub.flags[i] = 1;
    ASSERT_EQ(nlpTRSubSolve(&s.fx.ctx, &s.opts, &s.it, &s.sub), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.it.step[i], 0.0);
  }
}

TEST(TRSubproblem, AllFlaggedGivesAZeroStep) {
  Sub s({2, 4}, {1, -1}, {0, 0}, {1, 1});
  s.sub.flags[0] = -1;
  s.sub.flags[1] = 1;
  ASSERT_EQ(nlpTRSubSolve(&s.fx.ctx, &s.opts, &s.it, &s.sub), 0);
  EXPECT_EQ(s.it.step[0], 0.0);
  EXPECT_EQ(s.it.step[1], 0.0);
  EXPECT_EQ(s.it.gs, 0.0);
}

TEST(TRSubproblem, IndexSetsPartition) {
  Sub s({1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1});
  const int32_t flags[5] = {0, 2, -1, 0, 1};
  NlpIdxSet a{}, b{};
  int32_t err = 0;
  ASSERT_EQ(nlpIdxSetCreateIdentity(&s.fx.ctx, 5, &a, &err), 0);
  ASSERT_EQ(nlpIdxSetCreateIdentity(&s.fx.ctx, 5, &b, &err), 0);
  nlpTRSubFreeIndices(&s.fx.ctx, &a, flags);
  nlpTRSubFlaggedIndices(&s.fx.ctx, &b, flags);
  ASSERT_EQ(a.count, 2);
  ASSERT_EQ(b.count, 3);
  EXPECT_EQ(a.indices[0], 0);
  EXPECT_EQ(a.indices[1], 3);
  EXPECT_EQ(b.indices[0], 1);
  EXPECT_EQ(b.indices[1], 2);
  EXPECT_EQ(b.indices[2], 4);
  nlpIdxSetFree(&s.fx.ctx, &a);
  nlpIdxSetFree(&s.fx.ctx, &b);
}

TEST(TRSubproblem, ClipStep) {
  struct Case {
    const char* what;
    double l, u, x, s;
    int32_t flag;
    double wantStep, wantFeas;
  };
  const Case cases[] = {
      {"no finite bound in the direction: maxStep", 0.0, kInf, 1.0, 5.0, 0, 5.0, 1e6},
      {"upper bound limits", 0.0, 2.0, 1.0, 4.0, 0, 4.0, 0.25},
      {"lower bound limits", -1.0, 2.0, 1.0, -4.0, 0, -4.0, 0.5},
      {"flagged component zeroed", 0.0, 2.0, 1.0, 4.0, 1, 0.0, 1e6},
      {"|s| = 1e-14 zeroed", 0.0, 1.0, 1.0 - 1e-20, 1e-14, 0, 0.0, 1e6},
      {"just above 1e-14 limits", 0.0, 1.0, 1.0 - 1e-20, 2e-14, 0, 2e-14, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sub s({1}, {0}, {c.l}, {c.u});
    s.x[0] = c.x;
    s.sub.flags[0] = c.flag;
    s.sub.step[0] = c.s;
    s.it.step = s.sub.step;
    EXPECT_EQ(nlpTRSubClipStep(&s.sub, &s.it, &s.ls), 0);
    EXPECT_EQ(s.sub.step[0], c.wantStep);
    EXPECT_NEAR(s.ls.feasStep, c.wantFeas, 1e-15 * c.wantFeas);
    EXPECT_EQ(s.sub.feasibleStep, s.ls.feasStep);
  }
}

TEST(TRSubproblem, ProjectedGradientStep) {
  // Components: to a finite lower bound, along -g without one (clipped to r), to a finite
  // upper bound beyond r (clipped, no hit), flagged (zero).
  Sub s({1, 1, 1, 1}, {2.0, 3.0, -1.0, 1.0}, {-0.5, -kInf, -kInf, 0.0}, {kInf, kInf, 5.0, 1.0});
  s.sub.radius = 2.0;
  s.sub.flags[3] = -1;
  nlpTRProjectedGradientStep(&s.sub, &s.it);
  EXPECT_EQ(s.it.step[0], -0.5);
  EXPECT_EQ(s.it.step[1], -2.0);
  EXPECT_EQ(s.it.step[2], 2.0);
  EXPECT_EQ(s.it.step[3], 0.0);
  EXPECT_EQ(s.sub.hitCount, 1);
}

// f = 0.5 ||x - c||^2.
struct Quad {
  std::vector<double> c;
  static int32_t call(NlpEvalHandle* h, const double* x, double* f, double* g) {
    auto* q = reinterpret_cast<Quad*>(h);
    *f = 0.0;
    for (size_t i = 0; i < q->c.size(); ++i) {
      g[i] = x[i] - q->c[i];
      *f += 0.5 * g[i] * g[i];
    }
    return 0;
  }
};

// Makes q (a test objective with a static call) the iterate's objective, counted through
// the evaluation callback, and evaluates the start there.
template <class Q>
int32_t useCounted(Sub& s, Q& q) {
  s.it.objFn = Q::call;
  s.it.evalHandle = reinterpret_cast<NlpEvalHandle*>(&q);
  s.it.evalFn = nlpTREvalCounted;
  return s.it.evalFn(&s.it, s.it.x, &s.it.f, s.it.g);
}

TEST(TRSubproblem, BoundStepRadiusStartAndMove) {
  // g = -c at x = 0; the first trial is accepted and very good, so the radius ends at
  // twice its start: 100 ||g|| for ||g|| = 0.5, the cap 100 * 10 for ||g|| = 50.
  struct Case {
    double scale, wantRadius;
  };
  for (const Case& c : {Case{1.0, 100.0}, Case{100.0, 2000.0}}) {
    Sub s({1, 1}, {0, 0}, {0.0, -kInf}, {0.2, kInf});
    Quad q{{0.3 * c.scale, -0.4 * c.scale}};
    ASSERT_EQ(useCounted(s, q), 0);
    s.it.nEvals = 0;
    ASSERT_EQ(nlpTRBoundStep(&s.fx.ctx, &s.sub, &s.opts, &s.it, &s.ls), 0);
    EXPECT_EQ(s.sub.radius, c.wantRadius);
    EXPECT_EQ(s.x[0], 0.2);  // straight to the upper bound
    EXPECT_EQ(s.x[1], -0.4 * c.scale);
    EXPECT_EQ(s.it.alpha, 1.0);
    EXPECT_EQ(s.it.nEvals, 1);
    double f, g[2];
    Quad::call(s.it.evalHandle, s.x.data(), &f, g);
    EXPECT_EQ(f, s.it.f);
  }
}

TEST(TRSubproblem, BoundStepAllFlaggedMakesNoTrial) {
  Sub s({1, 1}, {0, 0}, {0.0, 0.0}, {1.0, 1.0});
  Quad q{{-1.0, -1.0}};
  ASSERT_EQ(useCounted(s, q), 0);
  s.sub.flags[0] = s.sub.flags[1] = -1;
  nlpVecZeroFlagged(2, s.it.g, s.sub.flags);  // as the driver does
  s.it.nEvals = 0;
  ASSERT_EQ(nlpTRBoundStep(&s.fx.ctx, &s.sub, &s.opts, &s.it, &s.ls), 0);
  EXPECT_EQ(s.sub.radius, 0.0);
  EXPECT_EQ(s.it.nEvals, 1);  // the re-evaluation at x only
  EXPECT_EQ(s.x[0], 0.0);
  EXPECT_EQ(s.it.f, 1.0);
}

}  // namespace

// f = 0.5 sum L_i (x_i - c_i)^2, failing (code 7) away from x = 0 when `failAway` is set;
// every evaluated point is logged.
struct LoggedQuad {
  std::vector<double> L, c;
  bool failAway = false;
  std::vector<std::vector<double>> points;
  static int32_t call(NlpEvalHandle* h, const double* x, double* f, double* g) {
    auto* q = reinterpret_cast<LoggedQuad*>(h);
    q->points.emplace_back(x, x + q->c.size());
    bool atZero = true;
    *f = 0.0;
    for (size_t i = 0; i < q->c.size(); ++i) {
      atZero = atZero && x[i] == 0.0;
      g[i] = q->L[i] * (x[i] - q->c[i]);
      *f += 0.5 * g[i] * (x[i] - q->c[i]);
    }
    return q->failAway && !atZero ? 7 : 0;
  }
};

// The points of `all` in order, without `start` and without a repeat of the point just
// evaluated (the values at hand).
std::vector<std::vector<double>> freshPoints(const std::vector<std::vector<double>>& all,
                                             const std::vector<double>& start) {
  std::vector<std::vector<double>> out;
  for (size_t k = 0; k < all.size(); ++k)
    if (all[k] != start && (k == 0 || all[k] != all[k - 1])) out.push_back(all[k]);
  return out;
}

TEST(TRSubproblem, BoundStepWithReusedValuesEvaluatesEachPointOnce) {
  // A steep quadratic (the steepest-descent step is far too long at first, and stays the
  // same while the radius exceeds it), and an objective undefined away from x (no trial is
  // ever accepted).  With reuseValues the step must end exactly where the step without it
  // ends, with the same radius, f and g, having evaluated neither a repeated trial nor x
  // itself.
  for (const bool failAway : {false, true}) {
    SCOPED_TRACE(failAway ? "undefined away from x" : "steep quadratic");
    std::vector<double> xs[2], gs[2];
    double fs[2], radii[2];
    std::vector<std::vector<double>> logs[2];
    for (int reuse = 0; reuse < 2; ++reuse) {
      Sub s({1, 1}, {0, 0}, {-kInf, -0.5}, {kInf, kInf});
      LoggedQuad q{{10.0, 1.0}, {1.0, -1.0}, failAway, {}};
      ASSERT_EQ(useCounted(s, q), 0);
      q.points.clear();
      s.ls.reuseValues = reuse;
      ASSERT_EQ(nlpTRBoundStep(&s.fx.ctx, &s.sub, &s.opts, &s.it, &s.ls), 0);
      xs[reuse] = s.x;
      gs[reuse] = s.g;
      fs[reuse] = s.it.f;
      radii[reuse] = s.sub.radius;
      logs[reuse] = q.points;
    }
    EXPECT_EQ(xs[1], xs[0]);
    EXPECT_EQ(gs[1], gs[0]);
    EXPECT_EQ(fs[1], fs[0]);
    EXPECT_EQ(radii[1], radii[0]);
    EXPECT_EQ(logs[1], freshPoints(logs[0], {0.0, 0.0}));
    // The radius starts at 1000 and the step at (10, -0.5): three repeated trials saved
    // (and x's re-evaluation when nothing is accepted).
    EXPECT_EQ(logs[1].size() + (failAway ? 4 : 3), logs[0].size());
    if (failAway) {
      EXPECT_EQ(xs[1], (std::vector<double>{0.0, 0.0}));
    } else {
      EXPECT_GT(xs[1][0], 0.0);  // moved towards c
    }
  }
}

TEST(TRSubproblem, BoundStepCarriedRadiusStartsWhereTheLastAcceptedStepEnded) {
  // f = 50 ||x - c||^2, c = (1, -1), from x = 0: g = (-100, 100).  The restart radius
  // 1000 gives the step -g, 100 times too long; the radius quarters through the trials
  // 100 (at r = 1000 and, reused, 250), 62.5, 15.6, 3.9 and 0.98, accepted: 5 evaluations,
  // the radius doubled to 1.95.  At x = (0.977, -0.977) the restart needs 5 trials again;
  // the carried radius 1.95 ||g|| / 141 = 0.045 overshoots c only slightly: one quartering
  // and the second trial is accepted.
  std::vector<size_t> trials[2];
  std::vector<double> fAfter[2];
  for (int carry = 0; carry < 2; ++carry) {
    Sub s({1, 1}, {0, 0}, {-kInf, -kInf}, {kInf, kInf});
    LoggedQuad q{{100.0, 100.0}, {1.0, -1.0}, false, {}};
    s.ls.reuseValues = 1;
    s.sub.carryRadius = carry;
    ASSERT_EQ(useCounted(s, q), 0);
    for (int call = 0; call < 2; ++call) {
      const double f0 = s.it.f;
      q.points.clear();
      ASSERT_EQ(nlpTRBoundStep(&s.fx.ctx, &s.sub, &s.opts, &s.it, &s.ls), 0);
      EXPECT_LT(s.it.f, f0);
      EXPECT_EQ(s.it.alpha, 1.0);
      EXPECT_GT(s.sub.radiusPerGrad, 0.0);  // remembered after an accepted trial
      trials[carry].push_back(q.points.size());
      fAfter[carry].push_back(s.it.f);
    }
  }
  EXPECT_EQ(trials[0], (std::vector<size_t>{5, 5}));
  EXPECT_EQ(trials[1], (std::vector<size_t>{5, 2}));
  EXPECT_EQ(fAfter[1][0], fAfter[0][0]);  // the first call is the restart in both
}

TEST(TRSubproblem, BoundStepCarriedRadiusIsCappedAndForgottenWithoutAnAcceptedTrial) {
  // A remembered radius above the restart value starts at the restart value: the first
  // trial is the one without memory.  A call that accepts nothing (every variable held)
  // forgets the radius.
  std::vector<double> first[2];
  for (int carry = 0; carry < 2; ++carry) {
    Sub s({1, 1}, {0, 0}, {-kInf, -kInf}, {kInf, kInf});
    LoggedQuad q{{100.0, 100.0}, {1.0, -1.0}, false, {}};
    s.sub.carryRadius = carry;
    s.sub.radiusPerGrad = 1e6;
    ASSERT_EQ(useCounted(s, q), 0);
    q.points.clear();
    ASSERT_EQ(nlpTRBoundStep(&s.fx.ctx, &s.sub, &s.opts, &s.it, &s.ls), 0);
    first[carry] = q.points.front();
  }
  EXPECT_EQ(first[1], first[0]);
  Sub s({1, 1}, {0, 0}, {0.0, 0.0}, {1.0, 1.0});
  Quad q{{-1.0, -1.0}};
  ASSERT_EQ(useCounted(s, q), 0);
  s.sub.flags[0] = s.sub.flags[1] = -1;
  nlpVecZeroFlagged(2, s.it.g, s.sub.flags);
  s.sub.carryRadius = 1;
  s.sub.radiusPerGrad = 0.5;
  ASSERT_EQ(nlpTRBoundStep(&s.fx.ctx, &s.sub, &s.opts, &s.it, &s.ls), 0);
  EXPECT_EQ(s.sub.radiusPerGrad, 0.0);
}
