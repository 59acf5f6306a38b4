// Awkward problems through the host: a separable objective under two dense rows at
// n = 5000 (one row linear, one quadratic, both active), solved by the general codes with
// the exact and the limited-memory Hessian.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/nlpCodes.h"
#include "host/HostSolver.h"
#include "problems/TestProblem.h"

namespace {

TEST(AwkwardE2E, TwoDenseRowsAtFiveThousandReachTheirOptimum) {
  TestProblem t;
  ASSERT_TRUE(testProblemFindSized("hd_dense_rows", 5000, t));
  ASSERT_EQ(t.n, 5000);
  for (int32_t algorithm : {NLP_ALG_IPM, NLP_ALG_ACTIVE_SET, NLP_ALG_IPDIRECT}) {
    for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_LIMITED}) {
      SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << " HESSTYPE " << hessType);
      HostSolveOptions o;
      o.options = hostDefaultOptions();
      o.options.algorithm = algorithm;
      o.options.HESSTYPE = hessType;
      const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
      ASSERT_TRUE(r.error.empty()) << r.error;
      EXPECT_EQ(r.statusName, "Optimal");
      EXPECT_NEAR(r.objective, t.fStar, 1e-6 * t.fStar);
      EXPECT_LE(r.infeasibility, 1e-6);
      ASSERT_EQ(r.x.size(), size_t(t.n));
      double worst = 0.0;
      for (int32_t j = 0; j < t.n; ++j) worst = std::max(worst, std::fabs(r.x[j] - t.xStar[j]));
      EXPECT_LT(worst, 1e-3);
    }
  }
}

}  // namespace
