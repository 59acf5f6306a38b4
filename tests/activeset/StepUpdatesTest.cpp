// The trust radius and the KJt regularization after an active-set step, against a
// hand-worked table (initial radius 1, eta1 0.1, eta2 0.01, minimum radius 1e-9).
#include <gtest/gtest.h>

#include <cmath>

#include "activeset/ASFixture.h"
#include "activeset/nlpASStepUpdates.h"
#include "activeset/nlpASTest.h"
#include "trustregion/NlpTRIterate.h"

namespace {

struct RadiusCase {
  int32_t wsAge;
  double alpha;
  double act;        // merit value - previous merit value
  double sMs;        // squared length of the subproblem step
  double radius0;
  double radius;     // expected
};

struct RegCase {
  double alpha;
  double lagSlope;
  double coreChange;  // meritCore - meritCorePrev
  double reg0;
  double reg;         // expected
};

// The fixture's workspace after a step d = (0.1, -0.2, 0.05, 0.1, 0, 0.3, -0.1) taken
// from vWork to v, whose slopes along the projected and the Lagrangian gradient are
// negative (both gradients are -d), outside every phase.
void stepTaken(ASFixture& t) {
  NlpASWork& w = t.w;
  ASSERT_EQ(nlpASReevaluate(&t.f.ctx, &w), 0);
  const double d[7] = {0.1, -0.2, 0.05, 0.1, 0.0, 0.3, -0.1};
  for (int32_t k = 0; k < 7; ++k) {
    w.vWork[k] = w.v[k] - d[k];
    w.projGrad[k] = -d[k];
    w.lagGradPi[k] = -d[k];
  }
  w.kjtPhase = w.localPhase = w.feasMode = 0;
}

}  // namespace

TEST(ASStepUpdates, RadiusTable) {
  const RadiusCase cases[] = {
      {0, 1.0, -100, 0.64, 3.0, 1.0},     // the working set just changed: initial radius
      {1, 1.0, -100, 0.64, 1.0, 1.6},     // good reduction, step 0.8 of the radius: doubled
      {1, 1.0, -100, 0.0025, 1.0, 1.0},   // step 0.05 of the radius: kept
      {1, 1.0, 0.0, 0.64, 1.0, 1.0},      // no reduction: kept
      {1, 0.5, 0.0, 0.64, 1.0, 0.5},      // backtracked, poor reduction: halved
      {1, 0.5, -100, 0.64, 1.0, 0.75},    // backtracked, good reduction
      {1, 5e-5, -100, 0.64, 1.0, 0.5},    // a tiny step: halved
      {1, 0.5, -100, 0.64, 1.2e-9, 1e-9}, // never below the minimum radius
  };
  for (const RadiusCase& c : cases) {
    ASFixture t;
    ASSERT_EQ(t.startRc, 0);
    stepTaken(t);
    NlpTRIterate* it = t.w.trSet->iterate;
    it->alpha = c.alpha;
    it->sMs = c.sMs;
    it->radius = c.radius0;
    it->fPrev = it->f - c.act;
    nlpASUpdateRadius(&t.f.ctx, &t.w, c.wsAge);
    EXPECT_DOUBLE_EQ(it->radius, c.radius) << "alpha " << c.alpha << " act " << c.act
                                            << " sMs " << c.sMs;
    EXPECT_EQ(it->fPrev, it->f);
  }
}

TEST(ASStepUpdates, RegularizationTable) {
  const RegCase cases[] = {
      {0.5, -1.0, -1e6, 1.0, 3.0},     // backtracked, the Lagrangian decreased as predicted
      {0.5, -1.0, 0.0, 1.0, 8.0},      // backtracked, it did not
      {1.0, 2.0, -1e6, 1.0, 10.0},     // the step went up the Lagrangian
      {1.0, -1.0, 0.0, 1.0, 1.0},      // full step, poor decrease: kept
      {1.0, -1.0, -1e6, 1.0, 0.5},     // full step, good decrease: halved
      {0.5, -1.0, 0.0, 5e3, 1e4},      // capped at 1e4
  };
  for (const RegCase& c : cases) {
    ASFixture t;
    ASSERT_EQ(t.startRc, 0);
    stepTaken(t);
    NlpTRIterate* it = t.w.trSet->iterate;
    it->alpha = c.alpha;
    it->sMs = 0.25;
    it->radius = 1.0;
    it->fPrev = it->f;
    t.w.lagSlope = c.lagSlope;
    t.w.meritCorePrev = t.w.meritCore - c.coreChange;
    t.w.kjtReg = c.reg0;
    nlpASUpdateRadius(&t.f.ctx, &t.w, 1);
    EXPECT_DOUBLE_EQ(t.w.kjtReg, c.reg) << "alpha " << c.alpha << " lagSlope " << c.lagSlope
                                        << " change " << c.coreChange;
    // The slope along the Lagrangian gradient is that of the (x, s) part of d.
    EXPECT_NEAR(t.w.stepSlopeLag, -(0.01 + 0.04 + 0.0025 + 0.01), 1e-15);
  }
}
