// A hand-over to the active-set solver through its operations table, as the hybrid
// driver makes it: the point, its multipliers in the host's convention times an
// objective scale, and that scale.  The start keeps them (a cold start zeroes the
// multipliers), and the solve from the optimum with its multipliers ends at once.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "activeset/ASFixture.h"
#include "solve/NlpLocalSolver.h"
#include "trustregion/NlpTRIterate.h"

namespace {

// One local solve through the table from x0; handed: multipliers and scale to hand
// over (empty for a cold start).  Returns the solver's code; keeps the multipliers in
// the host's convention that the start left (before the solve) in yStart.
struct Solve {
  int32_t code = -1, iterations = -1;
  std::vector<double> x, conMult, yStart;
  double objScaleStart = 0.0;
};

Solve solveFrom(const std::vector<double>& x0, const std::vector<double>& handed, double scale) {
  ASFixture t(x0, {}, NLP_HESS_EXACT, false);
  const NlpLocalSolverOps* ops = nlpASLocalOps();
  NlpLocalSolver ls{};
  ls.problem = &t.problem;
  ls.options = &t.options;
  ls.result = &t.result;
  int32_t err = 0;
  Solve out;
  EXPECT_EQ(ops->create(&t.f.ctx, &ls, &err), 0);
  if (!handed.empty()) {
    ls.eval->objScale = scale;
    for (size_t i = 0; i < handed.size(); ++i) ls.solverY[i] = handed[i] * scale;
    ls.warmStart = 1;
  }
  EXPECT_EQ(ops->start(&t.f.ctx, &ls), 0);
  EXPECT_EQ(ls.warmStart, 0);
  const auto* w = static_cast<const NlpASWork*>(ls.workspace);
  out.objScaleStart = w->eval->objScale;
  // The start's multipliers in the host's convention (rows 0 'R' and 1 'E': -y cs / sigma).
  for (int32_t i = 0; i < w->m; ++i)
    out.yStart.push_back(-w->y[i] * w->eval->conScale[i] / w->eval->objScale);
  out.code = ops->solve(&t.f.ctx, &ls);
  out.iterations = ls.iterations;
  out.x.assign(t.result.x, t.result.x + 3);
  out.conMult.assign(t.result.conMult, t.result.conMult + 2);
  ops->free(&t.f.ctx, &ls);
  nlpFree(&t.f.ctx, &ls.workspace);
  return out;
}

}  // namespace

TEST(ASWarmStart, HandedMultipliersAndScaleAreKeptByTheStart) {
  const Solve cold = solveFrom({0.8, -0.3, 0.4}, {}, 0.0);
  ASSERT_EQ(cold.code, 10);
  // At the optimum the second row (c1 = x0 + 2 x1 - x2 = 1) is active with a nonzero
  // multiplier: the check below means something.
  ASSERT_GT(std::fabs(cold.conMult[1]), 1e-3);
  // A cold start from the optimum begins without multipliers.
  const Solve again = solveFrom(cold.x, {}, 0.0);
  EXPECT_EQ(again.yStart[0], 0.0);
  EXPECT_EQ(again.yStart[1], 0.0);
  for (double scale : {1.0, 0.25}) {
    const Solve warm = solveFrom(cold.x, cold.conMult, scale);
    EXPECT_EQ(warm.objScaleStart, scale);
    for (int32_t i = 0; i < 2; ++i)
      EXPECT_NEAR(warm.yStart[i], cold.conMult[i], 1e-12 * (1 + std::fabs(cold.conMult[i])))
          << "row " << i << " scale " << scale;
    EXPECT_EQ(warm.code, 10) << scale;
    EXPECT_LE(warm.iterations, 1) << scale;
    for (int32_t i = 0; i < 2; ++i)
      EXPECT_NEAR(warm.conMult[i], cold.conMult[i], 1e-5 * (1 + std::fabs(cold.conMult[i])));
  }
}
