// The active-set set-up and start: the slacks start at the point of their range nearest
// to zero, and an allocation failure at any step of the set-up gives -100 and leaves a
// workspace that the free releases whole, for each Hessian kind.
#include <gtest/gtest.h>

#include "activeset/ASFixture.h"
#include "host/HostPool.h"

TEST(ASSetup, SlacksStartNearestToZero) {
  // Rows 0 ([1, 4]) and 1 (= 1) of the fixture, then [2, 5], [-3, 4], [-5, -1] and a
  // free row.
  ASFixture t({0.8, -0.3, 0.4}, {{2.0, 5.0}, {-3.0, 4.0}, {-5.0, -1.0}, {-1e20, 1e20}});
  ASSERT_EQ(t.initRc, 0);
  ASSERT_EQ(t.startRc, 0);
  const double want[6] = {1.0, 1.0, 2.0, 0.0, -1.0, 0.0};
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(t.w.s[i], want[i]) << "row " << i;
    EXPECT_EQ(t.w.y[i], 0.0);
    EXPECT_EQ(t.w.ye[i], 0.0);
  }
  // The largest violation of the start, by the unscaled values: x0 + x1 + x2 = 0.9
  // against the upper bound -1 of row 4.
  EXPECT_NEAR(t.w.conViol, 1.9, 1e-15);
}

TEST(ASSetup, AllocationFailureAtEveryStep) {
  for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN, NLP_HESS_LIMITED}) {
    int32_t k = 1;
    for (; k < 500; ++k) {
      ASFixture t({0.8, -0.3, 0.4}, {}, hessType, false);
      int32_t err = 0;
      hostPoolFailAfter(k);
      const int32_t rc = nlpASInit(&t.f.ctx, &t.problem, &t.options, &t.result, &t.w, &err);
      hostPoolFailAfter(0);
      if (rc == 0) {
        EXPECT_EQ(err, 0);
        EXPECT_EQ(nlpASStart(&t.f.ctx, &t.w), 0) << "HESSTYPE " << hessType;
        break;  // the k-th allocation was not reached
      }
      EXPECT_EQ(rc, NLP_ERR_NO_MEMORY) << "HESSTYPE " << hessType << " k " << k;
      EXPECT_GT(err, 0) << "HESSTYPE " << hessType << " k " << k;
      // The fixture's destructor frees the partial workspace and checks the pool is empty.
    }
    EXPECT_GT(k, 10) << "HESSTYPE " << hessType;
    EXPECT_LT(k, 500) << "HESSTYPE " << hessType;
  }
}
