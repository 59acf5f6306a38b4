// The covariance service on a bare context: malformed Hessian patterns, a pattern whose
// column starts end early, a failing objective callback, and that nothing stays in the
// pool after any of them.
#include <gtest/gtest.h>

#include <vector>

#include "eigen/NlpCovWork.h"
#include "support/CtxFixture.h"

namespace {

int gHessCalls = 0;
bool gObjFails = false;

// f = (x1 - 1)^2 + 2 (x2 - 2)^2 at any point; its Hessian diag(2, 4) on the pattern given.
int32_t objFn(NlpEvalHandle*, const double*, double* f, double*) {
  if (gObjFails) return 1;
  *f = 3.0;
  return 0;
}
int32_t hessFn(NlpEvalHandle*, const double*, double s, const double*, double* values) {
  ++gHessCalls;
  values[0] = 2.0 * s;
  values[1] = 4.0 * s;
  return 0;
}

struct CovFixture : CtxFixture {
  NlpProblem problem{};
  NlpResult result{};
  std::vector<double> x = {1.0, 2.0};
  std::vector<int32_t> starts, rows = {0, 1};
  NlpCovRequest req{};

  CovFixture() {
    problem.n = 2;
    problem.objFn = objFn;
    problem.hessFn = hessFn;
    problem.hessNnz = 2;
    result.x = x.data();
    ctx.problem = &problem;
    ctx.result = &result;
    req.type = 2;
    req.dfRule = 0;  // df = nObs = 1: the factor b/df is 1
    req.nObs = 1;
    req.scaleValue = nlpMissingValue();
    req.singTol = nlpMissingValue();
    req.absTol = 1e-14;
    req.relTol = 1e-12;
    gHessCalls = 0;
    gObjFails = false;
  }
  int32_t run(std::vector<int32_t> colStart, std::vector<double>& out) {
    starts = std::move(colStart);
    problem.hessPattern.colStart = starts.data();
    problem.hessPattern.rowInd = rows.data();
    return nlpCovarianceMatrix(&ctx, &req, out.data());
  }
};

TEST(Covariance, HessianPatternWithoutItsClosingStartIsRefused) {
  CovFixture f;
  const int64_t before = f.blocks();
  std::vector<double> out(3, -5.0);
  // No start among the n + 1 = 3 equals hessNnz = 2: the scan stops there.
  EXPECT_EQ(f.run({0, 1, 3, 2}, out), 7);
  for (double v : out) EXPECT_EQ(v, -5.0);
  EXPECT_EQ(f.blocks(), before);
  EXPECT_EQ(gHessCalls, 0);
  // Decreasing starts are refused too.
  EXPECT_EQ(f.run({1, 0, 2}, out), 7);
}

TEST(Covariance, StartsEndingEarlyLeaveTheLaterColumnsEmpty) {
  CovFixture f;
  f.problem.hessNnz = 1;  // only (0, 0); the start after it already equals hessNnz
  std::vector<double> out(3, -5.0);
  EXPECT_EQ(f.run({0, 1, 99}, out), 0);
  // H = diag(2, 0): the pseudo-inverse keeps 1/2 and zeroes the other eigenvalue.
  EXPECT_NEAR(out[0], 0.5, 1e-14);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], 0.0);
  EXPECT_NE(f.text().find("Some eigenvalues of the covariance matrix were set to zero."),
            std::string::npos)
      << f.text();
}

TEST(Covariance, FailingObjectiveReturnsSevenBeforeTheHessian) {
  CovFixture f;
  gObjFails = true;
  const int64_t before = f.blocks();
  std::vector<double> out(3, -5.0);
  EXPECT_EQ(f.run({0, 1, 2}, out), 7);
  EXPECT_EQ(gHessCalls, 0);
  for (double v : out) EXPECT_EQ(v, -5.0);
  EXPECT_EQ(f.blocks(), before);
  EXPECT_EQ(f.text().find("The covariance matrix was computed."), std::string::npos);
}

TEST(Covariance, PacksTheLowerTriangleRowByRow) {
  // Column-major 3 x 3 with a(i, j) = 10 i + j (1-based).
  const double a[9] = {11, 21, 31, 12, 22, 32, 13, 23, 33};
  double out[6];
  nlpCovPackLower(3, a, out);
  const double expected[6] = {11, 21, 22, 31, 32, 33};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], expected[k]) << k;
}

}  // namespace
