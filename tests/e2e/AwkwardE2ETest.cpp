// Awkward problems through the host: a separable objective under two dense rows at
// n = 5000 (one row linear, one quadratic, both active), solved by the general codes with
// the exact and the limited-memory Hessian.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/nlpCodes.h"
#include "host/HostSolver.h"
#include "problems/TestProblem.h"
#include "e2e/E2EProblems.h"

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
      e2e::expectAtPublishedPoint(t, r);
    }
  }
}

}  // namespace
